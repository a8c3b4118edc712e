// Fuzz target: opens a memory profile and reads every tag through every
// reader under the silent error action, then evaluates what it got (LUTs,
// curves) and stores a few results back as owned copies, so the tag store
// and its read-back path see hostile shapes too.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "icc/profile_reader.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

// The tags tnwAddTag takes a tnwLUT for.
bool IsLUTTag(uint32_t signature)
{
    // A linear scan over ten names; a signature outside the list makes ExerciseLUT skip the store
    // and read-back.
    static const char *const tags[] = {"A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2",
                                       "pre0", "pre1", "pre2", "gamt"};
    for (const char *t : tags)
        if (signature == TNW_SIG(t))
            return true;
    return false;
}

// Borrows the LUT: the caller still destroys it, while the copy read back from the profile is
// destroyed here.
void ExerciseLUT(tnwProfile *profile, uint32_t signature, tnwLUT *lut)
{
    static const uint16_t probes[4] = {0, 0x8000, 0xFF00, 0xFFFF};
    uint16_t in[TNW_MAX_CHANNELS], out[TNW_MAX_CHANNELS];
    for (uint16_t probe : probes) {
        // Every channel is filled, not just those the LUT declares, so a hostile channel count up
        // to TNW_MAX_CHANNELS still reads set values.
        for (auto &v : in)
            v = probe;
        tnwApplyLUT(lut, in, out);
    }
    if (IsLUTTag(signature) && tnwAddTag(profile, signature, lut)) {
        tnwLUT *back = tnwReadLUTTag(profile, signature);
        if (back) {
            // The input still holds the last probe, 0xFFFF in each channel.
            tnwApplyLUT(back, in, out);
            tnwDestroyLUT(back);
        }
    }
}

// Takes ownership: the curve is destroyed before returning, so callers must not touch it
// afterwards.
void ExerciseCurve(tnwGammaTable *curve)
{
    // Volatile keeps the compiler from dropping the table reads as unused. With 256 entries the
    // loop reads indices 0, 97 and 194.
    volatile uint32_t sum = 0;
    for (int i = 0; i < curve->n; i += 97)
        sum = sum + curve->entries[i];
    tnwDestroyGamma(curve);
}

// Each signature goes to each reader whatever type the tag claims, so readers also meet data meant
// for another one.
void ReadEveryTag(tnwProfile *profile)
{
    char text[512];
    char small[5];
    int count = tnwCountTags(profile);
    for (int i = 0; i < count; i++) {
        uint32_t sig = tnwTagSignatureAt(profile, i);
        tnwReadTextTagBounded(profile, sig, text, sizeof text);
        // The same tag again with only five bytes of room, so longer text meets the size limit.
        tnwReadTextTagBounded(profile, sig, small, sizeof small);
        if (tnwGammaTable *c = tnwReadToneCurveTag(profile, sig))
            ExerciseCurve(c);
        if (tnwGammaTable *c = tnwReadReversedToneCurveTag(profile, sig))
            ExerciseCurve(c);
        if (tnwLUT *lut = tnwReadLUTTag(profile, sig)) {
            ExerciseLUT(profile, sig, lut);
            tnwDestroyLUT(lut);
        }
        if (tnwNamedColorList *list = tnwLoadColorantTable(profile, sig))
            tnwDestroyNamedColorList(list);
        tnwXYZ xyz;
        ReadXYZTag(profile, sig, &xyz, 1);
        tnwMatrix3 m;
        ReadMatrixTag(profile, sig, &m);

        // Not a working transform: all fields are zero except the named colour list, which is made
        // afresh for each tag so entries never pile up between tags.
        tnwColorTransform xform;
        std::memset(&xform, 0, sizeof xform);
        xform.namedColors = tnwCreateNamedColorList(0);
        if (xform.namedColors) {
            tnwReadNamedColorTag(&xform, profile, sig);
            tnwFindNamedColor(&xform, "x");
            tnwDestroyNamedColorList(xform.namedColors);
        }
    }
}

void ReadProfileWide(tnwProfile *profile)
{
    tnwMatrix3 m;
    tnwReadAdaptationMatrix(&m, profile);
    tnwReadColorantMatrix(&m, profile);
    tnwGetCopyright(profile);
    tnwGetModel(profile);
    tnwGetManufacturer(profile);
    tnwGetProductName(profile);
    tnwGetProductDescription(profile);
    tnwGetProductInfo(profile);
    char *target;
    size_t size;
    // The target is set and owned here only on success, so it is freed only then.
    if (tnwReadCharTarget(profile, &target, &size))
        std::free(target);
    if (tnwProfileSequence *seq = tnwReadProfileSequence(profile)) {
        tnwAddTag(profile, TNW_SIG("pseq"), seq);
        // Freed before the tag is read again, so the stored sequence must not depend on this one.
        tnwFreeProfileSequence(seq);
        tnwFreeProfileSequence(tnwReadProfileSequence(profile));
    }
    // Tries -1, 0, 1 and 2, so a negative index is covered too.
    for (int i = -1; i < 3; i++)
        tnwFreeGamutStructure(tnwReadGamutStructure(profile, i));
    struct tm date;
    tnwReadCalibrationDateTime(&date, profile);
    tnwXYZ white;
    tnwGetMediaWhitePoint(&white, profile);
    tnwReadMediaWhitePoint(&white, profile);
    char name[TNW_WHITE_POINT_TEXT];
    tnwDescribeWhitePoint(name, &white);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tnwSetErrorAction(TNW_ONERROR_SILENT);
    // The parity of the input size picks the language: 129 bytes select "de", 128 pass 0. Setting
    // it on each run keeps one input's choice from leaking into the next.
    tnwSetPreferredLanguage(size % 2 ? TNW_SIG("\0\0de") : 0, 0);
    tnwProfile *profile = tnwOpenMemoryProfile(data, size);
    if (!profile)
        return 0;
    // Runs first and may store LUTs back, so the profile-wide readers see the profile after those
    // changes.
    ReadEveryTag(profile);
    ReadProfileWide(profile);
    _tnwDiscardProfile(profile);
    return 0;
}
