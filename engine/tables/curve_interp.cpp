// Curve interpolation: forward in 16-bit and fixed precision, and reverse.
#include "tables/curve_interp.h"

#include <cmath>

#include "color/matrix.h"

namespace tnw::detail {

void _tnwInitCurveParams(int n, tnwCurveParams *params)
{
    *params = tnwCurveParams{};
    params->samples = n;
    params->inputs = 1;
    params->outputs = 1;
    // Index of the last entry, not the count: 256 entries give 255. Up to 65536 entries fit.
    params->domain = uint16_t(n - 1);
}

uint16_t _tnwInterpolateCurve16(uint16_t v, const uint16_t table[], const tnwCurveParams *params)
{
    return _tnwCurveStep16(v, table, params->domain);
}

int32_t _tnwInterpolateCurveFixed(uint16_t v, const uint16_t table[], const tnwCurveParams *params)
{
    return _tnwCurveStepFixed(v, table, params->domain);
}

namespace {

int ClampInt(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

// Finds an input whose interpolated output is y, by bisection and, if no probe hits exactly, along
// a straight line. The bisection expects table values that do not fall.
uint16_t _tnwSolveCurve16(uint16_t y, const uint16_t table[], const tnwCurveParams *params)
{
    const int domain = params->domain;

    // Leading zeros: z is the first entry that rises.
    int z = 0;
    // For 0, 0, 0, 5 this gives z = 3; an all-zero table leaves z at the last index.
    if (table[0] == 0 && domain > 0) {
        z = domain;
        for (int i = 1; i <= domain; i++) {
            if (table[i] != 0) {
                z = i;
                break;
            }
        }
    }
    if (y == 0 && z == 0)
        return 0;

    // Trailing full scale: j is the last entry below 0xFFFF.
    int j = domain;
    bool run = false;
    if (table[domain] == 0xFFFF && domain > 0) {
        j = 0;
        for (int i = domain - 1; i >= 0; i--) {
            if (table[i] != 0xFFFF) {
                j = i;
                break;
            }
        }
        // True when at least two entries at the end are full scale; a single one is no flat run.
        run = j < domain - 1;
    }

    // The bounds are one above the input they stand for, since the probe is mid - 1.
    int lo = 1, hi = 0x10000;
    if (z > 1 || run) {
        // Many inputs share the output of a flat run, so the two extremes get fixed answers.
        if (y == 0)
            return 0;
        if (y == 0xFFFF)
            return 0xFFFF;
        // 64-bit: (z - 1) * 65535 exceeds 32 bits on long tables.
        lo = int((int64_t(z - 1) * 65535) / domain - 1);
        hi = int((int64_t(j) * 65535) / domain + 1);
        // A first entry above 0 makes z - 1 negative: stay on the table.
        lo = ClampInt(lo, 0, 0x10000);
        hi = ClampInt(hi, 0, 0x10000);
    }

    int mid, probe;
    do {
        mid = (lo + hi) / 2;
        probe = ClampInt(mid - 1, 0, 0xFFFF);
        int v = _tnwInterpolateCurve16(uint16_t(probe), table, params);
        if (v == y)
            return uint16_t(probe);
        if (v > y)
            hi = mid - 1;
        else
            lo = mid + 1;
    } while (lo < hi);

    // Secant through the cell that holds the last probe.
    uint16_t fallback = uint16_t(ClampInt(mid, 0, 0xFFFF));
    double x = double(probe) / 65535.0;
    double pos = x * domain;
    int o = ClampInt(int(std::floor(pos)), 0, domain);
    int c = ClampInt(int(std::ceil(pos)), 0, domain);
    // The probe lies exactly on an entry, so there is no cell to draw a line through.
    if (o == c)
        return fallback;

    double t0 = table[o], t1 = table[c];
    double u0 = o * 65535.0 / domain, u1 = c * 65535.0 / domain;
    double s = (t1 - t0) / (u1 - u0);
    // A flat cell has no slope to divide by.
    if (s == 0)
        return fallback;
    // Solves the line for its input: with 100 at input 0 and 200 at input 257, y = 125 gives
    // 64.25, returned as 64.
    double t = (y - (t0 - u0 * s)) / s;
    if (t < 0)
        return 0;
    if (t >= 65535)
        return 0xFFFF;
    return uint16_t(std::floor(t + 0.5));
}

uint16_t _tnwQuantizeWord(double i, int n)
{
    // Avoids dividing by zero for a single entry.
    if (n <= 1)
        return 0;
    return _tnwQuickSaturateWord(65535.0 * i / (n - 1));
}

// Returns 1 if each entry lies within 3 of an even ramp from 0 to 65535; an empty table passes
// too.
extern "C" int tnwIsLinearTable(const uint16_t table[], int n)
{
    for (int i = 0; i < n; i++) {
        int d = int(table[i]) - int(_tnwQuantizeWord(i, n));
        if (d > 3 || d < -3)
            return 0;
    }
    return 1;
}

// Two entries are the least that span a cell. Failure is reported here, so callers need only test
// for 0.
int _tnwCheckCurveEntries(int n)
{
    if (n >= 2)
        return 1;
    tnwReportError(TNW_SEV_FATAL, "Unsupported curve of %d entries", n);
    return 0;
}

} // namespace tnw::detail
