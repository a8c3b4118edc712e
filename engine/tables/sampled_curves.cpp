// Sampled curves and smoothing.
#include "tables/sampled_curves.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tables/curve_interp.h"
#include "color/matrix.h"

namespace tnw::detail {

namespace {

// Arrays of the smoother, indexed 1..TNW_MAX_SMOOTH_POINTS.
constexpr int kSmoothArray = TNW_MAX_SMOOTH_POINTS + 1;

// The smallest input WhittakerSmooth's elimination takes (rows 1, 2, m - 1
// and m must be distinct).
constexpr int kMinSmoothPoints = 4;

// Smooths entries[0..n-1] with the given end-point weight; writes the
// result back only when it is accepted. n must be 4..4096.
int SmoothTable(uint16_t entries[], int n, float endWeight, float lambda)
{
    // These three arrays take about 48 KB of stack, and WhittakerSmooth adds as much again for its
    // own, so a call from a thread with a small stack needs room for both.
    float w[kSmoothArray], y[kSmoothArray], z[kSmoothArray];
    for (int i = 0; i < n; i++) {
        y[i + 1] = entries[i];
        w[i + 1] = 1.0f;
    }
    // Set after the loop so that they replace the 1.0 given to every point. A weight of 1 lets the
    // ends move like the rest, while 65535 all but pins them.
    w[1] = endWeight;
    w[n] = endWeight;
    WhittakerSmooth(w, y, z, lambda, n);

    // Equal neighbours pass, since only a strict fall is refused. The count stops at k = 2, so
    // z[1] is compared but never counted. With n = 256 the limit is 85, so 86 points at zero or at
    // full scale refuse the result.
    int zeros = 0, full = 0;
    for (int k = n; k >= 2; k--) {
        if (z[k - 1] > z[k])
            return 0;  // the smoothed curve would fall
        if (z[k] == 0)
            zeros++;
        if (z[k] >= 65535)
            full++;
    }
    if (zeros > n / 3 || full > n / 3)
        return 0;

    // Reached only after every check has passed, so a refused result leaves the caller's table
    // untouched.
    for (int i = 0; i < n; i++) {
        float v = z[i + 1];
        entries[i] = _tnwQuickSaturateWord(v);  // 0 below 0, 65535 above, NaN 0
    }
    return 1;
}

} // namespace

// Samples start at zero. A count of 0 still allocates one double, so a null values pointer can
// only mean that memory ran out. The caller releases the result with tnwDestroySampledCurve.
extern "C" tnwSampledCurve *tnwNewSampledCurve(int n)
{
    if (n < 0)
        return nullptr;
    auto *curve = static_cast<tnwSampledCurve *>(std::malloc(sizeof(tnwSampledCurve)));
    if (!curve)
        return nullptr;
    curve->values = static_cast<double *>(std::calloc(size_t(n ? n : 1), sizeof(double)));
    if (!curve->values) {
        std::free(curve);
        return nullptr;
    }
    curve->n = n;
    return curve;
}

// Takes NULL, which lets tnwComposeGammaSmoothed release both inputs whichever of its steps
// failed.
extern "C" void tnwDestroySampledCurve(tnwSampledCurve *curve)
{
    if (!curve)
        return;
    std::free(curve->values);
    std::free(curve);
}

extern "C" tnwSampledCurve *tnwCopySampledCurve(const tnwSampledCurve *curve)
{
    tnwSampledCurve *copy = tnwNewSampledCurve(curve->n);
    if (copy)
        std::memcpy(copy->values, curve->values, size_t(curve->n) * sizeof(double));
    return copy;
}

// The range is confined to 0..65535, so samples of -3 and 70000 give 0 and 65535. NaN samples fail
// both comparisons and are ignored. An empty curve keeps the starting values and gives min 65536
// with max 0.
extern "C" void tnwSampledCurveRange(const tnwSampledCurve *curve, double *min, double *max)
{
    double lo = 65536.0, hi = 0.0;
    for (int i = 0; i < curve->n; i++) {
        double v = curve->values[i];
        if (v < lo)
            lo = v;
        if (v > hi)
            hi = v;
    }
    if (lo < 0)
        lo = 0;
    if (hi > 65535)
        hi = 65535;
    *min = lo;
    *max = hi;
}

// The lower limit is applied first, so if lo exceeds hi every number ends at hi. NaN passes
// through unchanged.
extern "C" void tnwLimitSampledCurve(tnwSampledCurve *curve, double lo, double hi)
{
    for (int i = 0; i < curve->n; i++) {
        if (curve->values[i] < lo)
            curve->values[i] = lo;
        if (curve->values[i] > hi)
            curve->values[i] = hi;
    }
}

// The two early returns also cover lo == hi, where every number meets one of them and the division
// is never reached. For k = 256 and the range 0..65535, v = 257 gives 1.
double NormalizeSample(int k, double v, double lo, double hi)
{
    if (v <= lo)
        return 0;
    if (v >= hi)
        return k - 1;
    double s = (k - 1) / (hi - lo);
    return v * s - lo * s;
}

extern "C" void tnwNormalizeSampledCurve(tnwSampledCurve *curve, double lo, double hi, int k)
{
    for (int i = 0; i < curve->n; i++)
        curve->values[i] = NormalizeSample(k, curve->values[i], lo, hi);
}

// The count is limited here because the result is meant for the smoother, whose stack arrays have
// that fixed size.
extern "C" tnwSampledCurve *tnwConvertGammaToSampledCurve(const tnwGammaTable *curve, int n)
{
    if (n > TNW_MAX_SMOOTH_POINTS) {
        tnwReportError(TNW_SEV_FATAL, "tnwConvertGammaToSampledCurve: too many points (max=4096)");
        return nullptr;
    }
    if (!_tnwCheckCurveEntries(curve->n))
        return nullptr;
    tnwSampledCurve *out = tnwNewSampledCurve(n);
    if (!out)
        return nullptr;
    // The parameters describe the source table's length, not n; the two lengths are independent.
    tnwCurveParams params;
    _tnwInitCurveParams(curve->n, &params);
    for (int i = 0; i < n; i++)
        out->values[i] = _tnwInterpolateCurve16(_tnwQuantizeWord(i, n), curve->entries, &params);
    return out;
}

// Treats (x[j], y[j]) as the points of one polyline and reads it at n evenly spaced positions
// across the range of x. With x = {0, 10, 20}, y = {0, 40, 60} and n = 5 the positions are 0, 5,
// 10, 15, 20 and the result is 0, 20, 40, 50, 60. The search below expects x to ascend.
extern "C" tnwSampledCurve *tnwJoinSampledCurves(const tnwSampledCurve *x, const tnwSampledCurve *y, int n)
{
    tnwSampledCurve *r = tnwNewSampledCurve(n);
    if (!r)
        return nullptr;
    // Fewer than two points give no segment to interpolate on.
    if (x->n != y->n || x->n < 2) {
        tnwReportError(TNW_SEV_FATAL, "tnwJoinSampledCurves: invalid curve.");
        tnwDestroySampledCurve(r);
        return nullptr;
    }
    double minX, maxX, minY, maxY;
    tnwSampledCurveRange(x, &minX, &maxX);
    tnwSampledCurveRange(y, &minY, &maxY);

    const int count = x->n;
    const double *X = x->values, *Y = y->values;
    // The first value is the lowest y, not an interpolated one. Starting the loop at 1 also means
    // that n = 1 never divides by n - 1.
    if (n > 0)
        r->values[0] = minY;
    for (int i = 1; i < n; i++) {
        double at = minX + i * (maxX - minX) / (n - 1);
        // If rounding carries the position past the last x, no segment matches and the last one is
        // extended; the limit after the loop brings the value back into range.
        int k = count - 1;
        for (int j = 1; j < count; j++) {
            if (at <= X[j]) {
                k = j;
                break;
            }
        }
        // A step of no width gives its lower value.
        if (X[k - 1] == X[k])
            r->values[i] = Y[k - 1];
        else
            r->values[i] = Y[k - 1] + (at - X[k - 1]) * (Y[k - 1] - Y[k]) / (X[k - 1] - X[k]);
    }
    tnwLimitSampledCurve(r, minY, maxY);
    return r;
}

// Maps 0..max to 0..65535. tnwNewGamma may return fewer entries than asked for, so the loop runs
// over out->n and not over curve->n.
extern "C" tnwGammaTable *tnwQuantizeSampledCurve(const tnwSampledCurve *curve, double max)
{
    tnwGammaTable *out = tnwNewGamma(curve->n);
    if (!out)
        return nullptr;
    // A capped curve takes the nearest values at its own spacing.
    for (int i = 0; i < out->n; i++) {
        // For 65531 samples capped to 65530 entries, the last entry 65529 maps to sample 65530, so
        // both ends of the curve are kept.
        int src = i;
        if (out->n != curve->n && out->n > 1)
            src = int(std::floor(double(i) * (curve->n - 1) / (out->n - 1) + 0.5));
        out->entries[i] = _tnwQuickSaturateWord(NormalizeSample(65536, curve->values[src], 0, max));
    }
    return out;
}

// Factors the symmetric system into pivots d and the two off-diagonals c and e of a unit
// triangular factor, carrying the right-hand side along in z, then substitutes backwards. A
// straight line has no second difference and comes back unchanged apart from rounding. With a
// positive lambda at least two weights must be nonzero, or the system has no unique solution and a
// pivot vanishes.
void WhittakerSmooth(const float w[], const float y[], float z[], float lambda, int m)
{
    float c[kSmoothArray], d[kSmoothArray], e[kSmoothArray];

    // The penalty's diagonal runs 1, 5, 6, ..., 6, 5, 1, so the two rows at each end are written
    // out apart from the loop. With lambda and all weights 1, d[1] = 2, c[1] = -1, e[1] = 0.5,
    // then d[2] = 4 and c[2] = -0.75.
    d[1] = w[1] + lambda;
    c[1] = -2 * lambda / d[1];
    e[1] = lambda / d[1];
    z[1] = w[1] * y[1];
    d[2] = w[2] + 5 * lambda - d[1] * c[1] * c[1];
    c[2] = (-4 * lambda - d[1] * c[1] * e[1]) / d[2];
    e[2] = lambda / d[2];
    z[2] = w[2] * y[2] - c[1] * z[1];
    for (int i = 3; i < m - 1; i++) {
        int i1 = i - 1, i2 = i - 2;
        d[i] = w[i] + 6 * lambda - c[i1] * c[i1] * d[i1] - e[i2] * e[i2] * d[i2];
        c[i] = (-4 * lambda - d[i1] * c[i1] * e[i1]) / d[i];
        e[i] = lambda / d[i];
        z[i] = w[i] * y[i] - c[i1] * z[i1] - e[i2] * z[i2];
    }
    // Row m - 1 has no neighbour two places on and row m has none at all, so e[m - 1], c[m] and
    // e[m] are never set and must not be read. Row m is divided by its pivot at once, which makes
    // z[m] final.
    int i = m - 1, i1 = m - 2, i2 = m - 3;
    d[i] = w[i] + 5 * lambda - c[i1] * c[i1] * d[i1] - e[i2] * e[i2] * d[i2];
    c[i] = (-2 * lambda - d[i1] * c[i1] * e[i1]) / d[i];
    z[i] = w[i] * y[i] - c[i1] * z[i1] - e[i2] * z[i2];
    i = m; i1 = m - 1; i2 = m - 2;
    d[i] = w[i] + lambda - c[i1] * c[i1] * d[i1] - e[i2] * e[i2] * d[i2];
    z[i] = (w[i] * y[i] - c[i1] * z[i1] - e[i2] * z[i2]) / d[i];

    // Runs from the end because each row needs the finished values of the two rows after it. Row m
    // - 1 has only one such row and stays outside the loop.
    z[m - 1] = z[m - 1] / d[m - 1] - c[m - 1] * z[m];
    for (int k = m - 2; k >= 1; k--)
        z[k] = z[k] / d[k] - c[k] * z[k + 1] - e[k] * z[k + 2];
}

// Unlike SmoothTable, this writes the result back without testing for falls or flat stretches; a
// caller that needs a range must limit it afterwards.
extern "C" int tnwSmoothSampledCurve(tnwSampledCurve *curve, double lambda)
{
    if (curve->n > TNW_MAX_SMOOTH_POINTS) {
        tnwReportError(TNW_SEV_FATAL, "tnwSmoothSampledCurve: too many points.");
        return 0;
    }
    const int m = curve->n;
    if (m < kMinSmoothPoints)
        return 0;
    float w[kSmoothArray], y[kSmoothArray], z[kSmoothArray];
    for (int i = 0; i < m; i++) {
        y[i + 1] = float(curve->values[i]);
        // A negative sample gets no weight, so it counts as missing and is filled in from its
        // neighbours.
        w[i + 1] = curve->values[i] < 0 ? 0.0f : 1.0f;
    }
    WhittakerSmooth(w, y, z, float(lambda), m);
    for (int i = 0; i < m; i++)
        curve->values[i] = z[i + 1];
    return 1;
}

// The linearity test comes first, so a long but linear table returns 0 without a report.
extern "C" int tnwSmoothGamma(tnwGammaTable *curve, double lambda)
{
    if (tnwIsLinearTable(curve->entries, curve->n))
        return 0;
    if (curve->n > TNW_MAX_SMOOTH_POINTS) {
        tnwReportError(TNW_SEV_FATAL, "tnwSmoothGamma: too many points.");
        return 0;
    }
    if (curve->n < kMinSmoothPoints)
        return 0;
    return SmoothTable(curve->entries, curve->n, 1.0f, float(lambda));
}

int _tnwSmoothEndpoints(uint16_t table[], int n)
{
    if (tnwIsLinearTable(table, n))
        return 0;
    if (n > TNW_MAX_SMOOTH_POINTS) {
        tnwReportError(TNW_SEV_FATAL, "_tnwSmoothEndpoints: too many points.");
        return 0;
    }
    if (n < kMinSmoothPoints)
        return 0;
    // Lambda grows with the table because the second differences of the same curve shrink as its
    // points move closer together.
    return SmoothTable(table, n, 65535.0f, float(n));
}

// Plots a against b, so the result takes b(t) to a(t): where b gives 20000 and a gives 30000, and
// b spans the full range, input 20000 yields about 30000. The swapped order in the join is what
// makes b the horizontal axis.
extern "C" tnwGammaTable *tnwComposeGammaSmoothed(const tnwGammaTable *a, const tnwGammaTable *b, int n)
{
    tnwSampledCurve *sa = tnwConvertGammaToSampledCurve(a, n);
    tnwSampledCurve *sb = sa ? tnwConvertGammaToSampledCurve(b, n) : nullptr;
    tnwSampledCurve *joined = sb ? tnwJoinSampledCurves(sb, sa, n) : nullptr;
    tnwDestroySampledCurve(sa);
    tnwDestroySampledCurve(sb);
    if (!joined)
        return nullptr;
    // The return value is not needed: below 4 points the joined curve simply goes on unsmoothed.
    // Smoothing can overshoot, hence the limit that follows.
    tnwSmoothSampledCurve(joined, 0.001);
    tnwLimitSampledCurve(joined, 0, 65535);
    tnwGammaTable *out = tnwQuantizeSampledCurve(joined, 65535);
    tnwDestroySampledCurve(joined);
    return out;
}

} // namespace tnw::detail
