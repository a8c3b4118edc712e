// Colour differences between two Lab colours (CIE76, CIE94, CMC 1:1,
// CIEDE2000, BFD) and the clamp of a Lab colour into an a*b* box.
//
// CIE94 here weights chroma and hue with 0.048 and 0.014 of the geometric
// mean chroma, and CMC keeps hues of exactly 164 and 345 degrees in the
// 0.36 branch; both are this engine's long-standing results, kept so that
// stored differences stay comparable.
#include <cmath>

#include "tintwell.h"

namespace tnw::detail {

namespace {

// tnwDeltaE76 returns this in place of a distance. CIE94, CMC and BFD use that result as their dE,
// so it ends up in their hue term and makes their result large instead of coming back as this
// exact value.
constexpr double kOutOfRangeDeltaE = 65536.0;
constexpr double kMaxAxisForDeltaE = 200.0;
constexpr double kPow25To7 = 6103515625.0;  // 25^7
constexpr double kRadiansToDegrees = 57.29577951308232;

double Square(double x)
{
    return x * x;
}

double DegreesToRadians(double degrees)
{
    return degrees * 3.141592653589793 / 180.0;
}

double CosDegrees(double degrees)
{
    return std::cos(DegreesToRadians(degrees));
}

double HueAngleDegrees(double a, double b)
{
    // Neutral colours get hue 0 even when a is a negative zero, for which atan2 could give 180
    // degrees. The mean hue in tnwDeltaE2000 relies on this.
    if (a == 0.0 && b == 0.0)
        return 0.0;
    double h = std::atan2(b, a) * kRadiansToDegrees;
    while (h > 360.0)
        h -= 360.0;
    // atan2 gives -180 to 180 degrees, so negative angles are turned once: a = 0, b = -1 gives
    // -90, which becomes 270.
    while (h < 0.0)
        h += 360.0;
    return h;
}

bool AxisOutOfRange(double x)
{
    return x < -kMaxAxisForDeltaE || x > kMaxAxisForDeltaE;
}

// The hue difference that remains once lightness and chroma are taken out
// of delta E*ab; 0 when rounding leaves nothing.
double RemainingHueDifference(double dE, double dL, double dC)
{
    // Comparing first keeps a negative value out of the square root, which would give NaN. With dE
    // = 5, dL = 3 and dC = 0 the result is sqrt(25 - 9) = 4.
    const double lc = Square(dL) + Square(dC);
    const double e = Square(dE);
    return lc < e ? std::sqrt(e - Square(dL) - Square(dC)) : 0.0;
}

// Turns L back into luminance Y on a 0 to 100 scale, then takes a logarithm; 0.4342944819 converts
// the natural log to base 10. The two branches meet at the threshold, with Y near 0.885. The added
// 1.5 keeps the log finite at L = 0, which gives about 0.01, while L = 100 gives about 99.95.
double LightnessBFD(const tnwLab *lab)
{
    const double L = lab->L;
    double Y;
    if (L > 7.996969) {
        const double f = (L + 16.0) / 116.0;
        Y = f * f * f * 100.0;
    } else {
        Y = L / 903.3 * 100.0;
    }
    return std::log(Y + 1.5) * 0.4342944819 * 54.6 - 9.6;
}

} // namespace

extern "C" double tnwDeltaE76(const tnwLab *lab1, const tnwLab *lab2)
{
    // This test comes before the black shortcut, so two colours with L = 0 still give 65536 when
    // an a or b lies beyond 200 either way. Exactly 200 is accepted.
    if (lab1->L < 0.0 || lab2->L < 0.0 || AxisOutOfRange(lab1->a) || AxisOutOfRange(lab1->b) ||
        AxisOutOfRange(lab2->a) || AxisOutOfRange(lab2->b))
        return kOutOfRangeDeltaE;
    // At L = 0 both colours count as the same black, whatever their a and b.
    if (lab1->L == 0.0 && lab2->L == 0.0)
        return 0.0;

    const double dL = lab1->L - lab2->L;
    const double da = lab1->a - lab2->a;
    const double db = lab1->b - lab2->b;
    return std::pow(dL * dL + da * da + db * db, 0.5);
}

extern "C" double tnwDeltaE94(const tnwLab *lab1, const tnwLab *lab2)
{
    // Returns before tnwDeltaE76 is called, so a black pair gives 0 here even with a or b out of
    // range.
    if (lab1->L == 0.0 && lab2->L == 0.0)
        return 0.0;

    tnwLCh lch1, lch2;
    tnwLChFromLab(&lch1, lab1);
    tnwLChFromLab(&lch2, lab2);
    const double dL = std::fabs(lab1->L - lab2->L);
    const double dC = std::fabs(lch1.C - lch2.C);
    const double dE = tnwDeltaE76(lab1, lab2);

    // The squared distance is the sum of the lightness, chroma and hue parts, so hue is what
    // remains. For equal hues rounding can leave it just below zero, hence the clamp.
    const double dH2 = Square(dE) - Square(dL) - Square(dC);
    const double dH = dH2 < 0.0 ? 0.0 : std::sqrt(dH2);

    // The geometric mean does not depend on the order of the two colours. If either is neutral it
    // is 0, both weights become 1 and the result is the CIE76 distance.
    const double cg = std::sqrt(lch1.C * lch2.C);
    const double sc = 1.0 + 0.048 * cg;
    const double sh = 1.0 + 0.014 * cg;
    return std::sqrt(Square(dL) + Square(dC) / Square(sc) + Square(dH) / Square(sh));
}

extern "C" double tnwDeltaECMC(const tnwLab *lab1, const tnwLab *lab2)
{
    if (lab1->L == 0.0 && lab2->L == 0.0)
        return 0.0;

    tnwLCh lch1, lch2;
    tnwLChFromLab(&lch1, lab1);
    tnwLChFromLab(&lch2, lab2);
    const double dL = lab2->L - lab1->L;
    const double dC = lch2.C - lch1.C;
    const double dE = tnwDeltaE76(lab1, lab2);
    const double dH = RemainingHueDifference(dE, dL, dC);

    // The weights below come from the first colour alone, so it acts as the reference and swapping
    // the arguments can change the result.
    const double h1 = lch1.h;
    const double C1 = lch1.C;
    const double t = (h1 > 164.0 && h1 < 345.0) ? 0.56 + std::fabs(0.2 * CosDegrees(h1 + 168.0))
                                                : 0.36 + std::fabs(0.4 * CosDegrees(h1 + 35.0));
    // The constant 0.638 keeps this divisor above zero for a neutral reference.
    const double sc = 0.0638 * C1 / (1.0 + 0.0131 * C1) + 0.638;
    const double sl = lab1->L < 16.0 ? 0.511 : 0.040975 * lab1->L / (1.0 + 0.01765 * lab1->L);
    const double c4 = Square(Square(C1));
    // Fades the hue dependence in with chroma: at C1 = 0, f is 0 and sh equals sc; at C1 = 10, f
    // is about 0.92 and t dominates.
    const double f = std::sqrt(c4 / (c4 + 1900.0));
    const double sh = sc * (f * t + 1.0 - f);
    return std::sqrt(Square(dL / sl) + Square(dC / sc) + Square(dH / sh));
}

// kl, kc and kh divide their terms, so they must not be zero, and a larger one lowers that term's
// weight. There is neither a range check nor a black shortcut here, unlike in tnwDeltaE76.
extern "C" double tnwDeltaE2000(const tnwLab *lab1, const tnwLab *lab2, double kl, double kc, double kh)
{
    const double L1 = lab1->L, a1 = lab1->a, b1 = lab1->b;
    const double L2 = lab2->L, a2 = lab2->a, b2 = lab2->b;

    const double C1 = std::sqrt(Square(a1) + Square(b1));
    const double C2 = std::sqrt(Square(a2) + Square(b2));
    const double cm = (C1 + C2) * 0.5;
    const double cm7 = std::pow(cm, 7.0);
    // Stretches the a axis by up to half near neutral and hardly at all at high chroma; a mean
    // chroma of 25 gives g of about 0.146.
    const double g = 0.5 * (1.0 - std::sqrt(cm7 / (cm7 + kPow25To7)));

    const double a1p = a1 * (1.0 + g);
    const double a2p = a2 * (1.0 + g);
    const double C1p = std::sqrt(Square(a1p) + Square(b1));
    const double C2p = std::sqrt(Square(a2p) + Square(b2));
    const double h1p = HueAngleDegrees(a1p, b1);
    const double h2p = HueAngleDegrees(a2p, b2);
    const double cmp = (C1p + C2p) * 0.5;
    const bool noChroma = C1p * C2p == 0.0;

    // A neutral colour has hue 0, so the plain sum is the other colour's hue. Otherwise this is
    // the middle of the shorter arc: 350 and 20 give (370 - 360) / 2 = 5, and 350 and 4 give (354
    // + 360) / 2 = 357.
    double hm;
    if (noChroma)
        hm = h1p + h2p;
    else if (std::fabs(h1p - h2p) <= 180.0)
        hm = (h1p + h2p) * 0.5;
    else if (h1p + h2p < 360.0)
        hm = (h1p + h2p + 360.0) * 0.5;
    else
        hm = (h1p + h2p - 360.0) * 0.5;

    // Signed and wrapped to the shorter arc: from 350 to 20 the raw -330 becomes 30. The sign must
    // survive, because the last term multiplies dC by dH.
    double dh = 0.0;
    if (!noChroma) {
        dh = h2p - h1p;
        if (dh > 180.0)
            dh -= 360.0;
        else if (dh < -180.0)
            dh += 360.0;
    }
    const double dHp = 2.0 * std::sqrt(C1p * C2p) * std::sin(DegreesToRadians(dh / 2.0));

    const double lm = (L1 + L2) * 0.5;
    const double lm50 = Square(lm - 50.0);
    const double sl = 1.0 + 0.015 * lm50 / std::sqrt(20.0 + lm50);
    const double sc = 1.0 + 0.045 * cmp;
    const double t = 1.0 - 0.17 * CosDegrees(hm - 30.0) + 0.24 * CosDegrees(2.0 * hm) +
                     0.32 * CosDegrees(3.0 * hm + 6.0) - 0.2 * CosDegrees(4.0 * hm - 63.0);
    const double sh = 1.0 + 0.015 * cmp * t;

    // The rotation matters only around hue 275, where dTheta is 30; at hue 200 it is already below
    // 0.01.
    const double dTheta = 30.0 * std::exp(-Square((hm - 275.0) / 25.0));
    const double cmp7 = std::pow(cmp, 7.0);
    const double rc = 2.0 * std::sqrt(cmp7 / (cmp7 + kPow25To7));
    const double rt = std::sin(DegreesToRadians(-2.0 * dTheta)) * rc;

    const double dL = (L2 - L1) / (sl * kl);
    const double dC = (C2p - C1p) / (sc * kc);
    const double dH = dHp / (sh * kh);
    // The cross term can be negative, but rt stays within about 1.74 of zero, below 2, so it
    // cannot outweigh the two squares.
    return std::sqrt(Square(dL) + Square(dC) + Square(dH) + rt * dC * dH);
}

extern "C" double tnwDeltaEBFD(const tnwLab *lab1, const tnwLab *lab2)
{
    if (lab1->L == 0.0 && lab2->L == 0.0)
        return 0.0;

    const double bfd1 = LightnessBFD(lab1);
    const double bfd2 = LightnessBFD(lab2);
    tnwLCh lch1, lch2;
    tnwLChFromLab(&lch1, lab1);
    tnwLChFromLab(&lch2, lab2);
    const double cm = (lch1.C + lch2.C) * 0.5;
    const double hm = (lch1.h + lch2.h) * 0.5;  // the plain mean, not the shorter arc

    const double dE = tnwDeltaE76(lab1, lab2);
    const double dC = lch2.C - lch1.C;
    // Uses plain Lab lightness, not the BFD values, because dE was measured in Lab units. The BFD
    // lightness enters only in the final sum.
    const double dH = RemainingHueDifference(dE, lab2->L - lab1->L, dC);

    const double dc = 0.035 * cm / (1.0 + 0.00365 * cm) + 0.521;
    const double cm4 = Square(Square(cm));
    const double g = std::sqrt(cm4 / (cm4 + 14000.0));
    const double t = 0.627 + 0.055 * CosDegrees(hm - 254.0) - 0.040 * CosDegrees(2.0 * hm - 136.0) +
                     0.070 * CosDegrees(3.0 * hm - 31.0) + 0.049 * CosDegrees(4.0 * hm + 114.0) -
                     0.015 * CosDegrees(5.0 * hm - 103.0);
    const double dh = dc * (g * t + 1.0 - g);

    const double rh = -0.260 * CosDegrees(hm - 308.0) - 0.379 * CosDegrees(2.0 * hm - 160.0) -
                      0.636 * CosDegrees(3.0 * hm + 254.0) + 0.226 * CosDegrees(4.0 * hm + 140.0) -
                      0.194 * CosDegrees(5.0 * hm + 280.0);
    // Fades out the chroma and hue cross term near neutral: rc is about 0.12 at a mean chroma of
    // 10 and almost 1 at 50.
    const double cm6 = cm4 * Square(cm);
    const double rc = std::sqrt(cm6 / (cm6 + 70000000.0));
    const double rt = rh * rc;

    const double dCn = dC / dc;
    const double dHn = dH / dh;
    return std::sqrt(Square(bfd1 - bfd2) + Square(dCn) + Square(dHn) + rt * dCn * dHn);
}

// Colours outside the box are moved along their hue line, keeping b / a, to the edge chosen by
// their 90 degree hue sector. Each maximum is passed before its minimum.
extern "C" void tnwLimitLabToBox(tnwLab *lab, double amax, double amin, double bmax, double bmin)
{
    if (lab->L < 0.0) {
        lab->L = lab->a = lab->b = 0.0;
        return;
    }
    if (lab->L > 100.0)
        lab->L = 100.0;

    if (lab->a >= amin && lab->a <= amax && lab->b >= bmin && lab->b <= bmax)
        return;

    // Handled apart because the slope below divides by a.
    if (lab->a == 0.0) {
        lab->b = lab->b >= 0.0 ? bmax : bmin;
        return;
    }

    tnwLCh lch;
    tnwLChFromLab(&lch, lab);
    const double h = lch.h;
    // Taken before a and b are overwritten. With a = 200, b = 100 and amax = 127 the slope is 0.5
    // and the result is 127, 63.5.
    const double slope = lab->b / lab->a;

    if ((h >= 0.0 && h < 45.0) || (h >= 315.0 && h <= 360.0)) {
        lab->a = amax;
        lab->b = amax * slope;
    } else if (h >= 45.0 && h < 135.0) {
        lab->b = bmax;
        // In this sector b is at least as large as a in size, so the slope is not zero.
        lab->a = bmax / slope;
    } else if (h >= 135.0 && h < 225.0) {
        lab->a = amin;
        lab->b = amin * slope;
    } else if (h >= 225.0 && h < 315.0) {
        lab->b = bmin;
        lab->a = bmin / slope;
    } else {
        // Reached when the hue is outside 0 to 360 or is NaN; a and b then keep their values.
        tnwReportError(TNW_SEV_FATAL, "Invalid angle");
    }
}

} // namespace tnw::detail
