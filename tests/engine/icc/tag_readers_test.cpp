// Curve, matrix and colorant tag readers: every curve and parametric type,
// reversed readings, oversized tables, adaptation and colorant matrices,
// colorant tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "error_recorder.h"
#include "icc_builder.h"
#include "tintwell.h"

namespace {

using icc::Bytes;
using icc::ProfileBuilder;

// Wraps one tag body in a profile held in memory, with kTRC as its only tag. The body is passed on
// as given, so a test can hand the curve readers a wrong type or an unknown parametric type.
icc::ProfilePtr WithCurve(const Bytes &body)
{
    return icc::Open(ProfileBuilder().Tag("kTRC", body).Build());
}

const uint32_t kTRC = TNW_SIG("kTRC");

class CurveTags : public EngineTest {};

TEST_F(CurveTags, EmptyCurvIsTheIdentityBothWays)
{
    auto p = WithCurve(icc::CurvBody({}));
    // The identity is its own inverse, so the forward and the reversed reader must both give the
    // two entries 0 and 0xFFFF.
    for (auto reader : {tnwReadToneCurveTag, tnwReadReversedToneCurveTag}) {
        tnwGammaTable *c = reader(p.get(), kTRC);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->n, 2);
        EXPECT_EQ(c->entries[0], 0);
        EXPECT_EQ(c->entries[1], 0xFFFF);
        tnwDestroyGamma(c);
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(CurveTags, SingleEntryIsAGammaOf4096Entries)
{
    auto p = WithCurve(icc::GammaCurvBody(0x0233));  // u8Fixed8: 2 + 0x33 / 256
    tnwGammaTable *c = tnwReadToneCurveTag(p.get(), kTRC);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->n, 4096);
    EXPECT_EQ(c->recipe.type, 1);
    // 0x0233 / 256 is 563 / 256, which a double holds exactly, so the exponent is compared without
    // a tolerance.
    EXPECT_EQ(c->recipe.params[0], 2.19921875);
    // The midpoint of a gamma of 2.19921875: 0.5^2.19921875 = 0.21760 (65535 scale).
    EXPECT_NEAR(c->entries[2048], 0.5 * 65535 * 0.43519, 40);
    tnwDestroyGamma(c);
    c = tnwReadReversedToneCurveTag(p.get(), kTRC);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->n, 4096);
    // A pure gamma is reversed through its formula: the recipe takes the reciprocal exponent,
    // about 0.4547, and the table keeps 4096 entries. The reciprocal has no exact binary form,
    // hence the comparison within a few units in the last place.
    EXPECT_DOUBLE_EQ(c->recipe.params[0], 1 / 2.19921875);
    tnwDestroyGamma(c);
}

TEST_F(CurveTags, TablesAreTakenAsTheyAre)
{
    std::vector<uint16_t> t = {0, 7, 300, 9000, 65535};
    auto p = WithCurve(icc::CurvBody(t));
    tnwGammaTable *c = tnwReadToneCurveTag(p.get(), kTRC);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->n, 5);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(c->entries[i], t[size_t(i)]);
    // Recipe type 0 marks a curve known by its entries alone, with no formula behind it. A
    // single-entry curv gives type 1 instead.
    EXPECT_EQ(c->recipe.type, 0);
    tnwDestroyGamma(c);
}

TEST_F(CurveTags, ReversedTablesHaveAtLeast256Entries)
{
    // The sizes lie on both sides of the limit: 16 and 255 grow to 256, while 256 and 1024 keep
    // their own size. For 16 the entry checked is 128 of 256, expected at 65535 * 128 / 255 =
    // 32896.
    for (unsigned n : {16u, 255u, 256u, 1024u}) {
        auto p = WithCurve(icc::CurvBody(icc::RampTables(1, n)));
        tnwGammaTable *c = tnwReadReversedToneCurveTag(p.get(), kTRC);
        ASSERT_NE(c, nullptr) << n;
        EXPECT_EQ(c->n, int(n < 256 ? 256 : n)) << n;
        // The inverse of a ramp is a ramp.
        EXPECT_NEAR(c->entries[c->n / 2], 65535.0 * (c->n / 2) / (c->n - 1), 2) << n;
        tnwDestroyGamma(c);
    }
}

TEST_F(CurveTags, TablesLongerThanACurveHoldsAreResampled)
{
    const unsigned n = 70000;
    auto p = WithCurve(icc::CurvBody(icc::RampTables(1, n)));
    tnwGammaTable *c = tnwReadToneCurveTag(p.get(), kTRC);
    ASSERT_NE(c, nullptr);
    // This stops the test on a wrong size, since the checks below take both the last index and the
    // expected slope from c->n.
    ASSERT_EQ(c->n, TNW_MAX_GAMMA_ENTRIES);
    EXPECT_EQ(c->entries[0], 0);
    EXPECT_EQ(c->entries[c->n - 1], 65535);
    // The two ends must be exact, but an inner entry may be one off, because the source ramp and
    // the resampled one are both rounded. The stride of 4099 spreads the samples over the whole
    // table without testing each entry.
    for (int i = 0; i < c->n; i += 4099)
        EXPECT_NEAR(c->entries[i], 65535.0 * i / (c->n - 1), 1) << i;
    tnwDestroyGamma(c);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);  // no 65530-entry warning
}

// One row for each parametric type: the type number written into the body and how many leading
// parameters must turn up in the recipe.
struct ParaCase {
    unsigned type;
    int read;  // parameters the type takes
};

class ParametricCurves : public EngineTest, public ::testing::WithParamInterface<ParaCase> {};

// Checks that parameters beyond the type's own stay out of the recipe. For type 2 the slots must
// hold 2.5, 1.5, 0.25, 0.125 and then six zeros, although the body goes on with 0.0625.
TEST_P(ParametricCurves, ReadTheirParametersOnly)
{
    // Every body carries seven parameters; only the type's own are read.
    const std::vector<double> params = {2.5, 1.5, 0.25, 0.125, 0.0625, 0.5, 0.75};  // exact in s15.16
    auto p = WithCurve(icc::ParaBody(GetParam().type, params));
    tnwGammaTable *c = tnwReadToneCurveTag(p.get(), kTRC);
    ASSERT_NE(c, nullptr) << DescribeReports(errors);
    EXPECT_EQ(c->n, 4096);
    // The recipe stores the type plus one. That leaves 0 for plain tables and gives each formula a
    // sign to flip: type 0 becomes 1 when read forward and -1 when reversed, which would be
    // impossible with 0 itself.
    EXPECT_EQ(c->recipe.type, int(GetParam().type) + 1);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(c->recipe.params[i], i < GetParam().read ? params[size_t(i)] : 0.0) << i;
    tnwDestroyGamma(c);
    c = tnwReadReversedToneCurveTag(p.get(), kTRC);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->recipe.type, -(int(GetParam().type) + 1));
    tnwDestroyGamma(c);
}

// Covers types 0 to 4, the ones the readers accept; type 5 is among the refused bodies below.
INSTANTIATE_TEST_SUITE_P(Table, ParametricCurves,
                         ::testing::Values(ParaCase{0, 1}, ParaCase{1, 3}, ParaCase{2, 4}, ParaCase{3, 5},
                                           ParaCase{4, 7}),
                         [](const ::testing::TestParamInfo<ParaCase> &case_info) {
                             return "Type" + std::to_string(case_info.param.type);
                         });

// The hex in the messages is the type signature found in the tag, as ASCII: 74657874 is "text" and
// 58595a20 is "XYZ ". Both readers must return null and give the same message.
TEST_F(CurveTags, RefusedBodiesAreReported)
{
    struct Case {
        Bytes body;
        const char *message;
    };
    const Case cases[] = {
        {icc::ParaBody(5, {1, 2, 3}), "Unknown parametric curve type '5' found."},
        {icc::TextBody("gamma"), "Bad tag signature '74657874' found."},
        {icc::XYZBody(1, 1, 1), "Bad tag signature '58595a20' found."},
    };
    for (const Case &c : cases) {
        auto p = WithCurve(c.body);
        for (auto reader : {tnwReadToneCurveTag, tnwReadReversedToneCurveTag}) {
            // Cleared before each reader, or the second one could report nothing and still pass on
            // the message left by the first.
            errors.Clear();
            EXPECT_EQ(reader(p.get(), kTRC), nullptr) << c.message;
            EXPECT_EQ(errors.Last(), c.message);
        }
    }
    errors.Clear();
    // The kTRC body is valid here, so the failure can only come from looking up rTRC (72545243),
    // which the profile does not have.
    auto p = WithCurve(icc::CurvBody({}));
    EXPECT_EQ(tnwReadToneCurveTag(p.get(), TNW_SIG("rTRC")), nullptr);
    EXPECT_EQ(errors.Last(), "Tag '72545243' not found");
}

TEST_F(CurveTags, OldCurvTypeValueIsAccepted)
{
    Bytes body = icc::CurvBody({0, 65535});
    // Overwrites just the type signature in the first four bytes. The count and the two entries
    // after it stay those of an ordinary curv, and the reader must take them as such.
    icc::PutU32(body, 0, 0x9478EE00u);
    auto p = WithCurve(body);
    tnwGammaTable *c = tnwReadToneCurveTag(p.get(), kTRC);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->n, 2);
    tnwDestroyGamma(c);
}

// --- Matrices -----------------------------------------------------------------

// Lindbloom's Bradford D65 -> D50 matrix (see profile_reader_test.cpp); our
// D50 differs from his in Z by 3e-4, moving entries by up to 6e-4.
const double kBradfordD65toD50[3][3] = {{1.0478112, 0.0228866, -0.0501270},
                                         {0.0295424, 0.9904844, -0.0170491},
                                         {-0.0092345, 0.0150436, 0.7521316}};

class AdaptationMatrix : public EngineTest {};

TEST_F(AdaptationMatrix, WithoutChadDependsOnClassAndFlag)
{
    struct Case {
        const char *cls;
        uint32_t flags;
        bool bradford;
    };
    // With no chad tag the matrix comes from the white point or is the identity. The prtr rows
    // differ only in the flags, and 1 turns Bradford on; the scnr row shows that the value 2 does
    // not. The mntr row gets Bradford with no flag set.
    const Case cases[] = {{"mntr", 0, true}, {"prtr", 0, false}, {"prtr", 1, true}, {"scnr", 2, false}};
    for (const Case &c : cases) {
        ProfileBuilder b;
        b.Class(c.cls).Flags(c.flags).Tag("wtpt", icc::XYZBody(0.95047, 1.0, 1.08883));
        auto p = icc::Open(b.Build());
        tnwMatrix3 m;
        // The identity counts as success too, so the return value does not tell which kind of
        // matrix was made.
        EXPECT_EQ(tnwReadAdaptationMatrix(&m, p.get()), 1);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                EXPECT_NEAR(m.v[i].n[j], c.bradford ? kBradfordD65toD50[i][j] : double(i == j), 7e-4)
                    << c.cls << " " << c.flags << " " << i << j;
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(AdaptationMatrix, ColorantMatrixHasTheColorantsAsColumns)
{
    // sRGB colorants adapted to D50 (IEC 61966-2-1 through Bradford, as ICC
    // sRGB profiles carry them).
    ProfileBuilder b;
    b.Tag("rXYZ", icc::XYZBody(0.4361, 0.2225, 0.0139)).Tag("gXYZ", icc::XYZBody(0.3851, 0.7169, 0.0971))
        .Tag("bXYZ", icc::XYZBody(0.1431, 0.0606, 0.7141));
    auto p = icc::Open(b.Build());
    tnwMatrix3 m;
    ASSERT_EQ(tnwReadColorantMatrix(&m, p.get()), 1);
    // Indices are v[row].n[column], so the X of green is in row 0, column 1. The tolerance covers
    // s15.16 storage, whose steps are 1 / 65536, about 1.5e-5.
    EXPECT_NEAR(m.v[0].n[1], 0.3851, 2e-5);
    EXPECT_NEAR(m.v[1].n[0], 0.2225, 2e-5);
    EXPECT_NEAR(m.v[2].n[2], 0.7141, 2e-5);
    // The rows sum to the D50 white the colorants were adapted to.
    EXPECT_NEAR(m.v[0].n[0] + m.v[0].n[1] + m.v[0].n[2], 0.9642, 2e-4);
    // The Y row: 0.2225 + 0.7169 + 0.0606 = 1.0.
    EXPECT_NEAR(m.v[1].n[0] + m.v[1].n[1] + m.v[1].n[2], 1.0, 2e-4);

    // Without gXYZ the matrix cannot be completed and the reader returns 0. m still carries values
    // from the first call, so only the result is checked.
    ProfileBuilder c;
    c.Tag("rXYZ", icc::XYZBody(0.4361, 0.2225, 0.0139)).Tag("bXYZ", icc::XYZBody(0.1431, 0.0606, 0.7141));
    auto q = icc::Open(c.Build());
    EXPECT_EQ(tnwReadColorantMatrix(&m, q.get()), 0);
}

// --- Colorant tables ---------------------------------------------------------------

TEST_F(CurveTags, ColorantTableReadsNamesAndPcs)
{
    ProfileBuilder b;
    b.Tag("clot", icc::ClrtBody({{"Cyan", {100, 200, 300}, {}}, {std::string(32, 'M'), {1, 2, 3}, {}},
                                 {"Yellow", {0xFFFF, 0x8000, 0}, {}}}));
    auto p = icc::Open(b.Build());
    tnwNamedColorList *list = tnwLoadColorantTable(p.get(), TNW_SIG("clot"));
    ASSERT_NE(list, nullptr) << DescribeReports(errors);
    ASSERT_EQ(list->count, 3);
    EXPECT_STREQ(list->entries[0].name, "Cyan");
    // A name of 32 characters fills its field in the tag and leaves no room for a NUL, so the
    // reader has to end the string itself in the list entry.
    EXPECT_EQ(std::string(list->entries[1].name), std::string(32, 'M'));
    EXPECT_EQ(list->entries[2].pcs[0], 0xFFFF);
    EXPECT_EQ(list->entries[0].pcs[2], 300);
    // A colorant table gives a name and PCS values but no device coordinates, so these stay zero
    // and colorantCount is 0.
    for (int k = 0; k < TNW_MAX_DEVICE_COLORANTS; k++)
        EXPECT_EQ(list->entries[1].colorants[k], 0);
    EXPECT_EQ(list->colorantCount, 0u);
    EXPECT_STREQ(list->prefix, "");
    tnwDestroyNamedColorList(list);
    // An absent table is an ordinary answer here: null with nothing reported, unlike the tone
    // curve readers. A tag of the wrong type, below, is reported.
    EXPECT_EQ(tnwLoadColorantTable(p.get(), TNW_SIG("clrt")), nullptr);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);

    auto q = icc::Open(ProfileBuilder().Tag("clrt", icc::TextBody("x")).Build());
    EXPECT_EQ(tnwLoadColorantTable(q.get(), TNW_SIG("clrt")), nullptr);
    EXPECT_EQ(errors.Last(), "Bad tag signature '74657874' found.");
}

} // namespace
