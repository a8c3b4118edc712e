// Profiles from transforms (device links, guessed classes, named colours,
// colorant tables), the ink-limiting link and linearization links.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "transform/device_links.h"
#include "engine_owners.h"
#include "error_recorder.h"
#include "errors.h"
#include "tintwell.h"
#include "xform_profiles.h"

using namespace tnw::detail;

namespace {

using tnwtest::SavedAndReopened;
using xf::LutPtr;
using xf::ProfilePtr;
using xf::TransformPtr;

// Fixture for the tests that read error reports. Refused arguments are part of what is tested
// here, so the error action is set to continue: a call that fails comes back with a null result,
// and the test then inspects what the recorder collected.
class DeviceLinksTest : public EngineTest {
protected:
    tnwErrorActionScope action{TNW_ONERROR_CONTINUE};
};

// Lets a unique_ptr own a colour list, so the list is released even when a failed assertion leaves
// the function early.
struct ListDeleter {
    void operator()(tnwNamedColorList *l) const { tnwDestroyNamedColorList(l); }
};
using ListPtr = std::unique_ptr<tnwNamedColorList, ListDeleter>;

std::string Text(tnwProfile *p, const char *tag)
{
    char buffer[512] = {};
    if (tnwReadTextTag(p, TNW_SIG(tag), buffer) < 0)
        return "<none>";
    return buffer;
}

// Builds a colorant list in the order of the names; the caller owns the result. The first PCS word
// is 1000 for the first entry, 2000 for the second and so on, which keeps the entries distinct,
// while the comparisons below look at the names.
tnwNamedColorList *Colorants(std::initializer_list<const char *> names)
{
    tnwNamedColorList *list = tnwCreateNamedColorList(int(names.size()));
    int i = 0;
    for (const char *n : names) {
        // snprintf cuts a long name to the size of the entry's array and still terminates it.
        std::snprintf(list->entries[i].name, sizeof list->entries[i].name, "%s", n);
        list->entries[i].pcs[0] = uint16_t(1000 * (i + 1));
        i++;
    }
    return list;
}

// Stores a colorant list under the given tag. The temporary list is released on return. The
// assertion needs a void function and leaves just this helper, so a failure is recorded while the
// calling test goes on.
void AddColorants(tnwProfile *p, const char *tag, std::initializer_list<const char *> names)
{
    ListPtr list(Colorants(names));
    ASSERT_TRUE(tnwAddTag(p, TNW_SIG(tag), list.get()));
}

// Returns the names in table order, or an empty vector when no table loads. A missing table thus
// shows up as a failed comparison with the expected names instead of a null access.
std::vector<std::string> ColorantNames(tnwProfile *p, const char *tag)
{
    std::vector<std::string> names;
    ListPtr list(tnwLoadColorantTable(p, TNW_SIG(tag)));
    if (list)
        for (int i = 0; i < list->count; i++)
            names.push_back(list->entries[i].name);
    return names;
}

// --- Device links from chains -----------------------------------------------

// The chain container interpolates trilinearly, the reopened link
// tetrahedrally; both read the same 33-point grid, so they differ by less
// than one 8-bit code on the nodes and between them.
TEST_F(DeviceLinksTest, ChainSavedAsALinkAndReopenedMatchesWithinOneCode)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr abstract(xf::DimmingAbstract());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    tnwProfile *chain[3] = {srgb.get(), abstract.get(), cmyk.get()};
    // The same three-profile chain is built with 8-bit formats here and with 16-bit formats
    // further down, so the saved link can be compared at both depths.
    TransformPtr x(tnwCreateMultiprofileTransform(chain, 3, xf::kRGB8, xf::kCMYK8, 0, 0));
    ASSERT_NE(x, nullptr) << DescribeReports(errors);
    ProfilePtr built(tnwProfileFromTransform(x.get(), 0));
    ASSERT_NE(built, nullptr) << DescribeReports(errors);
    EXPECT_EQ(tnwGetProfileClass(built.get()), TNW_CLASS_LINK);
    EXPECT_EQ(tnwGetProfileSpace(built.get()), TNW_SPACE_RGB);
    EXPECT_EQ(tnwGetProfilePCS(built.get()), TNW_SPACE_CMYK);
    EXPECT_EQ(Text(built.get(), "dmnd"), "Tintwell");
    EXPECT_EQ(Text(built.get(), "desc"), "Device link");
    EXPECT_EQ(Text(built.get(), "dmdd"), "Device link");

    // The comparison runs on the profile after a trip through its saved form, so it covers what
    // the tags really store and not just the structures in memory.
    ProfilePtr link(SavedAndReopened(built.get()));
    ASSERT_NE(link, nullptr) << DescribeReports(errors);
    // A device link holds both ends of the conversion, so the output profile is null. The link's
    // own header supplies RGB in and CMYK out.
    TransformPtr y(tnwCreateTransform(link.get(), xf::kRGB8, nullptr, xf::kCMYK8, 0, 0));
    ASSERT_NE(y, nullptr) << DescribeReports(errors);

    // Every eighth code lands on a node of 33 (0, 8, ... 248 are 16-bit
    // 0, 2056, ... close to the nodes 2048 i); the odd codes fall between.
    int worst = 0, compared = 0;
    // The channels step by 7, 8 and 9, and blue starts at 3, so the samples fall at many different
    // positions within the grid cells. That makes 37 * 32 * 29 = 34336 pixels, and the count check
    // below guards against loops that compare next to nothing.
    for (int r = 0; r < 256; r += 7)
        for (int g = 0; g < 256; g += 8)
            for (int b = 3; b < 256; b += 9) {
                const uint8_t in[3] = {uint8_t(r), uint8_t(g), uint8_t(b)};
                uint8_t a[4], c[4];
                tnwApplyTransform(x.get(), in, a, 1);
                tnwApplyTransform(y.get(), in, c, 1);
                for (int k = 0; k < 4; k++)
                    worst = std::max(worst, std::abs(a[k] - c[k]));
                compared++;
            }
    EXPECT_GT(compared, 1000);
    EXPECT_LE(worst, 1);
    // The grid's own nodes, in 16 bits, agree exactly.
    TransformPtr x16(tnwCreateMultiprofileTransform(chain, 3, xf::kRGB16, xf::kCMYK16, 0, 0));
    TransformPtr y16(tnwCreateTransform(link.get(), xf::kRGB16, nullptr, xf::kCMYK16, 0, 0));
    ASSERT_TRUE(x16 && y16);
    for (int i = 0; i < 33; i += 4) {
        // Rounds node i of a 33-point axis to 16 bits: i = 4 gives 8191.875, hence 8192. Its
        // complement 57343 is node 28, so the mirrored channel sits on a node as well. At i = 16
        // the pair is 32768 and 32767, one code apart around the middle node.
        const uint16_t v = uint16_t(std::floor(65535.0 * i / 32 + 0.5));
        const uint16_t in[3] = {v, uint16_t(65535 - v), v};
        uint16_t a[4], c[4];
        tnwApplyTransform(x16.get(), in, a, 1);
        tnwApplyTransform(y16.get(), in, c, 1);
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(a[k], c[k], 1) << i << " channel " << k;
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// One row of the class table: the two spaces and flags that go in, then the header fields and the
// LUT tag expected in the resulting profile. The name labels failures.
struct GuessCase {
    const char *name;
    uint32_t inSpace, outSpace;  // built from LabIdentity / SyntheticCMYK / XYZ identity
    uint32_t flags;
    uint32_t deviceClass, space, pcs;
    const char *lutTag;
};

// Makes a new profile for a colour space; the caller takes ownership. A space other than Lab, XYZ
// or RGB gives the CMYK printer, the same default as in Format16, so the profile and the pixel
// format picked for one row agree.
tnwProfile *ProfileFor(uint32_t space)
{
    if (space == TNW_SPACE_LAB)
        return tnwCreateLabIdentityProfile(nullptr);
    if (space == TNW_SPACE_XYZ)
        return tnwCreateXYZIdentityProfile();
    if (space == TNW_SPACE_RGB)
        return xf::SRGB();
    return xf::SyntheticCMYK();
}

// Gives the 16-bit pixel format that goes with ProfileFor's profile for the same space. The two
// functions have to be extended together when a row needs another space.
tnwPixelFormat Format16(uint32_t space)
{
    switch (space) {
    case TNW_SPACE_LAB: return xf::kLab16;
    case TNW_SPACE_XYZ: return TNW_FORMAT_XYZ_16;
    case TNW_SPACE_RGB: return xf::kRGB16;
    default: return xf::kCMYK16;
    }
}

TEST_F(DeviceLinksTest, GuessedClassFollowsWhichSidesArePcs)
{
    // With guessing on, a PCS on the input side alone means an output profile: the header then
    // names the device space first and the PCS second, the reverse of the transform's direction,
    // and the LUT goes under B2A0. The other rows keep the transform's order and use A2B0. Without
    // the flag the same pairs become plain links, which shows that the flag, not the spaces,
    // changes the class.
    const uint32_t G = TNW_XF_GUESS_CLASS;
    const std::vector<GuessCase> cases = {
        {"Lab to CMYK", TNW_SPACE_LAB, TNW_SPACE_CMYK, G, TNW_CLASS_OUTPUT, TNW_SPACE_CMYK, TNW_SPACE_LAB, "B2A0"},
        {"CMYK to Lab", TNW_SPACE_CMYK, TNW_SPACE_LAB, G, TNW_CLASS_INPUT, TNW_SPACE_CMYK, TNW_SPACE_LAB, "A2B0"},
        {"Lab to XYZ", TNW_SPACE_LAB, TNW_SPACE_XYZ, G, TNW_CLASS_ABSTRACT, TNW_SPACE_LAB, TNW_SPACE_XYZ, "A2B0"},
        {"RGB to CMYK", TNW_SPACE_RGB, TNW_SPACE_CMYK, G, TNW_CLASS_LINK, TNW_SPACE_RGB, TNW_SPACE_CMYK, "A2B0"},
        {"Lab to CMYK, no guess", TNW_SPACE_LAB, TNW_SPACE_CMYK, 0, TNW_CLASS_LINK, TNW_SPACE_LAB, TNW_SPACE_CMYK, "A2B0"},
        {"CMYK to Lab, no guess", TNW_SPACE_CMYK, TNW_SPACE_LAB, 0, TNW_CLASS_LINK, TNW_SPACE_CMYK, TNW_SPACE_LAB, "A2B0"},
        {"Lab to XYZ, no guess", TNW_SPACE_LAB, TNW_SPACE_XYZ, 0, TNW_CLASS_LINK, TNW_SPACE_LAB, TNW_SPACE_XYZ, "A2B0"},
    };
    for (const GuessCase &c : cases) {
        // Both profiles are made afresh for each row, so nothing done to a profile in one row can
        // carry over into the next.
        ProfilePtr in(ProfileFor(c.inSpace)), out(ProfileFor(c.outSpace));
        TransformPtr x(tnwCreateTransform(in.get(), Format16(c.inSpace), out.get(),
                                          Format16(c.outSpace), 1, TNW_XF_GRID_SIZE(9)));
        ASSERT_NE(x, nullptr) << c.name << DescribeReports(errors);
        // The nine-point grid is requested both for the transform and for the profile made from
        // it. With four inks that is 9^4 = 6561 nodes, which keeps the seven rows quick; the
        // sampled values are not examined here.
        ProfilePtr p(tnwProfileFromTransform(x.get(), c.flags | TNW_XF_GRID_SIZE(9)));
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(tnwGetProfileClass(p.get()), c.deviceClass) << c.name;
        EXPECT_EQ(tnwGetProfileSpace(p.get()), c.space) << c.name;
        EXPECT_EQ(tnwGetProfilePCS(p.get()), c.pcs) << c.name;
        // The header has to carry the intent the transform was created with, which is 1 in each
        // row, and not a default of 0.
        EXPECT_EQ(tnwGetProfileIntent(p.get()), 1u) << c.name;
        const uint32_t want = TNW_SIG(c.lutTag);
        // The LUT belongs under one direction. Checking that the opposite tag is absent catches a
        // profile that stores the table twice or under both names.
        const uint32_t other = want == TNW_SIG("A2B0") ? TNW_SIG("B2A0") : TNW_SIG("A2B0");
        EXPECT_TRUE(tnwHasTag(p.get(), want)) << c.name;
        EXPECT_FALSE(tnwHasTag(p.get(), other)) << c.name;
        tnwXYZ white;
        tnwGetMediaWhitePoint(&white, p.get());
        EXPECT_DOUBLE_EQ(white.X, TNW_D50_X) << c.name;
        EXPECT_DOUBLE_EQ(white.Z, TNW_D50_Z) << c.name;
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// A Lab-to-CMYK transform saved as an output profile works as one: Lab in,
// through its B2A0, gives what the transform gives.
TEST_F(DeviceLinksTest, GuessedOutputProfileServesAsTheOutputOfATransform)
{
    ProfilePtr lab(tnwCreateLabIdentityProfile(nullptr));
    ProfilePtr cmyk(xf::SyntheticCMYK());
    TransformPtr x(tnwCreateTransform(lab.get(), xf::kLab16, cmyk.get(), xf::kCMYK16, 1, 0));
    ASSERT_NE(x, nullptr);
    ProfilePtr printer(tnwProfileFromTransform(x.get(), TNW_XF_GUESS_CLASS));
    ASSERT_NE(printer, nullptr);
    TransformPtr y(tnwCreateTransform(lab.get(), xf::kLab16, printer.get(), xf::kCMYK16, 1, 0));
    ASSERT_NE(y, nullptr) << DescribeReports(errors);
    // Three lightness levels with one fixed tint, encoded once per level and sent through both
    // transforms, so any difference comes from the second profile and not from the input.
    for (double L : {20.0, 50.0, 80.0}) {
        const tnwLab v = {L, 10.0, -20.0};
        uint16_t in[3], a[4], b[4];
        tnwEncodeLab(in, &v);
        tnwApplyTransform(x.get(), in, a, 1);
        tnwApplyTransform(y.get(), in, b, 1);
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(a[k], b[k], 700) << L << " channel " << k;  // a grid resampled once more: 1 %
    }
}

// Transforms without a LUT get one precalculated for the profile; the
// transform keeps its formatters and its per-pixel pipeline.
TEST_F(DeviceLinksTest, UnprecalculatedTransformKeepsItsFormatters)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    // This flag leaves the transform without a device link LUT, so making a profile needs a
    // temporary one. The 8-bit formats matter: if the formatters were exchanged during
    // precalculation and not put back, the comparisons below would notice.
    TransformPtr x(tnwCreateTransform(srgb.get(), xf::kRGB8, cmyk.get(), xf::kCMYK8, 1, TNW_XF_NO_PRECALC));
    ASSERT_NE(x, nullptr);
    tnwPixelFormat inBefore, outBefore, inAfter, outAfter;
    tnwPixelReader readerBefore, readerAfter;
    tnwPixelWriter writerBefore, writerAfter;
    tnwQueryFormatters(x.get(), &inBefore, &readerBefore, &outBefore, &writerBefore);
    ProfilePtr p(tnwProfileFromTransform(x.get(), 0));
    ASSERT_NE(p, nullptr);
    tnwQueryFormatters(x.get(), &inAfter, &readerAfter, &outAfter, &writerAfter);
    EXPECT_EQ(inAfter, inBefore);
    EXPECT_EQ(outAfter, outBefore);
    // The function pointers are compared as well as the format codes, because a restored code with
    // a different reader or writer would still misread pixels.
    EXPECT_EQ(readerAfter, readerBefore);
    EXPECT_EQ(writerAfter, writerBefore);
    // The LUT made for the profile must not be attached to the transform, which would switch it
    // from the per-pixel pipeline to the grid.
    EXPECT_EQ(x->deviceLinkLut, nullptr);
    const uint8_t rgb[3] = {200, 100, 50};
    uint8_t out[4] = {};
    // Runs the transform once more on 8-bit buffers. With 16-bit formatters left behind, this
    // pixel would be read as six bytes and written as eight.
    tnwApplyTransform(x.get(), rgb, out, 1);
    EXPECT_GT(out[0] + out[1] + out[2] + out[3], 0);
}

// An 8-bit RGB input gets the 8-bit tables, which fold the prelinearization
// curves into themselves and drop them from the LUT. Stored as it is, the
// grid would be read without its curves; the profile gets a fresh LUT with
// its curves instead.
TEST_F(DeviceLinksTest, EightBitPreparedLutIsNeverStored)
{
    // RGB to RGB whose response bends upward: prelinearized.
    ProfilePtr in(xf::RgbLutProfile(2.2));
    // The input and output responses differ (2.2 against 1.0), which is what brings in the
    // prelinearization curves. The same pair is then opened twice: in 8 bits for the case under
    // test and in 16 bits as the reference that keeps its curves.
    ProfilePtr out(xf::RgbLutProfile(1.0));
    TransformPtr x8(tnwCreateTransform(in.get(), xf::kRGB8, out.get(), xf::kRGB8, 1, 0));
    TransformPtr x16(tnwCreateTransform(in.get(), xf::kRGB16, out.get(), xf::kRGB16, 1, 0));
    ASSERT_TRUE(x8 && x16) << DescribeReports(errors);
    // These two checks are preconditions. Without the 8-bit tables in one transform and the curves
    // in the other, the rest of the test would pass without reaching the case it is about.
    ASSERT_NE(x8->deviceLinkLut->gridParams.grid8, nullptr);
    ASSERT_TRUE(x16->deviceLinkLut->flags & TNW_LUT_CURVES_IN);  // prelinearized
    const uint32_t flagsBefore = x8->deviceLinkLut->flags;

    ProfilePtr built(tnwProfileFromTransform(x8.get(), 0));
    ASSERT_NE(built, nullptr);
    // The fresh LUT is made beside the transform's own, whose flags have to stay as they were: its
    // 8-bit tables already contain the curves, and switching the curves back on would apply them
    // twice.
    EXPECT_EQ(x8->deviceLinkLut->flags, flagsBefore);
    // Reads the table back from the profile in memory, so a lost curve flag is found here, before
    // saving and reopening could be blamed for it.
    LutPtr stored(tnwReadLUTTag(built.get(), TNW_SIG("A2B0")));
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->flags & TNW_LUT_CURVES_IN);

    ProfilePtr link(SavedAndReopened(built.get()));
    ASSERT_NE(link, nullptr);
    TransformPtr y(tnwCreateTransform(link.get(), xf::kRGB16, nullptr, xf::kRGB16, 0, 0));
    ASSERT_NE(y, nullptr) << DescribeReports(errors);
    int worst = 0;
    // Takes 59 pixels with the first channel rising, the second falling and the third at a third
    // of the first. The channels thus pass through different parts of their curves, and the pixels
    // stay off the grey axis except where values happen to meet.
    for (int v = 0; v < 65536; v += 1111) {
        const uint16_t pixel[3] = {uint16_t(v), uint16_t(65535 - v), uint16_t(v / 3)};
        uint16_t a[3], b[3];
        tnwApplyTransform(x16.get(), pixel, a, 1);
        tnwApplyTransform(y.get(), pixel, b, 1);
        for (int k = 0; k < 3; k++)
            worst = std::max(worst, std::abs(a[k] - b[k]));
    }
    // Same grid, same curves: only the interpolation rounding differs.
    EXPECT_LE(worst, 2);
    // The transform itself still runs on its 8-bit tables.
    EXPECT_NE(x8->deviceLinkLut->gridParams.grid8, nullptr);
}

// The new profile's clrt comes from the first profile and its clot from the last one. The two CMYK
// profiles therefore get different names, so that swapped sides or one table used for both would
// be noticed.
TEST_F(DeviceLinksTest, ColorantTablesOfTheInputAndOutputAreCarried)
{
    ProfilePtr in(xf::SyntheticCMYK());
    ProfilePtr out(xf::SyntheticCMYK());
    AddColorants(in.get(), "clrt", {"Cyan", "Magenta", "Yellow", "Black"});
    AddColorants(out.get(), "clrt", {"C2", "M2", "Y2", "K2"});
    {
        TransformPtr x(tnwCreateTransform(in.get(), xf::kCMYK16, out.get(), xf::kCMYK16, 0, TNW_XF_GRID_SIZE(5)));
        ASSERT_NE(x, nullptr);
        ProfilePtr p(tnwProfileFromTransform(x.get(), 0));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(ColorantNames(p.get(), "clrt"), (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black"}));
        EXPECT_EQ(ColorantNames(p.get(), "clot"), (std::vector<std::string>{"C2", "M2", "Y2", "K2"}));
    }
    // A device link at the end of a chain gives its own clot, not its clrt.
    ProfilePtr limit(tnwCreateInkLimitingLink(TNW_SPACE_CMYK, 300));
    // This entry is a decoy. If the last profile's clrt were read although it is a link, the
    // result would be the single name "in" instead of the four output names.
    AddColorants(limit.get(), "clrt", {"in"});
    AddColorants(limit.get(), "clot", {"out C", "out M", "out Y", "out K"});
    tnwProfile *chain[3] = {in.get(), out.get(), limit.get()};
    TransformPtr x(tnwCreateMultiprofileTransform(chain, 3, xf::kCMYK16, xf::kCMYK16, 0, TNW_XF_GRID_SIZE(5)));
    ASSERT_NE(x, nullptr) << DescribeReports(errors);
    ProfilePtr p(tnwProfileFromTransform(x.get(), 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ColorantNames(p.get(), "clot"), (std::vector<std::string>{"out C", "out M", "out Y", "out K"}));
    // A profile without colorant tables gives none.
    ProfilePtr srgb(xf::SRGB());
    TransformPtr z(tnwCreateTransform(srgb.get(), xf::kRGB16, out.get(), xf::kCMYK16, 0, TNW_XF_GRID_SIZE(5)));
    ProfilePtr q(tnwProfileFromTransform(z.get(), 0));
    ASSERT_NE(q, nullptr);
    // The sides are independent: a missing table on the input leaves clrt out, while the output's
    // names still arrive as clot.
    EXPECT_FALSE(tnwHasTag(q.get(), TNW_SIG("clrt")));
    EXPECT_TRUE(tnwHasTag(q.get(), TNW_SIG("clot")));
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// --- Named colours -----------------------------------------------------------

// Three named colours into CMYK, through a caller's 8-bit output format: the
// profile carries the 16-bit device values the transform gives each colour.
TEST_F(DeviceLinksTest, NamedColourTransformBecomesANamedColourProfile)
{
    ProfilePtr named(xf::NamedColorProfile(3));
    ProfilePtr cmyk(xf::SyntheticCMYK());
    TransformPtr x(tnwCreateTransform(named.get(), TYPE_NAMED_COLOR_INDEX, cmyk.get(), xf::kCMYK8, 2, 0));
    ASSERT_NE(x, nullptr) << DescribeReports(errors);
    // A second transform of the same colours with 16-bit output supplies the expected values. Had
    // the profile been filled through the caller's 8-bit format, its values would be limited to
    // 256 levels and could not match these in general.
    TransformPtr x16(tnwCreateTransform(named.get(), TYPE_NAMED_COLOR_INDEX, cmyk.get(), xf::kCMYK16, 2, 0));
    ASSERT_NE(x16, nullptr);
    tnwPixelFormat outBefore, outAfter;
    // Just the output format is wanted here; the other results are declined with null pointers.
    tnwQueryFormatters(x.get(), nullptr, nullptr, &outBefore, nullptr);

    ProfilePtr p(tnwProfileFromTransform(x.get(), 0));
    ASSERT_NE(p, nullptr) << DescribeReports(errors);
    tnwQueryFormatters(x.get(), nullptr, nullptr, &outAfter, nullptr);
    EXPECT_EQ(outAfter, outBefore);
    EXPECT_EQ(tnwGetProfileClass(p.get()), TNW_CLASS_NAMED);
    EXPECT_EQ(tnwGetProfileSpace(p.get()), TNW_SPACE_CMYK);
    // A named colour profile keeps Lab as its PCS and puts the device space in the colour space
    // field, unlike the links above, where the output space takes the PCS field.
    EXPECT_EQ(tnwGetProfilePCS(p.get()), TNW_SPACE_LAB);
    EXPECT_EQ(tnwGetProfileIntent(p.get()), 2u);
    EXPECT_EQ(Text(p.get(), "dmnd"), "Tintwell");
    EXPECT_EQ(Text(p.get(), "desc"), "Named color Device link");
    EXPECT_EQ(Text(p.get(), "dmdd"), "Named color Device link");

    // Read back through a named colour transform of the new profile.
    ProfilePtr reopened(SavedAndReopened(p.get()));
    ASSERT_NE(reopened, nullptr) << DescribeReports(errors);
    // The named profile stands alone, with no output profile, so the transform returns the device
    // values stored with each colour.
    TransformPtr back(tnwCreateTransform(reopened.get(), TYPE_NAMED_COLOR_INDEX, nullptr, xf::kCMYK16, 0, 0));
    ASSERT_NE(back, nullptr) << DescribeReports(errors);
    ASSERT_EQ(tnwCountNamedColors(back.get()), 3);
    EXPECT_EQ(back->namedColors->colorantCount, 4u);
    EXPECT_STREQ(back->namedColors->prefix, "pre");
    EXPECT_STREQ(back->namedColors->suffix, "suf");
    // The counter is itself the pixel: the index format takes one 16-bit word per pixel, so its
    // address is passed directly and its type has to stay uint16_t.
    for (uint16_t i = 0; i < 3; i++) {
        uint16_t want[4] = {}, got[4] = {};
        tnwApplyTransform(x16.get(), &i, want, 1);
        tnwApplyTransform(back.get(), &i, got, 1);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(got[k], want[k]) << "colour " << i << " channel " << k;
        // The PCS side has to survive too: the first words are 0, 1000 and 2000, and they also
        // show that the colours kept their order.
        EXPECT_EQ(back->namedColors->entries[i].pcs[0], i * 1000);
        char name[32];
        // The name is expected without the prefix and suffix, which are stored once for the whole
        // list and were checked above.
        tnwGetNamedColorLabels(back.get(), i, name, nullptr, nullptr);
        EXPECT_EQ(std::string(name), "colour " + std::to_string(i));
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// --- Ink limiting --------------------------------------------------------------

struct InkCase {
    // The limit is a percentage in which one full channel, 65535, counts as 100, so four full inks
    // make 400. The in and out values are 16-bit codes.
    double limit;
    uint16_t in[4];
    uint16_t out[4];
};

// The expected factor for cyan, magenta and yellow is 1 - excess / CMY, held at 0 or above. In the
// first 200 % row the sum is 163838 against a limit of 131070, so the excess is 32768 of 98303
// CMY. The factor is 0.66666, which turns 65535 into 43690 and 32768 into 21845, while black keeps
// 65535.
TEST(LimitInkSampler, CapsCmyAndNeverTouchesBlack)
{
    const InkCase cases[] = {
        // 400 % leaves every node unchanged.
        {400, {65535, 65535, 65535, 65535}, {65535, 65535, 65535, 65535}},
        {400, {1234, 0, 50000, 7}, {1234, 0, 50000, 7}},
        // 300 %: the excess 100 % comes off 300 % of CMY, r = 2/3.
        {300, {65535, 65535, 65535, 65535}, {43690, 43690, 43690, 65535}},
        // 200 % with 150 % of CMY and 100 % black: r = 1 - 50/150 = 2/3.
        {200, {65535, 32768, 0, 65535}, {43690, 21845, 0, 65535}},
        // Under the limit: unchanged.
        {200, {30000, 30000, 30000, 30000}, {30000, 30000, 30000, 30000}},
        // 0 % keeps only black.
        {0, {10000, 20000, 30000, 40000}, {0, 0, 0, 40000}},
        {0, {10000, 20000, 30000, 0}, {0, 0, 0, 0}},
        // Black alone over the limit: nothing to scale, black stays.
        {50, {0, 0, 0, 65535}, {0, 0, 0, 65535}},
        // Black over the limit with some CMY: the CMY go, black stays.
        {50, {100, 0, 0, 65535}, {0, 0, 0, 65535}},
        {0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const InkCase &c : cases) {
        // The sampler receives its limit through a pointer, so the constant row's value is copied
        // into a local variable first.
        double limit = c.limit;
        // The buffers have room for 16 channels although four carry ink; the remaining elements
        // are zero.
        uint16_t in[16] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        uint16_t out[16] = {};
        EXPECT_EQ(LimitInkSampler(in, out, &limit), 1);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(out[k], c.out[k]) << "limit " << c.limit << " channel " << k << " in "
                                        << c.in[0] << "," << c.in[1] << "," << c.in[2] << "," << c.in[3];
    }
}

// The link's node that stands for all four inks at 100 %.
void FullInkNode(tnwProfile *link, uint16_t out[4])
{
    LutPtr lut(tnwReadLUTTag(link, TNW_SIG("A2B0")));
    ASSERT_NE(lut, nullptr);
    ASSERT_EQ(lut->gridPoints, 17);
    ASSERT_EQ(lut->inputs, 4);
    ASSERT_EQ(lut->outputs, 4);
    // Full ink is the last node on each of the four axes, so the LUT returns the stored node value
    // and interpolation adds no rounding to the comparison.
    const uint16_t in[16] = {65535, 65535, 65535, 65535};
    uint16_t o[16] = {};
    tnwApplyLUT(lut.get(), in, o);
    std::copy(o, o + 4, out);
}

TEST_F(DeviceLinksTest, InkLimitingLinkHeaderTextsAndClamps)
{
    struct Case {
        double limit;
        bool warns;
        uint16_t full[4];
    };
    const Case cases[] = {
        {300, false, {43690, 43690, 43690, 65535}},
        {400, false, {65535, 65535, 65535, 65535}},
        {450, true, {65535, 65535, 65535, 65535}},  // taken as 400
        {-5, true, {0, 0, 0, 65535}},                // taken as 0
    };
    for (const Case &c : cases) {
        // The recorder lives as long as the test, so it is emptied for each row; otherwise the
        // reports of one limit would be counted against the next.
        errors.Clear();
        ProfilePtr link(tnwCreateInkLimitingLink(TNW_SPACE_CMYK, c.limit));
        ASSERT_NE(link, nullptr) << c.limit;
        // A limit outside the range is a warning and not a refusal: the link is still built with
        // the nearest end of the range, and exactly one report is expected.
        if (c.warns) {
            ASSERT_EQ(errors.Count(), 1u) << DescribeReports(errors);
            EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_WARNING);
            EXPECT_EQ(errors.Last(), "InkLimiting: Limit should be between 0..400");
        } else {
            EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
        }
        EXPECT_EQ(tnwGetProfileClass(link.get()), TNW_CLASS_LINK);
        EXPECT_EQ(tnwGetProfileSpace(link.get()), TNW_SPACE_CMYK);
        EXPECT_EQ(tnwGetProfilePCS(link.get()), TNW_SPACE_CMYK);
        EXPECT_EQ(tnwGetProfileIntent(link.get()), 0u);
        uint16_t full[4];
        FullInkNode(link.get(), full);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(full[k], c.full[k]) << c.limit << " channel " << k;
    }
    ProfilePtr link(tnwCreateInkLimitingLink(TNW_SPACE_CMYK, 320));
    EXPECT_EQ(Text(link.get(), "dmnd"), "(tinw internal)");
    EXPECT_EQ(Text(link.get(), "desc"), "tinw ink limiting device link");
    EXPECT_EQ(Text(link.get(), "dmdd"), "ink limiting built-in");
    tnwXYZ white;
    tnwGetMediaWhitePoint(&white, link.get());
    EXPECT_DOUBLE_EQ(white.Y, 1.0);
    EXPECT_DOUBLE_EQ(white.X, TNW_D50_X);
}

// A space other than CMYK gives a null profile and a single fatal report. The fixture's continue
// action is what lets the call return after a report of that severity. The CMY and gray rows show
// that sharing some of the inks is not enough.
TEST_F(DeviceLinksTest, InkLimitingOnlyForCmyk)
{
    for (uint32_t space : {TNW_SPACE_RGB, TNW_SPACE_CMY, TNW_SPACE_GRAY}) {
        errors.Clear();
        ProfilePtr link(tnwCreateInkLimitingLink(space, 300));
        EXPECT_EQ(link, nullptr);
        ASSERT_EQ(errors.Count(), 1u) << DescribeReports(errors);
        EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
        EXPECT_EQ(errors.Last(), "InkLimiting: Only CMYK currently supported");
    }
}

// Saved and reopened, the link limits pixels through an ordinary transform.
TEST_F(DeviceLinksTest, InkLimitingLinkWorksAfterSaving)
{
    ProfilePtr built(tnwCreateInkLimitingLink(TNW_SPACE_CMYK, 300));
    ProfilePtr link(SavedAndReopened(built.get()));
    ASSERT_NE(link, nullptr) << DescribeReports(errors);
    TransformPtr x(tnwCreateTransform(link.get(), xf::kCMYK8, nullptr, xf::kCMYK8, 0, 0));
    ASSERT_NE(x, nullptr) << DescribeReports(errors);
    // Two pixels in one call: the first has 400 % ink and must be cut to 300 %, the second has
    // about 63 % and is well under the limit.
    const uint8_t in[8] = {255, 255, 255, 255, 40, 40, 40, 40};
    uint8_t out[8] = {};
    tnwApplyTransform(x.get(), in, out, 2);
    EXPECT_EQ(out[0], 170);  // 43690 / 257
    EXPECT_EQ(out[1], 170);
    EXPECT_EQ(out[2], 170);
    EXPECT_EQ(out[3], 255);
    // Code 40 is 10280 in 16 bits, which lies between nodes 2 and 3 of the 17-point axis. The
    // surrounding nodes are under the limit as well, so interpolating between them has to give the
    // input back unchanged.
    for (int k = 4; k < 8; k++)
        EXPECT_EQ(out[k], 40);
}

// --- Linearization -------------------------------------------------------------

TEST_F(DeviceLinksTest, LinearizationLinkAppliesOneCurvePerChannel)
{
    // The three exponents differ, and the middle one is the identity, so curves applied to the
    // wrong channel or one curve used for all three cannot pass.
    tnwGammaTable *curves[3] = {tnwNewGammaFromExponent(4096, 2.2), tnwNewGammaFromExponent(4096, 1.0),
                                tnwNewGammaFromExponent(4096, 1.0 / 2.2)};
    ProfilePtr built(tnwCreateLinearizationLink(TNW_SPACE_RGB, curves));
    // The curves are destroyed before the link is used, so the link has to work from its own copy
    // of the data.
    tnwDestroyGammaTriple(curves);
    ASSERT_NE(built, nullptr) << DescribeReports(errors);
    EXPECT_EQ(tnwGetProfileClass(built.get()), TNW_CLASS_LINK);
    EXPECT_EQ(tnwGetProfileSpace(built.get()), TNW_SPACE_RGB);
    EXPECT_EQ(tnwGetProfilePCS(built.get()), TNW_SPACE_RGB);
    EXPECT_EQ(Text(built.get(), "dmnd"), "(tinw internal)");
    EXPECT_EQ(Text(built.get(), "desc"), "tinw linearization device link");
    EXPECT_EQ(Text(built.get(), "dmdd"), "linearization built-in");

    ProfilePtr reopened(SavedAndReopened(built.get()));
    ASSERT_NE(reopened, nullptr) << DescribeReports(errors);
    // The link is tried both as built and after saving, which separates an error in building it
    // from one in writing or reading its curves.
    for (tnwProfile *link : {built.get(), reopened.get()}) {
        TransformPtr x(tnwCreateTransform(link, xf::kRGB16, nullptr, xf::kRGB16, 0, 0));
        ASSERT_NE(x, nullptr) << DescribeReports(errors);
        for (double u : {0.0, 0.25, 0.5, 0.8, 1.0}) {
            const uint16_t v = xf::Word(u);
            const uint16_t in[3] = {v, v, v};
            uint16_t out[3] = {};
            tnwApplyTransform(x.get(), in, out, 1);
            // 0.5^2.2 = 0.2176: the curve tables hold 4096 entries, so a few codes.
            EXPECT_NEAR(out[0], std::pow(u, 2.2) * 65535, 8) << u;
            // The exponent 1.0 channel is the control: it must come back within one code. For an
            // input of 0.5 the neighbours give about 14263 and 47820.
            EXPECT_NEAR(out[1], v, 1) << u;
            EXPECT_NEAR(out[2], std::pow(u, 1 / 2.2) * 65535, 16) << u;
        }
    }
}

TEST_F(DeviceLinksTest, LinearizationLinkRefusesAMissingCurve)
{
    // One table fills three of the four slots, so it is destroyed once by itself and not as a set,
    // which would release the same table repeatedly.
    tnwGammaTable *g = tnwNewGammaFromExponent(256, 1.8);
    // The gap is in the third slot, after two valid curves, so checking just the first entry would
    // not be enough to find it.
    tnwGammaTable *curves[4] = {g, g, nullptr, g};
    ProfilePtr link(tnwCreateLinearizationLink(TNW_SPACE_CMYK, curves));
    tnwDestroyGamma(g);
    EXPECT_EQ(link, nullptr);
    EXPECT_FALSE(errors.Empty());  // the LUT's own report
}

} // namespace
