// PCS stages: converter selection, the absolute-intent matrix under each
// observer adaptation state, black point compensation, the identity drop
// rule, the converters' clamps, and the observer adaptation setting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "error_recorder.h"
#include "color/matrix.h"
#include "color/pcs_convert.h"
#include "transform/pcs_stages.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

tnwMatrix3 MakeMatrix(const double (&e)[3][3])
{
    tnwMatrix3 m;
    for (int i = 0; i < 3; i++)
        _tnwTripleSet(&m.v[i], e[i][0], e[i][1], e[i][2]);
    return m;
}

void ExpectFixedMatrix(const tnwFixedMatrix3 &m, const int32_t (&e)[3][3])
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_EQ(m.v[i].n[j], e[i][j]) << "element (" << i << ", " << j << ")";
}

// One side of a stage.
struct Side {
    int phase;
    tnwXYZ black, white, illuminant;
    tnwMatrix3 adaptation;
};

Side D50Side(int phase)
{
    Side s;
    s.phase = phase;
    s.black = {0, 0, 0};
    s.white = *tnwD50WhiteXYZ();
    s.illuminant = *tnwD50WhiteXYZ();
    _tnwMatrixSetIdentity(&s.adaptation);
    return s;
}

// The result of one selection.
struct Stage {
    int result;
    tnwPcsConverter converter;
    tnwFixedMatrix3 matrix;
    tnwFixedTriple offset;

    void Run(const uint16_t in[3], uint16_t out[3]) const
    {
        if (converter)
            converter(in, out, &matrix, &offset);
        else
            std::memcpy(out, in, 3 * sizeof(uint16_t));
    }
};

// Stands in the converter slot to show whether selection wrote it.
void Untouched(const uint16_t *, uint16_t *, const tnwFixedMatrix3 *, const tnwFixedTriple *) {}

Stage Select(int absolute, const Side &in, const Side &out, int bpc, double state)
{
    Stage s;
    std::memset(&s, 0, sizeof s);
    s.converter = Untouched;
    s.result = _tnwSelectPcsConversion(absolute, in.phase, &in.black, &in.white, &in.illuminant,
                                       &in.adaptation, out.phase, &out.black, &out.white,
                                       &out.illuminant, &out.adaptation, bpc, state, &s.converter,
                                       &s.matrix, &s.offset);
    return s;
}

void EncodeXYZ(uint16_t out[3], double X, double Y, double Z)
{
    tnwXYZ v = {X, Y, Z};
    tnwEncodeXYZ(out, &v);
}

// ---------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------

using PcsSelection = EngineTest;

TEST_F(PcsSelection, TableOfPhasesIntentAndBpc)
{
    // The input side has a white other than D50 (so the absolute mapping is
    // not the identity) and a black above zero (so BPC is not either).
    enum Kind { kIdentity, kAbsolute, kBpc };
    const int X = TNW_PHASE_XYZ, L = TNW_PHASE_LAB;
    struct Row { int in, out, absolute, bpc; tnwPcsConverter converter; Kind kind; } rows[] = {
        {X, X, 1, 0, PcsXYZToXYZ, kAbsolute}, {X, X, 1, 1, PcsXYZToXYZ, kAbsolute},
        {X, X, 0, 1, PcsXYZToXYZ, kBpc},      {X, X, 0, 0, nullptr, kIdentity},
        {X, L, 1, 0, PcsXYZToLab, kAbsolute}, {X, L, 1, 1, PcsXYZToLab, kAbsolute},
        {X, L, 0, 1, PcsXYZToLab, kBpc},      {X, L, 0, 0, PcsXYZToLab, kIdentity},
        {L, X, 1, 0, PcsLabToXYZ, kAbsolute}, {L, X, 1, 1, PcsLabToXYZ, kAbsolute},
        {L, X, 0, 1, PcsLabToXYZ, kBpc},      {L, X, 0, 0, PcsLabToXYZ, kIdentity},
        {L, L, 1, 0, PcsLabToLab, kAbsolute}, {L, L, 1, 1, PcsLabToLab, kAbsolute},
        {L, L, 0, 1, PcsLabToLab, kBpc},      {L, L, 0, 0, nullptr, kIdentity},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "phases " << r.in << "->" << r.out << " absolute "
                                        << r.absolute << " bpc " << r.bpc);
        Side in = D50Side(r.in), out = D50Side(r.out);
        in.white = {0.9, 1.0, 0.7};
        in.illuminant = in.white;  // the black needs no adaptation
        in.black = {0.02, 0.02, 0.02};
        Stage s = Select(r.absolute, in, out, r.bpc, 0.0);
        EXPECT_EQ(s.result, 1);
        EXPECT_EQ(s.converter, r.converter);
        switch (r.kind) {
        case kIdentity:
            EXPECT_TRUE(_tnwFixedMatrixIsIdentity(&s.matrix, 0));
            EXPECT_EQ(s.offset.n[0], 0);
            break;
        case kAbsolute:
            // 0.9 / 0.9642 on X, no offset.
            EXPECT_EQ(s.matrix.v[0].n[0], 61172);
            EXPECT_EQ(s.offset.n[0], 0);
            break;
        case kBpc:
            // Black 0.02 onto 0 with the illuminant fixed: scale 1 / (1 - 0.02 / J).
            EXPECT_EQ(s.matrix.v[1].n[1], 66873);
            EXPECT_LT(s.offset.n[1], 0);
            break;
        }
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(PcsSelection, InputPhaseErrorReportsAndStoresNothing)
{
    Side in = D50Side(2), out = D50Side(TNW_PHASE_XYZ);
    Stage s = Select(0, in, out, 0, 0.0);
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.converter, Untouched);
    EXPECT_EQ(s.matrix.v[0].n[0], 0);  // still the zero fill
    ASSERT_EQ(errors.Count(), 1u);
    EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
    EXPECT_EQ(errors.Last(), "(internal) Phase error");

    errors.Clear();
    in.phase = -1;
    EXPECT_EQ(Select(1, in, out, 1, 1.0).result, 0);
    EXPECT_EQ(errors.Count(), 1u);
}

TEST_F(PcsSelection, OutputPhaseErrorStoresIdentityAndKeepsTheSlot)
{
    Side in = D50Side(TNW_PHASE_LAB), out = D50Side(-1);
    in.white = {0.9, 1.0, 0.7};
    Stage s = Select(1, in, out, 0, 1.0);
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.converter, Untouched);
    EXPECT_TRUE(_tnwFixedMatrixIsIdentity(&s.matrix, 0));
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// ---------------------------------------------------------------------------
// Absolute colorimetric intent
// ---------------------------------------------------------------------------

// Non-identity adaptation matrices that do not commute, so the order of the
// product shows: Ain is a shear of X by Y, Aout adds X into Z.
//   a = Ain (0.5, 0.5, 0.5) = (1, 0.5, 0.5); b = Aout (0.5, 0.5, 0.25) = (0.5, 0.5, 0.75)
//   S = diag(2, 1, 2/3)
//   Ain^-1 S Aout = [[2, -1, 0], [0, 1, 0], [2/3, 0, 2/3]]   (worked by hand)
struct AbsoluteCase {
    Side in, out;
    AbsoluteCase() : in(D50Side(TNW_PHASE_XYZ)), out(D50Side(TNW_PHASE_XYZ))
    {
        in.white = {0.5, 0.5, 0.5};
        out.white = {0.5, 0.5, 0.25};
        in.adaptation = MakeMatrix({{1, 1, 0}, {0, 1, 0}, {0, 0, 1}});
        out.adaptation = MakeMatrix({{1, 0, 0}, {0, 1, 0}, {1, 0, 1}});
        // Blacks and illuminants must not enter the absolute mapping.
        in.black = {0.1, 0.2, 0.3};
        in.illuminant = {1.1, 1.0, 0.3};
    }
};

TEST_F(PcsSelection, AbsoluteBelowFullAdaptationWrapsTheScaling)
{
    // s15.16 of the hand-worked matrix: -1 gives -65535, 2/3 gives 43691.
    const int32_t expected[3][3] = {{0x20000, -65535, 0}, {0, 0x10000, 0}, {43691, 0, 43691}};
    for (double state : {0.0, 0.5, 0.999999, 2.0}) {
        SCOPED_TRACE(state);
        AbsoluteCase c;
        Stage s = Select(1, c.in, c.out, 0, state);
        ASSERT_EQ(s.result, 1);
        EXPECT_EQ(s.converter, PcsXYZToXYZ);
        ExpectFixedMatrix(s.matrix, expected);
        EXPECT_EQ(s.offset.n[0], 0);
        EXPECT_EQ(s.offset.n[1], 0);
        EXPECT_EQ(s.offset.n[2], 0);
    }
}

TEST_F(PcsSelection, AbsoluteAtFullAdaptationIsTheScalingAlone)
{
    AbsoluteCase c;
    Stage s = Select(1, c.in, c.out, 1, 1.0);  // BPC is ignored under absolute
    ASSERT_EQ(s.result, 1);
    const int32_t expected[3][3] = {{0x20000, 0, 0}, {0, 0x10000, 0}, {0, 0, 43691}};
    ExpectFixedMatrix(s.matrix, expected);
    EXPECT_EQ(s.offset.n[2], 0);

    // Run it: XYZ (0.25, 0.25, 0.25) = 0x2000 each becomes (0.5, 0.25, 1/6).
    const uint16_t in[3] = {0x2000, 0x2000, 0x2000};
    uint16_t out[3];
    s.Run(in, out);
    EXPECT_EQ(out[0], 0x4000);
    EXPECT_EQ(out[1], 0x2000);
    EXPECT_NEAR(out[2], 32768.0 / 6, 1);
}

TEST_F(PcsSelection, AbsoluteWithEqualWhitesDropsSameEncodingStages)
{
    for (int phase : {TNW_PHASE_XYZ, TNW_PHASE_LAB}) {
        Side in = D50Side(phase), out = D50Side(phase);
        for (double state : {0.0, 1.0})
            EXPECT_EQ(Select(1, in, out, 0, state).converter, nullptr) << phase;
    }
    Side in = D50Side(TNW_PHASE_XYZ), out = D50Side(TNW_PHASE_LAB);
    EXPECT_EQ(Select(1, in, out, 0, 1.0).converter, PcsXYZToLab);
    EXPECT_EQ(Select(1, out, in, 0, 1.0).converter, PcsLabToXYZ);
}

// ---------------------------------------------------------------------------
// Identity drop rule
// ---------------------------------------------------------------------------

TEST_F(PcsSelection, DropRuleToleranceIs1e5)
{
    // A white ratio within 1e-5 of one rounds into the tolerance; 3e-5 is
    // two s15.16 codes off and stays.
    struct Row { double whiteX; bool dropped; } rows[] = {
        {0.9642, true}, {0.9642 * (1 + 4e-6), true}, {0.9642 * (1 + 3e-5), false}, {0.9642 * (1 - 3e-5), false},
    };
    for (const auto &r : rows) {
        Side in = D50Side(TNW_PHASE_LAB), out = D50Side(TNW_PHASE_LAB);
        in.white.X = r.whiteX;
        Stage s = Select(1, in, out, 0, 1.0);
        EXPECT_EQ(s.converter == nullptr, r.dropped) << r.whiteX;
        if (!r.dropped) {
            EXPECT_EQ(s.converter, PcsLabToLab);
        }
    }
}

// ---------------------------------------------------------------------------
// Black point compensation
// ---------------------------------------------------------------------------

TEST_F(PcsSelection, BpcWithZeroBlacksIsIdentity)
{
    Side in = D50Side(TNW_PHASE_XYZ), out = D50Side(TNW_PHASE_XYZ);
    Stage s = Select(0, in, out, 1, 0.0);
    EXPECT_EQ(s.converter, nullptr);
    EXPECT_TRUE(_tnwFixedMatrixIsIdentity(&s.matrix, 0));
    EXPECT_EQ(s.offset.n[0], 0);
    EXPECT_EQ(s.offset.n[1], 0);
    EXPECT_EQ(s.offset.n[2], 0);

    out.phase = TNW_PHASE_LAB;  // an encoding change stays
    EXPECT_EQ(Select(0, in, out, 1, 0.0).converter, PcsXYZToLab);
}

TEST_F(PcsSelection, BpcMapsOneBlackOntoTheOther)
{
    // A print black (about L* 10) onto a display black (about L* 2), both
    // under D50 with D50 media whites, and the white staying put.
    struct Row { tnwXYZ from, to; } rows[] = {
        {{0.0110, 0.0114, 0.0094}, {0.0021, 0.0022, 0.0018}},
        {{0.0021, 0.0022, 0.0018}, {0.0110, 0.0114, 0.0094}},
        {{0.0300, 0.0280, 0.0200}, {0.0, 0.0, 0.0}},
    };
    for (const auto &r : rows) {
        Side in = D50Side(TNW_PHASE_XYZ), out = D50Side(TNW_PHASE_XYZ);
        in.black = r.from;
        out.black = r.to;
        Stage s = Select(0, in, out, 1, 0.0);
        ASSERT_EQ(s.converter, PcsXYZToXYZ);

        uint16_t black[3], expected[3], got[3];
        EncodeXYZ(black, r.from.X, r.from.Y, r.from.Z);
        EncodeXYZ(expected, r.to.X, r.to.Y, r.to.Z);
        s.Run(black, got);
        for (int k = 0; k < 3; k++)
            EXPECT_LE(std::abs(int(got[k]) - int(expected[k])), 1) << "black axis " << k;

        uint16_t white[3];
        EncodeXYZ(white, TNW_D50_X, TNW_D50_Y, TNW_D50_Z);
        s.Run(white, got);
        for (int k = 0; k < 3; k++)
            EXPECT_LE(std::abs(int(got[k]) - int(white[k])), 1) << "white axis " << k;
    }
}

TEST_F(PcsSelection, BpcOnLabSides)
{
    // The same through the Lab encoders. The stage works on the XYZ 1.15
    // intermediate, whose one code near black is some 18 version 2 L* codes,
    // so the result is checked back in XYZ: within one 1.15 code of the
    // target black.
    Side in = D50Side(TNW_PHASE_LAB), out = D50Side(TNW_PHASE_LAB);
    in.black = {0.0110, 0.0114, 0.0094};
    out.black = {0.0021, 0.0022, 0.0018};
    Stage s = Select(0, in, out, 1, 0.0);
    ASSERT_EQ(s.converter, PcsLabToLab);

    tnwLab lab;
    uint16_t from[3], got[3];
    tnwLabFromXYZ(nullptr, &lab, &in.black);
    tnwEncodeLab(from, &lab);
    s.Run(from, got);
    tnwXYZ result;
    tnwDecodeLab(&lab, got);
    tnwXYZFromLab(nullptr, &result, &lab);
    EXPECT_NEAR(result.X, out.black.X, 1 / 32768.0);
    EXPECT_NEAR(result.Y, out.black.Y, 1 / 32768.0);
    EXPECT_NEAR(result.Z, out.black.Z, 1 / 32768.0);
}

TEST_F(PcsSelection, BpcAdaptsBlacksFromTheMediaWhiteToTheIlluminant)
{
    // Input media white D65 under a D50 illuminant (Lindbloom's whites): a
    // black of 0.02 x D65 adapts to 0.02 x D50 on every axis, so compensating
    // it onto zero scales each axis by 1 / 0.98 and offsets X by
    // -0.02 x 0.96422 / 0.98. Without the adaptation the axes would differ.
    const tnwXYZ d65 = {0.95047, 1.0, 1.08883}, d50 = {0.96422, 1.0, 0.82521};
    Side in = D50Side(TNW_PHASE_XYZ), out = D50Side(TNW_PHASE_XYZ);
    in.white = d65;
    in.illuminant = d50;
    in.black = {0.02 * d65.X, 0.02 * d65.Y, 0.02 * d65.Z};
    out.white = d50;
    out.illuminant = d50;
    Stage s = Select(0, in, out, 1, 0.0);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(s.matrix.v[k].n[k], 65536 / 0.98, 1) << k;  // 66873.5
    EXPECT_NEAR(s.offset.n[0], -0.02 * 0.96422 / 0.98 * 65536, 1);
    EXPECT_NEAR(s.offset.n[2], -0.02 * 0.82521 / 0.98 * 65536, 1);
}

// ---------------------------------------------------------------------------
// Converters
// ---------------------------------------------------------------------------

TEST(PcsConverters, XYZClampsAtBothEnds)
{
    const tnwFixedTriple zero = {{0, 0, 0}};
    const tnwFixedMatrix3 twice = {{{{0x20000, 0, 0}}, {{0, 0x20000, 0}}, {{0, 0, 0x20000}}}};
    const tnwFixedMatrix3 negate = {{{{-0x10000, 0, 0}}, {{0, -0x10000, 0}}, {{0, 0, -0x10000}}}};
    uint16_t out[3];

    const uint16_t big[3] = {0x8000, 0xFFFF, 0x7FFF};  // 1.0, 1.99997, 0.99997
    PcsXYZToXYZ(big, out, &twice, &zero);
    EXPECT_EQ(out[0], 0xFFFF);
    EXPECT_EQ(out[1], 0xFFFF);
    EXPECT_EQ(out[2], 0xFFFE);  // just inside

    PcsXYZToXYZ(big, out, &negate, &zero);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);

    // The offset is added before halving, with the sign kept: -1 code
    // (-2 in s15.16) takes a zero input to -1, which clamps to 0.
    const tnwFixedMatrix3 id = {{{{0x10000, 0, 0}}, {{0, 0x10000, 0}}, {{0, 0, 0x10000}}}};
    const tnwFixedTriple down = {{-2, -0x10000, 0x10000}};
    const uint16_t small[3] = {0, 0x8000, 0x1000};
    PcsXYZToXYZ(small, out, &id, &down);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);       // 1.0 - 1.0
    EXPECT_EQ(out[2], 0x9000);  // 0.125 + 1.0
}

TEST(PcsConverters, IdentityEncodingChangesAtD50)
{
    const tnwFixedTriple zero = {{0, 0, 0}};
    const tnwFixedMatrix3 id = {{{{0x10000, 0, 0}}, {{0, 0x10000, 0}}, {{0, 0, 0x10000}}}};
    // D50 in XYZ 1.15 and in version 2 Lab (L* 100 at 0xFF00, a* = b* = 0 at 0x8000).
    const uint16_t xyz[3] = {0x7B6B, 0x8000, 0x6996};
    const uint16_t lab[3] = {0xFF00, 0x8000, 0x8000};
    uint16_t out[3];
    PcsXYZToLab(xyz, out, &id, &zero);
    EXPECT_NEAR(out[0], 0xFF00, 1);
    EXPECT_NEAR(out[1], 0x8000, 1);
    EXPECT_NEAR(out[2], 0x8000, 1);
    PcsLabToXYZ(lab, out, &id, &zero);
    EXPECT_NEAR(out[0], 0x7B6B, 1);
    EXPECT_NEAR(out[1], 0x8000, 1);
    EXPECT_NEAR(out[2], 0x6996, 1);
    PcsLabToLab(lab, out, &id, &zero);
    EXPECT_NEAR(out[0], 0xFF00, 1);
    EXPECT_NEAR(out[1], 0x8000, 1);
}

// ---------------------------------------------------------------------------
// Observer adaptation state
// ---------------------------------------------------------------------------

TEST(ObserverAdaptation, StartsAtZeroAndNegativeOnlyQueries)
{
    EXPECT_EQ(tnwSetObserverAdaptation(-1), 0.0);  // the starting value
    EXPECT_EQ(tnwSetObserverAdaptation(0.5), 0.0);
    EXPECT_EQ(tnwSetObserverAdaptation(-1), 0.5);
    EXPECT_EQ(_tnwCurrentObserverAdaptation(), 0.5);
    EXPECT_EQ(tnwSetObserverAdaptation(std::numeric_limits<double>::quiet_NaN()), 0.5);
    EXPECT_EQ(tnwSetObserverAdaptation(1.0), 0.5);
    EXPECT_EQ(tnwSetObserverAdaptation(0.0), 1.0);  // zero is a value, not a query
    EXPECT_EQ(tnwSetObserverAdaptation(-0.0001), 0.0);
}

} // namespace
