// In-memory profiles for the PostScript resource tests, beside the models
// of xform_profiles.h: a named colour list whose names need escaping, a
// Lab-to-CMYK device link, a six-colour printer and a wide-gamut RGB
// display. Header-only.
#ifndef TNW_TEST_PS_PROFILES_H
#define TNW_TEST_PS_PROFILES_H

#include <cstring>
#include <string>
#include <vector>

#include "xform_profiles.h"

namespace psprof {

// Adobe RGB (1998) colorants adapted to D50 with Bradford (columns R, G,
// B), as published by B. Lindbloom (brucelindbloom.com, "RGB/XYZ
// Matrices", Adobe RGB (1998) D50).
constexpr double kAdobeRGBColorants[3][3] = {
    {0.6097559, 0.2052401, 0.1492240},
    {0.3111242, 0.6256560, 0.0632197},
    {0.0194811, 0.0608902, 0.7448387},
};

// A wide-gamut RGB display: Adobe RGB colorants, gamma 2.2.
inline tnwProfile *WideRGB()
{
    return xf::MatrixShaperRGB(kAdobeRGBColorants, xf::Curve::kGamma22);
}

// A gray display of gamma 2.2 with an XYZ PCS.
inline tnwProfile *Gray22()
{
    xf::CurvePtr g(tnwNewGammaFromExponent(256, 2.2));
    return xf::GrayProfile(TNW_SPACE_XYZ, g.get());
}

// A named colour profile (RGB colorants) with the given names; colour i has
// L* 10 (i + 1), a* 0, b* 0 and colorants (1, 0.5, 0) scaled by 1 / (i + 1).
inline tnwProfile *NamedColors(const std::vector<std::string> &names)
{
    tnwProfile *p = xf::NewProfile(TNW_CLASS_NAMED, TNW_SPACE_RGB, TNW_SPACE_LAB);
    tnwNamedColorList *list = tnwCreateNamedColorList(int(names.size()));
    list->colorantCount = 3;
    for (size_t i = 0; i < names.size(); i++) {
        tnwNamedColorEntry &e = list->entries[i];
        std::snprintf(e.name, sizeof e.name, "%s", names[i].c_str());
        const tnwLab lab = {10.0 * double(i + 1), 0.0, 0.0};
        tnwEncodeLab(e.pcs, &lab);
        e.colorants[0] = uint16_t(65535 / (i + 1));
        e.colorants[1] = uint16_t(32768 / (i + 1));
        e.colorants[2] = 0;
    }
    tnwAddTag(p, TNW_SIG("ncl2"), list);
    tnwDestroyNamedColorList(list);
    return p;
}

// A device link from Lab to CMYK: the synthetic printer's B2A table.
inline tnwProfile *LabToCmykLink()
{
    tnwProfile *p = xf::NewProfile(TNW_CLASS_LINK, TNW_SPACE_LAB, TNW_SPACE_CMYK);
    xf::AddLUT(p, TNW_SIG("A2B0"), xf::SyntheticB2A());
    return p;
}

// A six-colour printer (space "6CLR", PCS Lab): inks 0..2 are the synthetic
// printer's C, M, Y from its B2A model, ink 3 its K, inks 4 and 5 half of C
// and of M. Only B2A0 is present: enough for a CRD.
inline tnwProfile *SixColorPrinter()
{
    tnwProfile *p = xf::NewProfile(TNW_CLASS_OUTPUT, TNW_SPACE_6CLR, TNW_SPACE_LAB);
    xf::AddLUT(p, TNW_SIG("B2A0"), xf::GridLUT(9, 3, 6, [](const uint16_t in[], uint16_t out[]) {
                   tnwLab lab;
                   tnwDecodeLab(&lab, in);
                   double cmyk[4];
                   xf::LabToCmyk(lab, cmyk);
                   for (int i = 0; i < 4; i++)
                       out[i] = xf::Word(cmyk[i]);
                   out[4] = xf::Word(cmyk[0] / 2);
                   out[5] = xf::Word(cmyk[1] / 2);
               }));
    return p;
}

}  // namespace psprof

#endif
