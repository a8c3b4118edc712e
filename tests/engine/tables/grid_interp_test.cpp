// Grid interpolation: configuration, the three-input routines, one input and
// the four-to-eight-input reduction.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "error_recorder.h"
#include "tables/grid_interp.h"
#include "color/matrix.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

// Keeps a grid's parameters beside its node values. _tnwConfigureGrid is handed only p, so a
// copied Grid can be configured for another routine while its nodes stay as they were. Whoever
// fills values must size it to outputs * points^inputs, since the routines get a bare pointer.
struct Grid {
    tnwCurveParams p{};
    std::vector<uint16_t> values;
    uint16_t *data() { return values.data(); }
};

// A grid of `points` per input with random node values, configured.
Grid RandomGrid(int points, int inputs, int outputs, int tetrahedral, uint32_t seed)
{
    Grid g;
    // Grows to outputs * points^inputs, the exact size of the grid: 5 points, 3 inputs and 3
    // outputs give 3 * 125 = 375 values. No slack is left at the end, so a read past the last node
    // leaves the vector.
    size_t n = size_t(outputs);
    for (int i = 0; i < inputs; i++)
        n *= size_t(points);
    g.values.resize(n);
    // A fixed seed per call makes a failing grid come back identical on the next run.
    std::mt19937 rng(seed);
    for (auto &v : g.values)
        v = uint16_t(rng());
    EXPECT_EQ(_tnwConfigureGrid(points, inputs, outputs, tetrahedral, &g.p), 1);
    return g;
}

// Position of v, written out from the fixed-point rule with 64-bit integers.
void Position(uint16_t v, int domain, int64_t *k, int64_t *r, int64_t *up)
{
    // Upper bits of x are the node index, the low 16 the fraction towards the next node. Full
    // scale lands exactly on the last node: with domain 16, 65535 * 16 = 1048560 goes to 1048576,
    // so k = 16 and r = 0. There *up must be 0, because node k + 1 does not exist.
    int64_t x = _tnwToFixedDomainWide(int64_t(v) * domain);
    *k = x >> 16;
    *r = x & 0xFFFF;
    *up = v == 0xFFFF ? 0 : 1;
}

int64_t Wrap32(int64_t v)
{
    // Keeps the low 32 bits and reads them as signed, going through unsigned types so that no
    // signed arithmetic overflows. 3221012483 becomes -1073954813.
    return int64_t(int32_t(uint32_t(uint64_t(v))));
}

// The six-row tetrahedral table transcribed literally, with explicit
// reduction modulo 2^32: an independent model of GridTetrahedral16.
void ReferenceTetrahedral(const uint16_t in[3], uint16_t out[], const uint16_t *grid, const tnwCurveParams &p)
{
    int64_t kx, rx, ux, ky, ry, uy, kz, rz, uz;
    Position(in[0], p.domain, &kx, &rx, &ux);
    Position(in[1], p.domain, &ky, &ry, &uy);
    Position(in[2], p.domain, &kz, &rz, &uz);
    // Input 0 uses strides[2] and input 2 strides[0], since the last input varies fastest. A step
    // of dx moves by dx * ux, so at full scale the upper node is the lower one again and its
    // difference is 0.
    auto node = [&](int dx, int dy, int dz, int o) -> int64_t {
        return grid[(kx + dx * ux) * p.strides[2] + (ky + dy * uy) * p.strides[1] + (kz + dz * uz) * p.strides[0] + o];
    };
    for (int o = 0; o < p.outputs; o++) {
        int64_t c0 = node(0, 0, 0, o), c100 = node(1, 0, 0, o), c010 = node(0, 1, 0, o), c001 = node(0, 0, 1, o);
        int64_t c110 = node(1, 1, 0, o), c101 = node(1, 0, 1, o), c011 = node(0, 1, 1, o), c111 = node(1, 1, 1, o);
        int64_t s;
        // Each row walks from c0 to c111 along the axes in order of falling fraction, and
        // multiplies each fraction by the step taken on its axis. For rx >= rz > ry the path is
        // c0, c100, c101, c111. Ties go to the earliest row that admits them; the last branch is
        // left with rz > rx >= ry.
        if (rx >= ry && ry >= rz)
            s = (c100 - c0) * rx + (c110 - c100) * ry + (c111 - c110) * rz;
        else if (rx >= rz && rz > ry)
            s = (c100 - c0) * rx + (c111 - c101) * ry + (c101 - c100) * rz;
        else if (ry > rx && rx >= rz)
            s = (c110 - c010) * rx + (c010 - c0) * ry + (c111 - c110) * rz;
        else if (ry >= rz && rz > rx)
            s = (c111 - c011) * rx + (c010 - c0) * ry + (c011 - c010) * rz;
        else if (rz > ry && ry > rx)
            s = (c111 - c011) * rx + (c011 - c001) * ry + (c001 - c0) * rz;
        else
            s = (c101 - c001) * rx + (c111 - c101) * ry + (c001 - c0) * rz;
        // The sum is built in 64 bits and reduced once, which equals wrapping after each product.
        // It is wrapped again after the rounding term, as adding 0x7FFF can itself cross 2^31. The
        // order matters: division does not commute with the wrap, so reducing after it would give
        // other results.
        int64_t q = Wrap32(Wrap32(s) + 0x7FFF) / 0xFFFF;  // C++ division truncates toward zero
        out[o] = uint16_t(c0 + q);
    }
}

void ReferenceTrilinear(const uint16_t in[3], uint16_t out[], const uint16_t *grid, const tnwCurveParams &p)
{
    int64_t kx, rx, ux, ky, ry, uy, kz, rz, uz;
    Position(in[0], p.domain, &kx, &rx, &ux);
    Position(in[1], p.domain, &ky, &ry, &uy);
    Position(in[2], p.domain, &kz, &rz, &uz);
    auto node = [&](int dx, int dy, int dz, int o) -> int64_t {
        return grid[(kx + dx * ux) * p.strides[2] + (ky + dy * uy) * p.strides[1] + (kz + dz * uz) * p.strides[0] + o];
    };
    // Here the wrap leaves no trace: losing 2^32 before the shift changes the result by 65536,
    // which the mask removes. From 0 to 0xFFFF at t = 0x8000 the rounded product is 2^31, wraps to
    // -2^31, shifts to -32768 and is masked to 0x8000.
    auto lerp = [](int64_t a, int64_t b, int64_t t) -> int64_t {
        return (a + (Wrap32((b - a) * t + 0x8000) >> 16)) & 0xFFFF;
    };
    for (int o = 0; o < p.outputs; o++) {
        // Input 0 is interpolated first, then input 1, then input 2. Each lerp rounds to 16 bits,
        // so another axis order could differ in the low bits and fail the exact comparison.
        int64_t a = lerp(lerp(node(0, 0, 0, o), node(1, 0, 0, o), rx), lerp(node(0, 1, 0, o), node(1, 1, 0, o), rx), ry);
        int64_t b = lerp(lerp(node(0, 0, 1, o), node(1, 0, 1, o), rx), lerp(node(0, 1, 1, o), node(1, 1, 1, o), rx), ry);
        out[o] = uint16_t(lerp(a, b, rz));
    }
}

std::vector<uint16_t> Probes()
{
    // Eight values at the ends, around the middle and near full scale, then 40 seeded random ones:
    // 48 probes, the same on every call.
    std::vector<uint16_t> v = {0, 1, 0x7FFF, 0x8000, 0xFEFF, 0xFF00, 0xFFFE, 0xFFFF};
    std::mt19937 rng(7);
    for (int i = 0; i < 40; i++)
        v.push_back(uint16_t(rng()));
    return v;
}

TEST_F(EngineTest, ConfigureGrid)
{
    tnwCurveParams p{};
    EXPECT_EQ(_tnwConfigureGrid(17, 5, 3, 0, &p), 1);
    EXPECT_EQ(p.samples, 17);
    EXPECT_EQ(p.domain, 16);
    EXPECT_EQ(p.inputs, 5);
    EXPECT_EQ(p.outputs, 3);
    // Strides count from the fastest input: strides[0] is one node, here 3 outputs, and each
    // further one is 17 times larger. Input 0 of five therefore steps by strides[4] = 3 * 17^4 =
    // 250563 values.
    EXPECT_EQ(p.strides[0], 3);
    EXPECT_EQ(p.strides[4], 3 * 83521);
    EXPECT_EQ(p.routine, GridInterp5);
    EXPECT_TRUE(errors.Empty());

    struct Row { int inputs; int tetrahedral; tnwGridInterpolator routine; };
    // The tetrahedral flag decides between two routines for three inputs. The five-input row sets
    // it and still expects GridInterp5.
    const Row rows[] = {
        {1, 0, GridInterp1}, {3, 0, GridTrilinear16}, {3, 1, GridTetrahedral16}, {4, 0, GridInterp4},
        {5, 1, GridInterp5}, {6, 0, GridInterp6}, {7, 0, GridInterp7}, {8, 0, GridInterp8},
    };
    for (const Row &r : rows) {
        tnwCurveParams q{};
        EXPECT_EQ(_tnwConfigureGrid(9, r.inputs, 2, r.tetrahedral, &q), 1);
        EXPECT_EQ(q.routine, r.routine) << r.inputs;
    }
    tnwCurveParams def{};
    _tnwConfigureGridDefault(9, 3, 3, &def);
    EXPECT_EQ(def.routine, GridTrilinear16);
}

TEST_F(EngineTest, ConfigureGridRefusesOtherCounts)
{
    for (int inputs : {0, 2, 9}) {
        // Clearing on each pass makes Reports()[0] the report of this input count and not of an
        // earlier one.
        errors.Clear();
        tnwCurveParams p{};
        p.routine = GridInterp1;  // kept on refusal
        EXPECT_EQ(_tnwConfigureGrid(9, inputs, 3, 1, &p), 0);
        EXPECT_EQ(p.routine, GridInterp1);
        EXPECT_EQ(errors.Last(), "Unsupported restoration (" + std::to_string(inputs) + " channels)");
        EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
    }
}

// Nodes hold their own coordinates: 0, 0x8000 and 0xFFFF come back unchanged.
TEST(GridInterp, TrilinearIdentityCube)
{
    Grid g;
    g.values.resize(8 * 3);
    for (int x = 0; x < 2; x++)
        for (int y = 0; y < 2; y++)
            for (int z = 0; z < 2; z++) {
                // Input 0 moves by 4 nodes, input 1 by 2 and input 2 by 1, each node holding 3
                // outputs. This is the layout that the strides describe.
                uint16_t *n = &g.values[(x * 4 + y * 2 + z) * 3];
                n[0] = x ? 0xFFFF : 0;
                n[1] = y ? 0xFFFF : 0;
                n[2] = z ? 0xFFFF : 0;
            }
    _tnwConfigureGrid(2, 3, 3, 0, &g.p);
    for (uint16_t a : std::initializer_list<uint16_t>{0, 0x8000, 0xFFFF})
        for (uint16_t b : std::initializer_list<uint16_t>{0, 0x8000, 0xFFFF})
            for (uint16_t c : std::initializer_list<uint16_t>{0, 0x8000, 0xFFFF}) {
                uint16_t in[3] = {a, b, c}, out[3];
                // An input of 0x8000 on two points gives the fraction 32769, not 32768. Then
                // (65535 * 32769 + 0x8000) >> 16 = 32768, so the two roundings cancel and the
                // input comes back exactly.
                GridTrilinear16(in, out, g.data(), &g.p);
                EXPECT_EQ(out[0], a);
                EXPECT_EQ(out[1], b);
                EXPECT_EQ(out[2], c);
            }
}

TEST(GridInterp, ThreeInputRoutinesMatchTheirTables)
{
    for (int points : {2, 3, 17, 33}) {
        Grid tet = RandomGrid(points, 3, 4, 1, 100 + points);
        // The copy shares the node values, and configuring it again changes the routine. Both
        // routines are thus checked on the same random grid.
        Grid tri = tet;
        _tnwConfigureGrid(points, 3, 4, 0, &tri.p);
        std::vector<uint16_t> probes = Probes();
        // 48 * 48 * 10 = 23040 inputs for each grid size, as the third input takes every fifth
        // probe.
        for (uint16_t a : probes)
            for (uint16_t b : probes)
                for (size_t ci = 0; ci < probes.size(); ci += 5) {
                    uint16_t in[3] = {a, b, probes[ci]}, got[4], want[4];
                    GridTetrahedral16(in, got, tet.data(), &tet.p);
                    ReferenceTetrahedral(in, want, tet.data(), tet.p);
                    for (int o = 0; o < 4; o++)
                        ASSERT_EQ(got[o], want[o]) << "tetra points " << points;
                    GridTrilinear16(in, got, tri.data(), &tri.p);
                    ReferenceTrilinear(in, want, tri.data(), tri.p);
                    for (int o = 0; o < 4; o++)
                        ASSERT_EQ(got[o], want[o]) << "trilinear points " << points;
                }
    }
}

// With rx = ry the first and third rows give the same output.
TEST(GridInterp, TiedFractionsAgreeAcrossRows)
{
    Grid g = RandomGrid(5, 3, 3, 1, 11);
    int checked = 0;
    for (uint16_t v : std::initializer_list<uint16_t>{0x1234, 0x8000, 0xC000, 0xFFF0}) {
        for (uint16_t z : std::initializer_list<uint16_t>{0x0, 0x1, 0x100, 0x2000}) {
            uint16_t in[3] = {v, v, z}, out[3];
            GridTetrahedral16(in, out, g.data(), &g.p);
            // Row 3 written out for the same point (ry > rx fails on a tie, so
            // the table itself never takes it: evaluate it by hand). Both rows
            // need rz <= rx = ry.
            int64_t k, r, up;
            Position(v, g.p.domain, &k, &r, &up);
            int64_t kz, rz, uz;
            Position(z, g.p.domain, &kz, &rz, &uz);
            // Row 3 applies only while rz <= ry. With v = 0x1234 the fraction r is 18640, while z
            // = 0x2000 gives rz = 32769, so that pair is skipped.
            if (rz > r)
                continue;
            checked++;
            for (int o = 0; o < 3; o++) {
                auto node = [&](int dx, int dy, int dz) -> int64_t {
                    // No clamp is needed on k + dx and k + dy: the largest v is 0xFFF0, which
                    // gives k = 3 on five points, so k + 1 is still a node. The z axis keeps its
                    // uz factor.
                    return g.values[(k + dx) * g.p.strides[2] + (k + dy) * g.p.strides[1] + (kz + dz * uz) * g.p.strides[0] + o];
                };
                // With both fractions equal to r, c010 cancels and the first two terms give (c110
                // - c0) * r. Row 1 loses c100 in the same way, so the sums are equal before any
                // rounding.
                int64_t s = (node(1, 1, 0) - node(0, 1, 0)) * r + (node(0, 1, 0) - node(0, 0, 0)) * r +
                            (node(1, 1, 1) - node(1, 1, 0)) * rz;
                uint16_t row3 = uint16_t(node(0, 0, 0) + Wrap32(Wrap32(s) + 0x7FFF) / 0xFFFF);
                EXPECT_EQ(out[o], row3) << v;
            }
        }
    }
    // Nine of the 16 pairs pass the rz test: three for 0x1234, one each for 0x8000 and 0xC000,
    // four for 0xFFF0. The bound catches a change of values that would leave the loop checking
    // almost nothing.
    EXPECT_GE(checked, 6);
}

// S wraps in 32 bits before the division, and the division truncates toward
// zero, so a wrapped sum rounds differently. 2-point grid, node value 0xBFFF
// wherever input 0 is at its upper node; input (0xFFFC, 0, 0) gives rx =
// 65533 and S = 49151 * 65533 = 3221012483 (above 2^31): with the wrap the
// result is 49149, with 64-bit sums it would be 49150.
TEST(GridInterp, TetrahedralSumWrapsIn32Bits)
{
    Grid g;
    g.values.assign(8, 0);
    for (int i = 4; i < 8; i++)
        g.values[i] = 0xBFFF;
    _tnwConfigureGrid(2, 3, 1, 1, &g.p);
    uint16_t in[3] = {0xFFFC, 0, 0}, out[1];
    // The sum wraps to -1073954813; adding 0x7FFF and dividing by 0xFFFF truncates to -16387.
    // Added to c0 = 0 and stored in 16 bits, that is 65536 - 16387 = 49149.
    GridTetrahedral16(in, out, g.data(), &g.p);
    EXPECT_EQ(out[0], 49149);
}

TEST(GridInterp, LastNodeOnFullScaleInEveryRoutine)
{
    for (int inputs : {1, 3, 4, 5, 6, 7, 8}) {
        for (int tet : {0, 1}) {
            Grid g = RandomGrid(3, inputs, 3, tet, 200 + inputs);
            uint16_t in[8], out[3];
            for (auto &v : in)
                v = 0xFFFF;
            g.p.routine(in, out, g.data(), &g.p);
            // All inputs at full scale select the last node in memory, whose 3 outputs end the
            // vector. With fraction 0 the value must come back without rounding.
            const uint16_t *last = &g.values[g.values.size() - 3];
            for (int o = 0; o < 3; o++)
                EXPECT_EQ(out[o], last[o]) << inputs << " inputs";
        }
    }
}

// One input at 0xFFFF reads the last node along it only (ASan guards the
// grid's end); with the other inputs at 0 the result is the corner node at
// the far end of that input.
TEST(GridInterp, FullScaleOnOneInputStaysInside)
{
    for (int inputs : {1, 3, 4, 8}) {
        for (int tet : {0, 1}) {
            Grid g = RandomGrid(2, inputs, 1, tet, 300 + inputs);
            for (int j = 0; j < inputs; j++) {
                uint16_t in[8] = {}, out[1];
                in[j] = 0xFFFF;
                g.p.routine(in, out, g.data(), &g.p);
                // Input 0 varies slowest: its stride is the last one.
                const size_t corner = size_t(g.p.strides[inputs - 1 - j]);
                // With two points and one output the strides are powers of two: for four inputs,
                // input 0 at full scale is node 8 and input 3 is node 1.
                EXPECT_EQ(out[0], g.values[corner]) << inputs << " inputs, input " << j;
            }
        }
    }
}

TEST(GridInterp, OneInputIsLinear)
{
    Grid g;
    // Three nodes of two interleaved outputs: 0, 0x8000, 0xFFFF for the first and 1000, 0x9000, 0
    // for the second, so one rises throughout and the other falls in its last cell.
    g.values = {0, 1000, 0x8000, 0x9000, 0xFFFF, 0};
    _tnwConfigureGrid(3, 1, 2, 0, &g.p);
    struct Row { uint16_t in; uint16_t out0; uint16_t out1; };
    const Row rows[] = {
        {0, 0, 1000},
        {0x7FFF, 0x7FFF, 0x9000},  // on the middle node (position 0x10000 - 1 + 1)
        {0x8000, 0x8000, 0x9000},
        {0xFFFF, 0xFFFF, 0},
    };
    for (const Row &r : rows) {
        uint16_t in[1] = {r.in}, out[2];
        GridInterp1(in, out, g.data(), &g.p);
        int64_t k, f, up;
        Position(r.in, 2, &k, &f, &up);
        // Output 0 must match the fixed-point rule exactly. At 0xFFFF, k = 2 and up = 0, so both
        // ends read values[4] and not past the vector.
        EXPECT_EQ(out[0], uint16_t(_tnwFixedInterpolate(int32_t(f), g.values[k * 2], g.values[(k + up) * 2])));
        // The tolerance covers the position rounding: 0x7FFF gets fraction 0xFFFF in the first
        // cell and interpolates to 0x8000, one above the row's value.
        EXPECT_NEAR(out[0], r.out0, 1) << r.in;
        EXPECT_NEAR(out[1], r.out1, 1) << r.in;
    }
}

// A four-input grid whose nodes do not depend on input 0 gives the
// three-input tetrahedral result of inputs 1..3, for any input 0; the same
// holds one level up.
TEST(GridInterp, HigherInputsReduceToLowerGrid)
{
    for (int inputs = 4; inputs <= 6; inputs++) {
        const int points = 3, outputs = 2;
        // Configured as tetrahedral because GridInterp4 works on tetrahedral slabs; a trilinear
        // lower grid would not match at three inputs.
        Grid lower = RandomGrid(points, inputs - 1, outputs, 1, 400 + inputs);
        Grid upper;
        upper.values.reserve(lower.values.size() * points);
        // Input 0 varies slowest, so its nodes are whole slabs of the lower grid. Identical slabs
        // give equal ends to interpolate between, and the step is 0 for any fraction.
        for (int i = 0; i < points; i++)
            upper.values.insert(upper.values.end(), lower.values.begin(), lower.values.end());
        _tnwConfigureGrid(points, inputs, outputs, 0, &upper.p);
        std::vector<uint16_t> probes = Probes();
        std::mt19937 rng(inputs);
        for (int trial = 0; trial < 500; trial++) {
            uint16_t in[8];
            for (int j = 0; j < inputs; j++)
                in[j] = probes[rng() % probes.size()];
            uint16_t a[2], b[2];
            upper.p.routine(in, a, upper.data(), &upper.p);
            lower.p.routine(in + 1, b, lower.data(), &lower.p);
            ASSERT_EQ(a[0], b[0]);
            ASSERT_EQ(a[1], b[1]);
        }
    }
}

// Four inputs: the interpolation along input 0 between two tetrahedral
// slabs, written out.
TEST(GridInterp, FourInputsInterpolateBetweenSlabs)
{
    Grid g = RandomGrid(5, 4, 3, 0, 55);
    // Strides count from the fastest input, so these three-input parameters (3, 15, 75) fit each
    // slab of the four-input grid. The slabs lie strides[3] = 375 values apart.
    tnwCurveParams three{};
    _tnwConfigureGrid(5, 3, 3, 1, &three);
    std::vector<uint16_t> probes = Probes();
    for (uint16_t k0 : probes)
        for (size_t t = 0; t < probes.size(); t += 3) {
            uint16_t in[4] = {k0, probes[t], probes[(t + 1) % probes.size()], probes[(t + 7) % probes.size()]};
            uint16_t out[3], lo[3], hi[3];
            GridInterp4(in, out, g.data(), &g.p);
            int64_t k, r, up;
            // The domain is 4 for five points. At k0 = 0xFFFF up is 0, so lo and hi both come from
            // slab 4, the last.
            Position(k0, 4, &k, &r, &up);
            GridTetrahedral16(in + 1, lo, g.data() + k * g.p.strides[3], &three);
            GridTetrahedral16(in + 1, hi, g.data() + (k + up) * g.p.strides[3], &three);
            for (int o = 0; o < 3; o++)
                ASSERT_EQ(out[o], uint16_t(_tnwFixedInterpolate(int32_t(r), lo[o], hi[o])));
        }
}

} // namespace
