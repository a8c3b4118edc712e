// In-memory test profiles for transform tests and benchmarks.
//
// Each builder makes a profile without a stream whose tags are owned copies
// added with tnwAddTag, from a small synthetic model written out here, so
// transform tests need no profile files. Header-only: only the programs that
// include it link the tag store.
//
//   xf::ProfilePtr rgb(xf::MatrixShaperRGB(xf::kSRGBColorants, xf::Curve::kSRGB));
//   xf::ProfilePtr cmyk(xf::SyntheticCMYK());
//
// Models:
//  - RGB matrix-shaper: D50-adapted colorants (columns of rXYZ, gXYZ, bXYZ)
//    and one tone curve for all three channels; media white D50.
//  - Synthetic CMYK (PCS Lab): R = (1 - C)(1 - K) and likewise G, B; XYZ =
//    0.02 D50 + 0.98 (sRGB colorants x RGB), so device black sits at L* 15.5.
//    The inverse clips RGB, takes K = 0.6 min(C, M, Y) and the rest from it.
#ifndef TNW_TEST_XFORM_PROFILES_H
#define TNW_TEST_XFORM_PROFILES_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine_owners.h"
#include "icc/profile.h"
#include "tintwell.h"

namespace xf {

using tnwtest::CurvePtr;
using tnwtest::LutPtr;
using tnwtest::ProfilePtr;

struct TransformDeleter {
    void operator()(tnwColorTransform *x) const { tnwFreeTransform(x); }
};
using TransformPtr = std::unique_ptr<tnwColorTransform, TransformDeleter>;

constexpr uint32_t kV2 = 0x02100000;
constexpr uint32_t kV4 = 0x04200000;

// Pixel formats used by the transform tests.
constexpr tnwPixelFormat Format(int type, int channels, int bytes)
{
    return TNW_FMT_SPACE(uint32_t(type)) | TNW_FMT_CHANNELS(uint32_t(channels)) |
           TNW_FMT_SAMPLE(uint32_t(bytes));
}
constexpr tnwPixelFormat kRGB8 = Format(TNW_PIXEL_RGB, 3, 1);
constexpr tnwPixelFormat kRGB16 = Format(TNW_PIXEL_RGB, 3, 2);
constexpr tnwPixelFormat kCMYK8 = Format(TNW_PIXEL_CMYK, 4, 1);
constexpr tnwPixelFormat kCMYK16 = Format(TNW_PIXEL_CMYK, 4, 2);
constexpr tnwPixelFormat kLab8 = Format(TNW_PIXEL_LAB, 3, 1);
constexpr tnwPixelFormat kLab16 = Format(TNW_PIXEL_LAB, 3, 2);
constexpr tnwPixelFormat kGray8 = Format(TNW_PIXEL_GRAY, 1, 1);
constexpr tnwPixelFormat kGray16 = Format(TNW_PIXEL_GRAY, 1, 2);

// The sRGB colorants adapted to D50 with Bradford (columns R, G, B), as
// published with the sRGB profile of the ICC and by B. Lindbloom
// (brucelindbloom.com, "RGB/XYZ Matrices", sRGB D50).
constexpr double kSRGBColorants[3][3] = {
    {0.4360747, 0.3850649, 0.1430804},
    {0.2225045, 0.7168786, 0.0606169},
    {0.0139322, 0.0971045, 0.7141733},
};

enum class Curve { kSRGB, kGamma10, kGamma18, kGamma22 };

inline tnwGammaTable *NewCurve(Curve c)
{
    switch (c) {
    case Curve::kSRGB: {
        // IEC 61966-2-1: Y = ((X + 0.055) / 1.055)^2.4 above 0.04045, X / 12.92 below.
        const double p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        return tnwNewParametricGamma(4096, 4, p);
    }
    case Curve::kGamma10: return tnwNewGammaFromExponent(4096, 1.0);
    case Curve::kGamma18: return tnwNewGammaFromExponent(4096, 1.8);
    case Curve::kGamma22: return tnwNewGammaFromExponent(4096, 2.2);
    }
    return nullptr;
}

inline tnwProfile *NewProfile(uint32_t cls, uint32_t space, uint32_t pcs, uint32_t version = kV2)
{
    tnwProfile *p = tnw::detail::_tnwNewProfile();
    if (!p)
        return nullptr;
    tnwSetProfileClass(p, cls);
    tnwSetProfileSpace(p, space);
    tnwSetProfilePCS(p, pcs);
    tnwSetICCVersion(p, version);
    tnwAddTag(p, TNW_SIG("wtpt"), tnwD50WhiteXYZ());
    return p;
}

inline void AddCurve(tnwProfile *p, uint32_t sig, Curve c)
{
    tnwGammaTable *g = NewCurve(c);
    tnwAddTag(p, sig, g);
    tnwDestroyGamma(g);
}

// An RGB matrix-shaper display profile; `scale` multiplies every colorant.
inline tnwProfile *MatrixShaperRGB(const double colorants[3][3], Curve curve,
                                   uint32_t version = kV2, double scale = 1.0)
{
    tnwProfile *p = NewProfile(TNW_CLASS_DISPLAY, TNW_SPACE_RGB, TNW_SPACE_XYZ, version);
    const uint32_t xyzTags[3] = {TNW_SIG("rXYZ"), TNW_SIG("gXYZ"), TNW_SIG("bXYZ")};
    const uint32_t trcTags[3] = {TNW_SIG("rTRC"), TNW_SIG("gTRC"), TNW_SIG("bTRC")};
    for (int i = 0; i < 3; i++) {
        tnwXYZ c = {colorants[0][i] * scale, colorants[1][i] * scale, colorants[2][i] * scale};
        tnwAddTag(p, xyzTags[i], &c);
        AddCurve(p, trcTags[i], curve);
    }
    return p;
}

inline tnwProfile *SRGB() { return MatrixShaperRGB(kSRGBColorants, Curve::kSRGB); }

// A gray display profile with one kTRC.
inline tnwProfile *GrayProfile(uint32_t pcs, const tnwGammaTable *trc, uint32_t version = kV2)
{
    tnwProfile *p = NewProfile(TNW_CLASS_DISPLAY, TNW_SPACE_GRAY, pcs, version);
    tnwAddTag(p, TNW_SIG("kTRC"), trc);
    return p;
}

// A LUT with a grid of `points` per input filled by `fill` (16-bit codes).
using NodeFill = std::function<void(const uint16_t in[], uint16_t out[])>;

inline tnwLUT *GridLUT(int points, int inputs, int outputs, const NodeFill &fill)
{
    tnwLUT *lut = tnwAllocLUT();
    if (!tnwAttachLUTGrid(lut, points, inputs, outputs)) {
        tnwDestroyLUT(lut);
        return nullptr;
    }
    auto sampler = [](uint16_t in[16], uint16_t out[16], void *cargo) -> int {
        (*static_cast<const NodeFill *>(cargo))(in, out);
        return 1;
    };
    tnwSampleLUTGrid(lut, sampler, const_cast<NodeFill *>(&fill), 0);
    return lut;
}

inline void AddLUT(tnwProfile *p, uint32_t sig, tnwLUT *lut)
{
    tnwAddTag(p, sig, lut);
    tnwDestroyLUT(lut);
}

inline double Unit(uint16_t v) { return v / 65535.0; }
inline uint16_t Word(double u)
{
    const double w = std::floor(u * 65535.0 + 0.5);
    return uint16_t(w < 0 ? 0 : (w > 65535 ? 65535 : w));
}

// The synthetic printer model (see the top of the file), on unit values.
inline void CmykToLab(const double cmyk[4], tnwLab *lab)
{
    const double rgb[3] = {(1 - cmyk[0]) * (1 - cmyk[3]), (1 - cmyk[1]) * (1 - cmyk[3]),
                           (1 - cmyk[2]) * (1 - cmyk[3])};
    double xyz[3];
    const double d50[3] = {TNW_D50_X, TNW_D50_Y, TNW_D50_Z};
    for (int i = 0; i < 3; i++)
        xyz[i] = 0.02 * d50[i] + 0.98 * (kSRGBColorants[i][0] * rgb[0] +
                                         kSRGBColorants[i][1] * rgb[1] +
                                         kSRGBColorants[i][2] * rgb[2]);
    const tnwXYZ v = {xyz[0], xyz[1], xyz[2]};
    tnwLabFromXYZ(nullptr, lab, &v);
}

inline void LabToCmyk(const tnwLab &lab, double cmyk[4])
{
    tnwXYZ v;
    tnwXYZFromLab(nullptr, &v, &lab);
    const double d50[3] = {TNW_D50_X, TNW_D50_Y, TNW_D50_Z};
    const double xyz[3] = {(v.X - 0.02 * d50[0]) / 0.98, (v.Y - 0.02 * d50[1]) / 0.98,
                           (v.Z - 0.02 * d50[2]) / 0.98};
    // Inverse of the sRGB D50 colorants (computed once, by cofactors).
    const double (&m)[3][3] = kSRGBColorants;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    const double inv[3][3] = {
        {(m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det,
         (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
        {(m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det,
         (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
        {(m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det,
         (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det},
    };
    double cmy[3];
    for (int i = 0; i < 3; i++) {
        double r = inv[i][0] * xyz[0] + inv[i][1] * xyz[1] + inv[i][2] * xyz[2];
        r = r < 0 ? 0 : (r > 1 ? 1 : r);
        cmy[i] = 1 - r;
    }
    const double k = 0.6 * std::fmin(cmy[0], std::fmin(cmy[1], cmy[2]));
    for (int i = 0; i < 3; i++)
        cmyk[i] = k >= 1 ? 0 : 1 - (1 - cmy[i]) / (1 - k);
    cmyk[3] = k;
}

inline tnwLUT *SyntheticA2B(int points = 9)
{
    return GridLUT(points, 4, 3, [](const uint16_t in[], uint16_t out[]) {
        const double cmyk[4] = {Unit(in[0]), Unit(in[1]), Unit(in[2]), Unit(in[3])};
        tnwLab lab;
        CmykToLab(cmyk, &lab);
        tnwEncodeLab(out, &lab);
    });
}

inline tnwLUT *SyntheticB2A(int points = 17)
{
    return GridLUT(points, 3, 4, [](const uint16_t in[], uint16_t out[]) {
        tnwLab lab;
        tnwDecodeLab(&lab, in);
        double cmyk[4];
        LabToCmyk(lab, cmyk);
        for (int i = 0; i < 4; i++)
            out[i] = Word(cmyk[i]);
    });
}

// A printer's A2B0..2 and B2A0..2, each a fresh table from its maker,
// except the tags named in `omit`.
inline void AddPrinterLUTs(tnwProfile *p, const std::vector<std::string> &omit,
                           const std::function<tnwLUT *()> &makeA2B, const std::function<tnwLUT *()> &makeB2A)
{
    auto wanted = [&](const char *tag) {
        for (const std::string &o : omit)
            if (o == tag)
                return false;
        return true;
    };
    for (const char *tag : {"A2B0", "A2B1", "A2B2"})
        if (wanted(tag))
            AddLUT(p, TNW_SIG(tag), makeA2B());
    for (const char *tag : {"B2A0", "B2A1", "B2A2"})
        if (wanted(tag))
            AddLUT(p, TNW_SIG(tag), makeB2A());
}

// An abstract Lab profile whose A2B0 maps L* to 0.8 L* + 10 and halves the
// chroma, as in a press simulation: far enough from the identity that a
// skipped step shows.
inline tnwProfile *DimmingAbstract()
{
    tnwProfile *p = NewProfile(TNW_CLASS_ABSTRACT, TNW_SPACE_LAB, TNW_SPACE_LAB);
    AddLUT(p, TNW_SIG("A2B0"), GridLUT(33, 3, 3, [](const uint16_t in[], uint16_t out[]) {
               tnwLab lab;
               tnwDecodeLab(&lab, in);
               lab.L = 0.8 * lab.L + 10.0;
               lab.a *= 0.5;
               lab.b *= 0.5;
               tnwEncodeLab(out, &lab);
           }));
    return p;
}

// The synthetic CMYK printer: A2B0..2 and B2A0..2 unless left out by name.
inline tnwProfile *SyntheticCMYK(uint32_t version = kV2, const std::vector<std::string> &omit = {})
{
    tnwProfile *p = NewProfile(TNW_CLASS_OUTPUT, TNW_SPACE_CMYK, TNW_SPACE_LAB, version);
    AddPrinterLUTs(p, omit, [] { return SyntheticA2B(); }, [] { return SyntheticB2A(); });
    return p;
}

// An RGB-to-CMYK device link: C, M, Y = 1 - R, G, B and K = 0.
inline tnwProfile *RgbToCmykLink(int points = 17)
{
    tnwProfile *p = NewProfile(TNW_CLASS_LINK, TNW_SPACE_RGB, TNW_SPACE_CMYK);
    AddLUT(p, TNW_SIG("A2B0"), GridLUT(points, 3, 4, [](const uint16_t in[], uint16_t out[]) {
               for (int i = 0; i < 3; i++)
                   out[i] = uint16_t(0xFFFF - in[i]);
               out[3] = 0;
           }));
    return p;
}

// An RGB profile of LUTs with a Lab PCS, gray-balanced: A2B0 gives L* =
// 100 m^gamma (m the mean of R, G, B; a* = b* = 0), B2A0 gives each channel
// min(1, L* / 96)^(1 / gamma). The B2A0 saturates a little below L* 100 so
// that white (0xFF00, between the nodes of a 33-point grid) still comes out
// as exactly 0xFFFF. With `dip`, the B2A0 output drops by 0.1 between L* 40
// and 50, so the response falls somewhere.
inline tnwProfile *RgbLutProfile(double gamma, bool dip = false)
{
    tnwProfile *p = NewProfile(TNW_CLASS_DISPLAY, TNW_SPACE_RGB, TNW_SPACE_LAB);
    AddLUT(p, TNW_SIG("A2B0"), GridLUT(33, 3, 3, [gamma](const uint16_t in[], uint16_t out[]) {
               const double m = (Unit(in[0]) + Unit(in[1]) + Unit(in[2])) / 3.0;
               const tnwLab lab = {100.0 * std::pow(m, gamma), 0.0, 0.0};
               tnwEncodeLab(out, &lab);
           }));
    AddLUT(p, TNW_SIG("B2A0"), GridLUT(33, 3, 3, [gamma, dip](const uint16_t in[], uint16_t out[]) {
               tnwLab lab;
               tnwDecodeLab(&lab, in);
               double y = std::pow(std::fmin(1.0, std::fmax(0.0, lab.L / 96.0)), 1.0 / gamma);
               if (dip && lab.L > 40 && lab.L < 50)
                   y -= 0.1;
               out[0] = out[1] = out[2] = Word(y);
           }));
    return p;
}

// A named colour profile (PCS Lab, three RGB colorants per colour) holding
// `n` colours: colour i has PCS (i * 1000, 0x8000, 0x8000) and colorants
// (i, 2 i, 3 i) * 100.
inline tnwProfile *NamedColorProfile(int n)
{
    tnwProfile *p = NewProfile(TNW_CLASS_NAMED, TNW_SPACE_RGB, TNW_SPACE_LAB);
    tnwNamedColorList *list = tnwCreateNamedColorList(n);
    list->colorantCount = 3;
    std::strcpy(list->prefix, "pre");
    std::strcpy(list->suffix, "suf");
    for (int i = 0; i < n; i++) {
        tnwNamedColorEntry &e = list->entries[i];
        std::snprintf(e.name, sizeof e.name, "colour %d", i);
        e.pcs[0] = uint16_t(i * 1000);
        e.pcs[1] = e.pcs[2] = 0x8000;
        for (int k = 0; k < 3; k++)
            e.colorants[k] = uint16_t((k + 1) * i * 100);
    }
    tnwAddTag(p, TNW_SIG("ncl2"), list);
    tnwDestroyNamedColorList(list);
    return p;
}

// The built-in Lab identity profile (D50).
inline tnwProfile *LabIdentity() { return tnwCreateLabIdentityProfile(nullptr); }

// Deterministic pseudo-random bytes (xorshift32).
inline std::vector<uint8_t> NoiseBytes(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    uint32_t s = seed ? seed : 1;
    for (size_t i = 0; i < n; i++) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        v[i] = uint8_t(s >> 24);
    }
    return v;
}

} // namespace xf

#endif
