// The staged 16-bit LUT.
#include "tables/lut.h"

#include <cstdlib>
#include <cstring>

#include "tables/curve_interp.h"
#include "tables/grid_interp.h"
#include "color/matrix.h"

namespace tnw::detail {

namespace {

// Declared ahead because CopyTables uses it before its definition.
void *DuplicateBlock(const void *block, size_t size);

constexpr double kLutIdentityTolerance = 0.0001;

// The curve tables, parameters and entry count of one set (1..4).
struct CurveSet {
    // These pointers lead into the LUT itself, so writing through them changes it. The channel
    // count is a copy of the LUT's inputs or outputs, which is why the shape has to be set before
    // curves are attached.
    uint16_t **tables;
    tnwCurveParams *params;
    int32_t *entries;
    int channels;
    uint32_t flag;
    tnwCurveRecipe *recipes;
};

// Maps a set number to its fields in the LUT; an unknown number returns false and leaves *set
// unwritten.
bool SelectSet(tnwLUT *lut, int which, CurveSet *set)
{
    switch (which) {
    case TNW_LUT_SET_IN:
        *set = {lut->inCurves, &lut->inParams, &lut->inEntries, lut->inputs, TNW_LUT_CURVES_IN, lut->recipes[0]};
        return true;
    case TNW_LUT_SET_OUT:
        *set = {lut->outCurves, &lut->outParams, &lut->outEntries, lut->outputs, TNW_LUT_CURVES_OUT, lut->recipes[1]};
        return true;
    case TNW_LUT_SET_PRE:
        *set = {lut->preCurves, &lut->preParams, &lut->preEntries, lut->inputs, TNW_LUT_CURVES_PRE, lut->recipes[2]};
        return true;
    case TNW_LUT_SET_POST:
        *set = {lut->postCurves, &lut->postParams, &lut->postEntries, lut->outputs, TNW_LUT_CURVES_POST, lut->recipes[3]};
        return true;
    default:
        return false;
    }
}

void FreeTables(uint16_t *tables[TNW_MAX_LUT_CHANNELS])
{
    // Goes through every slot, not just the channels in use, so tables left from a wider shape are
    // released too. Clearing the slots makes a second call harmless.
    for (int i = 0; i < TNW_MAX_LUT_CHANNELS; i++) {
        std::free(tables[i]);
        tables[i] = nullptr;
    }
}

// A table of n entries holding `curve`, resampled when its own count differs.
uint16_t *TableFromCurve(const tnwGammaTable *curve, int n)
{
    // Both counts must be at least 2, since positions are spaced by n - 1; tnwAttachLUTCurves
    // checks this first. The caller owns the result.
    auto *table = static_cast<uint16_t *>(std::malloc(size_t(n) * sizeof(uint16_t)));
    if (!table)
        return nullptr;
    if (curve->n == n) {
        std::memcpy(table, curve->entries, size_t(n) * sizeof(uint16_t));
        return table;
    }
    tnwCurveParams params;
    _tnwInitCurveParams(curve->n, &params);
    // Each new entry is the old curve read at the input that entry stands for. Stretching the two
    // entries 0, 0xFFFF to three reads at 0, 32768 and 65535 and stores those same values.
    for (int i = 0; i < n; i++)
        table[i] = _tnwInterpolateCurve16(_tnwQuantizeWord(i, n), curve->entries, &params);
    return table;
}

inline uint16_t ClampWord(int32_t v)
{
    return uint16_t(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v));
}

// A matrix stage on channels 0..2 in place: 16-bit to s15.16, matrix,
// optional offset, back to 16 bits clamped.
inline void MatrixStage(uint16_t w[], const tnwFixedMatrix3 *m, const tnwFixedTriple *offset)
{
    // The conversion maps 0xFFFF to 0x10000, exactly 1.0, so full scale passes through a unit
    // coefficient without loss.
    tnwFixedTriple v = {{_tnwToFixedDomain(w[0]), _tnwToFixedDomain(w[1]), _tnwToFixedDomain(w[2])}};
    _tnwFixedMatrixApply(&v, m, &v);
    for (int i = 0; i < 3; i++) {
        // The sum is made unsigned so that overflow wraps instead of being undefined. The
        // converted result may lie outside 16 bits on either side, hence the signed clamp.
        int32_t f = offset ? int32_t(uint32_t(v.n[i]) + uint32_t(offset->n[i])) : v.n[i];
        w[i] = ClampWord(_tnwFixedToWord(f));
    }
}

inline void CurveStage(uint16_t w[], int channels, uint16_t *const tables[], const tnwCurveParams *p)
{
    // One parameter record serves all tables of the set, which requires them to have equal entry
    // counts; tnwAttachLUTCurves resamples to ensure it.
    for (int i = 0; i < channels; i++)
        w[i] = _tnwInterpolateCurve16(w[i], tables[i], p);
}

// Version 2 to version 4 Lab: x * 257 / 256 rounded, clamped to 0xFFFF
// (a* and b* above 0xFF00 would otherwise wrap to near zero).
inline uint16_t LabV2ToV4(uint32_t w)
{
    // 0x8000 becomes 0x8080 and 0xFF00 becomes 0xFFFF. From 0xFF01 on the shifted value reaches
    // 0x10000, where the clamp takes over.
    uint32_t v = (w * 257 + 128) >> 8;
    return uint16_t(v > 0xFFFF ? 0xFFFF : v);
}

inline uint16_t LabV4ToV2(uint32_t w)
{
    // The inverse scaling, x * 256 / 257 rounded: 0x8080 returns to 0x8000 and 0xFFFF to 0xFF00.
    // The result cannot exceed 0xFF00, so no clamp is needed.
    return uint16_t(((w << 8) + 128) / 257);
}

// Empty source slots leave the destination slot as it is, so the caller must clear dst beforehand.
// On failure the tables copied so far stay in dst for the caller to free.
bool CopyTables(uint16_t *dst[], uint16_t *const src[], int32_t entries)
{
    for (int i = 0; i < TNW_MAX_LUT_CHANNELS; i++) {
        if (!src[i])
            continue;
        dst[i] = static_cast<uint16_t *>(DuplicateBlock(src[i], size_t(entries) * sizeof(uint16_t)));
        if (!dst[i])
            return false;
    }
    return true;
}

// A malloc'd copy of `size` bytes, or NULL (also for a NULL block).
void *DuplicateBlock(const void *block, size_t size)
{
    if (!block)
        return nullptr;
    // malloc(0) may return NULL, which callers would take for a failed allocation, so at least one
    // byte is requested.
    void *copy = std::malloc(size ? size : 1);
    if (copy)
        std::memcpy(copy, block, size);
    return copy;
}

} // namespace

int _tnwCheckGridShape(int points, int inputs, int outputs, uint64_t *values)
{
    if (points < 2 || points > TNW_MAX_GRID_POINTS) {
        tnwReportError(TNW_SEV_FATAL, "Unsupported grid of %d points", points);
        return 0;
    }
    // Accepts just the input counts for which _tnwConfigureGrid has a routine: one, and three to
    // eight.
    if (inputs != 1 && (inputs < 3 || inputs > 8)) {
        tnwReportError(TNW_SEV_FATAL, "Unsupported restoration (%d channels)", inputs);
        return 0;
    }
    if (outputs < 1 || outputs > TNW_MAX_LUT_CHANNELS) {
        tnwReportError(TNW_SEV_FATAL, "Unsupported grid of %d output channels", outputs);
        return 0;
    }
    // Stop multiplying once past the cap: 255^8 * 16 would not fit in 64 bits.
    constexpr uint64_t kMaxValues = TNW_MAX_GRID_BYTES / sizeof(uint16_t);
    // Counts 16-bit values, not bytes: 33 points with 3 inputs and 3 outputs make 3 * 33 * 33 * 33
    // = 107811. The loop tests the cap before each multiplication, so the product goes at most one
    // factor beyond it.
    uint64_t n = uint64_t(outputs);
    for (int i = 0; i < inputs && n <= kMaxValues; i++)
        n *= uint64_t(points);
    if (n > kMaxValues) {
        tnwReportError(TNW_SEV_FATAL, "Grid of %d points, %d inputs and %d outputs is too large",
                       points, inputs, outputs);
        return 0;
    }
    if (values)
        *values = n;
    return 1;
}

extern "C" tnwLUT *tnwAllocLUT()
{
    // Zeroed memory is a valid empty LUT: no flags, no tables and zero counts, so the attach
    // functions can free the old blocks without a special case.
    return static_cast<tnwLUT *>(std::calloc(1, sizeof(tnwLUT)));
}

extern "C" int tnwDestroyLUT(tnwLUT *lut)
{
    if (!lut)
        return 0;
    std::free(lut->grid);
    FreeTables(lut->inCurves);
    FreeTables(lut->outCurves);
    FreeTables(lut->preCurves);
    FreeTables(lut->postCurves);
    // The 8-bit tables are owned through gridParams, so they must go before the LUT that holds the
    // pointer.
    std::free(lut->gridParams.grid8);
    std::free(lut);
    return 1;
}

extern "C" tnwLUT *tnwAttachLUTGrid(tnwLUT *lut, int points, int inputs, int outputs)
{
    if (points == 0) {
        // No grid: the inputs pass through, so they must cover the outputs.
        if (inputs < 0 || inputs > TNW_MAX_LUT_CHANNELS || outputs < 0 || outputs > inputs) {
            tnwReportError(TNW_SEV_FATAL, "LUT without grid cannot give %d outputs from %d inputs",
                           outputs, inputs);
            return nullptr;
        }
        // The grid and its 8-bit tables are dropped, while curves and matrices stay. With the flag
        // cleared tnwApplyLUT copies the channels across instead of calling the routine, which is
        // now null.
        std::free(lut->grid);
        std::free(lut->gridParams.grid8);
        lut->grid = nullptr;
        lut->gridBytes = 0;
        lut->gridParams = tnwCurveParams{};
        lut->flags &= ~TNW_LUT_GRID;
        lut->gridPoints = 0;
        lut->inputs = inputs;
        lut->outputs = outputs;
        return lut;
    }

    uint64_t values;
    if (!_tnwCheckGridShape(points, inputs, outputs, &values))
        return nullptr;
    // Everything that can fail works on locals, so a failed call leaves the LUT as it was. The
    // record starts zeroed because _tnwConfigureGrid reads its routine and grid8 before resetting
    // them.
    tnwCurveParams params{};
    if (!_tnwConfigureGridDefault(points, inputs, outputs, &params))
        return nullptr;
    size_t bytes = size_t(values) * sizeof(uint16_t);
    auto *grid = static_cast<uint16_t *>(std::calloc(size_t(values), sizeof(uint16_t)));
    if (!grid) {
        tnwReportError(TNW_SEV_FATAL, "Couldn't allocate a LUT grid of %zu bytes", bytes);
        return nullptr;
    }
    // The old 8-bit tables belonged to the old grid and are released with it; the new parameters
    // carry a null grid8.
    std::free(lut->grid);
    std::free(lut->gridParams.grid8);
    lut->grid = grid;
    lut->gridBytes = bytes;
    lut->gridParams = params;
    lut->gridPoints = points;
    lut->inputs = inputs;
    lut->outputs = outputs;
    lut->flags |= TNW_LUT_GRID;
    return lut;
}

extern "C" tnwLUT *tnwAttachLUTCurves(tnwLUT *lut, tnwGammaTable *const curves[], int which)
{
    CurveSet set;
    // An unknown set or one without channels is no error: the LUT comes back unchanged. NULL is
    // returned for a missing curve, a bad entry count or failed memory, also with the LUT
    // unchanged.
    if (!SelectSet(lut, which, &set))
        return lut;
    if (set.channels <= 0)
        return lut;
    if (set.channels > TNW_MAX_LUT_CHANNELS) {
        tnwReportError(TNW_SEV_FATAL, "Unsupported curve set of %d channels", set.channels);
        return nullptr;
    }

    // Mixed lengths: every curve is resampled to the longest, so one count
    // serves the whole set and no table is read past its end.
    int n = 0;
    for (int i = 0; i < set.channels; i++) {
        if (!curves[i]) {
            tnwReportError(TNW_SEV_FATAL, "Missing curve %d of a curve set", i);
            return nullptr;
        }
        if (!_tnwCheckCurveEntries(curves[i]->n))
            return nullptr;
        if (curves[i]->n > n)
            n = curves[i]->n;
    }

    // Starts as null pointers so that FreeTables can clean up after a failure at any channel.
    uint16_t *tables[TNW_MAX_LUT_CHANNELS] = {};
    for (int i = 0; i < set.channels; i++) {
        tables[i] = TableFromCurve(curves[i], n);
        if (!tables[i]) {
            FreeTables(tables);
            tnwReportError(TNW_SEV_FATAL, "Couldn't allocate LUT curves of %d entries", n);
            return nullptr;
        }
    }

    // The old tables are released only once all the new ones exist. The LUT then owns the new
    // tables, and the caller keeps its curves.
    FreeTables(set.tables);
    for (int i = 0; i < set.channels; i++) {
        set.tables[i] = tables[i];
        set.recipes[i] = curves[i]->recipe;
    }
    _tnwInitCurveParams(n, set.params);
    *set.entries = n;
    lut->flags |= set.flag;
    return lut;
}

extern "C" tnwLUT *tnwSetLUTStageMatrix(tnwLUT *lut, const tnwMatrix3 *matrix, const tnwTriple *offset, uint32_t which)
{
    tnwFixedMatrix3 m;
    tnwFixedTriple o = {{0, 0, 0}};
    _tnwMatrixToFixed(&m, matrix);
    if (offset)
        _tnwTripleToFixed(&o, offset);
    // An identity without offset needs no stage, so the call returns before touching the LUT, its
    // flags included. The test runs on the fixed-point values, the ones that would be applied.
    if (_tnwFixedMatrixIsIdentity(&m, kLutIdentityTolerance) && o.n[0] == 0 && o.n[1] == 0 && o.n[2] == 0)
        return lut;

    switch (which) {
    // This stage has no offset field; the offset matters here only in the identity test above.
    case TNW_LUT_MATRIX:
        lut->matrix1 = m;
        break;
    case TNW_LUT_MATRIX_PRE:
        lut->preMatrix = m;
        lut->preOffset = o;
        break;
    case TNW_LUT_MATRIX_POST:
        lut->postMatrix = m;
        lut->postOffset = o;
        break;
    default:
        return lut;
    }
    // The selector is itself the stage's flag bit, and the switch has let through only the three
    // known ones.
    lut->flags |= which;
    return lut;
}

extern "C" tnwLUT *tnwSetLUTPrimaryMatrix(tnwLUT *lut, const tnwMatrix3 *matrix)
{
    _tnwMatrixToFixed(&lut->matrix1, matrix);
    // Unlike tnwSetLUTStageMatrix, this stores the matrix first and clears the flag for an
    // identity, which switches off a matrix stage set earlier.
    if (_tnwFixedMatrixIsIdentity(&lut->matrix1, kLutIdentityTolerance))
        lut->flags &= ~TNW_LUT_MATRIX;
    else
        lut->flags |= TNW_LUT_MATRIX;
    return lut;
}

extern "C" tnwLUT *tnwCloneLUT(const tnwLUT *lut)
{
    tnwLUT *clone = tnwAllocLUT();
    if (!clone)
        return nullptr;
    // Carries over flags, counts, matrices, recipes and parameters in one go, but also the
    // source's pointers, which must not remain in the clone.
    std::memcpy(clone, lut, sizeof *clone);
    // Nothing is shared: clear every owned pointer before copying the blocks,
    // so a failure half way frees only what the clone made.
    clone->grid = nullptr;
    clone->gridParams.grid8 = nullptr;
    for (int i = 0; i < TNW_MAX_LUT_CHANNELS; i++)
        clone->inCurves[i] = clone->outCurves[i] = clone->preCurves[i] = clone->postCurves[i] = nullptr;

    bool ok = CopyTables(clone->inCurves, lut->inCurves, lut->inEntries) &&
              CopyTables(clone->outCurves, lut->outCurves, lut->outEntries) &&
              CopyTables(clone->preCurves, lut->preCurves, lut->preEntries) &&
              CopyTables(clone->postCurves, lut->postCurves, lut->postEntries);
    if (ok && lut->grid) {
        clone->grid = static_cast<uint16_t *>(DuplicateBlock(lut->grid, lut->gridBytes));
        ok = clone->grid != nullptr;
    }
    if (ok && lut->gridParams.grid8) {
        clone->gridParams.grid8 =
            static_cast<tnwGrid8Tables *>(DuplicateBlock(lut->gridParams.grid8, sizeof(tnwGrid8Tables)));
        ok = clone->gridParams.grid8 != nullptr;
    }
    // tnwDestroyLUT accepts a partly filled clone because the slots not yet copied are null.
    if (!ok) {
        tnwDestroyLUT(clone);
        return nullptr;
    }
    return clone;
}

extern "C" void tnwApplyLUT(const tnwLUT *lut, const uint16_t in[], uint16_t out[])
{
    const uint32_t flags = lut->flags;
    // With the grid as the only stage the routine reads and writes the caller's arrays directly.
    // Any other flag takes the staged path, whose order is fixed by the code below, not by the
    // order in which stages were attached.
    if (flags == TNW_LUT_GRID) {
        lut->gridParams.routine(in, out, lut->grid, &lut->gridParams);
        return;
    }

    // Channels beyond `inputs` stay 0, so three-channel stages on a gray LUT
    // read defined values.
    uint16_t w[TNW_MAX_LUT_CHANNELS] = {};
    std::memcpy(w, in, size_t(lut->inputs) * sizeof(uint16_t));

    if (flags & TNW_LUT_IN_V2_TO_V4) {
        if (w[0] > 0xFF00)
            w[0] = 0xFF00;
        for (int i = 0; i < 3; i++)
            w[i] = LabV2ToV4(w[i]);
    }
    if (flags & TNW_LUT_IN_V4_TO_V2) {
        for (int i = 0; i < 3; i++)
            w[i] = LabV4ToV2(w[i]);
    }
    if (flags & TNW_LUT_MATRIX) {
        if (lut->grayFix) {
            // Tested before subtracting, since a value below 128 would wrap to nearly full scale:
            // 100 gives 0, while 0x8080 gives 0x8000.
            w[1] = uint16_t(w[1] < 128 ? 0 : w[1] - 128);
            w[2] = uint16_t(w[2] < 128 ? 0 : w[2] - 128);
        }
        MatrixStage(w, &lut->matrix1, nullptr);
    }
    if (flags & TNW_LUT_CURVES_IN)
        CurveStage(w, lut->inputs, lut->inCurves, &lut->inParams);
    if (flags & TNW_LUT_MATRIX_PRE)
        MatrixStage(w, &lut->preMatrix, &lut->preOffset);
    if (flags & TNW_LUT_CURVES_PRE)
        CurveStage(w, lut->inputs, lut->preCurves, &lut->preParams);

    uint16_t v[TNW_MAX_LUT_CHANNELS];
    // From here on the channel count is outputs, not inputs. Without a grid the whole array is
    // copied, and tnwAttachLUTGrid has ensured that each output has an input behind it.
    if (flags & TNW_LUT_GRID)
        lut->gridParams.routine(w, v, lut->grid, &lut->gridParams);
    else
        std::memcpy(v, w, sizeof v);

    if (flags & TNW_LUT_CURVES_POST)
        CurveStage(v, lut->outputs, lut->postCurves, &lut->postParams);
    if (flags & TNW_LUT_MATRIX_POST)
        MatrixStage(v, &lut->postMatrix, &lut->postOffset);
    if (flags & TNW_LUT_CURVES_OUT)
        CurveStage(v, lut->outputs, lut->outCurves, &lut->outParams);
    // The re-encodings work on the 16-wide array, so a LUT of fewer than
    // three outputs never writes past the caller's channels.
    if (flags & TNW_LUT_OUT_V4_TO_V2) {
        for (int i = 0; i < 3; i++)
            v[i] = LabV4ToV2(v[i]);
    }
    if (flags & TNW_LUT_OUT_V2_TO_V4) {
        for (int i = 0; i < 3; i++)
            v[i] = LabV2ToV4(v[i]);
    }
    std::memcpy(out, v, size_t(lut->outputs) * sizeof(uint16_t));
}

namespace {

// Runs the LUT on in = round(x * 65535) for the first three channels and k as
// the fourth, and decodes the first three outputs as version 2 Lab.
void ApplyLUTToUnitTriple(const tnwLUT *lut, const tnwTriple *x, uint16_t k, tnwLab *out)
{
    uint16_t in[TNW_MAX_LUT_CHANNELS] = {};
    uint16_t res[TNW_MAX_LUT_CHANNELS] = {};
    for (int i = 0; i < 3; i++)
        in[i] = _tnwQuickSaturateWord(x->n[i] * 65535);
    // Set whatever the input count: tnwApplyLUT copies only the LUT's own inputs, so a three-input
    // LUT ignores it.
    in[3] = k;
    tnwApplyLUT(lut, in, res);
    tnwDecodeLab(out, res);
}

} // namespace

// Newton's method on the first three inputs, with the fourth held at target[3] when the LUT has
// four. Each pass measures the Lab error, estimates the slopes by finite differences and solves
// for the next point. Returns the colour difference at the answer in out.
extern "C" double tnwSolveLUTInverse(const tnwLUT *lut, const uint16_t target[4], uint16_t out[4], const uint16_t hint[3])
{
    constexpr int kMaxPasses = 30;
    // About 66 steps of a 16-bit input, so the shift is not lost when ApplyLUTToUnitTriple rounds
    // to words.
    constexpr double kStep = 0.001;

    tnwLab goal;
    tnwDecodeLab(&goal, target);
    const uint16_t k = lut->inputs == 4 ? target[3] : 0;

    tnwTriple x;
    for (int i = 0; i < 3; i++)
        x.n[i] = hint ? hint[i] / 65535.0 : 0.3;

    double best = 1e20;
    double e = best;
    uint16_t kept[3] = {0, 0, 0};
    for (int pass = 0; pass < kMaxPasses; pass++) {
        tnwLab lab;
        ApplyLUTToUnitTriple(lut, &x, k, &lab);
        e = tnwDeltaE76(&lab, &goal);
        // An exact hit also ends here: its residual is zero, the point does not move, and the next
        // pass finds the same error.
        if (e >= best) {
            // No progress: answer what the previous pass kept.
            e = best;
            break;
        }
        // Recorded before x moves, so on each way out of the loop kept and e describe the same
        // point.
        for (int i = 0; i < 3; i++)
            kept[i] = _tnwQuickSaturateWord(x.n[i] * 65535);

        tnwMatrix3 jacobian;
        for (int j = 0; j < 3; j++) {
            tnwTriple xp = x;
            // Near the top the step goes backwards. At 1.0 a forward step would saturate to the
            // same word and give a column of zeros. Dividing by the signed step keeps the slope's
            // sign right.
            double step = x.n[j] < 0.999 ? kStep : -kStep;
            xp.n[j] += step;
            tnwLab moved;
            ApplyLUTToUnitTriple(lut, &xp, k, &moved);
            jacobian.v[0].n[j] = (moved.L - lab.L) / step;
            jacobian.v[1].n[j] = (moved.a - lab.a) / step;
            jacobian.v[2].n[j] = (moved.b - lab.b) / step;
        }
        // The residual is current minus goal, so the solved correction is subtracted from x.
        tnwTriple residual = {{lab.L - goal.L, lab.a - goal.a, lab.b - goal.b}};
        tnwTriple d;
        // When the system cannot be solved, this pass's point and error are the answer.
        if (!_tnwMatrixSolve(&d, &jacobian, &residual))
            break;
        for (int i = 0; i < 3; i++)
            x.n[i] -= d.n[i];
        // Keeps the next point within the inputs' range; best is updated only after a completed
        // step, for comparison in the next pass.
        _tnwTripleClipUnit(&x);
        best = e;
    }
    out[0] = kept[0];
    out[1] = kept[1];
    out[2] = kept[2];
    out[3] = k;
    return e;
}

} // namespace tnw::detail
