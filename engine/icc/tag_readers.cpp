// Curve, matrix and colorant tag readers.
#include "icc/tag_readers.h"

#include <cstdlib>
#include <cstring>

#include "icc/icc_numbers.h"
#include "icc/named_colors.h"
#include "icc/profile.h"
#include "icc/tag_store.h"

namespace tnw::detail {

namespace {

// Decodes tags into new objects the caller must free, or into a matrix the caller supplies. Curves
// and the colorant table come from the profile's owned copy of the tag if it has one, and are
// otherwise parsed from the stream, where type signature, counts and values have to be consumed in
// file order. A copy of the wrong kind ends the lookup instead of falling through to the stream.
// Both curve directions share ReadCurve, which ReadCurveBody exposes for callers already
// positioned on a body.
constexpr uint32_t kCurvType = TNW_SIG("curv");
// A value some old profiles carry in place of the curv type signature.
constexpr uint32_t kCurvTypeAlias = 0x9478EE00;
constexpr uint32_t kParaType = TNW_SIG("para");
// Also sizes kParaCount; a function type with more than 7 parameters would need a larger raw array
// in ReadCurve too.
constexpr int kParaMaxType = 4;
// Parameters of each parametric function type.
constexpr int kParaCount[kParaMaxType + 1] = {1, 3, 4, 5, 7};
// Bytes of one colorant of a clrt tag: a 32-byte name and three PCS values.
constexpr uint64_t kColorantBytes = 32 + 3 * 2;

bool ReadU32(tnwProfile *profile, uint32_t *value)
{
    uint32_t v;
    if (profile->Read(&v, sizeof v, 1, profile) != 1)
        return false;
    *value = SwapValue32(v);
    return true;
}

// Which way a curve body is read.
enum class Direction { Forward, Reversed };

// A curve of `n` table entries read from the stream (n >= 2), already
// counted against the tag. Tables longer than a tone curve holds are
// resampled onto TNW_MAX_GAMMA_ENTRIES points by linear interpolation.
tnwGammaTable *ReadTable(tnwProfile *profile, uint32_t n)
{
    if (n <= uint32_t(TNW_MAX_GAMMA_ENTRIES)) {
        tnwGammaTable *curve = tnwNewGamma(int(n));
        if (!curve)
            return nullptr;
        // Reads straight into the new table and swaps it in place; a short read destroys the
        // curve, so no half-filled table is returned.
        if (profile->Read(curve->entries, sizeof(uint16_t), n, profile) != n) {
            tnwDestroyGamma(curve);
            return nullptr;
        }
        for (uint32_t i = 0; i < n; i++)
            SwapInPlace16(&curve->entries[i]);
        return curve;
    }
    auto *raw = static_cast<uint16_t *>(std::malloc(size_t(n) * sizeof(uint16_t)));
    if (!raw)
        return nullptr;
    tnwGammaTable *curve = nullptr;
    if (profile->Read(raw, sizeof(uint16_t), n, profile) == n && (curve = tnwNewGamma(TNW_MAX_GAMMA_ENTRIES))) {
        const int m = TNW_MAX_GAMMA_ENTRIES;
        for (int j = 0; j < m; j++) {
            // Spreads the output points evenly from the first to the last source entry. With n =
            // 131059 and m = 65530 the step is 131058 / 65529 = 2, so output j takes source entry
            // 2j.
            double x = double(j) * double(n - 1) / double(m - 1);
            uint32_t k = uint32_t(x);
            // The last point lands on x = n - 1, where raw[k + 1] would lie past the end. Stepping
            // k back to n - 2 makes f = 1, which yields the last entry exactly.
            if (k >= n - 1)
                k = n - 2;
            double f = x - k;
            double y0 = SwapValue16(raw[k]), y1 = SwapValue16(raw[k + 1]);
            // Adding 0.5 before truncation rounds to nearest; the largest sum, 65535.5, still
            // truncates to 65535.
            curve->entries[j] = uint16_t(y0 + (y1 - y0) * f + 0.5);
        }
    }
    std::free(raw);
    return curve;
}

tnwGammaTable *ReadCurve(tnwProfile *profile, const tnwTagSpan *span, uint32_t signature, Direction dir)
{
    uint32_t type = ReadTypeSignature(profile);
    if (type == kCurvType || type == kCurvTypeAlias) {
        uint32_t n;
        if (!ReadU32(profile, &n))
            return nullptr;
        // An empty table means the identity, which is its own inverse, so the direction does not
        // matter here.
        if (n == 0) {
            tnwGammaTable *curve = tnwNewGamma(2);
            if (curve) {
                curve->entries[0] = 0;
                curve->entries[1] = 0xFFFF;
            }
            return curve;
        }
        if (n == 1) {
            uint16_t g;
            if (profile->Read(&g, sizeof g, 1, profile) != 1)
                return nullptr;
            // A single entry is an exponent in 8.8 fixed point, not a table value: 0x0233 is 2 +
            // 51/256, about 2.199, and the reversed curve uses its reciprocal, about 0.455.
            double gamma = U8Fixed8ToDouble(SwapValue16(g));
            return tnwNewGammaFromExponent(TNW_CURVE_BODY_ENTRIES, dir == Direction::Forward ? gamma : 1 / gamma);
        }
        // The count comes from the file, so it is checked against the tag before ReadTable
        // allocates memory for it.
        if (!_tnwTagHasRoom(profile, span, signature, n, sizeof(uint16_t)))
            return nullptr;
        tnwGammaTable *curve = ReadTable(profile, n);
        if (!curve || dir == Direction::Forward)
            return curve;
        // The inverse gets at least 256 points: a 16-entry table is inverted onto 256, a
        // 1024-entry one onto 1024.
        int m = curve->n >= 256 ? curve->n : 256;
        tnwGammaTable *inverse = tnwInvertGamma(m, curve);
        tnwDestroyGamma(curve);
        return inverse;
    }
    if (type == kParaType) {
        uint16_t head[2];
        if (profile->Read(head, sizeof head, 1, profile) != 1)
            return nullptr;
        int function = SwapValue16(head[0]);
        // The value comes from an unsigned 16-bit word and cannot be negative, so this one test
        // keeps the kParaCount index in range.
        if (function > kParaMaxType) {
            tnwReportError(TNW_SEV_FATAL, "Unknown parametric curve type '%d' found.", function);
            return nullptr;
        }
        double params[10] = {};
        uint32_t raw[7];
        int count = kParaCount[function];
        if (profile->Read(raw, sizeof(uint32_t), size_t(count), profile) != size_t(count))
            return nullptr;
        for (int i = 0; i < count; i++)
            params[i] = S15Fixed16ToDouble(raw[i]);
        // Recipes start at 1 so that the sign can carry the direction; function type 0 would have
        // no distinct negative. Type 3 reads 5 parameters and becomes recipe 4, or -4 when
        // reversed.
        int recipe = function + 1;
        return tnwNewParametricGamma(TNW_CURVE_BODY_ENTRIES, dir == Direction::Forward ? recipe : -recipe, params);
    }
    tnwReportError(TNW_SEV_FATAL, "Bad tag signature '%lx' found.", (unsigned long)type);
    return nullptr;
}

// The owned copy of a curve tag, or NULL; *unusable when the entry holds a
// copy of another kind.
const tnwGammaTable *StoredCurve(tnwProfile *profile, int index, bool *unusable)
{
    int bad;
    const void *copy = _tnwTagCopyFor(profile, index, TNW_COPY_CURVE, 0, 1, &bad);
    *unusable = bad != 0;
    return static_cast<const tnwGammaTable *>(copy);
}

tnwGammaTable *ReadToneCurve(tnwProfile *profile, uint32_t signature, Direction dir)
{
    int index = _tnwFindTag(profile, signature, 1);
    if (index < 0)
        return nullptr;
    bool unusable;
    // Either direction builds a new table, so the caller never receives the profile's own copy and
    // can destroy the result.
    if (const tnwGammaTable *stored = StoredCurve(profile, index, &unusable))
        return dir == Direction::Forward ? tnwCopyGamma(stored) : tnwInvertGamma(256, stored);
    tnwTagSpan span;
    if (unusable || !_tnwSeekTag(profile, index, 1, &span))
        return nullptr;
    return ReadCurve(profile, &span, signature, dir);
}

} // namespace

tnwGammaTable *ReadCurveBody(tnwProfile *profile, const tnwTagSpan *span, uint32_t signature)
{
    return ReadCurve(profile, span, signature, Direction::Forward);
}

extern "C" tnwGammaTable *tnwReadToneCurveTag(tnwProfile *profile, uint32_t signature)
{
    return ReadToneCurve(profile, signature, Direction::Forward);
}

extern "C" tnwGammaTable *tnwReadReversedToneCurveTag(tnwProfile *profile, uint32_t signature)
{
    return ReadToneCurve(profile, signature, Direction::Reversed);
}

extern "C" int tnwReadAdaptationMatrix(tnwMatrix3 *dest, tnwProfile *profile)
{
    // A usable chad tag wins. Without one, dest becomes the identity, which the step below
    // replaces for display profiles or when flag bit 0 is set. Every path returns 1.
    if (ReadMatrixTag(profile, TNW_SIG("chad"), dest) > 0)
        return 1;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            dest->v[i].n[j] = i == j ? 1.0 : 0.0;
    if (profile->deviceClass == TNW_CLASS_DISPLAY || (profile->flags & 1))
        tnwBuildAdaptationMatrix(dest, nullptr, &profile->mediaWhitePoint, &profile->illuminant);
    return 1;
}

extern "C" int tnwReadColorantMatrix(tnwMatrix3 *dest, tnwProfile *profile)
{
    tnwXYZ c[3];
    if (!ReadColorantXYZs(c, profile))
        return 0;
    for (int j = 0; j < 3; j++) {
        // Colorant j fills column j, its X, Y and Z going to rows 0, 1 and 2, so multiplying by a
        // device triple sums the colorants weighted by its components.
        dest->v[0].n[j] = c[j].X;
        dest->v[1].n[j] = c[j].Y;
        dest->v[2].n[j] = c[j].Z;
    }
    return 1;
}

extern "C" tnwNamedColorList *tnwLoadColorantTable(tnwProfile *profile, uint32_t signature)
{
    int index = _tnwFindTag(profile, signature, 0);
    if (index < 0)
        return nullptr;
    int unusable;
    const void *copy = _tnwTagCopyFor(profile, index, TNW_COPY_NAMED_COLORS, 0, 1, &unusable);
    if (copy)
        return _tnwDuplicateNamedColorList(static_cast<const tnwNamedColorList *>(copy));
    tnwTagSpan span;
    if (unusable || !_tnwSeekTag(profile, index, 1, &span))
        return nullptr;
    uint32_t type = ReadTypeSignature(profile);
    if (type != TNW_SIG("clrt")) {
        tnwReportError(TNW_SEV_FATAL, "Bad tag signature '%lx' found.", (unsigned long)type);
        return nullptr;
    }
    uint32_t n;
    // Three colorants need 3 * 38 = 114 bytes. Checking this first keeps a bogus count away from
    // the int conversion and the allocation below.
    if (!ReadU32(profile, &n) || !_tnwTagHasRoom(profile, &span, signature, n, kColorantBytes))
        return nullptr;
    tnwNamedColorList *list = tnwCreateNamedColorList(int(n));
    if (!list)
        return nullptr;
    for (uint32_t i = 0; i < n; i++) {
        tnwNamedColorEntry &e = list->entries[i];
        uint16_t pcs[3];
        if (profile->Read(e.name, 32, 1, profile) != 1 || profile->Read(pcs, sizeof pcs, 1, profile) != 1) {
            tnwDestroyNamedColorList(list);
            return nullptr;
        }
        // The 32-byte field may be filled to its end without a terminator, so one is set just
        // behind it.
        e.name[32] = '\0';
        for (int k = 0; k < 3; k++)
            e.pcs[k] = SwapValue16(pcs[k]);
    }
    return list;
}

} // namespace tnw::detail
