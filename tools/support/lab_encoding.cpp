/*
 * Picks one of two constant codec pairs; the returned reference stays valid throughout the run.
 */
#include "lab_encoding.h"

namespace {

const LabCodec kLabV2 = {0, tnwDecodeLab, tnwEncodeLab};
const LabCodec kLabV4 = {1, tnwDecodeLabV4, tnwEncodeLabV4};

}  // namespace

const LabCodec &LabCodecFor(tnwProfile *profile, LabSide side)
{
    return tnwLabSideIsVersion4(profile, side) ? kLabV4 : kLabV2;
}
