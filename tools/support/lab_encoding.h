// The 16-bit Lab encoding of a profile's Lab side.
//
// A transform passes Lab words to and from a Lab profile in the encoding of
// that profile's version: version 4 profiles (*Lab4, any 4.x Lab profile)
// take L* 100 as 0xFFFF and a* 0 as 0x8080, earlier ones 0xFF00 and 0x8000.
// Whatever reads or prints Lab values for a transform chooses the codec here,
// so *Lab4 and *Lab give the same numbers.
#ifndef TNW_LAB_ENCODING_H
#define TNW_LAB_ENCODING_H

#include <cstdint>

#include "tintwell.h"

struct LabCodec {
    int version4;  // 1: version 4 encoding
    void (*decode)(tnwLab *lab, const uint16_t in[3]);
    void (*encode)(uint16_t out[3], const tnwLab *lab);
};

// The codec of `profile`'s version; NULL gives the version 2 codec.
const LabCodec &LabCodecFor(const tnwProfile *profile);

#endif
