// Fuzz target: PostScript resources of a hostile profile. The first byte
// picks the intent (bits 0-2: 0..3, and -1 and 4..7 out of range) and the
// CRD flags (bit 3 black point compensation, bit 4 no resource wrapping);
// the rest is the profile. Each generator is asked for its length, then
// given a block of that size and one a byte short: the second call must
// give the same length, the text must stay inside its block, and it must
// hold no control character besides the line feed.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tintwell.h"

namespace {

// The intent values tried: the four intents, then values the generators
// must refuse.
constexpr int kIntents[8] = {0, 1, 2, 3, -1, 4, 5, 1000};

using Generator = uint32_t (*)(tnwProfile *, int, uint32_t, void *, uint32_t);

uint32_t CSA(tnwProfile *p, int intent, uint32_t, void *block, uint32_t capacity)
{
    return tnwBuildPostScriptCSA(p, intent, block, capacity);
}

uint32_t CRD(tnwProfile *p, int intent, uint32_t flags, void *block, uint32_t capacity)
{
    return tnwBuildPostScriptCRDFlags(p, intent, flags, block, capacity);
}

void Check(Generator generate, tnwProfile *p, int intent, uint32_t flags)
{
    const uint32_t size = generate(p, intent, flags, nullptr, 0);
    if (size == 0)
        return;
    // One guard byte past the text.
    std::vector<uint8_t> block(size_t(size) + 1, 0xA5);
    if (generate(p, intent, flags, block.data(), size) != size || block[size] != 0xA5)
        std::abort();
    for (uint32_t i = 0; i < size; i++)
        if ((block[i] < 0x20 && block[i] != '\n') || block[i] == 0x7F)
            std::abort();
    // A block one byte short keeps the count and stores one byte less.
    std::vector<uint8_t> shortBlock(size, 0xA5);
    if (generate(p, intent, flags, shortBlock.data(), size - 1) != size || shortBlock[size - 1] != 0xA5)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tnwSetErrorAction(TNW_ONERROR_SILENT);
    if (size < 1)
        return 0;
    const int intent = kIntents[data[0] & 7];
    const uint32_t flags = ((data[0] & 0x8) ? TNW_XF_BPC : 0) | ((data[0] & 0x10) ? TNW_PS_OMIT_RESOURCE : 0);
    tnwProfile *p = tnwOpenMemoryProfile(data + 1, size - 1);
    if (!p)
        return 0;
    Check(CSA, p, intent, flags);
    Check(CRD, p, intent, flags);
    tnwReleaseProfile(p);
    return 0;
}
