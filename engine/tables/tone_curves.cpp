// Tone curves.
#include "tables/tone_curves.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tables/curve_interp.h"
#include "color/matrix.h"

namespace tnw::detail {

namespace {

// Parameters used by each |type| (index 0..5).
constexpr int kParamCount[6] = {0, 1, 3, 4, 5, 7};

// Header and entries share one block, so a single free releases a table.
size_t GammaBytes(int n)
{
    return sizeof(tnwGammaTable) + size_t(n) * sizeof(uint16_t);
}

// y of the parametric curve `type` at x; NaN where the parameters give no
// number (the entry then becomes 0).
double ParametricValue(int type, const double *p, double x)
{
    const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
    // Each negative type undoes the positive type of the same number, using the same parameters.
    switch (type) {
    case 1:
        return std::pow(x, g);
    case 2: {
        double t = a * x + b;
        // Testing t > 0 as well keeps a negative base out of pow, which would give NaN for a
        // fractional exponent.
        return (x >= -b / a && t > 0) ? std::pow(t, g) : 0;
    }
    case 3:
        return x >= -b / a ? std::pow(a * x + b, g) + c : c;
    case 4: {
        if (x < d)
            return c * x;
        double t = a * x + b;
        return t > 0 ? std::pow(t, g) : 0;
    }
    case 5:
        return x >= d ? std::pow(a * x + b, g) + e : c * x + f;
    case -1:
        return std::pow(x, 1 / g);
    case -2: {
        double v = (std::pow(x, 1 / g) - b) / a;
        return v < 0 ? 0 : v;
    }
    case -3: {
        if (x < c)
            return -b / a;
        double v = (std::pow(x - c, 1 / g) - b) / a;
        return v < 0 ? 0 : v;
    }
    case -4:
        // The forward curve changes pieces at x = d, so its inverse changes at the value reached
        // there. With g = 2, a = 1, b = 0, c = 0.5 and d = 0.5 that value is 0.25: an input of
        // 0.25 gives back 0.5, and 0.1 lies on the linear piece and gives 0.2.
        return x >= std::pow(a * d + b, g) ? (std::pow(x, 1 / g) - b) / a : x / c;
    case -5:
        return x >= std::pow(a * d + b, g) + e ? (std::pow(x - e, 1 / g) - b) / a : (x - f) / c;
    default:
        return 0;
    }
}

// Writes the low byte first on every host, which keeps the checksum independent of the machine's
// byte order. It always starts at out[0], so each call overwrites the last.
void AppendLE(uint8_t *out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out[i] = uint8_t(v >> (8 * i));
}

} // namespace

// A count above the limit is reduced with a warning and still succeeds, so callers must go on with
// curve->n and not with the count they asked for. Entries and recipe start zeroed.
extern "C" tnwGammaTable *tnwNewGamma(int n)
{
    if (n < 0)
        return nullptr;
    if (n > TNW_MAX_GAMMA_ENTRIES) {
        tnwReportError(TNW_SEV_WARNING,
                       "Couldn't create gammatable of more than 65530 entries; 65530 assumed");
        n = TNW_MAX_GAMMA_ENTRIES;
    }
    auto *curve = static_cast<tnwGammaTable *>(std::calloc(1, GammaBytes(n)));
    if (!curve)
        return nullptr;
    curve->n = n;
    // Points just past the header inside the same block; it must never be freed or replaced on its
    // own.
    curve->entries = reinterpret_cast<uint16_t *>(curve + 1);
    return curve;
}

extern "C" void tnwDestroyGamma(tnwGammaTable *curve)
{
    std::free(curve);
}

// Clearing the slots makes a second call on the same array harmless.
extern "C" void tnwDestroyGammaTriple(tnwGammaTable *curves[3])
{
    for (int i = 0; i < 3; i++) {
        tnwDestroyGamma(curves[i]);
        curves[i] = nullptr;
    }
}

extern "C" tnwGammaTable *tnwCopyGamma(const tnwGammaTable *curve)
{
    tnwGammaTable *copy = tnwNewGamma(curve->n);
    if (!copy)
        return nullptr;
    // Fields are copied one by one because a copy of the whole structure would leave `entries`
    // pointing into the source. The recipe's checksum stays valid, as count and entries are the
    // same.
    copy->recipe = curve->recipe;
    std::memcpy(copy->entries, curve->entries, size_t(curve->n) * sizeof(uint16_t));
    return copy;
}

// params must hold as many values as kParamCount gives for the type's magnitude, so types 4 and -4
// both read five. The unread recipe slots stay zero, and the checksum covers them too.
extern "C" tnwGammaTable *tnwNewParametricGamma(int n, int type, const double params[])
{
    tnwGammaTable *curve = tnwNewGamma(n);
    if (!curve)
        return nullptr;
    int magnitude = type < 0 ? -type : type;
    if (magnitude < 1 || magnitude > 5) {
        tnwReportError(TNW_SEV_FATAL, "Unsupported parametric curve type=%d", magnitude - 1);
        tnwDestroyGamma(curve);
        return nullptr;
    }
    curve->recipe.type = type;
    for (int i = 0; i < kParamCount[magnitude]; i++)
        curve->recipe.params[i] = params[i];

    n = curve->n;  // after the cap
    for (int i = 0; i < n; i++) {
        // x runs from 0 to 1 inclusive. With n = 5, type 1 and exponent 2, entry 2 has x = 0.5 and
        // y = 0.25, or 16383.75 before conversion to a word.
        double x = double(i) / (n - 1);
        double y = ParametricValue(type, curve->recipe.params, x);
        curve->entries[i] = _tnwQuickSaturateWord(y * 65535);  // NaN gives 0
    }
    // Has to come last, because it covers the finished entries; any later edit to them makes the
    // stored value disagree.
    curve->recipe.checksum = _tnwGammaChecksum(curve);
    return curve;
}

extern "C" tnwGammaTable *tnwNewGammaFromExponent(int n, double g)
{
    double params[1] = {g};
    return tnwNewParametricGamma(n, 1, params);
}

// For each output position it solves for the input at which the curve takes that value. Spacing
// follows inverse->n, which can be smaller than n after the cap.
extern "C" tnwGammaTable *tnwInvertGamma(int n, const tnwGammaTable *curve)
{
    if (!_tnwCheckCurveEntries(curve->n))
        return nullptr;
    tnwGammaTable *inverse = tnwNewGamma(n);
    if (!inverse)
        return nullptr;
    tnwCurveParams params;
    _tnwInitCurveParams(curve->n, &params);
    for (int i = 0; i < inverse->n; i++)
        inverse->entries[i] = _tnwSolveCurve16(_tnwQuantizeWord(i, inverse->n), curve->entries, &params);
    return inverse;
}

// Each entry is the input at which b gives what a gives for the same position, so applying b to
// the result reproduces a where b can reach it. The factor 257 spreads 0..255 exactly over
// 0..65535.
extern "C" tnwGammaTable *tnwComposeGamma(const tnwGammaTable *a, const tnwGammaTable *b)
{
    if (!_tnwCheckCurveEntries(a->n) || !_tnwCheckCurveEntries(b->n))
        return nullptr;
    tnwGammaTable *out = tnwNewGamma(256);
    if (!out)
        return nullptr;
    tnwCurveParams pa, pb;
    _tnwInitCurveParams(a->n, &pa);
    _tnwInitCurveParams(b->n, &pb);
    for (int i = 0; i < 256; i++) {
        uint16_t v = _tnwInterpolateCurve16(uint16_t(i * 257), a->entries, &pa);
        out->entries[i] = _tnwSolveCurve16(v, b->entries, &pb);
    }
    return out;
}

// For y = x^g the ratio log y / log x is g at every point, so x = 0.5 with y = 0.25 gives 2. The
// result is the mean ratio, or -1 when the ratios scatter beyond the threshold.
extern "C" double tnwFitGammaTable(const uint16_t entries[], int n, double threshold)
{
    double sum = 0, sumsq = 0, count = 0;
    for (int i = 1; i < n - 1; i++) {
        double y = entries[i] / 65535.0;
        double x = double(i) / (n - 1);
        // Values of 0 and 1 are left out because their logarithms are infinite or zero, and low
        // inputs because the toe of a curve often departs from a pure power. With 256 entries the
        // first one used is 18.
        if (y > 0 && y < 1 && x > 0.07) {
            double r = std::log(y) / std::log(x);
            sum += r;
            sumsq += r * r;
            count += 1;
        }
    }
    // The sample standard deviation, from running sums. On a near-perfect power curve rounding can
    // make the numerator slightly negative; the resulting NaN fails the comparison and the mean is
    // still returned.
    double s = std::sqrt((count * sumsq - sum * sum) / (count * (count - 1)));
    if (s > threshold)
        return -1.0;
    return sum / count;
}

extern "C" double tnwFitGamma(const tnwGammaTable *curve)
{
    return tnwFitGammaTable(curve->entries, curve->n, 0.7);
}

// Equal neighbours are allowed, and a table of fewer than two entries passes.
int CurveNeverDecreases(const tnwGammaTable *curve)
{
    for (int i = 0; i + 1 < curve->n; i++)
        if (curve->entries[i] > curve->entries[i + 1])
            return 0;
    return 1;
}

// A bitwise CRC with the CRC-32 polynomial, highest bit first. Message bits enter at the low end
// of the register, so the usual table-driven routine would give other values. Because reg carries
// the whole state, feeding data in pieces equals feeding it at once.
uint32_t ChecksumUpdate(uint32_t reg, const uint8_t bytes[], size_t count)
{
    for (size_t i = 0; i < count; i++) {
        for (int bit = 7; bit >= 0; bit--) {
            uint32_t in = (bytes[i] >> bit) & 1u;
            if (reg & 0x80000000u)
                reg = (reg << 1) ^ 0x04C11DB7u ^ in;
            else
                reg = (reg << 1) ^ in;
        }
    }
    return reg;
}

// The order of type, parameters, count and entries is part of the result, as are the field widths;
// changing either changes every checksum. The stored checksum itself is not fed in.
uint32_t _tnwGammaChecksum(const tnwGammaTable *curve)
{
    uint8_t buf[8];
    uint32_t reg = 0xFFFFFFFFu;
    AppendLE(buf, uint32_t(curve->recipe.type), 4);
    reg = ChecksumUpdate(reg, buf, 4);
    for (double p : curve->recipe.params) {
        uint64_t bits;
        // Uses the bit pattern, not the number, so 0.0 and -0.0 give different checksums.
        std::memcpy(&bits, &p, sizeof bits);
        AppendLE(buf, bits, 8);
        reg = ChecksumUpdate(reg, buf, 8);
    }
    AppendLE(buf, uint32_t(curve->n), 4);
    reg = ChecksumUpdate(reg, buf, 4);
    for (int i = 0; i < curve->n; i++) {
        AppendLE(buf, curve->entries[i], 2);
        reg = ChecksumUpdate(reg, buf, 2);
    }
    return ~reg;
}

} // namespace tnw::detail
