// The 16-bit Lab encoding of a profile's Lab side.
//
// A transform passes Lab words to and from a Lab profile in the encoding its
// tables hold: version 4 (L* 100 as 0xFFFF, a* 0 as 0x8080) for *Lab4 and
// version 4 lutAtoB/lutBtoA tables, version 2 (0xFF00 and 0x8000) for *Lab
// and the rest (the engine's tnwLabSideIsVersion4). Whatever reads or
// prints Lab values for a transform chooses the codec here, so *Lab4 and
// *Lab give the same numbers.
#ifndef TNW_LAB_ENCODING_H
#define TNW_LAB_ENCODING_H

#include <cstdint>

#include "tintwell.h"

struct LabCodec {
    int version4;  // 1: version 4 encoding
    void (*decode)(tnwLab *lab, const uint16_t in[3]);
    void (*encode)(uint16_t out[3], const tnwLab *lab);
};

// Which side of a transform a profile stands on.
enum LabSide { kLabInput = 0, kLabOutput = 1 };

// The codec of the words a transform takes from (kLabInput) or gives to
// (kLabOutput) `profile`'s Lab side; NULL gives the version 2 codec.
const LabCodec &LabCodecFor(tnwProfile *profile, LabSide side);

#endif
