#include "lab_encoding.h"

namespace {

constexpr uint32_t kVersion4 = 0x04000000u;

const LabCodec kLabV2 = {0, tnwDecodeLab, tnwEncodeLab};
const LabCodec kLabV4 = {1, tnwDecodeLabV4, tnwEncodeLabV4};

}  // namespace

const LabCodec &LabCodecFor(const tnwProfile *profile)
{
    if (profile && tnwGetICCVersion(profile) >= kVersion4)
        return kLabV4;
    return kLabV2;
}
