// Shaper-matrix.
#include "tables/shaper_matrix.h"

#include <cstdlib>
#include <cstring>

#include "tables/curve_interp.h"
#include "color/matrix.h"

namespace tnw::detail {

namespace {

// One s15.16 step is about 0.000015, so this tolerance is smaller than a single step.
constexpr double kShaperIdentityTolerance = 0.00001;

// Has to come before the narrowing to 16 bits, where 65536 would wrap to 0 and turn the brightest
// value black.
inline int32_t ClampWord(int32_t v)
{
    return v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v);
}

// The zeroed block leaves the curve and lookup pointers null, so tnwDestroyShaperMatrix can
// release a shaper whose construction stopped halfway.
tnwShaperMatrix *NewShaper(const tnwMatrix3 *matrix, uint32_t direction)
{
    auto *shaper = static_cast<tnwShaperMatrix *>(std::calloc(1, sizeof(tnwShaperMatrix)));
    if (!shaper)
        return nullptr;
    // Only the direction bits are taken from the caller; the stage flags are set solely from the
    // matrix and curves actually given.
    shaper->flags = direction & (TNW_SHAPER_INPUT | TNW_SHAPER_OUTPUT);
    _tnwMatrixToFixed(&shaper->matrix, matrix);
    if (!_tnwFixedMatrixIsIdentity(&shaper->matrix, kShaperIdentityTolerance))
        shaper->flags |= TNW_SHAPER_HAS_MATRIX;
    return shaper;
}

// Y = M * X when the matrix is not the identity, in place.
inline void ApplyMatrix(const tnwShaperMatrix *shaper, tnwFixedTriple *x)
{
    // Source and destination are the same triple, so _tnwFixedMatrixApply has to read all three
    // inputs before it writes any result.
    if (shaper->flags & TNW_SHAPER_HAS_MATRIX)
        _tnwFixedMatrixApply(x, &shaper->matrix, x);
}

// Copies three curves into tables of one count (the longest; shorter curves
// are resampled) and sets params for it. Returns -1 when memory runs out
// (tables already made stay in `tables`), 1 when some table is not linear,
// 0 when all three are; -2 after a report for a missing curve or one of
// fewer than 2 entries (nothing allocated).
int CopyShaperCurves(tnwGammaTable *const curves[3], uint16_t *tables[3], tnwCurveParams *params)
{
    // All three curves are checked before the first allocation, which is what lets -2 promise that
    // nothing was allocated. The same pass finds the common count: lengths 256, 1024 and 1024 give
    // 1024, and the first curve is resampled.
    int n = 0;
    for (int i = 0; i < 3; i++) {
        if (!curves[i]) {
            tnwReportError(TNW_SEV_FATAL, "Missing curve %d of a curve set", i);
            return -2;
        }
        if (!_tnwCheckCurveEntries(curves[i]->n))
            return -2;
        if (curves[i]->n > n)
            n = curves[i]->n;
    }
    _tnwInitCurveParams(n, params);

    int notLinear = 0;
    for (int i = 0; i < 3; i++) {
        tables[i] = static_cast<uint16_t *>(std::malloc(size_t(n) * sizeof(uint16_t)));
        if (!tables[i])
            return -1;
        const tnwGammaTable *c = curves[i];
        if (c->n == n) {
            std::memcpy(tables[i], c->entries, size_t(n) * sizeof(uint16_t));
        } else {
            // The three TRCs of a profile often differ in length.
            tnwCurveParams own;
            _tnwInitCurveParams(c->n, &own);
            for (int j = 0; j < n; j++)
                tables[i][j] = _tnwInterpolateCurve16(_tnwQuantizeWord(j, n), c->entries, &own);
        }
        // One curve that is not linear keeps the whole set in use. When all three are linear their
        // tables stay allocated, and only the missing flag makes evaluation pass them by.
        if (!tnwIsLinearTable(tables[i], n))
            notLinear = 1;
    }
    return notLinear;
}

} // namespace

// The direction decides where the curves act: before the matrix for device to PCS, after it
// otherwise.
extern "C" tnwShaperMatrix *tnwNewShaperMatrix(const tnwMatrix3 *matrix, tnwGammaTable *const curves[3], uint32_t direction)
{
    tnwShaperMatrix *shaper = NewShaper(matrix, direction);
    if (!shaper)
        return nullptr;
    int r = CopyShaperCurves(curves, shaper->curves, &shaper->params);
    // The tables made so far already hang on the shaper, so destroying it frees them too.
    if (r < 0) {
        tnwDestroyShaperMatrix(shaper);
        return nullptr;
    }
    if (r == 1)
        shaper->flags |= TNW_SHAPER_HAS_CURVES;
    return shaper;
}

// Either set may be NULL, which leaves that stage out. Output curves go to `curves` and input
// curves to `curves2`, and evaluation reads `curves2` only when both direction bits are set.
extern "C" tnwShaperMatrix *tnwNewShaperMatrixIO(const tnwMatrix3 *matrix, tnwGammaTable *const inCurves[3],
                                      tnwGammaTable *const outCurves[3], uint32_t direction)
{
    tnwShaperMatrix *shaper = NewShaper(matrix, direction);
    if (!shaper)
        return nullptr;
    if (outCurves) {
        int r = CopyShaperCurves(outCurves, shaper->curves, &shaper->params);
        if (r < 0) {
            tnwDestroyShaperMatrix(shaper);
            return nullptr;
        }
        if (r == 1)
            shaper->flags |= TNW_SHAPER_HAS_CURVES;
    }
    if (inCurves) {
        int r = CopyShaperCurves(inCurves, shaper->curves2, &shaper->params2);
        if (r < 0) {
            tnwDestroyShaperMatrix(shaper);
            return nullptr;
        }
        if (r == 1)
            shaper->flags |= TNW_SHAPER_HAS_INPUT_CURVES;
    }
    return shaper;
}

// All three inputs are read into x before any output is written, so in and out may be the same
// array.
extern "C" void tnwApplyShaperMatrix(const tnwShaperMatrix *shaper, const uint16_t in[3], uint16_t out[3])
{
    const uint32_t flags = shaper->flags;
    const uint32_t direction = flags & (TNW_SHAPER_INPUT | TNW_SHAPER_OUTPUT);
    tnwFixedTriple x;

    if (direction == (TNW_SHAPER_INPUT | TNW_SHAPER_OUTPUT)) {
        for (int i = 0; i < 3; i++)
            x.n[i] = (flags & TNW_SHAPER_HAS_INPUT_CURVES)
                         ? _tnwInterpolateCurveFixed(in[i], shaper->curves2[i], &shaper->params2)
                         : _tnwToFixedDomain(in[i]);
    } else if (direction == TNW_SHAPER_INPUT) {
        for (int i = 0; i < 3; i++)
            x.n[i] = (flags & TNW_SHAPER_HAS_CURVES)
                         ? _tnwInterpolateCurveFixed(in[i], shaper->curves[i], &shaper->params)
                         : _tnwToFixedDomain(in[i]);
        ApplyMatrix(shaper, &x);
        // s15.16 to 1.15 XYZ.
        for (int i = 0; i < 3; i++)
            out[i] = uint16_t(ClampWord(x.n[i] >> 1));
        // XYZ output has no curve stage, so this direction must not fall through to the shared
        // tail, which applies `curves` after the matrix.
        return;
    } else {
        // Here 0x8000, the 1.0 of 1.15, becomes 65536, the 1.0 of s15.16. A shaper with neither
        // direction bit set takes this path as well.
        for (int i = 0; i < 3; i++)
            x.n[i] = 2 * int32_t(in[i]);  // 1.15 XYZ to s15.16
    }

    ApplyMatrix(shaper, &x);
    for (int i = 0; i < 3; i++) {
        // The matrix can give negative values or values above 1.0; they are clamped before the
        // curve so that the lookup gets a valid 16-bit input.
        uint16_t z = uint16_t(ClampWord(_tnwFixedToWord(x.n[i])));
        out[i] = (flags & TNW_SHAPER_HAS_CURVES) ? _tnwInterpolateCurve16(z, shaper->curves[i], &shaper->params)
                                                 : z;
    }
}

// The shaper owns the result and tnwDestroyShaperMatrix frees it. The first call modifies the
// shaper, so it must not overlap with another use of the same one. The tables record flags, curves
// and matrix as they are at that moment; a later change to any of them would not show.
const tnwShaperLookup *_tnwShaperLookup(tnwShaperMatrix *shaper)
{
    if (shaper->lookup)
        return shaper->lookup;
    if ((shaper->flags & (TNW_SHAPER_INPUT | TNW_SHAPER_OUTPUT)) != (TNW_SHAPER_INPUT | TNW_SHAPER_OUTPUT))
        return nullptr;
    // The structure takes about 405 KB, nearly all of it the three 65536-entry output tables,
    // which is far too much for the stack.
    auto *t = static_cast<tnwShaperLookup *>(std::malloc(sizeof(tnwShaperLookup)));
    if (!t)
        return nullptr;
    const uint32_t flags = shaper->flags;
    for (int i = 0; i < 3; i++) {
        for (int b = 0; b < 256; b++) {
            const uint16_t v = uint16_t(b * 257);
            t->input8[i][b] = (flags & TNW_SHAPER_HAS_INPUT_CURVES)
                                  ? _tnwInterpolateCurveFixed(v, shaper->curves2[i], &shaper->params2)
                                  : _tnwToFixedDomain(v);
        }
        // Needs the finished input8 row of this channel. The product is formed in 64 bits because
        // 1.0 times 1.0 is already 2^32 in s15.16. An identity matrix is multiplied in like any
        // other, so readers of the table need not test the matrix flag.
        for (int b = 0; b < 256; b++)
            for (int row = 0; row < 3; row++)
                t->product8[i][b][row] = uint64_t(shaper->matrix.v[row].n[i] * int64_t(t->input8[i][b]));
        // The counter is wider than 16 bits because a uint16_t would wrap to 0 after 65535 and the
        // loop would never end.
        for (uint32_t z = 0; z < 65536; z++)
            t->output[i][z] = (flags & TNW_SHAPER_HAS_CURVES)
                                  ? _tnwInterpolateCurve16(uint16_t(z), shaper->curves[i], &shaper->params)
                                  : uint16_t(z);
    }
    // Stored only once every table is filled, so a lookup found in the shaper is always complete.
    shaper->lookup = t;
    return t;
}

extern "C" void tnwDestroyShaperMatrix(tnwShaperMatrix *shaper)
{
    if (!shaper)
        return;
    std::free(shaper->lookup);
    for (int i = 0; i < 3; i++) {
        std::free(shaper->curves[i]);
        std::free(shaper->curves2[i]);
    }
    std::free(shaper);
}

} // namespace tnw::detail
