// PCS conversions: XYZ, Lab and LCh in double precision, their 16-bit
// encodings, and the two 16-bit converters of the PCS stages.
//
// The Lab cube root is a fixed single-precision algorithm rather than the
// library's cbrt: profiles and test tables built by this engine depend on its
// exact bits, so it must not change with the C library or the compiler.
#include "color/pcs_convert.h"

#include <cmath>

namespace tnw::detail {

namespace {

const tnwXYZ kD50White = {TNW_D50_X, TNW_D50_Y, TNW_D50_Z};

// Below this, f is the linear segment of the Lab companding curve.
constexpr double kLabCurveLinearLimit = 0.008856451679035631;
constexpr double kLabCurveSlope = 7.787037037037037;
constexpr double kLabCurveOffset = 0.13793103448275862;  // 16 / 116
// Above this, the inverse is the cube.
constexpr double kLabCurveInverseLimit = 0.20689655172413793;  // 24 / 116
constexpr double kLabCurveInverseSlope = 0.12841854934601665;

constexpr double kMinAxisAB = -128.0;
constexpr double kMaxAxisAB = 127.9961;
constexpr double kMaxAxisABV4 = 127.0;
constexpr double kMaxXYZ = 1.99996;

constexpr double kLabV2LScale = 652.8;   // 0xFF00 / 100
constexpr double kLabV4LScale = 655.35;  // 0xFFFF / 100
constexpr double kLabV2ABScale = 256.0;
constexpr double kLabV4ABScale = 257.0;
constexpr double kXYZScale = 32768.0;

constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kPi = 3.141592653589793;

// A value already rounded by the caller's rule becomes a code. Every finite
// value that reaches here lies in 0..65535.5 once the clamps have run, so
// saturating only matters for a NaN, which gives code 0.
uint16_t SaturateWord(double v)
{
    if (!(v >= 0.0))
        return 0;
    if (v >= 65535.0)
        return 0xFFFF;
    return static_cast<uint16_t>(v);  // truncates toward zero
}

// The cube root of f: single-precision mantissa, rational approximation
// on 0.125..1, then the exponent divided by three.
double LabCurve(double t)
{
    if (t <= kLabCurveLinearLimit)
        return kLabCurveSlope * t + kLabCurveOffset;

    const float x = static_cast<float>(t);
    int e = 0;
    const float m = std::frexp(x, &e);
    int s = e % 3;  // takes the sign of e
    if (s > 0)
        s -= 3;
    const int eCube = (e - s) / 3;
    const double mScaled = static_cast<float>(std::ldexp(static_cast<double>(m), s));

    const double p = (((45.2548339756803 * mScaled + 192.2798368355061) * mScaled +
                       119.16548242855816) * mScaled + 13.432501390862399) * mScaled +
                     0.16361612265857542;
    const double q = (((14.808840932191346 * mScaled + 151.97140510444356) * mScaled +
                       168.52544141015682) * mScaled + 33.99059413502156) * mScaled + 1.0;
    const float root = static_cast<float>(p / q);
    return static_cast<float>(std::ldexp(static_cast<double>(root), eCube));
}

double LabCurveInverse(double u)
{
    if (u > kLabCurveInverseLimit)
        return u * u * u;
    const double v = (u - kLabCurveOffset) * kLabCurveInverseSlope;
    return v > 0.0 ? v : 0.0;
}

// NaN passes both clamps: the hue of a NaN colour must stay NaN so that
// callers can see it. The encoders catch NaN when they narrow.
double LimitLightness(double L)
{
    if (L < 0.0)
        return 0.0;
    if (L > 100.0)
        return 100.0;
    return L;
}

double LimitAxisAB(double x)
{
    if (x < kMinAxisAB)
        return kMinAxisAB;
    if (x > kMaxAxisAB)
        return kMaxAxisAB;
    return x;
}

uint16_t EncodeABComponent(double x)
{
    return SaturateWord((x + 128.0) * kLabV2ABScale + 0.5);
}

double DecodeABComponent(uint16_t v)
{
    return v / kLabV2ABScale - 128.0;
}

uint16_t EncodeABComponentV4(double x)
{
    if (x < kMinAxisAB)
        x = kMinAxisAB;
    else if (x > kMaxAxisABV4)
        x = kMaxAxisABV4;
    return SaturateWord((x + 128.0) * kLabV4ABScale + 0.5);
}

double DecodeABComponentV4(uint16_t v)
{
    return v / kLabV4ABScale - 128.0;
}

double DecodeXYZComponent(uint16_t v)
{
    return v / kXYZScale;
}

// floor(x * 32768 + 0.5); x is never negative here, so truncation is floor.
uint16_t EncodeXYZComponent(double x)
{
    return SaturateWord(x * kXYZScale + 0.5);
}

// Clamps for the encoder; unlike LimitLightness, NaN goes to the lower bound.
double ClampXYZ(double x, double lo, double hi)
{
    if (!(x >= lo))
        return lo;
    return x > hi ? hi : x;
}

int RoundedXYZCode(double v)
{
    const double r = std::floor(v * kXYZScale + 0.5);
    if (!(r >= 0.0))
        return 0;
    return r > 65535.0 ? 65535 : static_cast<int>(r);
}

} // namespace

extern "C" const tnwXYZ *tnwD50WhiteXYZ()
{
    return &kD50White;
}

extern "C" void tnwLabFromXYZ(const tnwXYZ *white, tnwLab *lab, const tnwXYZ *xyz)
{
    if (xyz->X == 0.0 && xyz->Y == 0.0 && xyz->Z == 0.0) {
        lab->L = 0.0;
        lab->a = 0.0;
        lab->b = 0.0;
        return;
    }
    if (!white)
        white = &kD50White;

    const double fx = LabCurve(xyz->X / white->X);
    const double fy = LabCurve(xyz->Y / white->Y);
    const double fz = LabCurve(xyz->Z / white->Z);
    lab->L = 116.0 * fy - 16.0;
    lab->a = 500.0 * (fx - fy);
    lab->b = 200.0 * (fy - fz);
}

extern "C" void tnwXYZFromLab(const tnwXYZ *white, tnwXYZ *xyz, const tnwLab *lab)
{
    if (lab->L <= 0.0) {
        xyz->X = 0.0;
        xyz->Y = 0.0;
        xyz->Z = 0.0;
        return;
    }
    if (!white)
        white = &kD50White;

    const double fy = (lab->L + 16.0) / 116.0;
    xyz->X = LabCurveInverse(fy + 0.002 * lab->a) * white->X;
    xyz->Y = LabCurveInverse(fy) * white->Y;
    xyz->Z = LabCurveInverse(fy - 0.005 * lab->b) * white->Z;
}

extern "C" void tnwLChFromLab(tnwLCh *lch, const tnwLab *lab)
{
    const double L = LimitLightness(lab->L);
    const double a = LimitAxisAB(lab->a);
    const double b = LimitAxisAB(lab->b);

    double h = 0.0;
    if (!(a == 0.0 && b == 0.0)) {
        h = std::atan2(b, a) * kRadiansToDegrees;
        while (h >= 360.0)
            h -= 360.0;
        while (h < 0.0)
            h += 360.0;
    }
    lch->L = L;
    lch->C = std::pow(a * a + b * b, 0.5);
    lch->h = h;
}

extern "C" void tnwLabFromLCh(tnwLab *lab, const tnwLCh *lch)
{
    const double hr = lch->h * kPi / 180.0;
    const double C = lch->C;
    lab->L = LimitLightness(lch->L);
    lab->a = LimitAxisAB(C * std::cos(hr));
    lab->b = LimitAxisAB(C * std::sin(hr));
}

extern "C" void tnwDecodeLab(tnwLab *lab, const uint16_t in[3])
{
    lab->L = in[0] / kLabV2LScale;
    lab->a = DecodeABComponent(in[1]);
    lab->b = DecodeABComponent(in[2]);
}

extern "C" void tnwEncodeLab(uint16_t out[3], const tnwLab *lab)
{
    out[0] = SaturateWord(LimitLightness(lab->L) * kLabV2LScale + 0.5);
    out[1] = EncodeABComponent(LimitAxisAB(lab->a));
    out[2] = EncodeABComponent(LimitAxisAB(lab->b));
}

extern "C" void tnwDecodeLabV4(tnwLab *lab, const uint16_t in[3])
{
    lab->L = in[0] / kLabV4LScale;
    lab->a = DecodeABComponentV4(in[1]);
    lab->b = DecodeABComponentV4(in[2]);
}

extern "C" void tnwEncodeLabV4(uint16_t out[3], const tnwLab *lab)
{
    const double L = lab->L;
    if (L < 0.0)
        out[0] = 0;
    else if (L > 100.0)
        out[0] = 0xFFFF;
    else
        out[0] = SaturateWord(L * kLabV4LScale + 0.5);
    out[1] = EncodeABComponentV4(lab->a);
    out[2] = EncodeABComponentV4(lab->b);
}

extern "C" void tnwDecodeXYZ(tnwXYZ *xyz, const uint16_t in[3])
{
    xyz->X = DecodeXYZComponent(in[0]);
    xyz->Y = DecodeXYZComponent(in[1]);
    xyz->Z = DecodeXYZComponent(in[2]);
}

extern "C" void tnwEncodeXYZ(uint16_t out[3], const tnwXYZ *xyz)
{
    // No luminance (a NaN Y included): black, whatever X and Z say.
    if (!(xyz->Y > 0.0)) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    out[0] = EncodeXYZComponent(ClampXYZ(xyz->X, 0.0, kMaxXYZ));
    out[1] = EncodeXYZComponent(xyz->Y > kMaxXYZ ? kMaxXYZ : xyz->Y);
    out[2] = EncodeXYZComponent(ClampXYZ(xyz->Z, 0.0, kMaxXYZ));
}

int _tnwClampEncodedL(int v)
{
    if (v == 0xFFFF)
        return 0xFFFF;
    return v > 0xFF00 ? 0xFF00 : v;
}

int _tnwClampEncodedAB(int v)
{
    if (v == 0xFFFF)
        return 0xFFFF;
    if (v < 0)
        return 0;
    return v > 0xFFFF ? 0xFFFF : v;
}

void _tnwLab16FromXYZ16(const uint16_t xyz[3], uint16_t lab[3])
{
    if (xyz[0] == 0 && xyz[1] == 0 && xyz[2] == 0) {
        lab[0] = 0;
        lab[1] = 0x8000;
        lab[2] = 0x8000;
        return;
    }
    // D50 written out; the white's Y is 1.
    const double fx = LabCurve(xyz[0] / kXYZScale / 0.9642);
    const double fy = LabCurve(xyz[1] / kXYZScale);
    const double fz = LabCurve(xyz[2] / kXYZScale / 0.8249);

    // Codes from 16-bit inputs stay within a few hundred thousand, so the
    // truncating casts cannot overflow.
    lab[0] = static_cast<uint16_t>(
        _tnwClampEncodedL(static_cast<int>((116.0 * fy - 16.0) * kLabV2LScale + 0.5)));
    lab[1] = static_cast<uint16_t>(_tnwClampEncodedAB(
        static_cast<int>((500.0 * (fx - fy) + 128.0) * kLabV2ABScale + 0.5)));
    lab[2] = static_cast<uint16_t>(_tnwClampEncodedAB(
        static_cast<int>((200.0 * (fy - fz) + 128.0) * kLabV2ABScale + 0.5)));
}

void _tnwXYZ16FromLab16(const uint16_t lab[3], uint16_t xyz[3])
{
    const double L = lab[0] * 100.0 / 65280.0;
    if (L == 0.0) {
        xyz[0] = xyz[1] = xyz[2] = 0;
        return;
    }
    const double fy = (L + 16.0) / 116.0;
    const double a = DecodeABComponent(lab[1]);
    const double b = DecodeABComponent(lab[2]);

    xyz[0] = static_cast<uint16_t>(RoundedXYZCode(LabCurveInverse(fy + 0.002 * a) * 0.9642));
    xyz[1] = static_cast<uint16_t>(RoundedXYZCode(LabCurveInverse(fy)));
    xyz[2] = static_cast<uint16_t>(RoundedXYZCode(LabCurveInverse(fy - 0.005 * b) * 0.8249));
}

} // namespace tnw::detail
