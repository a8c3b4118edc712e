// Transform workers and the one-pixel cache: cached against uncached runs,
// the cache seeded at creation and carried between calls, the pipeline's
// white and gamut alarm, named colours, the alarm colour setting.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "error_recorder.h"
#include "errors.h"
#include "pixels/pixel_formats.h"
#include "tintwell.h"
#include "transform/workers.h"
#include "xform_profiles.h"

using namespace tnw::detail;

namespace {

using xf::ProfilePtr;
using xf::TransformPtr;

class WorkersTest : public EngineTest {
protected:
    tnwErrorActionScope action{TNW_ONERROR_CONTINUE};
};

// Cached and uncached precalculated workers give the same bytes on noisy
// images, over several calls in a row (the cache carries over).
TEST_F(WorkersTest, CachedEqualsUncachedOnRandomImagesAcrossCalls)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    struct Case {
        const char *name;
        tnwProfile *in, *out;
        tnwPixelFormat inFormat, outFormat;
    };
    const Case cases[] = {
        {"RGB8 to CMYK8", srgb.get(), cmyk.get(), xf::kRGB8, xf::kCMYK8},
        {"RGB16 to CMYK16", srgb.get(), cmyk.get(), xf::kRGB16, xf::kCMYK16},
        {"CMYK16 to RGB16", cmyk.get(), srgb.get(), xf::kCMYK16, xf::kRGB16},
        {"CMYK8 to RGB8", cmyk.get(), srgb.get(), xf::kCMYK8, xf::kRGB8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TransformPtr cached(tnwCreateTransform(c.in, c.inFormat, c.out, c.outFormat, 1, 0));
        TransformPtr plain(tnwCreateTransform(c.in, c.inFormat, c.out, c.outFormat, 1, TNW_XF_NO_CACHE));
        ASSERT_NE(cached, nullptr) << DescribeReports(errors);
        ASSERT_NE(plain, nullptr);
        ASSERT_STREQ(_tnwTransformWorkerName(cached->worker), "RunPrecalcCachedTransform");
        ASSERT_STREQ(_tnwTransformWorkerName(plain->worker), "RunPrecalcTransform");
        const size_t inPixel = tnwFormatChannels(c.inFormat) * tnwFormatSample(c.inFormat);
        const size_t outPixel = tnwFormatChannels(c.outFormat) * tnwFormatSample(c.outFormat);
        const uint32_t pixels = 4096;
        for (uint32_t call = 0; call < 4; call++) {
            std::vector<uint8_t> in = xf::NoiseBytes(pixels * inPixel, 17 + call);
            // Runs of equal pixels, and a call that starts with the last
            // pixel of the one before, exercise the cache.
            for (size_t p = 0; p + 1 < pixels; p += 7)
                std::memcpy(&in[(p + 1) * inPixel], &in[p * inPixel], inPixel);
            std::vector<uint8_t> a(pixels * outPixel), b(pixels * outPixel);
            tnwApplyTransform(cached.get(), in.data(), a.data(), pixels);
            tnwApplyTransform(plain.get(), in.data(), b.data(), pixels);
            EXPECT_EQ(a, b) << "call " << call;
        }
    }
}

// The cache is seeded with the result for an all-zero pixel, and a call
// starts with the last pixel of the call before: a spoiled cache shows which
// pixels it served.
TEST_F(WorkersTest, CacheIsSeededAtCreationAndCarriedBetweenCalls)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    TransformPtr x(tnwCreateTransform(srgb.get(), xf::kRGB16, cmyk.get(), xf::kCMYK16, 1, 0));
    ASSERT_NE(x, nullptr);
    for (uint16_t v : x->cacheIn)
        EXPECT_EQ(v, 0);
    uint16_t zero[4];
    tnwLUT *lut = x->deviceLinkLut;
    const uint16_t black[16] = {};
    tnwApplyLUT(lut, black, zero);
    EXPECT_EQ(std::memcmp(zero, x->cacheOut, 4 * sizeof(uint16_t)), 0);

    // First pixel of the first call equal to the seed: served from the cache.
    for (int c = 0; c < 4; c++)
        x->cacheOut[c] = uint16_t(0xA000 + c);
    const uint16_t first[6] = {0, 0, 0, 0x4000, 0x5000, 0x6000};
    uint16_t out[8];
    tnwApplyTransform(x.get(), first, out, 2);
    EXPECT_EQ(out[0], 0xA000);
    EXPECT_EQ(out[3], 0xA003);
    // The cache now holds the last pixel of that call.
    EXPECT_EQ(x->cacheIn[0], 0x4000);
    EXPECT_EQ(x->cacheIn[2], 0x6000);

    for (int c = 0; c < 4; c++)
        x->cacheOut[c] = uint16_t(0xB000 + c);
    const uint16_t again[3] = {0x4000, 0x5000, 0x6000};
    tnwApplyTransform(x.get(), again, out, 1);
    EXPECT_EQ(out[0], 0xB000);
    EXPECT_EQ(out[3], 0xB003);
}

// A hand-built pipeline: the device-to-PCS step passes the input through and
// the PCS-to-device step writes a marker, so each test sees which road a
// pixel took.
void PassThrough(const tnwColorTransform *, const uint16_t in[], uint16_t out[])
{
    std::memcpy(out, in, 3 * sizeof(uint16_t));
}
void Marker(const tnwColorTransform *, const uint16_t in[], uint16_t out[])
{
    for (int c = 0; c < 4; c++)
        out[c] = uint16_t(in[0] + c + 1);
}
void ToWhite(const uint16_t[3], uint16_t out[3], const tnwFixedMatrix3 *, const tnwFixedTriple *)
{
    out[0] = out[1] = out[2] = 0xFFFF;
}

struct HandBuilt {
    tnwColorTransform x{};
    ProfilePtr output;
    HandBuilt(uint32_t outputSpace, tnwPixelFormat outFormat)
        : output(xf::NewProfile(TNW_CLASS_OUTPUT, outputSpace, TNW_SPACE_LAB))
    {
        x.inputFormat = xf::Format(0, 3, 2);
        x.outputFormat = outFormat;
        x.reader = _tnwSelectPixelReader(nullptr, x.inputFormat);
        x.writer = _tnwSelectPixelWriter(nullptr, outFormat);
        x.worker = RunPipelineTransform;
        x.outputProfile = output.get();
        x.deviceToPcs = PassThrough;
        x.pcsToDevice = Marker;
    }
};

TEST_F(WorkersTest, StageOneWhiteWritesTheOutputSpaceWhite)
{
    struct Case {
        const char *name;
        uint32_t space;
        int channels;
        std::vector<uint16_t> white;
    };
    const Case cases[] = {
        {"RGB", TNW_SPACE_RGB, 3, {0xFFFF, 0xFFFF, 0xFFFF}},
        {"CMYK", TNW_SPACE_CMYK, 4, {0, 0, 0, 0}},
        {"Lab", TNW_SPACE_LAB, 3, {0xFF00, 0x8000, 0x8000}},
        {"no known white", TNW_SPACE_MCH6, 6, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HandBuilt h(c.space, xf::Format(0, c.channels, 2));
        h.x.stage1 = ToWhite;
        const uint16_t in[3] = {1, 2, 3};
        std::vector<uint16_t> out(c.channels, 0x5555);
        tnwApplyTransform(&h.x, in, out.data(), 1);
        EXPECT_EQ(out, c.white);
    }
}

TEST_F(WorkersTest, StageTwoWhiteAndPlainPipeline)
{
    HandBuilt h(TNW_SPACE_RGB, xf::Format(0, 3, 2));
    h.x.stage2 = ToWhite;  // never reached for a white input
    const uint16_t in[6] = {0xFFFF, 0xFFFF, 0xFFFF, 0x0100, 0, 0};
    uint16_t out[6];
    tnwApplyTransform(&h.x, in, out, 2);
    EXPECT_EQ(out[0], 0xFFFF);
    EXPECT_EQ(out[1], 0xFFFF);
    // The second pixel went through stage 2 (0xFFFF) and the marker step.
    EXPECT_EQ(out[3], 0x0000);  // 0xFFFF + 1 wraps
    EXPECT_EQ(out[4], 0x0001);
}

tnwLUT *ConstantGamutLUT(uint16_t value)
{
    return xf::GridLUT(2, 3, 1, [value](const uint16_t[], uint16_t out[]) { out[0] = value; });
}

TEST_F(WorkersTest, GamutAlarmFillsThreeChannelsAndZeroesTheRest)
{
    HandBuilt h(TNW_SPACE_CMYK, xf::Format(0, 4, 2));
    h.x.gamutLut = ConstantGamutLUT(0x100);
    tnwSetAlarmColor(0x12, 0x34, 0x56);
    const uint16_t in[3] = {1, 2, 3};
    uint16_t out[4] = {9, 9, 9, 9};
    tnwApplyTransform(&h.x, in, out, 1);
    EXPECT_EQ(out[0], 0x1212);
    EXPECT_EQ(out[1], 0x3434);
    EXPECT_EQ(out[2], 0x5656);
    EXPECT_EQ(out[3], 0);
    tnwDestroyLUT(h.x.gamutLut);

    // In gamut: the pixel takes the ordinary road.
    h.x.gamutLut = ConstantGamutLUT(0);
    tnwApplyTransform(&h.x, in, out, 1);
    EXPECT_EQ(out[0], 2);
    tnwDestroyLUT(h.x.gamutLut);
    tnwSetAlarmColor(0x8F, 0x8F, 0x8F);
}

TEST_F(WorkersTest, PrecalculatedGamutWorkerMarksFlaggedPixels)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    TransformPtr x(tnwCreateTransform(srgb.get(), xf::kRGB16, cmyk.get(), xf::kCMYK16, 1, 0));
    ASSERT_NE(x, nullptr);
    // Flag every colour, then pick the gamut workers as creation would.
    x->precalcGamutLut = ConstantGamutLUT(1);
    x->flags |= TNW_XF_GAMUT_CHECK;
    // Set first: the cache seeded by ChooseWorker holds the alarm of its time.
    tnwSetAlarmColor(255, 0, 128);
    ChooseWorker(x.get());
    EXPECT_STREQ(_tnwTransformWorkerName(x->worker), "RunPrecalcGamutCachedTransform");
    const uint16_t in[6] = {0, 0, 0, 0x8000, 0x1000, 0x2000};
    uint16_t out[8];
    tnwApplyTransform(x.get(), in, out, 2);
    for (int p = 0; p < 2; p++) {
        EXPECT_EQ(out[4 * p + 0], 0xFFFF);
        EXPECT_EQ(out[4 * p + 1], 0);
        EXPECT_EQ(out[4 * p + 2], 0x8080);
        EXPECT_EQ(out[4 * p + 3], 0);
    }
    x->flags |= TNW_XF_NO_CACHE;
    ChooseWorker(x.get());
    EXPECT_STREQ(_tnwTransformWorkerName(x->worker), "RunPrecalcGamutTransform");
    tnwSetAlarmColor(0x8F, 0x8F, 0x8F);
}

TEST_F(WorkersTest, AlarmColourRoundTripsEveryByte)
{
    for (int v = 0; v < 256; v++) {
        tnwSetAlarmColor(v, 255 - v, v);
        int r = -1, g = -1, b = -1;
        tnwGetAlarmColor(&r, &g, &b);
        ASSERT_EQ(r, v);
        ASSERT_EQ(g, 255 - v);
        ASSERT_EQ(b, v);
    }
    tnwSetAlarmColor(0x8F, 0x8F, 0x8F);
    uint16_t w[3];
    _tnwAlarmColorWords(w);
    EXPECT_EQ(w[0], 0x8F8F);
}

TEST_F(WorkersTest, NamedColourIndexOutOfRangeWarnsAndKeepsThePreviousPixel)
{
    ProfilePtr named(xf::NamedColorProfile(3));
    TransformPtr x(tnwCreateTransform(named.get(), TYPE_NAMED_COLOR_INDEX, nullptr, xf::kRGB16, 0, 0));
    ASSERT_NE(x, nullptr) << DescribeReports(errors);
    const uint16_t index[3] = {3, 1, 3};
    uint16_t out[9];
    tnwApplyTransform(x.get(), index, out, 3);
    EXPECT_TRUE(errors.Saw("Color 3 out of range"));
    EXPECT_EQ(errors.Count(), 2u);
    // No previous pixel in the call: zeros.
    EXPECT_EQ(std::vector<uint16_t>(out, out + 3), (std::vector<uint16_t>{0, 0, 0}));
    EXPECT_EQ(std::vector<uint16_t>(out + 3, out + 6), (std::vector<uint16_t>{100, 200, 300}));
    EXPECT_EQ(std::vector<uint16_t>(out + 6, out + 9), (std::vector<uint16_t>{100, 200, 300}));
}

TEST_F(WorkersTest, NamedColourToPcsKeepsTheLastPcsOutOfRange)
{
    ProfilePtr named(xf::NamedColorProfile(3));
    ProfilePtr lab(xf::LabIdentity());
    TransformPtr x(tnwCreateTransform(named.get(), TYPE_NAMED_COLOR_INDEX, lab.get(), xf::kLab16, 1, 0));
    ASSERT_NE(x, nullptr) << DescribeReports(errors);
    const uint16_t index[2] = {2, 7};
    uint16_t out[6];
    tnwApplyTransform(x.get(), index, out, 2);
    EXPECT_TRUE(errors.Saw("Color 7 out of range"));
    EXPECT_EQ(out[0], 2000);
    EXPECT_EQ(out[1], 0x8000);
    EXPECT_EQ(out[3], 2000);
}

TEST_F(WorkersTest, NullWorkerCopiesThroughFormattersAndPlanesUseTheCallCount)
{
    const tnwPixelFormat planar = xf::kRGB8 | TNW_FMT_PLANAR;
    TransformPtr x(tnwCreateTransform(nullptr, planar, nullptr, xf::kRGB16, 0, 0));
    ASSERT_NE(x, nullptr);
    const uint8_t planes[6] = {1, 2, 10, 20, 100, 200};  // two pixels, three planes
    uint16_t out[6];
    tnwApplyTransform(x.get(), planes, out, 2);
    EXPECT_EQ(x->inputStride, 2u);
    EXPECT_EQ(x->outputStride, 2u);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 6),
              (std::vector<uint16_t>{257, 2570, 25700, 514, 5140, 51400}));
}

TEST_F(WorkersTest, CombinedShaperWorkerRunsTheShaper)
{
    ProfilePtr a(xf::MatrixShaperRGB(xf::kSRGBColorants, xf::Curve::kGamma22));
    ProfilePtr b(xf::MatrixShaperRGB(xf::kSRGBColorants, xf::Curve::kGamma10));
    TransformPtr x(tnwCreateTransform(a.get(), xf::kRGB16, b.get(), xf::kRGB16, 1, 0));
    ASSERT_NE(x, nullptr);
    ASSERT_STREQ(_tnwTransformWorkerName(x->worker), "RunShaperTransform");
    const uint16_t in[3] = {0x8000, 0x8000, 0x8000};
    uint16_t out[3];
    tnwApplyTransform(x.get(), in, out, 1);
    // Gray 0.5 at gamma 2.2 is 0.2176 linear (within the 16-bit curve steps).
    for (uint16_t v : out)
        EXPECT_NEAR(v / 65535.0, std::pow(0x8000 / 65535.0, 2.2), 0.002);
}

} // namespace
