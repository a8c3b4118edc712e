// The specialised pixel loops against the general worker loops: the same
// bytes and the same cache afterwards, on every 8-bit RGB input, on random
// 16-bit and CMYK inputs, on grids whose extreme nodes make the 32-bit sums
// wrap, in place, and with a cache that the general loop would serve.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "error_recorder.h"
#include "pixels/pixel_formats.h"
#include "tintwell.h"
#include "transform/fast_paths.h"
#include "transform/workers.h"
#include "xform_profiles.h"

using namespace tnw::detail;

namespace {

using xf::ProfilePtr;
using xf::TransformPtr;

size_t PixelBytes(tnwPixelFormat f)
{
    return size_t(tnwFormatChannels(f)) * tnwFormatSample(f);
}

// Restores the specialised loops however a test ends.
struct FastPathsScope {
    int saved;
    explicit FastPathsScope(int on) : saved(_tnwSetFastPaths(on)) {}
    ~FastPathsScope() { _tnwSetFastPaths(saved); }
};

struct Result {
    std::vector<uint8_t> out;
    std::vector<uint16_t> cacheIn, cacheOut;
};

// Runs the image through the transform in calls of varying length (1, 7, 8,
// 9 pixels and longer runs: block edges and the cache carried from call to
// call), starting from the transform's current cache, which is left as the
// run found it.
Result RunCalls(tnwColorTransform *x, const std::vector<uint8_t> &in, bool fast)
{
    FastPathsScope scope(fast ? 1 : 0);
    const size_t inBytes = PixelBytes(x->inputFormat), outBytes = PixelBytes(x->outputFormat);
    const size_t pixels = in.size() / inBytes;
    uint16_t savedIn[TNW_MAX_CHANNELS], savedOut[TNW_MAX_CHANNELS];
    std::memcpy(savedIn, x->cacheIn, sizeof savedIn);
    std::memcpy(savedOut, x->cacheOut, sizeof savedOut);

    Result r;
    r.out.assign(pixels * outBytes, 0xA5);
    static const size_t kCalls[] = {1, 7, 8, 9, 16, 17, 4093, 65536};
    size_t done = 0;
    for (size_t k = 0; done < pixels; k++) {
        const size_t n = std::min(kCalls[k % 8], pixels - done);
        tnwApplyTransform(x, in.data() + done * inBytes, r.out.data() + done * outBytes, uint32_t(n));
        done += n;
    }
    r.cacheIn.assign(x->cacheIn, x->cacheIn + TNW_MAX_CHANNELS);
    r.cacheOut.assign(x->cacheOut, x->cacheOut + TNW_MAX_CHANNELS);
    std::memcpy(x->cacheIn, savedIn, sizeof savedIn);
    std::memcpy(x->cacheOut, savedOut, sizeof savedOut);
    return r;
}

// The fast and general loops agree byte for byte and leave the same cache.
void ExpectSame(tnwColorTransform *x, const std::vector<uint8_t> &in, const std::string &what)
{
    ASSERT_TRUE(_tnwHasFastPath(x)) << what << ": no specialised loop fits";
    const Result fast = RunCalls(x, in, true);
    const Result general = RunCalls(x, in, false);
    const size_t outBytes = PixelBytes(x->outputFormat);
    size_t mismatches = 0, first = 0;
    for (size_t i = 0; i < fast.out.size(); i++)
        if (fast.out[i] != general.out[i] && mismatches++ == 0)
            first = i / outBytes;
    EXPECT_EQ(mismatches, 0u) << what << ": first differing pixel " << first;
    EXPECT_EQ(fast.cacheIn, general.cacheIn) << what;
    EXPECT_EQ(fast.cacheOut, general.cacheOut) << what;
}

// Every 8-bit RGB triple once, in an order that mixes runs of equal pixels
// (flat areas) with unrelated neighbours.
std::vector<uint8_t> AllRgbBytes()
{
    std::vector<uint8_t> v(size_t(3) << 24);
    for (uint32_t i = 0; i < (1u << 24); i++) {
        const uint32_t c = (i * 2654435761u) & 0xFFFFFF;  // odd multiplier: a permutation
        v[3 * size_t(i)] = uint8_t(c >> 16);
        v[3 * size_t(i) + 1] = uint8_t(c >> 8);
        v[3 * size_t(i) + 2] = uint8_t(c);
    }
    // A flat stretch of 40 pixels.
    std::fill(v.begin() + 300, v.begin() + 300 + 3 * 40, uint8_t(0x80));
    return v;
}

// Random samples with a share of 0, 0xFFFF and repeated pixels, so that the
// last grid node, the cache and runs of equal pixels are all reached.
std::vector<uint8_t> RandomSamples(tnwPixelFormat f, size_t pixels, uint32_t seed)
{
    const size_t channels = tnwFormatChannels(f), bytes = tnwFormatSample(f);
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(pixels * channels * bytes);
    for (size_t p = 0; p < pixels; p++) {
        const uint32_t kind = rng() % 16;
        for (size_t c = 0; c < channels; c++) {
            uint32_t s = rng() & 0xFFFF;
            if (kind == 0)
                s = 0;
            else if (kind == 1)
                s = 0xFFFF;
            else if (kind == 2)
                s = (rng() & 1) ? 0xFFFF : 0;
            const size_t at = (p * channels + c) * bytes;
            if (bytes == 1) {
                v[at] = uint8_t(s >> 8);
            } else {
                v[at] = uint8_t(s);
                v[at + 1] = uint8_t(s >> 8);
            }
        }
        if (kind == 3 && p > 0)  // a repeat of the previous pixel
            std::memcpy(&v[p * channels * bytes], &v[(p - 1) * channels * bytes], channels * bytes);
    }
    return v;
}

// Overwrites the device-link grid with nodes of 0 and 0xFFFF at random, so
// that neighbouring nodes differ by the full range and the weighted sums of
// the interpolation wrap modulo 2^32; then reseeds the cache as creation does.
void ScrambleGrid(tnwColorTransform *x, uint32_t seed)
{
    tnwLUT *lut = x->deviceLinkLut;
    std::mt19937 rng(seed);
    const size_t n = lut->gridBytes / sizeof(uint16_t);
    for (size_t i = 0; i < n; i++) {
        const uint32_t r = static_cast<uint32_t>(rng());
        lut->grid[i] = (r & 3) == 0 ? uint16_t(r >> 16) : ((r & 4) ? 0xFFFF : 0);
    }
    ChooseWorker(x);
}

// Gives the device link input curves, output curves or both (gamma tables
// of different lengths), as prelinearization and LUT tags do; reseeds the
// cache.
void FrameGrid(tnwColorTransform *x, bool in, bool out)
{
    tnwLUT *lut = x->deviceLinkLut;
    for (int which : {TNW_LUT_SET_IN, TNW_LUT_SET_OUT}) {
        const bool set = which == TNW_LUT_SET_IN ? in : out;
        if (!set)
            continue;
        const int channels = which == TNW_LUT_SET_IN ? lut->inputs : lut->outputs;
        tnwGammaTable *curves[TNW_MAX_LUT_CHANNELS] = {};
        for (int c = 0; c < channels; c++)
            curves[c] = tnwNewGammaFromExponent(which == TNW_LUT_SET_IN ? 4096 : 257, c % 2 ? 2.2 : 0.45);
        ASSERT_NE(tnwAttachLUTCurves(lut, curves, which), nullptr);
        for (int c = 0; c < channels; c++)
            tnwDestroyGamma(curves[c]);
    }
    ChooseWorker(x);
}

class FastPathsTest : public EngineTest {
protected:
    ProfilePtr srgb{tnwCreateSRGBVirtualProfile()};
    ProfilePtr cmyk{xf::SyntheticCMYK()};
    ProfilePtr display{xf::MatrixShaperRGB(xf::kSRGBColorants, xf::Curve::kGamma22)};
    ProfilePtr rgbLut{xf::RgbLutProfile(2.2)};
    ProfilePtr lab{tnwCreateLabIdentityProfile(nullptr)};
};

struct Case {
    const char *name;
    int in, out;  // 0 sRGB, 1 CMYK, 2 display, 3 RGB LUT profile, 4 Lab
    tnwPixelFormat inFormat, outFormat;
};

// Every loop kind: the 8-bit tables, the 16-bit three- and four-input
// tetrahedral grids, the trilinear grid of Lab entries (with its
// prelinearization curves), bytes and words on either side, and the combined
// shaper.
const Case kCases[] = {
    {"RGB8 to CMYK8", 0, 1, xf::kRGB8, xf::kCMYK8},
    {"RGB8 to CMYK16", 0, 1, xf::kRGB8, xf::kCMYK16},
    {"RGB16 to CMYK16", 0, 1, xf::kRGB16, xf::kCMYK16},
    {"RGB16 to CMYK8", 0, 1, xf::kRGB16, xf::kCMYK8},
    {"RGB8 to RGB8 by LUT", 0, 3, xf::kRGB8, xf::kRGB8},
    {"RGB16 to RGB16 by LUT", 0, 3, xf::kRGB16, xf::kRGB16},
    {"CMYK8 to RGB8", 1, 0, xf::kCMYK8, xf::kRGB8},
    {"CMYK16 to RGB16", 1, 0, xf::kCMYK16, xf::kRGB16},
    {"CMYK8 to RGB16", 1, 0, xf::kCMYK8, xf::kRGB16},
    {"CMYK16 to CMYK8", 1, 1, xf::kCMYK16, xf::kCMYK8},
    {"Lab16 to RGB16", 4, 0, xf::kLab16, xf::kRGB16},
    {"Lab16 to CMYK8", 4, 1, xf::kLab16, xf::kCMYK8},
    {"RGB8 to RGB8 shaper", 0, 2, xf::kRGB8, xf::kRGB8},
    {"RGB8 to RGB16 shaper", 0, 2, xf::kRGB8, xf::kRGB16},
    {"RGB16 to RGB16 shaper", 0, 2, xf::kRGB16, xf::kRGB16},
    {"RGB16 to RGB8 shaper", 0, 2, xf::kRGB16, xf::kRGB8},
};

} // namespace

class FastPathsCases : public FastPathsTest {
protected:
    tnwProfile *Side(int which)
    {
        switch (which) {
        case 0: return srgb.get();
        case 1: return cmyk.get();
        case 2: return display.get();
        case 3: return rgbLut.get();
        default: return lab.get();
        }
    }
    TransformPtr Make(const Case &c, uint32_t flags)
    {
        return TransformPtr(
            tnwCreateTransform(Side(c.in), c.inFormat, Side(c.out), c.outFormat, TNW_RENDER_PERCEPTUAL, flags));
    }
};

// Random pixels, cached and uncached, on the profiles' own grids and on
// scrambled ones.
TEST_F(FastPathsCases, EqualGeneralLoopsOnRandomPixels)
{
    for (const Case &c : kCases)
        for (uint32_t flags : {0u, TNW_XF_NO_CACHE}) {
            TransformPtr x = Make(c, flags);
            ASSERT_TRUE(x) << c.name << DescribeReports(errors);
            const std::vector<uint8_t> in = RandomSamples(c.inFormat, 200000, 11);
            const std::string what = std::string(c.name) + (flags ? " uncached" : " cached");
            ExpectSame(x.get(), in, what);
            if (x->deviceLinkLut) {
                ScrambleGrid(x.get(), 5);
                ExpectSame(x.get(), in, what + ", extreme grid");
            }
        }
}

// Grids framed by input and output curves, each alone and both.
TEST_F(FastPathsCases, EqualGeneralLoopsWithCurveStages)
{
    for (const Case &c : kCases) {
        for (int frame = 1; frame <= 3; frame++) {
            TransformPtr x = Make(c, 0);
            ASSERT_TRUE(x) << c.name;
            if (!x->deviceLinkLut)
                break;  // the shaper road has no device link
            FrameGrid(x.get(), frame & 1, frame & 2);
            const std::string what = std::string(c.name) + " curves " + std::to_string(frame);
            ExpectSame(x.get(), RandomSamples(c.inFormat, 50000, 17), what);
        }
    }
}

// All 2^24 byte triples through the 8-bit tables (profile grid and a
// scrambled one) and through the combined shaper.
TEST_F(FastPathsCases, EqualGeneralLoopsOnEveryRgbByteTriple)
{
    const std::vector<uint8_t> all = AllRgbBytes();
    const Case cases[] = {
        {"RGB8 to CMYK8", 0, 1, xf::kRGB8, xf::kCMYK8},
        {"RGB8 to RGB8 by LUT", 0, 3, xf::kRGB8, xf::kRGB8},
        {"RGB8 to RGB8 shaper", 0, 2, xf::kRGB8, xf::kRGB8},
    };
    for (const Case &c : cases) {
        TransformPtr x = Make(c, 0);
        ASSERT_TRUE(x) << c.name;
        ExpectSame(x.get(), all, c.name);
        if (x->deviceLinkLut) {
            ScrambleGrid(x.get(), 9);
            ExpectSame(x.get(), all, std::string(c.name) + ", extreme grid");
        }
    }
}

// A stored cache that does not hold the result of its input (as after a
// scrambled grid without reseeding): the leading pixels equal to it are
// served from it, by both loops alike, and later pixels are evaluated.
TEST_F(FastPathsCases, LeadingRunServedFromStoredCache)
{
    TransformPtr x = Make(kCases[0], 0);
    ASSERT_TRUE(x);
    std::vector<uint8_t> in(3 * 40, 0x40);
    in[3 * 30] = 0x41;  // pixel 30 differs; 31.. equal the cached input again
    std::memset(x->cacheIn, 0, sizeof x->cacheIn);
    for (int c = 0; c < 3; c++)
        x->cacheIn[c] = 0x4040;
    for (int c = 0; c < 4; c++)
        x->cacheOut[c] = uint16_t(0x1111 * (c + 1));
    const Result fast = RunCalls(x.get(), in, true);
    const Result general = RunCalls(x.get(), in, false);
    EXPECT_EQ(fast.out, general.out);
    EXPECT_EQ(fast.cacheIn, general.cacheIn);
    EXPECT_EQ(fast.cacheOut, general.cacheOut);
    EXPECT_EQ(fast.out[0], 0x11);  // 0x1111 as a byte: served from the cache
}

// In place, with equal and with shrinking pixel sizes, the result equals the
// out-of-place one.
TEST_F(FastPathsCases, InPlaceEqualsOutOfPlace)
{
    const Case cases[] = {
        {"RGB8 to RGB8 by LUT", 0, 3, xf::kRGB8, xf::kRGB8},
        {"CMYK8 to RGB8", 1, 0, xf::kCMYK8, xf::kRGB8},
        {"RGB16 to RGB8 shaper", 0, 2, xf::kRGB16, xf::kRGB8},
    };
    for (const Case &c : cases) {
        TransformPtr x = Make(c, TNW_XF_NO_CACHE);
        ASSERT_TRUE(x) << c.name;
        const size_t pixels = 1001;
        std::vector<uint8_t> in = RandomSamples(c.inFormat, pixels, 3);
        std::vector<uint8_t> out(pixels * PixelBytes(c.outFormat));
        tnwApplyTransform(x.get(), in.data(), out.data(), uint32_t(pixels));
        tnwApplyTransform(x.get(), in.data(), in.data(), uint32_t(pixels));
        EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin())) << c.name;
    }
}

// Formats the loops do not cover keep the general loop.
TEST_F(FastPathsCases, OtherFormatsTakeTheGeneralLoop)
{
    const tnwPixelFormat bgr8 = xf::kRGB8 | TNW_FMT_SWAP;
    TransformPtr x(tnwCreateTransform(srgb.get(), bgr8, cmyk.get(), xf::kCMYK8, TNW_RENDER_PERCEPTUAL, 0));
    ASSERT_TRUE(x);
    EXPECT_FALSE(_tnwHasFastPath(x.get()));
    TransformPtr gamut(tnwCreateTransform(srgb.get(), xf::kRGB8, cmyk.get(), xf::kCMYK8, TNW_RENDER_PERCEPTUAL,
                                          TNW_XF_NO_PRECALC));
    ASSERT_TRUE(gamut);
    EXPECT_FALSE(_tnwHasFastPath(gamut.get()));
}

// The loop is stored with the formats: each switch of a side chooses again,
// and every state gives the bytes of a transform created for those formats.
// Going from bytes to words frees the 8-bit tables, so a loop kept from
// before would read freed memory (ASan) or give other bytes.
TEST_F(FastPathsCases, StoredLoopFollowsTheFormats)
{
    struct Switch {
        tnwPixelFormat in, out;
        bool fast;
    };
    const tnwPixelFormat bgr8 = xf::kRGB8 | TNW_FMT_SWAP;
    const Switch precalc[] = {
        {bgr8, xf::kCMYK8, false},        {xf::kRGB8, xf::kCMYK8, true}, {xf::kRGB16, xf::kCMYK8, true},
        {xf::kRGB16, xf::kCMYK16, true},  {xf::kRGB8, xf::kCMYK16, true},
        {xf::kRGB8, xf::kCMYK8 | TNW_FMT_SWAP, false},
    };
    const Switch shaper[] = {
        {bgr8, xf::kRGB8, false},       {xf::kRGB16, xf::kRGB8, true}, {xf::kRGB16, xf::kRGB16 | TNW_FMT_SWAP, false},
        {xf::kRGB8, xf::kRGB16, true},
    };
    struct Road {
        int out;
        const Switch *switches;
        size_t count;
    };
    for (const Road &road : {Road{1, precalc, std::size(precalc)}, Road{2, shaper, std::size(shaper)}}) {
        TransformPtr x(tnwCreateTransform(srgb.get(), xf::kRGB8, Side(road.out), road.switches[1].out,
                                          TNW_RENDER_PERCEPTUAL, 0));
        ASSERT_TRUE(x);
        ASSERT_TRUE(_tnwHasFastPath(x.get()));
        for (size_t i = 0; i < road.count; i++) {
            const Switch &s = road.switches[i];
            const std::string what = "road " + std::to_string(road.out) + ", switch " + std::to_string(i);
            tnwSwitchPixelFormats(x.get(), s.in, s.out);
            EXPECT_EQ(_tnwHasFastPath(x.get()) != 0, s.fast) << what;
            TransformPtr fresh(tnwCreateTransform(srgb.get(), s.in, Side(road.out), s.out, TNW_RENDER_PERCEPTUAL, 0));
            ASSERT_TRUE(fresh) << what;
            EXPECT_EQ(_tnwHasFastPath(x.get()), _tnwHasFastPath(fresh.get())) << what;
            const std::vector<uint8_t> in = RandomSamples(s.in, 20000, uint32_t(31 + i));
            const Result switched = RunCalls(x.get(), in, true);
            const Result created = RunCalls(fresh.get(), in, true);
            EXPECT_EQ(switched.out, created.out) << what;
            if (s.fast)
                ExpectSame(x.get(), in, what);
        }
    }
}

// Installing one side alone chooses again too.
TEST_F(FastPathsCases, InstallingOneSideChoosesAgain)
{
    TransformPtr x(tnwCreateTransform(srgb.get(), xf::kRGB8, cmyk.get(), xf::kCMYK8, TNW_RENDER_PERCEPTUAL, 0));
    ASSERT_TRUE(x);
    const tnwPixelFormat swapped = xf::kCMYK8 | TNW_FMT_SWAP;
    tnwInstallFormatters(x.get(), 0, nullptr, swapped, _tnwSelectPixelWriter(x.get(), swapped));
    EXPECT_FALSE(_tnwHasFastPath(x.get()));
    tnwInstallFormatters(x.get(), 0, nullptr, xf::kCMYK8, _tnwSelectPixelWriter(x.get(), xf::kCMYK8));
    EXPECT_TRUE(_tnwHasFastPath(x.get()));
    tnwInstallFormatters(x.get(), xf::kRGB16, _tnwSelectPixelReader(x.get(), xf::kRGB16), 0, nullptr);
    EXPECT_TRUE(_tnwHasFastPath(x.get()));
    ExpectSame(x.get(), RandomSamples(xf::kRGB16, 20000, 41), "words in after bytes");
}

// Saving the transform as a device link samples it again through 16-bit
// formatters of its own; afterwards the caller's transform keeps its loop.
TEST_F(FastPathsCases, SavingALinkKeepsTheLoop)
{
    TransformPtr x(tnwCreateTransform(srgb.get(), xf::kRGB8, cmyk.get(), xf::kCMYK8, TNW_RENDER_PERCEPTUAL, 0));
    ASSERT_TRUE(x);
    ASSERT_NE(x->deviceLinkLut->gridParams.grid8, nullptr);
    ProfilePtr link(tnwProfileFromTransform(x.get(), 0));
    ASSERT_TRUE(link) << DescribeReports(errors);
    EXPECT_TRUE(_tnwHasFastPath(x.get()));
    ExpectSame(x.get(), RandomSamples(xf::kRGB8, 20000, 43), "after saving a link");
}

// The combined shaper's tables exist once creation returns, for formats with
// and without a specialised loop, so no call allocates.
TEST_F(FastPathsCases, ShaperTablesBuiltAtCreation)
{
    for (tnwPixelFormat f : {xf::kRGB8, xf::kRGB16, xf::kRGB16 | TNW_FMT_PLANAR}) {
        TransformPtr x(tnwCreateTransform(srgb.get(), f, display.get(), f, TNW_RENDER_PERCEPTUAL, 0));
        ASSERT_TRUE(x);
        ASSERT_STREQ(_tnwTransformWorkerName(x->worker), "RunShaperTransform");
        EXPECT_NE(x->combinedShaper->lookup, nullptr) << f;
    }
}
