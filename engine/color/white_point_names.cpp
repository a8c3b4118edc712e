// White point naming.
#include "color/white_point_names.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tnw::detail {

namespace {

struct KnownWhite {
    char name[32];
    double x, y;
};

constexpr int kDaylightFirst = 40;   // D40 ...
constexpr int kDaylightLast = 149;   // ... D149, in steps of 100 K
constexpr int kKnownWhites = 3 + (kDaylightLast - kDaylightFirst + 1);

// One isotemperature line: reciprocal temperature in mireds, the CIE 1960
// UCS point (u, v) of the line on the Planckian locus, and the line's slope.
struct IsotempLine {
    double mired, u, v, t;
};

// Robertson's isotemperature lines, as published in A. R. Robertson,
// "Computation of correlated color temperature and distribution
// temperature", J. Opt. Soc. Am. 58 (1968) 1528-1535, and reprinted in
// Wyszecki & Stiles, "Color Science", 2nd ed. (1982), table 1(3.11).
constexpr IsotempLine kIsotemp[31] = {
    {0, 0.18006, 0.26352, -0.24341},   {10, 0.18066, 0.26589, -0.25479},
    {20, 0.18133, 0.26846, -0.26876},  {30, 0.18208, 0.27119, -0.28539},
    {40, 0.18293, 0.27407, -0.30470},  {50, 0.18388, 0.27709, -0.32675},
    {60, 0.18494, 0.28021, -0.35156},  {70, 0.18611, 0.28342, -0.37915},
    {80, 0.18740, 0.28668, -0.40955},  {90, 0.18880, 0.28997, -0.44278},
    {100, 0.19032, 0.29326, -0.47888}, {125, 0.19462, 0.30141, -0.58204},
    {150, 0.19962, 0.30921, -0.70471}, {175, 0.20525, 0.31647, -0.84901},
    {200, 0.21142, 0.32312, -1.0182},  {225, 0.21807, 0.32909, -1.2168},
    {250, 0.22511, 0.33439, -1.4512},  {275, 0.23247, 0.33904, -1.7298},
    {300, 0.24010, 0.34308, -2.0637},  {325, 0.24792, 0.34655, -2.4681},
    {350, 0.25591, 0.34951, -2.9641},  {375, 0.26400, 0.35200, -3.5814},
    {400, 0.27218, 0.35407, -4.3633},  {425, 0.28039, 0.35577, -5.3762},
    {450, 0.28863, 0.35714, -6.7262},  {475, 0.29685, 0.35823, -8.5955},
    {500, 0.30505, 0.35907, -11.324},  {525, 0.31320, 0.35968, -15.628},
    {550, 0.32129, 0.36011, -23.325},  {575, 0.32931, 0.36038, -40.770},
    {600, 0.33724, 0.36051, -116.45},
};

// The table of named whites, rebuilt at each call: A, C, D65, then the
// daylight locus from 4000 K to 14900 K.
void BuildKnownWhites(KnownWhite table[kKnownWhites])
{
    table[0] = {"CIE illuminant A", 0.4476, 0.4074};
    table[1] = {"CIE illuminant C", 0.3101, 0.3162};
    table[2] = {"D65 (daylight)", 0.3127, 0.3291};
    for (int i = kDaylightFirst; i <= kDaylightLast; i++) {
        KnownWhite &row = table[3 + i - kDaylightFirst];
        std::snprintf(row.name, sizeof row.name, "D%d", i);
        tnwxyY xy = {0, 0, 1};
        tnwWhitePointFromTemp(i * 100, &xy);
        row.x = xy.x;
        row.y = xy.y;
    }
}

} // namespace

int _tnwRobertsonTemperature(double x, double y, double *kelvin)
{
    double denominator = 6 * y - x + 1.5;
    double u = 2 * x / denominator;
    double v = 3 * y / denominator;
    double previous = 0;
    for (int j = 0; j < 31; j++) {
        const IsotempLine &line = kIsotemp[j];
        double d = ((v - line.v) - (u - line.u) * line.t) / std::sqrt(1 + line.t * line.t);
        if (j > 0 && previous / d < 0) {
            const IsotempLine &before = kIsotemp[j - 1];
            double m = before.mired + (line.mired - before.mired) * previous / (previous - d);
            double t = 1e6 / m;
            if (!(t > 0))
                return 0;
            *kelvin = t;
            return 1;
        }
        previous = d;
    }
    return 0;
}

extern "C" void tnwDescribeWhitePoint(char *text, const tnwXYZ *white)
{
    tnwxyY xy;
    tnwxyYFromXYZ(&xy, white);

    KnownWhite table[kKnownWhites];
    BuildKnownWhites(table);
    for (const KnownWhite &row : table) {
        double dx = xy.x - row.x, dy = xy.y - row.y;
        if (dx * dx + dy * dy <= TNW_WHITE_MATCH_TOLERANCE) {
            std::snprintf(text, TNW_WHITE_POINT_TEXT, "WhitePoint : %s", row.name);
            return;
        }
    }

    double kelvin;
    // A temperature an int cannot hold (a point almost on the first line) is
    // no temperature anyone can use: it is named as unknown.
    if (_tnwRobertsonTemperature(xy.x, xy.y, &kelvin) && kelvin < 2147483648.0) {
        std::snprintf(text, TNW_WHITE_POINT_TEXT, "White point near %dK", int(kelvin));
        return;
    }
    std::snprintf(text, TNW_WHITE_POINT_TEXT, "Unknown white point (X:%1.2g, Y:%1.2g, Z:%1.2g)",
                  white->X, white->Y, white->Z);
}

} // namespace tnw::detail
