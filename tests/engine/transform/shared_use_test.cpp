// What the header's conventions promise about threads and buffers: separate
// transforms applied from several threads at once give what each gives
// alone, also when they share profiles, and tnwApplyTransform converts in
// place when an output pixel is no larger than an input pixel. The thread
// tests are meant for the sanitizer build as much as for the release one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "case_names.h"
#include "error_recorder.h"
#include "xform_profiles.h"

namespace {

using xf::ProfilePtr;
using xf::TransformPtr;

constexpr uint32_t kPixels = 6000;

size_t PixelBytes(tnwPixelFormat format)
{
    const uint32_t sample = format & 0x7u;
    const uint32_t channels = (format >> 3) & 0xFu;
    return size_t(sample == 0 ? 8 : sample) * channels;
}

// Noise with runs of equal pixels, so the one-pixel caches are hit and
// missed in turn.
std::vector<uint8_t> Image(tnwPixelFormat format, uint32_t seed)
{
    const size_t bytes = PixelBytes(format);
    const std::vector<uint8_t> noise = xf::NoiseBytes(kPixels * bytes, seed);
    std::vector<uint8_t> image(noise.size());
    for (uint32_t i = 0; i < kPixels; i++)
        std::memcpy(&image[i * bytes], &noise[(i / 3) * bytes], bytes);
    return image;
}

// The transform applied in uneven slices, as a program walking scanlines
// would, `passes` times over the same output.
std::vector<uint8_t> Apply(tnwColorTransform *xform, const std::vector<uint8_t> &input, int passes = 1)
{
    const size_t inBytes = PixelBytes(xform->inputFormat), outBytes = PixelBytes(xform->outputFormat);
    std::vector<uint8_t> output(kPixels * outBytes);
    for (int pass = 0; pass < passes; pass++) {
        uint32_t done = 0, slice = 1;
        while (done < kPixels) {
            const uint32_t n = std::min(slice, kPixels - done);
            tnwApplyTransform(xform, &input[done * inBytes], &output[done * outBytes], n);
            done += n;
            slice = slice * 3 + 1;  // 1, 4, 13, 40, ... pixels
        }
    }
    return output;
}

struct Kind {
    const char *what;
    tnwPixelFormat in, out;
    uint32_t flags;
    bool toCmyk;  // sRGB to the CMYK printer, else the printer to sRGB
};

// Precalculated (fast loops, with and without the cache), the per-pixel
// pipeline and the 16-bit sides.
const Kind kKinds[] = {
    {"precalculated cached", xf::kRGB8, xf::kCMYK8, 0, true},
    {"precalculated without cache", xf::kRGB8, xf::kCMYK8, TNW_XF_NO_CACHE, true},
    {"per-pixel pipeline", xf::kRGB16, xf::kCMYK16, TNW_XF_NO_PRECALC, true},
    {"CMYK to RGB", xf::kCMYK8, xf::kRGB8, 0, false},
    {"CMYK words to RGB pipeline", xf::kCMYK16, xf::kRGB16, TNW_XF_NO_PRECALC, false},
};

TransformPtr Create(tnwProfile *srgb, tnwProfile *cmyk, const Kind &k)
{
    return TransformPtr(k.toCmyk ? tnwCreateTransform(srgb, k.in, cmyk, k.out, TNW_RENDER_PERCEPTUAL, k.flags)
                                 : tnwCreateTransform(cmyk, k.in, srgb, k.out, TNW_RENDER_PERCEPTUAL, k.flags));
}

class SharedUse : public EngineTest {};

// Two transforms of each kind, all made from one pair of profiles, applied
// from one thread each at the same time: every thread gets the bytes a
// single-threaded run gives.
TEST_F(SharedUse, TransformsFromSharedProfilesApplyInParallel)
{
    ProfilePtr srgb(xf::SRGB()), cmyk(xf::SyntheticCMYK());
    ASSERT_TRUE(srgb && cmyk);
    struct Job {
        TransformPtr xform;
        std::vector<uint8_t> input, expected, got;
    };
    std::vector<Job> jobs;
    for (const Kind &k : kKinds) {
        for (int copy = 0; copy < 2; copy++) {
            Job job;
            job.xform = Create(srgb.get(), cmyk.get(), k);
            ASSERT_TRUE(job.xform) << k.what;
            job.input = Image(k.in, uint32_t(jobs.size()) + 1);
            job.expected = Apply(job.xform.get(), job.input);
            jobs.push_back(std::move(job));
        }
    }
    std::vector<std::thread> threads;
    for (Job &job : jobs)
        threads.emplace_back([&job] { job.got = Apply(job.xform.get(), job.input, 3); });
    for (std::thread &t : threads)
        t.join();
    for (size_t i = 0; i < jobs.size(); i++)
        EXPECT_EQ(jobs[i].got, jobs[i].expected) << kKinds[i / 2].what << ", copy " << i % 2;
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// Each thread builds its own profiles (the built-in Lab identity among
// them) and transform, and converts: separate objects need no care at all.
TEST_F(SharedUse, ThreadsWithTheirOwnProfilesBuildAndApplyInParallel)
{
    auto run = [](const Kind &k, uint32_t seed) {
        ProfilePtr srgb(xf::SRGB()), cmyk(xf::SyntheticCMYK()), lab(xf::LabIdentity());
        TransformPtr xform = Create(srgb.get(), cmyk.get(), k);
        TransformPtr toLab(tnwCreateTransform(srgb.get(), xf::kRGB8, lab.get(), xf::kLab16, TNW_RENDER_RELATIVE, 0));
        if (!xform || !toLab)
            return std::vector<uint8_t>();
        std::vector<uint8_t> result = Apply(xform.get(), Image(k.in, seed));
        std::vector<uint8_t> labBytes = Apply(toLab.get(), Image(xf::kRGB8, seed));
        result.insert(result.end(), labBytes.begin(), labBytes.end());
        return result;
    };
    std::vector<std::vector<uint8_t>> expected, got(std::size(kKinds));
    for (size_t i = 0; i < std::size(kKinds); i++)
        expected.push_back(run(kKinds[i], uint32_t(i) + 7));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(kKinds); i++)
        threads.emplace_back([&, i] { got[i] = run(kKinds[i], uint32_t(i) + 7); });
    for (std::thread &t : threads)
        t.join();
    for (size_t i = 0; i < std::size(kKinds); i++) {
        ASSERT_FALSE(expected[i].empty()) << kKinds[i].what;
        EXPECT_EQ(got[i], expected[i]) << kKinds[i].what;
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

struct InPlaceCase {
    const char *what;
    std::function<tnwColorTransform *(tnwProfile *srgb, tnwProfile *cmyk, tnwProfile *lab)> create;
};

class InPlace : public EngineTest, public ::testing::WithParamInterface<InPlaceCase> {};

// Output on top of the input gives the bytes a separate output gets, for
// equal and for shrinking pixels, on every worker family.
TEST_P(InPlace, GivesWhatSeparateBuffersGive)
{
    ProfilePtr srgb(xf::SRGB()), cmyk(xf::SyntheticCMYK()), lab(xf::LabIdentity());
    TransformPtr xform(GetParam().create(srgb.get(), cmyk.get(), lab.get()));
    ASSERT_TRUE(xform);
    const size_t inBytes = PixelBytes(xform->inputFormat), outBytes = PixelBytes(xform->outputFormat);
    ASSERT_LE(outBytes, inBytes);
    const std::vector<uint8_t> input = Image(xform->inputFormat, 42);
    const std::vector<uint8_t> expected = Apply(xform.get(), input);

    std::vector<uint8_t> buffer = input;
    tnwApplyTransform(xform.get(), buffer.data(), buffer.data(), kPixels);
    buffer.resize(kPixels * outBytes);
    EXPECT_EQ(buffer, expected);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InPlace,
    ::testing::Values(
        InPlaceCase{"RGB to RGB precalculated",
                    [](tnwProfile *s, tnwProfile *, tnwProfile *) {
                        return tnwCreateTransform(s, xf::kRGB8, s, xf::kRGB8, TNW_RENDER_PERCEPTUAL, 0);
                    }},
        InPlaceCase{"RGB to RGB shaper without cache",
                    [](tnwProfile *s, tnwProfile *, tnwProfile *) {
                        return tnwCreateTransform(s, xf::kRGB8, s, xf::kRGB8, TNW_RENDER_PERCEPTUAL,
                                                  TNW_XF_SHAPER_INPUT | TNW_XF_SHAPER_OUTPUT | TNW_XF_NO_CACHE);
                    }},
        InPlaceCase{"RGB to RGB pipeline",
                    [](tnwProfile *s, tnwProfile *, tnwProfile *) {
                        return tnwCreateTransform(s, xf::kRGB8, s, xf::kRGB8, TNW_RENDER_PERCEPTUAL,
                                                  TNW_XF_NO_PRECALC);
                    }},
        InPlaceCase{"RGB words to bytes",
                    [](tnwProfile *s, tnwProfile *, tnwProfile *) {
                        return tnwCreateTransform(s, xf::kRGB16, s, xf::kRGB8, TNW_RENDER_PERCEPTUAL, 0);
                    }},
        InPlaceCase{"CMYK to RGB precalculated",
                    [](tnwProfile *s, tnwProfile *c, tnwProfile *) {
                        return tnwCreateTransform(c, xf::kCMYK8, s, xf::kRGB8, TNW_RENDER_PERCEPTUAL, 0);
                    }},
        InPlaceCase{"CMYK words to Lab words pipeline",
                    [](tnwProfile *, tnwProfile *c, tnwProfile *l) {
                        return tnwCreateTransform(c, xf::kCMYK16, l, xf::kLab16, TNW_RENDER_PERCEPTUAL,
                                                  TNW_XF_NO_PRECALC);
                    }},
        InPlaceCase{"Lab words to RGB bytes",
                    [](tnwProfile *s, tnwProfile *, tnwProfile *l) {
                        return tnwCreateTransform(l, xf::kLab16, s, xf::kRGB8, TNW_RENDER_RELATIVE, 0);
                    }}),
    CaseWhatName());

} // namespace
