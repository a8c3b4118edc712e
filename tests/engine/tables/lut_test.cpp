// The staged LUT: construction and its refusals, stage setters, the stage
// order of tnwApplyLUT, Lab re-encodings, cloning and the Newton inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "tables/curve_interp.h"
#include "engine_owners.h"
#include "error_recorder.h"
#include "tables/grid_interp.h"
#include "tables/lut.h"
#include "color/matrix.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

using Lut = tnwtest::LutPtr;
using Curve = tnwtest::CurvePtr;

// A grid whose nodes hold their own coordinates (first `inputs` outputs).
void FillIdentityGrid(tnwLUT *lut)
{
    // These are read back from the LUT, so the grid must be attached before this call; on a LUT
    // without one, lut->grid is null and the writes below would have no target.
    const int points = lut->gridPoints, inputs = lut->inputs, outputs = lut->outputs;
    int nodes = 1;
    // One node for each combination of coordinates, points to the power inputs: 17 points and 3
    // inputs give 4913.
    for (int i = 0; i < inputs; i++)
        nodes *= points;
    // The node number is read as an inputs-digit number in base points, lowest digit first,
    // because the last input varies fastest in the grid. With 17 points and 3 inputs, node 20
    // gives 3 for input 2, then 1 for input 1 and 0 for input 0, and those digits are stored as
    // words across the full 16-bit range.
    for (int n = 0; n < nodes; n++) {
        int rest = n;
        for (int j = inputs - 1; j >= 0; j--) {
            // An input with no matching output has nowhere to be stored. Outputs past the inputs
            // are not written and keep the zeros that attaching left there.
            if (j < outputs)
                lut->grid[n * outputs + j] = _tnwQuantizeWord(rest % points, points);
            // Runs for skipped inputs too; otherwise the next input would read the wrong digit.
            rest /= points;
        }
    }
}

// Arguments run row by row, so a01 is the weight of input channel 1 in output channel 0.
tnwMatrix3 Matrix(double a00, double a01, double a02, double a10, double a11, double a12, double a20,
                  double a21, double a22)
{
    return tnwMatrix3{{{{a00, a01, a02}}, {{a10, a11, a12}}, {{a20, a21, a22}}}};
}

tnwMatrix3 Identity()
{
    return Matrix(1, 0, 0, 0, 1, 0, 0, 0, 1);
}

TEST(Lut, AllocIsZeroFilledAndDestroyAcceptsNull)
{
    Lut lut(tnwAllocLUT());
    ASSERT_TRUE(lut);
    EXPECT_EQ(lut->flags, 0u);
    EXPECT_EQ(lut->grid, nullptr);
    EXPECT_EQ(lut->inCurves[0], nullptr);
    // The return value tells the cases apart: 0 for null here, 1 for a destroyed LUT in
    // CloneOwnsEverything.
    EXPECT_EQ(tnwDestroyLUT(nullptr), 0);
}

TEST_F(EngineTest, AttachGridSetsShape)
{
    Lut lut(tnwAllocLUT());
    ASSERT_EQ(tnwAttachLUTGrid(lut.get(), 17, 4, 3), lut.get());
    EXPECT_EQ(lut->flags, TNW_LUT_GRID);
    EXPECT_EQ(lut->gridPoints, 17);
    EXPECT_EQ(lut->inputs, 4);
    EXPECT_EQ(lut->outputs, 3);
    // 17 to the power 4 is 83521 nodes, each with 3 outputs of 2 bytes, so 501126 bytes.
    EXPECT_EQ(lut->gridBytes, size_t(83521) * 3 * 2);
    EXPECT_EQ(lut->gridParams.routine, GridInterp4);
    // gridBytes counts bytes, so half of it is the number of 16-bit entries.
    for (size_t i = 0; i < lut->gridBytes / 2; i++)
        ASSERT_EQ(lut->grid[i], 0);
    Lut rgb(tnwAllocLUT());
    tnwAttachLUTGrid(rgb.get(), 33, 3, 3);
    EXPECT_EQ(rgb->gridParams.routine, GridTrilinear16);  // attaching defaults to trilinear
    EXPECT_TRUE(errors.Empty());
}

// Degenerate or oversized shapes are refused with a report and leave the
// LUT as it was: no grid, no flag, no routine to call.
TEST_F(EngineTest, AttachGridRefusals)
{
    struct Row { int points, inputs, outputs; const char *message; };
    // Each row breaks one rule, so the expected message names the check that has to catch it. The
    // two "too large" rows have points, inputs and outputs that pass singly but not as a product:
    // 65 to the power 5 is 1160290625 nodes, about 37 GB with 16 outputs. For 255 points and 8
    // inputs the node count just fits in 64 bits and the byte count does not, so a plain
    // multiplication would wrap.
    const Row rows[] = {
        {1, 3, 3, "Unsupported grid of 1 points"},
        {256, 3, 3, "Unsupported grid of 256 points"},
        {-2, 3, 3, "Unsupported grid of -2 points"},
        {17, 2, 3, "Unsupported restoration (2 channels)"},
        {17, 9, 3, "Unsupported restoration (9 channels)"},
        {17, 0, 3, "Unsupported restoration (0 channels)"},
        {17, 3, 0, "Unsupported grid of 0 output channels"},
        {17, 3, 17, "Unsupported grid of 17 output channels"},
        {255, 8, 16, "Grid of 255 points, 8 inputs and 16 outputs is too large"},
        {65, 5, 16, "Grid of 65 points, 5 inputs and 16 outputs is too large"},
        {0, 3, 4, "LUT without grid cannot give 4 outputs from 3 inputs"},
    };
    for (const Row &r : rows) {
        // Cleared for each row so that the count of exactly one report below belongs to this row
        // alone.
        errors.Clear();
        Lut lut(tnwAllocLUT());
        EXPECT_EQ(tnwAttachLUTGrid(lut.get(), r.points, r.inputs, r.outputs), nullptr) << r.message;
        ASSERT_EQ(errors.Count(), 1u) << DescribeReports(errors);
        EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
        EXPECT_EQ(errors.Last(), r.message);
        EXPECT_EQ(lut->flags, 0u);
        EXPECT_EQ(lut->grid, nullptr);
        EXPECT_EQ(lut->gridParams.routine, nullptr);
        // The shape must stay unset as well, since the curve setter takes its channel counts from
        // these fields.
        EXPECT_EQ(lut->inputs, 0);
    }
}

// The largest grid the engine builds itself (8 inputs, 7 points, 15 outputs,
// about 173 MB) is under the cap.
TEST_F(EngineTest, AttachGridAcceptsLargestOwnGrid)
{
    Lut lut(tnwAllocLUT());
    ASSERT_EQ(tnwAttachLUTGrid(lut.get(), 7, 8, 15), lut.get()) << DescribeReports(errors);
    // 7 to the power 8 is 5764801 nodes, each with 15 outputs of 2 bytes.
    EXPECT_EQ(lut->gridBytes, size_t(5764801) * 15 * 2);
}

TEST_F(EngineTest, AttachGridOfZeroPointsIsNoGrid)
{
    Lut lut(tnwAllocLUT());
    // Zero points succeeds here with as many outputs as inputs, while the last row of
    // AttachGridRefusals asks for 4 outputs from 3 inputs and is refused, since passing inputs
    // through cannot fill the fourth.
    ASSERT_EQ(tnwAttachLUTGrid(lut.get(), 0, 3, 3), lut.get());
    EXPECT_TRUE(errors.Empty());
    EXPECT_EQ(lut->flags & TNW_LUT_GRID, 0u);
    EXPECT_EQ(lut->grid, nullptr);
    uint16_t in[3] = {1, 2, 3}, out[3];
    tnwApplyLUT(lut.get(), in, out);  // no grid: the inputs pass through
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
}

TEST_F(EngineTest, AttachCurvesSetsEachSet)
{
    Curve g(tnwNewGammaFromExponent(256, 2.2));
    // Four curves cover the widest case below; the sets sized by the 3 outputs must leave the last
    // one alone.
    tnwGammaTable *set[4] = {g.get(), g.get(), g.get(), g.get()};
    struct Row { int which; uint32_t flag; };
    const Row rows[] = {{TNW_LUT_SET_IN, TNW_LUT_CURVES_IN}, {TNW_LUT_SET_OUT, TNW_LUT_CURVES_OUT},
                        {TNW_LUT_SET_PRE, TNW_LUT_CURVES_PRE}, {TNW_LUT_SET_POST, TNW_LUT_CURVES_POST}};
    for (const Row &r : rows) {
        Lut lut(tnwAllocLUT());
        // Different input and output counts are needed here: with 3 and 3, a set sized from the
        // wrong side of the grid would go unnoticed.
        tnwAttachLUTGrid(lut.get(), 2, 4, 3);
        ASSERT_EQ(tnwAttachLUTCurves(lut.get(), set, r.which), lut.get());
        EXPECT_EQ(lut->flags, TNW_LUT_GRID | r.flag);
        uint16_t **tables = r.which == 1 ? lut->inCurves : r.which == 2 ? lut->outCurves
                          : r.which == 3 ? lut->preCurves : lut->postCurves;
        // Sets 1 and 3 run before the grid and take one curve per input; sets 2 and 4 run after it
        // and take one per output.
        int channels = (r.which == 1 || r.which == 3) ? 4 : 3;
        for (int i = 0; i < channels; i++) {
            ASSERT_NE(tables[i], nullptr);
            EXPECT_NE(tables[i], g->entries);  // copied
            EXPECT_EQ(tables[i][100], g->entries[100]);
            // Set numbers start at 1 and the recipes array at 0, hence the subtraction. The recipe
            // keeps the exponent 2.2 that the sampled entries no longer show.
            EXPECT_EQ(lut->recipes[r.which - 1][i].type, 1);
            EXPECT_EQ(lut->recipes[r.which - 1][i].params[0], 2.2);
        }
        // The slot after the last channel stays null, which for the output-side sets shows that
        // the fourth curve was not taken.
        EXPECT_EQ(tables[channels], nullptr);
        int entries = r.which == 1 ? lut->inEntries : r.which == 2 ? lut->outEntries
                    : r.which == 3 ? lut->preEntries : lut->postEntries;
        EXPECT_EQ(entries, 256);
    }
    Lut other(tnwAllocLUT());
    tnwAttachLUTGrid(other.get(), 2, 3, 3);
    // An unknown set number is ignored: the call returns the LUT, sets no flag and reports
    // nothing, unlike the refusals further down, which return null.
    EXPECT_EQ(tnwAttachLUTCurves(other.get(), set, 5), other.get());
    EXPECT_EQ(other->flags, TNW_LUT_GRID);
    EXPECT_TRUE(errors.Empty());
}

// A zero-channel set attaches nothing and reads no curve.
TEST_F(EngineTest, AttachCurvesOfZeroChannels)
{
    // A newly allocated LUT has 0 inputs, so the input set has no channels and the null set
    // pointer is never followed.
    Lut lut(tnwAllocLUT());
    ASSERT_EQ(tnwAttachLUTCurves(lut.get(), nullptr, TNW_LUT_SET_IN), lut.get());
    EXPECT_EQ(lut->flags, 0u);
    EXPECT_EQ(lut->inCurves[0], nullptr);
    EXPECT_TRUE(errors.Empty());
}

// Mixed lengths, as version 4 profiles hold them: every curve is resampled
// to the longest, and the 2-entry identity becomes the exact ramp.
TEST_F(EngineTest, AttachCurvesResamplesMixedLengths)
{
    Curve ramp2(tnwNewGammaFromExponent(2, 1.0));
    Curve g256(tnwNewGammaFromExponent(256, 1.8));
    Curve g4096(tnwNewGammaFromExponent(4096, 2.2));
    tnwGammaTable *set[3] = {ramp2.get(), g256.get(), g4096.get()};
    Lut lut(tnwAllocLUT());
    tnwAttachLUTGrid(lut.get(), 2, 3, 3);
    ASSERT_EQ(tnwAttachLUTCurves(lut.get(), set, TNW_LUT_SET_IN), lut.get());
    EXPECT_EQ(lut->inEntries, 4096);
    EXPECT_EQ(lut->inParams.domain, 4095);
    // Lookup parameters depend on the table length, so the 256-entry source needs its own set;
    // lut->inParams now describes 4096 entries.
    tnwCurveParams p256;
    _tnwInitCurveParams(256, &p256);
    for (int i = 0; i < 4096; i++) {
        // x is the input word at which entry i of a 4096-entry table sits, so x for entry 1 is 16
        // and for entry 4095 is 65535. The ramp must hold x itself, the 256-entry curve its
        // interpolated value at x, and the longest curve its own entries unchanged.
        uint16_t x = _tnwQuantizeWord(i, 4096);
        ASSERT_EQ(lut->inCurves[0][i], x);
        ASSERT_EQ(lut->inCurves[1][i], _tnwInterpolateCurve16(x, g256->entries, &p256));
        ASSERT_EQ(lut->inCurves[2][i], g4096->entries[i]);
    }
    // Evaluation through the set reads only inside each table.
    uint16_t in[3] = {0xFFFF, 0x8000, 0x1234}, out[3];
    tnwApplyLUT(lut.get(), in, out);
}

TEST_F(EngineTest, AttachCurvesRefusals)
{
    // A single entry leaves no second one to interpolate toward.
    Curve one(tnwNewGamma(1));
    Curve ok(tnwNewGammaFromExponent(16, 2.0));
    Lut lut(tnwAllocLUT());
    tnwAttachLUTGrid(lut.get(), 2, 3, 3);

    // The bad curve sits in the middle, after a good one, so a setter that stored curves as it
    // went would leave channel 0 behind. The inCurves check at the end of the test would show
    // that.
    tnwGammaTable *withShort[3] = {ok.get(), one.get(), ok.get()};
    EXPECT_EQ(tnwAttachLUTCurves(lut.get(), withShort, TNW_LUT_SET_IN), nullptr);
    EXPECT_TRUE(errors.Saw("Unsupported curve of 1 entries"));

    errors.Clear();
    tnwGammaTable *withNull[3] = {ok.get(), nullptr, ok.get()};
    EXPECT_EQ(tnwAttachLUTCurves(lut.get(), withNull, TNW_LUT_SET_OUT), nullptr);
    EXPECT_TRUE(errors.Saw("Missing curve 1 of a curve set"));

    errors.Clear();
    // Written straight into the field, because attaching a grid refuses 17 inputs (it already
    // refuses 9).
    lut->inputs = 17;  // as a file could declare
    tnwGammaTable *many[17];
    // Every slot points to the same valid curve, so the refusal can come from the channel count
    // and not from a curve. The array owns nothing; ok keeps ownership.
    for (auto &c : many)
        c = ok.get();
    EXPECT_EQ(tnwAttachLUTCurves(lut.get(), many, TNW_LUT_SET_IN), nullptr);
    EXPECT_TRUE(errors.Saw("Unsupported curve set of 17 channels"));
    // Checked after all three refusals: none of them may have left a curve flag behind.
    EXPECT_EQ(lut->flags, TNW_LUT_GRID);
    EXPECT_EQ(lut->inCurves[0], nullptr);
}

TEST(Lut, StageMatrixSetter)
{
    tnwMatrix3 id = Identity();
    tnwTriple zero = {{0, 0, 0}}, off = {{0.25, 0, 0}};
    struct Row { const tnwTriple *offset; uint32_t which; uint32_t flags; };
    // The matrix is the identity in every row, so the offset and the stage decide the result. With
    // a null or zero offset the stage would do nothing and gets no flag; an offset of 0.25 makes
    // it real. The last row names a value that is none of the three stages and must set nothing.
    const Row rows[] = {
        {nullptr, TNW_LUT_MATRIX_PRE, 0},
        {&zero, TNW_LUT_MATRIX_POST, 0},
        {&off, TNW_LUT_MATRIX_PRE, TNW_LUT_MATRIX_PRE},
        {&off, TNW_LUT_MATRIX_POST, TNW_LUT_MATRIX_POST},
        {&off, TNW_LUT_MATRIX, TNW_LUT_MATRIX},
        {&off, 0x80, 0},
    };
    for (const Row &r : rows) {
        Lut lut(tnwAllocLUT());
        tnwSetLUTStageMatrix(lut.get(), &id, r.offset, r.which);
        EXPECT_EQ(lut->flags, r.flags) << r.which;
        if (r.flags == TNW_LUT_MATRIX_PRE) {
            // Stage values are 16.16 fixed point: 1.0 is 0x10000 and 0.25 is 0x4000.
            EXPECT_EQ(lut->preMatrix.v[0].n[0], 0x10000);
            EXPECT_EQ(lut->preOffset.n[0], 0x4000);
        }
        if (r.flags == TNW_LUT_MATRIX) {
            EXPECT_EQ(lut->matrix1.v[1].n[1], 0x10000);  // the offset is dropped
        }
    }
    // Within 0.0001 of the identity counts as the identity.
    tnwMatrix3 near = Identity();
    // Half the tolerance, and off the diagonal, so an exact comparison with the identity would set
    // the flag and fail the test.
    near.v[0].n[1] = 0.00005;
    Lut lut(tnwAllocLUT());
    tnwSetLUTStageMatrix(lut.get(), &near, nullptr, TNW_LUT_MATRIX_POST);
    EXPECT_EQ(lut->flags, 0u);
}

TEST(Lut, PrimaryMatrixSetter)
{
    Lut lut(tnwAllocLUT());
    tnwMatrix3 m = Matrix(0.5, 0, 0, 0, 1, 0, 0, 0, 1);
    tnwSetLUTPrimaryMatrix(lut.get(), &m);
    EXPECT_EQ(lut->flags, TNW_LUT_MATRIX);
    EXPECT_EQ(lut->matrix1.v[0].n[0], 0x8000);
    tnwMatrix3 id = Identity();
    // An identity does more than skip the store: it must clear the flag set by the matrix before
    // it, or the old 0.5 scale would stay in force.
    tnwSetLUTPrimaryMatrix(lut.get(), &id);
    EXPECT_EQ(lut->flags, 0u);
}

// A LUT of exactly TNW_LUT_GRID runs the grid routine alone; identity input
// curves change nothing.
TEST(Lut, GridOnlyAndIdentityCurves)
{
    Lut lut(tnwAllocLUT());
    tnwAttachLUTGrid(lut.get(), 9, 3, 3);
    std::mt19937 rng(3);
    for (size_t i = 0; i < lut->gridBytes / 2; i++)
        lut->grid[i] = uint16_t(rng());
    // A 256-entry ramp holds i * 257, so interpolation returns its input without loss. For 4660,
    // entry 18 is 4626 and entry 19 is 4883; 34/257 of the way between them is 4660 again. That is
    // why the results below can be compared exactly.
    Curve ramp(tnwNewGammaFromExponent(256, 1.0));
    // Cloned after the random fill, so both LUTs hold the same grid and differ by the curves
    // alone.
    Lut withCurves(tnwCloneLUT(lut.get()));
    tnwGammaTable *set[3] = {ramp.get(), ramp.get(), ramp.get()};
    tnwAttachLUTCurves(withCurves.get(), set, TNW_LUT_SET_IN);
    for (int t = 0; t < 2000; t++) {
        uint16_t in[3] = {uint16_t(rng()), uint16_t(rng()), uint16_t(rng())};
        uint16_t a[3], b[3], c[3];
        tnwApplyLUT(lut.get(), in, a);
        // Called directly, without the stages around it, to show that tnwApplyLUT adds nothing for
        // a grid-only LUT.
        lut->gridParams.routine(in, b, lut->grid, &lut->gridParams);
        tnwApplyLUT(withCurves.get(), in, c);
        for (int o = 0; o < 3; o++) {
            ASSERT_EQ(a[o], b[o]);
            ASSERT_EQ(a[o], c[o]);
        }
    }
}

// Every stage at once, against the composition written out by hand in the
// documented order. Stages are chosen not to commute (channel swaps,
// different curves per channel, offsets) so any reordering shows.
TEST(Lut, StageOrderMatchesHandComposition)
{
    Curve c1(tnwNewGammaFromExponent(256, 2.2)), c2(tnwNewGammaFromExponent(256, 0.6));
    Curve c3(tnwNewGammaFromExponent(1024, 1.5)), c4(tnwNewGammaFromExponent(4096, 0.8));
    // Each set mixes curve lengths and is resampled on attaching to its longest: 1024 entries for
    // the input and pre sets, 4096 for the post and output sets.
    tnwGammaTable *inSet[3] = {c1.get(), c2.get(), c3.get()};
    tnwGammaTable *preSet[3] = {c2.get(), c3.get(), c1.get()};
    tnwGammaTable *postSet[3] = {c4.get(), c1.get(), c2.get()};
    tnwGammaTable *outSet[3] = {c3.get(), c4.get(), c1.get()};

    Lut lut(tnwAllocLUT());
    tnwAttachLUTGrid(lut.get(), 5, 3, 3);
    std::mt19937 rng(9);
    for (size_t i = 0; i < lut->gridBytes / 2; i++)
        lut->grid[i] = uint16_t(rng());
    tnwAttachLUTCurves(lut.get(), inSet, TNW_LUT_SET_IN);
    tnwAttachLUTCurves(lut.get(), preSet, TNW_LUT_SET_PRE);
    tnwAttachLUTCurves(lut.get(), postSet, TNW_LUT_SET_POST);
    tnwAttachLUTCurves(lut.get(), outSet, TNW_LUT_SET_OUT);
    // Output 0 takes channel 1, output 1 is the mean of channels 0 and 2, and output 2 passes
    // through.
    tnwMatrix3 m1 = Matrix(0, 1, 0, 0.5, 0, 0.5, 0, 0, 1);  // swaps, mixes
    tnwMatrix3 pre = Matrix(0, 0, 1, 1, 0, 0, 0, 1, 0);
    tnwMatrix3 post = Matrix(0.9, 0.1, 0, 0, 0, 1, 0, 1, 0);
    // The offsets have both signs so that values leave the range at both ends: a full-scale
    // channel plus 0.1 passes 1.0, and a zero channel minus 0.05 goes negative.
    tnwTriple preOff = {{0.1, -0.05, 0}}, postOff = {{0, 0.02, -0.1}};
    tnwSetLUTPrimaryMatrix(lut.get(), &m1);
    tnwSetLUTStageMatrix(lut.get(), &pre, &preOff, TNW_LUT_MATRIX_PRE);
    tnwSetLUTStageMatrix(lut.get(), &post, &postOff, TNW_LUT_MATRIX_POST);

    // The comparison below is exact, so the hand path uses the engine's fixed-point helpers; the
    // same sums in double could round to a neighbouring code.
    tnwFixedMatrix3 f1, fpre, fpost;
    tnwFixedTriple opre, opost;
    _tnwMatrixToFixed(&f1, &m1);
    _tnwMatrixToFixed(&fpre, &pre);
    _tnwMatrixToFixed(&fpost, &post);
    _tnwTripleToFixed(&opre, &preOff);
    _tnwTripleToFixed(&opost, &postOff);
    // Applies one matrix stage in place. The result is clamped before the cast to 16 bits, because
    // an offset can push it below 0 or above 0xFFFF and the cast would wrap it to the far end. A
    // null offset counts as zero, as the primary matrix has none.
    auto matrix = [](uint16_t w[3], const tnwFixedMatrix3 &m, const tnwFixedTriple *o) {
        tnwFixedTriple v = {{_tnwToFixedDomain(w[0]), _tnwToFixedDomain(w[1]), _tnwToFixedDomain(w[2])}};
        tnwFixedTriple r;
        _tnwFixedMatrixApply(&r, &m, &v);
        for (int i = 0; i < 3; i++) {
            int32_t x = _tnwFixedToWord(r.n[i] + (o ? o->n[i] : 0));
            w[i] = uint16_t(std::min(0xFFFF, std::max(0, x)));
        }
    };
    // Takes the tables stored in the LUT, not the source curves: after resampling, only the stored
    // ones match the set's shared parameters.
    auto through = [](uint16_t w[3], uint16_t *const tables[], const tnwCurveParams &p) {
        for (int i = 0; i < 3; i++)
            w[i] = _tnwInterpolateCurve16(w[i], tables[i], &p);
    };

    for (int t = 0; t < 3000; t++) {
        uint16_t in[3] = {uint16_t(rng()), uint16_t(rng()), uint16_t(rng())};
        // w carries the value up to the grid and v from the grid on.
        uint16_t w[3] = {in[0], in[1], in[2]}, v[3], got[3];
        matrix(w, f1, nullptr);
        through(w, lut->inCurves, lut->inParams);
        matrix(w, fpre, &opre);
        through(w, lut->preCurves, lut->preParams);
        // Named directly because a grid attached with 3 inputs defaults to the trilinear routine,
        // as AttachGridSetsShape checks.
        GridTrilinear16(w, v, lut->grid, &lut->gridParams);
        through(v, lut->postCurves, lut->postParams);
        matrix(v, fpost, &opost);
        through(v, lut->outCurves, lut->outParams);
        tnwApplyLUT(lut.get(), in, got);
        for (int o = 0; o < 3; o++)
            ASSERT_EQ(got[o], v[o]) << "trial " << t;
    }
}

// The Lab re-encodings on a gridless three-channel LUT.
TEST(Lut, LabReencodings)
{
    struct Row { uint32_t flag; uint16_t in[3]; uint16_t out[3]; };
    // Version 2 to 4 multiplies by 257/256: 0x8000 gains 0x80 and becomes 0x8080, and 0xFF00
    // becomes exactly 0xFFFF. On the a and b channels 0xFF80 would give 65663, past 16 bits, hence
    // the clamp. Version 4 to 2 multiplies by 256/257.
    const Row rows[] = {
        {TNW_LUT_IN_V2_TO_V4, {0xFF00, 0x8000, 0x8000}, {0xFFFF, 0x8080, 0x8080}},
        {TNW_LUT_IN_V2_TO_V4, {0xFFFF, 0, 0x4000}, {0xFFFF, 0, 0x4040}},    // L above 0xFF00 is lowered first
        {TNW_LUT_IN_V2_TO_V4, {0x1000, 0xFFFF, 0xFF80}, {0x1010, 0xFFFF, 0xFFFF}},  // clamped, not wrapped
        {TNW_LUT_OUT_V2_TO_V4, {0xFF00, 0x8000, 0x8000}, {0xFFFF, 0x8080, 0x8080}},
        {TNW_LUT_OUT_V2_TO_V4, {0xFFFF, 0xFFFF, 0xFF01}, {0xFFFF, 0xFFFF, 0xFFFF}},  // clamped, not wrapped
        {TNW_LUT_OUT_V4_TO_V2, {0xFFFF, 0x8080, 0x8080}, {0xFF00, 0x8000, 0x8000}},
        {TNW_LUT_IN_V4_TO_V2, {0xFFFF, 0x8080, 0}, {0xFF00, 0x8000, 0}},
    };
    for (const Row &r : rows) {
        Lut lut(tnwAllocLUT());
        // With zero points the grid stage passes values through, so the output shows the
        // re-encoding alone.
        tnwAttachLUTGrid(lut.get(), 0, 3, 3);
        lut->flags |= r.flag;
        uint16_t out[3];
        tnwApplyLUT(lut.get(), r.in, out);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(out[i], r.out[i]) << std::hex << r.flag << " channel " << i;
    }
}

// Round trips: version 2 to 4 and back is exact for every L and a below
// 0xFF00 (256/257 undoes 257/256 with rounding).
TEST(Lut, LabReencodingsRoundTrip)
{
    Lut there(tnwAllocLUT()), back(tnwAllocLUT());
    tnwAttachLUTGrid(there.get(), 0, 3, 3);
    tnwAttachLUTGrid(back.get(), 0, 3, 3);
    there->flags |= TNW_LUT_IN_V2_TO_V4;
    back->flags |= TNW_LUT_OUT_V4_TO_V2;
    // Rounding there and back cancels out. 128 becomes 128.5, stored as 128 or 129; going back
    // gives 127.50 or 128.498, and both round to 128. The loop stops at 0xFF00 because higher
    // values are lowered or clamped to 0xFFFF on the way there and cannot return.
    for (uint32_t v = 0; v <= 0xFF00; v++) {
        uint16_t in[3] = {uint16_t(v), uint16_t(v), uint16_t(v)}, mid[3], out[3];
        tnwApplyLUT(there.get(), in, mid);
        tnwApplyLUT(back.get(), mid, out);
        ASSERT_EQ(out[0], v);
        ASSERT_EQ(out[1], v);
    }
}

TEST(Lut, GrayFixShiftsAB)
{
    Lut lut(tnwAllocLUT());
    tnwAttachLUTGrid(lut.get(), 0, 3, 3);
    // The setter would drop an identity matrix and clear the flag, so the flag and matrix1 are
    // filled in by hand.
    lut->flags |= TNW_LUT_MATRIX;  // identity matrix1, stage forced on
    const tnwMatrix3 id = Identity();
    _tnwMatrixToFixed(&lut->matrix1, &id);
    lut->grayFix = 1;
    uint16_t in[3] = {0x8000, 0x8000, 0x8000}, out[3];
    tnwApplyLUT(lut.get(), in, out);
    EXPECT_EQ(out[0], 0x8000);
    // Channels 1 and 2 drop by 0x80, from 0x8000 to 0x7F80, while channel 0 is left alone.
    EXPECT_EQ(out[1], 0x7F80);
    EXPECT_EQ(out[2], 0x7F80);
    // 100 and 127 are both below 0x80, so the shift must stop at 0; unsigned wrapping would turn
    // 100 into 65508.
    uint16_t low[3] = {0x10, 100, 127};
    tnwApplyLUT(lut.get(), low, out);
    EXPECT_EQ(out[0], 0x10);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    // The same LUT with the shift turned off shows that it came from grayFix and not from the
    // matrix stage.
    lut->grayFix = 0;
    tnwApplyLUT(lut.get(), in, out);
    EXPECT_EQ(out[1], 0x8000);
}

// A gray (one-channel) LUT with re-encodings never writes past its outputs.
TEST(Lut, FewOutputsWriteOnlyTheirChannels)
{
    Lut lut(tnwAllocLUT());
    tnwAttachLUTGrid(lut.get(), 0, 1, 1);
    // The re-encoding is meant for three-channel Lab, but the caller's buffer here has room for
    // one value. That value still gets the L treatment, 0xFF00 to 0xFFFF.
    lut->flags |= TNW_LUT_OUT_V2_TO_V4;
    auto out = std::make_unique<uint16_t[]>(1);  // exact size: ASan sees overruns
    uint16_t in[1] = {0xFF00};
    tnwApplyLUT(lut.get(), in, out.get());
    EXPECT_EQ(out[0], 0xFFFF);
}

TEST(Lut, CloneOwnsEverything)
{
    Curve g(tnwNewGammaFromExponent(300, 2.0));
    tnwGammaTable *set[3] = {g.get(), g.get(), g.get()};
    // Raw pointers, because the test destroys both LUTs itself to check the return values.
    tnwLUT *src = tnwAllocLUT();
    tnwAttachLUTGrid(src, 9, 3, 3);
    std::mt19937 rng(5);
    for (size_t i = 0; i < src->gridBytes / 2; i++)
        src->grid[i] = uint16_t(rng());
    tnwAttachLUTCurves(src, set, TNW_LUT_SET_IN);
    tnwAttachLUTCurves(src, set, TNW_LUT_SET_OUT);
    tnwAttachLUTCurves(src, set, TNW_LUT_SET_PRE);
    tnwAttachLUTCurves(src, set, TNW_LUT_SET_POST);
    // Prepared before cloning so that the clone has 8-bit tables to copy as well. Folding clears
    // the input curve flag but keeps the curves, which are needed if the tables are dropped later.
    ASSERT_EQ(tnwPrepareLUT8Bit(src), src);

    tnwLUT *clone = tnwCloneLUT(src);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->grid, src->grid);
    EXPECT_NE(clone->gridParams.grid8, src->gridParams.grid8);
    for (int i = 0; i < 3; i++) {
        // Also fails if both pointers are null, so this checks that the curves are still there as
        // well as that they are not shared.
        EXPECT_NE(clone->inCurves[i], src->inCurves[i]);
        EXPECT_NE(clone->outCurves[i], src->outCurves[i]);
        EXPECT_NE(clone->preCurves[i], src->preCurves[i]);
        EXPECT_NE(clone->postCurves[i], src->postCurves[i]);
    }
    for (int t = 0; t < 1000; t++) {
        uint16_t in[3] = {uint16_t(rng()), uint16_t(rng()), uint16_t(rng())}, a[3], b[3];
        tnwApplyLUT(src, in, a);
        tnwApplyLUT(clone, in, b);
        ASSERT_EQ(a[0], b[0]);
        ASSERT_EQ(a[2], b[2]);
    }
    // Destroying the clone and then the original frees each block once.
    EXPECT_EQ(tnwDestroyLUT(clone), 1);
    EXPECT_EQ(tnwDestroyLUT(src), 1);
}

// Newton inverse on a LUT whose grid maps every input to itself as Lab.
TEST(Lut, SolveInverseOnIdentity)
{
    Lut lut(tnwAllocLUT());
    tnwAttachLUTGrid(lut.get(), 17, 3, 3);
    FillIdentityGrid(lut.get());
    // The fourth value is the K slot. A 3-input LUT has no K, so it is 0 here and must come back
    // as 0.
    const uint16_t targets[][4] = {
        {0x8000, 0x8000, 0x8000, 0}, {0xC000, 0x6000, 0x9000, 0}, {0x2000, 0xA000, 0x5000, 0},
    };
    for (const auto &t : targets) {
        // Filled with 1 so that a slot the solver leaves unwritten cannot pass for the expected 0.
        uint16_t out[4] = {1, 1, 1, 1};
        // Without a hint the solver picks its own starting point. It returns the error that
        // remains at the solution it found.
        double e = tnwSolveLUTInverse(lut.get(), t, out, nullptr);
        EXPECT_LT(e, 0.01);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(out[i], t[i], 2) << i;
        EXPECT_EQ(out[3], 0);
    }
    // A hint at the answer converges at once.
    uint16_t out[4];
    const uint16_t hint[3] = {0xC000, 0x6000, 0x9000};
    EXPECT_LT(tnwSolveLUTInverse(lut.get(), targets[1], out, hint), 0.01);
}

TEST(Lut, SolveInverseHoldsBlack)
{
    Lut lut(tnwAllocLUT());
    tnwAttachLUTGrid(lut.get(), 5, 4, 3);
    // The first three inputs map to themselves whatever K is.
    const int points = 5;
    for (int n = 0; n < points * points * points * points; n++) {
        int i1 = (n / 25) % 5, i2 = (n / 5) % 5, i3 = n % 5;
        lut->grid[n * 3 + 0] = _tnwQuantizeWord(i1, points);
        lut->grid[n * 3 + 1] = _tnwQuantizeWord(i2, points);
        lut->grid[n * 3 + 2] = _tnwQuantizeWord(i3, points);
    }
    // For a 4-input LUT the inputs are (C, M, Y, K) with K last; the solver
    // moves the first three and keeps target[3] as K.
    const uint16_t target[4] = {0x9000, 0x7000, 0x8800, 0x4000};
    uint16_t out[4];
    tnwSolveLUTInverse(lut.get(), target, out, nullptr);
    // K takes no part in the search, so it must come back exactly, with no tolerance.
    EXPECT_EQ(out[3], 0x4000);
}

} // namespace
