// Multiprofile transforms: the shortcut to an ordinary transform, chains
// through abstract profiles and device links, named colour joins, the
// container's worker and white, and every refusal.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "transform/device_links.h"
#include "engine_owners.h"
#include "icc_builder.h"
#include "error_recorder.h"
#include "errors.h"
#include "tables/grid_interp.h"
#include "transform/multiprofile.h"
#include "tintwell.h"
#include "transform/workers.h"
#include "xform_profiles.h"

using namespace tnw::detail;

namespace {

using tnwtest::SavedAndReopened;
using xf::ProfilePtr;
using xf::TransformPtr;

class MultiprofileTest : public EngineTest {
protected:
    tnwErrorActionScope action{TNW_ONERROR_CONTINUE};
};

std::string WorkerName(const tnwColorTransform *x)
{
    const char *n = _tnwTransformWorkerName(x->worker);
    return n ? n : "?";
}

// A Lab-to-CMYK device link: the synthetic printer's B2A as its A2B0.
tnwProfile *LabToCmykLink()
{
    tnwProfile *p = xf::NewProfile(TNW_CLASS_LINK, TNW_SPACE_LAB, TNW_SPACE_CMYK);
    xf::AddLUT(p, TNW_SIG("A2B0"), xf::SyntheticB2A());
    return p;
}

uint16_t Node(int i, int points) { return uint16_t(std::floor(65535.0 * i / (points - 1) + 0.5)); }

// Applies the steps one after another to one 16-bit pixel.
void ApplyInTurn(const std::vector<tnwColorTransform *> &steps, const uint16_t in[], uint16_t out[])
{
    uint16_t a[16] = {}, b[16] = {};
    std::copy(in, in + 16, a);
    for (tnwColorTransform *s : steps) {
        tnwApplyTransform(s, a, b, 1);
        std::copy(b, b + 16, a);
    }
    std::copy(a, a + 16, out);
}

// --- Refusals ----------------------------------------------------------------

TEST_F(MultiprofileTest, CountsOutsideOneTo255AreRefusedWithTheirReport)
{
    ProfilePtr srgb(xf::SRGB());
    std::vector<tnwProfile *> many(256, srgb.get());
    struct Case {
        int count;
        const char *message;
    };
    for (Case c : {Case{0, "tnwCreateMultiprofileTransform: no profiles"},
                   Case{-3, "tnwCreateMultiprofileTransform: no profiles"},
                   Case{256, "What are you trying to do with more that 255 profiles?!?, of course aborted"}}) {
        errors.Clear();
        TransformPtr x(tnwCreateMultiprofileTransform(many.data(), c.count, xf::kRGB16, xf::kRGB16, 1, 0));
        EXPECT_EQ(x, nullptr) << c.count;
        ASSERT_EQ(errors.Count(), 1u) << DescribeReports(errors);
        EXPECT_EQ(errors.Last(), c.message);
    }
}

// Each chain breaks at one join; nothing built on the way is left behind
// (the sanitizer build checks the leaks).
TEST_F(MultiprofileTest, JoinsThatCannotBeMadeReportAColorSpaceMismatch)
{
    struct Case {
        const char *name;
        std::vector<tnwProfile *(*)()> chain;
        tnwPixelFormat in, out;
    };
    const std::vector<Case> cases = {
        // sRGB leaves the chain in XYZ; a link always runs forwards from Lab.
        {"Lab link after an XYZ step", {xf::SRGB, LabToCmykLink}, xf::kRGB16, xf::kCMYK16},
        {"RGB link after CMYK", {[] { return xf::SyntheticCMYK(); }, [] { return xf::RgbToCmykLink(); }},
         xf::kCMYK16, xf::kCMYK16},
        {"RGB device after CMYK",
         {xf::SRGB, [] { return xf::RgbToCmykLink(); }, xf::SRGB}, xf::kRGB16, xf::kRGB16},
    };
    for (const Case &c : cases) {
        std::vector<ProfilePtr> owned;
        std::vector<tnwProfile *> chain;
        for (auto make : c.chain) {
            owned.emplace_back(make());
            chain.push_back(owned.back().get());
        }
        errors.Clear();
        TransformPtr x(tnwCreateMultiprofileTransform(chain.data(), int(chain.size()), c.in, c.out, 1, 0));
        EXPECT_EQ(x, nullptr) << c.name;
        ASSERT_EQ(errors.Count(), 1u) << c.name << DescribeReports(errors);
        EXPECT_EQ(errors.Last(), "tnwCreateMultiprofileTransform: ColorSpace mismatch") << c.name;
    }
}

TEST_F(MultiprofileTest, NamedColourProfilesDoNotMixWithOthers)
{
    ProfilePtr named(xf::NamedColorProfile(3));
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    tnwProfile *chain[3] = {named.get(), srgb.get(), cmyk.get()};
    TransformPtr x(tnwCreateMultiprofileTransform(chain, 3, TYPE_NAMED_COLOR_INDEX, xf::kCMYK16, 1, 0));
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(errors.Last(), "Could not mix named color profiles with other types in multiprofile transform");
    EXPECT_EQ(errors.Count(), 1u) << DescribeReports(errors);
}

TEST_F(MultiprofileTest, StepFailureAndBadIntentFailTheWholeCall)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr noB2A(xf::SyntheticCMYK(xf::kV2, {"B2A0", "B2A1", "B2A2"}));
    ProfilePtr abstract(xf::DimmingAbstract());
    tnwProfile *chain[3] = {srgb.get(), abstract.get(), noB2A.get()};
    TransformPtr x(tnwCreateMultiprofileTransform(chain, 3, xf::kRGB16, xf::kCMYK16, 1, 0));
    EXPECT_EQ(x, nullptr);
    EXPECT_TRUE(errors.Saw("profile is unsuitable for output")) << DescribeReports(errors);

    errors.Clear();
    tnwProfile *good[3] = {srgb.get(), abstract.get(), srgb.get()};
    TransformPtr y(tnwCreateMultiprofileTransform(good, 3, xf::kRGB16, xf::kRGB16, 4, 0));
    EXPECT_EQ(y, nullptr);
    EXPECT_EQ(errors.Last(), "tnwCreateTransform: intent mismatch");
}

// linkbuild's -n reaches the grid size: one point, or a grid past the size
// cap, is refused before anything is allocated; only the size is reported
// (one point has no size to speak of).
TEST_F(MultiprofileTest, GridsTheEngineCannotHoldGiveNull)
{
    ProfilePtr cmyk(xf::SyntheticCMYK());
    ProfilePtr abstract(xf::DimmingAbstract());
    tnwProfile *chain[3] = {cmyk.get(), abstract.get(), cmyk.get()};
    struct {
        uint32_t points;
        std::vector<std::string> reports;
    } const cases[] = {{1u, {}}, {100u, {"Grid of 100 points for 4 channels is too large"}},
                       {255u, {"Grid of 255 points for 4 channels is too large"}}};
    for (const auto &c : cases) {
        errors.Clear();
        TransformPtr x(tnwCreateMultiprofileTransform(chain, 3, xf::kCMYK16, xf::kCMYK16, 1,
                                                      TNW_XF_GRID_SIZE(c.points)));
        EXPECT_EQ(x, nullptr) << c.points;
        std::vector<std::string> seen;
        for (const ErrorReport &r : errors.Reports())
            seen.push_back(r.text);
        EXPECT_EQ(seen, c.reports) << c.points;
    }
}

// --- The shortcut and the null transform ------------------------------------

TEST_F(MultiprofileTest, TwoOrdinaryProfilesAreExactlyTheOrdinaryTransform)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    tnwProfile *chain[2] = {srgb.get(), cmyk.get()};
    TransformPtr chained(tnwCreateMultiprofileTransform(chain, 2, xf::kRGB8, xf::kCMYK8, 0, 0));
    TransformPtr direct(tnwCreateTransform(srgb.get(), xf::kRGB8, cmyk.get(), xf::kCMYK8, 0, 0));
    ASSERT_NE(chained, nullptr) << DescribeReports(errors);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(chained->inputProfile, srgb.get());
    EXPECT_EQ(chained->outputProfile, cmyk.get());
    EXPECT_EQ(chained->flags, direct->flags);
    EXPECT_EQ(WorkerName(chained.get()), WorkerName(direct.get()));
    ASSERT_NE(chained->deviceLinkLut, nullptr);
    // RGB entry and one-byte input: the 8-bit tetrahedral tables, as creation makes them.
    EXPECT_NE(chained->deviceLinkLut->gridParams.grid8, nullptr);

    const std::vector<uint8_t> pixels = xf::NoiseBytes(3 * 4096, 7);
    std::vector<uint8_t> a(4 * 4096), b(4 * 4096);
    tnwApplyTransform(chained.get(), pixels.data(), a.data(), 4096);
    tnwApplyTransform(direct.get(), pixels.data(), b.data(), 4096);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(MultiprofileTest, NullFlagGivesAPixelCopyWithoutLookingAtTheProfiles)
{
    // A chain that could never be joined: the null flag returns first.
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    ProfilePtr link(LabToCmykLink());
    tnwProfile *chain[3] = {cmyk.get(), link.get(), srgb.get()};
    TransformPtr x(tnwCreateMultiprofileTransform(chain, 3, xf::kRGB16, xf::kRGB8, 1, TNW_XF_NULL));
    ASSERT_NE(x, nullptr) << DescribeReports(errors);
    EXPECT_EQ(WorkerName(x.get()), "RunNullTransform");
    const uint16_t in[3] = {0x0101, 0x8080, 0xFEFE};
    uint8_t out[3] = {};
    tnwApplyTransform(x.get(), in, out, 1);
    EXPECT_EQ(out[0], 0x01);
    EXPECT_EQ(out[1], 0x80);
    EXPECT_EQ(out[2], 0xFE);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// --- Chains ------------------------------------------------------------------

// A single RGB-to-CMYK link (C, M, Y = 1 - R, G, B; K = 0) sampled into the
// container: the function is linear, so nodes and points between them give
// the link's own values within a code of rounding.
TEST_F(MultiprofileTest, ASingleDeviceLinkIsSampledIntoTheContainer)
{
    ProfilePtr link(xf::RgbToCmykLink());
    tnwProfile *chain[1] = {link.get()};
    TransformPtr x(tnwCreateMultiprofileTransform(chain, 1, xf::kRGB16, xf::kCMYK16, 1, 0));
    ASSERT_NE(x, nullptr) << DescribeReports(errors);
    EXPECT_EQ(x->entrySpace, TNW_SPACE_RGB);
    EXPECT_EQ(x->exitSpace, TNW_SPACE_CMYK);
    EXPECT_EQ(x->inputProfile, link.get());
    EXPECT_EQ(x->outputProfile, link.get());
    ASSERT_NE(x->deviceLinkLut, nullptr);
    EXPECT_EQ(x->deviceLinkLut->gridPoints, 33);
    for (uint16_t v : {uint16_t(0), uint16_t(2048), uint16_t(1000), uint16_t(33333), uint16_t(65535)}) {
        const uint16_t in[3] = {v, uint16_t(65535 - v), uint16_t(v / 2)};
        uint16_t out[4] = {};
        tnwApplyTransform(x.get(), in, out, 1);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(out[k], 65535 - in[k], 1) << v << " channel " << k;
        EXPECT_EQ(out[3], 0);
    }
}

// sRGB (PCS XYZ) -> abstract Lab profile -> synthetic CMYK (PCS Lab): three
// steps. Reference: the three per-pixel transforms run one after another.
// On grid nodes the sampled LUT holds exactly those values (no
// prelinearization for an RGB-to-CMYK chain), read back within one code (the
// fixed-point node position can sit 1/65536 past a node); between nodes trilinear
// interpolation over a 33-point grid of the clipping CMYK inverse stays within
// 1.5 % of full scale (the same bound as the ordinary precalculated transform).
TEST_F(MultiprofileTest, RgbThroughAnAbstractProfileToCmykMatchesTheStepsInTurn)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr abstract(xf::DimmingAbstract());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    ProfilePtr lab(xf::LabIdentity());
    tnwProfile *chain[3] = {srgb.get(), abstract.get(), cmyk.get()};
    TransformPtr x(tnwCreateMultiprofileTransform(chain, 3, xf::kRGB16, xf::kCMYK16, 1, 0));
    ASSERT_NE(x, nullptr) << DescribeReports(errors);
    EXPECT_EQ(x->entrySpace, TNW_SPACE_RGB);
    EXPECT_EQ(x->exitSpace, TNW_SPACE_CMYK);
    EXPECT_EQ(x->flags, TNW_XF_NULL);
    EXPECT_EQ(WorkerName(x.get()), "RunPrecalcCachedTransform");
    // The container keeps the grid's own (trilinear) interpolation.
    EXPECT_EQ(x->deviceLinkLut->gridParams.routine, GridTrilinear16);

    const uint32_t f = TNW_XF_NO_PRECALC;
    TransformPtr s1(tnwCreateTransform(srgb.get(), xf::kRGB16, lab.get(), xf::kLab16, 1, f));
    TransformPtr s2(tnwCreateTransform(lab.get(), xf::kLab16, abstract.get(), xf::kLab16, 1, f));
    TransformPtr s3(tnwCreateTransform(lab.get(), xf::kLab16, cmyk.get(), xf::kCMYK16, 1, f));
    ASSERT_TRUE(s1 && s2 && s3) << DescribeReports(errors);
    const std::vector<tnwColorTransform *> steps = {s1.get(), s2.get(), s3.get()};

    int onNodes = 0, between = 0;
    for (int r = 0; r < 33; r += 4)
        for (int g = 0; g < 33; g += 5)
            for (int b = 0; b < 33; b += 3) {
                if (r == 32 && g == 32 && b == 32)
                    continue;  // the white node is fixed, below
                const uint16_t node[16] = {Node(r, 33), Node(g, 33), Node(b, 33)};
                const uint16_t mid[16] = {uint16_t(node[0] + 1000), uint16_t(node[1] + 700),
                                          uint16_t(node[2] + 1500)};
                uint16_t want[16], got[4];
                ApplyInTurn(steps, node, want);
                tnwApplyTransform(x.get(), node, got, 1);
                for (int k = 0; k < 4; k++)
                    onNodes = std::max(onNodes, std::abs(int(got[k]) - int(want[k])));
                if (r == 32 || g == 32 || b == 32)
                    continue;
                ApplyInTurn(steps, mid, want);
                tnwApplyTransform(x.get(), mid, got, 1);
                for (int k = 0; k < 4; k++)
                    between = std::max(between, std::abs(int(got[k]) - int(want[k])));
            }
    EXPECT_LE(onNodes, 1);
    EXPECT_LE(between, 400);
    EXPECT_GT(between, 0);  // the comparison does leave the nodes

    // The dimmed white would not be paper white; the white fix makes it so.
    const uint16_t white[16] = {65535, 65535, 65535};
    uint16_t out[4] = {1, 1, 1, 1};
    tnwApplyTransform(x.get(), white, out, 1);
    EXPECT_EQ(out[0] + out[1] + out[2] + out[3], 0);
    uint16_t dimmed[16];
    ApplyInTurn(steps, white, dimmed);
    EXPECT_GT(dimmed[0] + dimmed[1] + dimmed[2], 1000);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// *Lab followed by a Lab-to-CMYK link: the link runs forwards right after a
// Lab step. The container's 33-point prelinearized grid resamples the link's
// own 17-point grid, so the two agree within 0.5 % of full scale (169 codes
// measured).
TEST_F(MultiprofileTest, ALabToCmykLinkAfterTheLabIdentity)
{
    ProfilePtr lab(tnwCreateLabIdentityProfile(nullptr));
    ProfilePtr link(LabToCmykLink());
    tnwProfile *chain[2] = {lab.get(), link.get()};
    TransformPtr x(tnwCreateMultiprofileTransform(chain, 2, xf::kLab16, xf::kCMYK16, 0, 0));
    ASSERT_NE(x, nullptr) << DescribeReports(errors);
    EXPECT_EQ(x->entrySpace, TNW_SPACE_LAB);
    EXPECT_EQ(x->exitSpace, TNW_SPACE_CMYK);
    TransformPtr alone(tnwCreateTransform(link.get(), xf::kLab16, nullptr, xf::kCMYK16, 0, 0));
    ASSERT_NE(alone, nullptr) << DescribeReports(errors);

    int worst = 0;
    for (double L : {5.0, 25.0, 50.0, 72.5, 95.0})
        for (double a : {-60.0, -10.0, 0.0, 33.0})
            for (double b : {-45.0, 0.0, 20.0, 70.0}) {
                const tnwLab v = {L, a, b};
                uint16_t in[3], got[4], want[4];
                tnwEncodeLab(in, &v);
                tnwApplyTransform(x.get(), in, got, 1);
                tnwApplyTransform(alone.get(), in, want, 1);
                for (int k = 0; k < 4; k++)
                    worst = std::max(worst, std::abs(int(got[k]) - int(want[k])));
            }
    EXPECT_LE(worst, 300);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// rastapply's chain with a proof profile and an ink limit: input, proof,
// proof, output, ink-limiting link.
TEST_F(MultiprofileTest, FiveProfileInkLimitChainAsRastapplyBuildsIt)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr proof(xf::SyntheticCMYK());
    ProfilePtr output(xf::SyntheticCMYK());
    ProfilePtr limit(tnwCreateInkLimitingLink(TNW_SPACE_CMYK, 250.0));
    ASSERT_NE(limit, nullptr);
    tnwProfile *chain[5] = {srgb.get(), proof.get(), proof.get(), output.get(), limit.get()};
    TransformPtr x(tnwCreateMultiprofileTransform(chain, 5, xf::kRGB8, xf::kCMYK8, 0, 0));
    tnwProfile *unlimited[4] = {srgb.get(), proof.get(), proof.get(), output.get()};
    TransformPtr y(tnwCreateMultiprofileTransform(unlimited, 4, xf::kRGB8, xf::kCMYK8, 0, 0));
    ASSERT_TRUE(x && y) << DescribeReports(errors);
    EXPECT_EQ(x->outputProfile, limit.get());

    int over = 0, limitedAny = 0, worstUnder = 0;
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 51) {
                const uint8_t in[3] = {uint8_t(r), uint8_t(g), uint8_t(b)};
                uint8_t lim[4], free[4];
                tnwApplyTransform(x.get(), in, lim, 1);
                tnwApplyTransform(y.get(), in, free, 1);
                const int sumLimited = lim[0] + lim[1] + lim[2] + lim[3];
                const int sumFree = free[0] + free[1] + free[2] + free[3];
                // 250 % of 255 is 637.5; three interpolated codes of slack.
                over = std::max(over, sumLimited - 638);
                if (sumFree > 660) {
                    limitedAny++;
                    // Black is never reduced.
                    EXPECT_NEAR(lim[3], free[3], 3) << r << " " << g << " " << b;
                } else if (sumFree < 600) {
                    for (int k = 0; k < 4; k++)
                        worstUnder = std::max(worstUnder, std::abs(lim[k] - free[k]));
                }
            }
    EXPECT_LE(over, 3);
    EXPECT_GT(limitedAny, 0);
    // Well under the limit the link changes nothing beyond a code of
    // resampling.
    EXPECT_LE(worstUnder, 1);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// The caller's cache and gamut flags reach the step transforms only; the
// container always runs the cached precalculated worker.
TEST_F(MultiprofileTest, ContainerWorkerIgnoresCacheAndGamutFlags)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr abstract(xf::DimmingAbstract());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    tnwProfile *chain[3] = {srgb.get(), abstract.get(), cmyk.get()};
    for (uint32_t flags : {0u, TNW_XF_NO_CACHE, TNW_XF_GAMUT_CHECK, TNW_XF_NO_CACHE | TNW_XF_GAMUT_CHECK}) {
        TransformPtr x(tnwCreateMultiprofileTransform(chain, 3, xf::kRGB16, xf::kCMYK16, 1,
                                                      flags | TNW_XF_GRID_SIZE(9)));
        ASSERT_NE(x, nullptr) << flags << DescribeReports(errors);
        EXPECT_EQ(WorkerName(x.get()), "RunPrecalcCachedTransform") << flags;
        EXPECT_EQ(x->flags, TNW_XF_NULL);
        EXPECT_EQ(x->precalcGamutLut, nullptr);
    }
}

// The CMYK entry white is all zeros, the very pixel the cache is seeded
// with: the white fix must come first, or the first pixel of the first call
// returns the unfixed value from the cache.
TEST_F(MultiprofileTest, WhiteFixPrecedesTheCacheSeed)
{
    ProfilePtr cmyk(xf::SyntheticCMYK());
    ProfilePtr abstract(xf::DimmingAbstract());
    tnwProfile *chain[3] = {cmyk.get(), abstract.get(), cmyk.get()};
    struct Case {
        uint32_t flags;
        int intent;
        bool fixed;
    };
    for (Case c : {Case{0, 1, true}, Case{TNW_XF_NO_WHITE_FIX, 1, false}, Case{0, 3, false}}) {
        TransformPtr x(tnwCreateMultiprofileTransform(chain, 3, xf::kCMYK16, xf::kCMYK16, c.intent,
                                                      c.flags | TNW_XF_GRID_SIZE(9)));
        ASSERT_NE(x, nullptr) << DescribeReports(errors);
        const uint16_t paper[4] = {0, 0, 0, 0};
        uint16_t out[4] = {9, 9, 9, 9};
        tnwApplyTransform(x.get(), paper, out, 1);
        const int ink = out[0] + out[1] + out[2] + out[3];
        if (c.fixed)
            EXPECT_EQ(ink, 0) << c.flags;
        else
            EXPECT_GT(ink, 1000) << c.flags << " intent " << c.intent;
        EXPECT_EQ(x->cacheOut[0], out[0]);
    }
}

// --- Named colours -----------------------------------------------------------

// Built profiles keep their lists as owned copies, opened ones in the
// stream; the join appends either way, in chain order.
TEST_F(MultiprofileTest, NamedColourProfilesAreJoinedIntoOneList)
{
    ProfilePtr first(xf::NamedColorProfile(3));
    ProfilePtr second(xf::NamedColorProfile(2));
    ProfilePtr opened(SavedAndReopened(second.get()));
    ASSERT_NE(opened, nullptr) << DescribeReports(errors);
    for (tnwProfile *tail : {second.get(), opened.get()}) {
        tnwProfile *chain[2] = {first.get(), tail};
        TransformPtr x(tnwCreateMultiprofileTransform(chain, 2, TYPE_NAMED_COLOR_INDEX,
                                                      xf::kRGB16, 0, 0));
        ASSERT_NE(x, nullptr) << DescribeReports(errors);
        EXPECT_EQ(WorkerName(x.get()), "RunNamedColorTransform");
        ASSERT_EQ(tnwCountNamedColors(x.get()), 5);
        char name[32];
        ASSERT_TRUE(tnwGetNamedColorLabels(x.get(), 4, name, nullptr, nullptr));
        EXPECT_STREQ(name, "colour 1");
        // Index 4 is the second profile's colour 1: colorants (100, 200, 300).
        const uint16_t index = 4;
        uint16_t out[3] = {};
        tnwApplyTransform(x.get(), &index, out, 1);
        EXPECT_EQ(out[0], 100);
        EXPECT_EQ(out[1], 200);
        EXPECT_EQ(out[2], 300);
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// A joined list must agree with the first on prefix, suffix and device
// count, exactly as a second read of a tag into one list must; otherwise the
// join fails with the reader's report instead of relabelling the colours.
struct JoinCase {
    const char *what;
    const char *prefix, *suffix;
    uint32_t devices;
    bool joins;
};

class NamedJoin : public EngineTest, public ::testing::WithParamInterface<JoinCase> {
protected:
    tnwErrorActionScope action{TNW_ONERROR_CONTINUE};
};

icc::Bytes NamedListProfile(const char *prefix, const char *suffix, uint32_t devices, const char *name)
{
    std::vector<uint16_t> inks(devices);
    for (uint32_t k = 0; k < devices; k++)
        inks[k] = uint16_t(1000 * (k + 1));
    icc::ProfileBuilder b;
    b.Class("nmcl").Space(devices == 4 ? "CMYK" : "RGB ").Pcs("Lab ");
    b.Tag("ncl2", icc::Ncl2Body(prefix, suffix, devices, {{name, {0x8000, 0x8000, 0x8000}, inks}}));
    return b.Build();
}

TEST_P(NamedJoin, SecondListMustAgreeWithTheFirst)
{
    const JoinCase &c = GetParam();
    icc::ProfilePtr first = icc::Open(NamedListProfile("PANT", " C", 4, "Red 032"));
    icc::ProfilePtr second = icc::Open(NamedListProfile(c.prefix, c.suffix, c.devices, "Blue 072"));
    ASSERT_TRUE(first && second);
    tnwProfile *chain[2] = {first.get(), second.get()};
    TransformPtr x(tnwCreateMultiprofileTransform(chain, 2, TYPE_NAMED_COLOR_INDEX, xf::kCMYK16, 0, 0));
    if (!c.joins) {
        EXPECT_EQ(x, nullptr);
        EXPECT_EQ(errors.Last(), "prefix/suffix/device for named color profiles mismatch.");
        return;
    }
    ASSERT_NE(x, nullptr) << DescribeReports(errors);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
    ASSERT_EQ(tnwCountNamedColors(x.get()), 2);
    EXPECT_EQ(tnwFindNamedColor(x.get(), "blue 072"), 1);
    const uint16_t index = 1;
    uint16_t out[4] = {};
    tnwApplyTransform(x.get(), &index, out, 1);
    EXPECT_EQ(out[3], 4000);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, NamedJoin,
    ::testing::Values(JoinCase{"same labels and inks", "PANT", " C", 4, true},
                      JoinCase{"labels differing only in case", "pant", " c", 4, true},
                      JoinCase{"three inks and another prefix", "OTHER", " C", 3, false},
                      JoinCase{"three inks, same labels", "PANT", " C", 3, false},
                      JoinCase{"another prefix", "OTHER", " C", 4, false},
                      JoinCase{"another suffix", "PANT", " U", 4, false}),
    [](const ::testing::TestParamInfo<JoinCase> &case_info) {
        std::string n;
        for (const char *p = case_info.param.what; *p; p++)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

// The first list of a chain may be empty of labels: the joined list then
// takes the second list's.
TEST_F(MultiprofileTest, JoinTakesTheLabelsOfTheFirstListThatHasThem)
{
    icc::ProfilePtr first = icc::Open(NamedListProfile("", "", 0, "plain"));
    icc::ProfilePtr second = icc::Open(NamedListProfile("PANT", " C", 4, "Red 032"));
    ASSERT_TRUE(first && second);
    tnwProfile *chain[2] = {first.get(), second.get()};
    TransformPtr x(tnwCreateMultiprofileTransform(chain, 2, TYPE_NAMED_COLOR_INDEX, xf::kCMYK16, 0, 0));
    ASSERT_NE(x, nullptr) << DescribeReports(errors);
    char prefix[32], suffix[32];
    ASSERT_TRUE(tnwGetNamedColorLabels(x.get(), 1, nullptr, prefix, suffix));
    EXPECT_STREQ(prefix, "PANT");
    EXPECT_STREQ(suffix, " C");
}

} // namespace
