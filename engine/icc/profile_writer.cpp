// Profile writer: header, tag directory and tag encoders.
#include "icc/profile_writer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "icc/icc_numbers.h"
#include "color/matrix.h"
#include "icc/tag_store.h"
#include "tables/tone_curves.h"

namespace tnw::detail {

namespace {

// Element encoders, defined with the others below.
int WriteTextDescription(const char *text, tnwProfile *profile);
int WriteTypeSignature(uint32_t signature, tnwProfile *profile);
int WriteChromaticity(tnwProfile *profile, double x, double y);
int WriteCurveTable(const tnwGammaTable *curve, tnwProfile *profile);
int WriteWordTable(int n, const uint16_t *values, tnwProfile *profile);

// A profile saved with a 4.x header: its text tags take the version 4 type.
bool SavesAsVersion4(const tnwProfile *profile)
{
    // The text encoders and the header's version word share this test, so a file whose text tags
    // are "mluc" also announces a 4.x version.
    return profile->version >= TNW_VERSION_4;
}

// Fills three header fields, at bytes 4, 48 and 80, whatever an opened profile held there.
constexpr uint32_t kCmmSignature = TNW_SIG("tinw");
constexpr uint32_t kPlatformSignature = TNW_SIG("APPL");
constexpr uint32_t kFileSignature = TNW_SIG("acsp");
constexpr int kLut8TableSize = 256;
// The parameter count of each "para" function type 0..4.
constexpr int kParaParamCount[5] = {1, 3, 4, 5, 7};

// ---------------------------------------------------------------------------
// Big-endian appenders over the profile's Write operation
// ---------------------------------------------------------------------------

bool Put(tnwProfile *profile, const void *data, size_t n)
{
    // The encoders' output goes out through here. Without a Write operation the result is a
    // failure, and 1 is the one return taken as success. Write must also advance bytesWritten,
    // because WriteAllTags takes offsets, padding and sizes from that counter.
    return profile->Write && profile->Write(profile, n, data) == 1;
}

bool PutU8(tnwProfile *profile, unsigned v)
{
    uint8_t b = uint8_t(v);
    return Put(profile, &b, 1);
}

bool PutU16(tnwProfile *profile, unsigned v)
{
    uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    return Put(profile, b, 2);
}

bool PutU32(tnwProfile *profile, uint32_t v)
{
    uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return Put(profile, b, 4);
}

bool PutS15(tnwProfile *profile, double v)
{
    // The cast keeps the two's complement bits, so a negative value survives: 1.0 goes out as 00
    // 01 00 00 and -0.5 as FF FF 80 00.
    return PutU32(profile, uint32_t(_tnwDoubleToFixed(v)));
}

bool PutZeros(tnwProfile *profile, size_t n)
{
    static const uint8_t kZeros[64] = {};
    // Goes out in blocks of at most 64, so a run of 78 zeros takes two writes, 64 and then 14. A
    // count of 0 writes nothing and succeeds, which WriteAllTags relies on when a tag is already
    // aligned.
    while (n > 0) {
        size_t chunk = n < sizeof kZeros ? n : sizeof kZeros;
        if (!Put(profile, kZeros, chunk))
            return false;
        n -= chunk;
    }
    return true;
}

// A text in a 32-byte field: at most 31 characters, the rest zero.
bool PutNameField(tnwProfile *profile, const char *text, size_t limit)
{
    char field[TNW_NAME_FIELD_SIZE] = {};
    // `limit` is the size of the caller's array, so a text with no terminator is not read past its
    // end. The cap of one less than the field size leaves at least one zero byte after the text.
    size_t n = strnlen(text, limit < TNW_NAME_FIELD_SIZE - 1 ? limit : TNW_NAME_FIELD_SIZE - 1);
    std::memcpy(field, text, n);
    return Put(profile, field, sizeof field);
}

void StoreU32(uint8_t *at, uint32_t v)
{
    at[0] = uint8_t(v >> 24);
    at[1] = uint8_t(v >> 16);
    at[2] = uint8_t(v >> 8);
    at[3] = uint8_t(v);
}

// The text of a text copy, never read past the copy's recorded size.
size_t CopyTextLength(const char *text)
{
    size_t size = _tnwCopySizeOf(text);
    // The last byte of the copy is left out of the search, as the place of the terminator: a
    // 6-byte copy gives at most 5 characters, even if no NUL is found. The zero test comes first
    // because size - 1 would wrap round to a huge limit.
    return size == 0 ? 0 : strnlen(text, size - 1);
}

// ---------------------------------------------------------------------------
// Tag encoders by in-memory form
// ---------------------------------------------------------------------------

// A whole "mluc" element of one en/US record: the n characters of the text
// widened to UTF-16BE, no terminator (the record's length counts the bytes).
int WriteMultiLocalized(const char *text, size_t n, tnwProfile *profile)
{
    // The fields ahead of the text take 28 bytes: 8 for signature and reserved, 4 for the record
    // count, 4 for the record size, 2 + 2 for language and country, 4 + 4 for length and offset.
    // For "sRGB" the length is 8 and the whole element 36 bytes.
    if (!WriteTypeSignature(TNW_SIG("mluc"), profile) || !PutU32(profile, 1) ||
        !PutU32(profile, TNW_MLUC_RECORD_SIZE) || !PutU16(profile, TNW_MLUC_LANGUAGE) ||
        !PutU16(profile, TNW_MLUC_COUNTRY) || !PutU32(profile, uint32_t(2 * n)) ||
        !PutU32(profile, TNW_MLUC_TEXT_OFFSET))
        return 0;
    // Going through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, where a signed
    // char would give 0xFFE9. Each byte is thus taken as the code point of the same number, as in
    // Latin-1.
    for (size_t i = 0; i < n; i++)
        if (!PutU16(profile, static_cast<unsigned char>(text[i])))
            return 0;
    return 1;
}

int EncodeDescription(tnwProfile *profile, const void *copy)
{
    const char *text = static_cast<const char *>(copy);
    size_t n = CopyTextLength(text);
    if (SavesAsVersion4(profile))
        return WriteMultiLocalized(text, n, profile);
    // The terminator is written on its own, since CopyTextLength may have stopped at the size
    // limit and not at a NUL. The count includes it: "sRGB" announces 5.
    return WriteTypeSignature(TNW_SIG("desc"), profile) && PutU32(profile, uint32_t(n + 1)) &&
           Put(profile, text, n) && PutU8(profile, 0) && PutZeros(profile, TNW_DESC_TAIL_SIZE);
}

int EncodeText(tnwProfile *profile, const void *copy)
{
    const char *text = static_cast<const char *>(copy);
    size_t n = CopyTextLength(text);
    return WriteTypeSignature(TNW_SIG("text"), profile) && Put(profile, text, n) && PutU8(profile, 0);
}

// The copyright is a text in version 2, a multiLocalizedUnicode in version 4.
int EncodeCopyright(tnwProfile *profile, const void *copy)
{
    if (!SavesAsVersion4(profile))
        return EncodeText(profile, copy);
    const char *text = static_cast<const char *>(copy);
    return WriteMultiLocalized(text, CopyTextLength(text), profile);
}

int EncodeXYZ(tnwProfile *profile, const void *copy)
{
    const tnwXYZ *xyz = static_cast<const tnwXYZ *>(copy);
    return WriteTypeSignature(TNW_SIG("XYZ "), profile) && PutS15(profile, xyz->X) &&
           PutS15(profile, xyz->Y) && PutS15(profile, xyz->Z);
}

// The u8Fixed8Number of a pure exponent, from its s15.16 form truncated to
// 8 fraction bits; false when the exponent does not fit 0..255.996.
bool GammaWord(double g, uint16_t *word)
{
    // NaN, infinities and negative exponents are turned away before the conversion to a
    // fixed-point integer, which has no useful result for them.
    if (!std::isfinite(g) || g < 0)
        return false;
    int32_t fixed = _tnwDoubleToFixed(g);
    // Bounds the shifted value to 16 bits. An exponent of 2.2 is about 0x23333 in s15.16 and gives
    // the word 0x0233, or 2.199; 256.0 would give 0x10000 and is refused, which sends
    // EncodeToneCurve to the sampled table.
    if (fixed < 0 || (fixed >> 8) > 0xFFFF)
        return false;
    *word = uint16_t(fixed >> 8);
    return true;
}

int EncodeToneCurve(tnwProfile *profile, const void *copy)
{
    const tnwGammaTable *curve = static_cast<const tnwGammaTable *>(copy);
    int type = curve->recipe.type;
    // A curve whose entries no longer match its recipe is known only by them.
    bool recipeHolds = type >= 1 && type <= 5 && _tnwGammaChecksum(curve) == curve->recipe.checksum;
    // A pure exponent needs no table: a "curv" with a count of 1 holds a u8Fixed8Number gamma in
    // place of samples. This form is used in version 2 and version 4 alike. If the exponent does
    // not fit, control drops out of the branch to the table below.
    if (recipeHolds && type == 1) {
        uint16_t word;
        if (GammaWord(curve->recipe.params[0], &word))
            return WriteTypeSignature(TNW_SIG("curv"), profile) && PutU32(profile, 1) && PutU16(profile, word);
    } else if (recipeHolds && profile->version >= TNW_VERSION_4) {
        // Recipe types count from 1 and "para" function types from 0. Type 1 was taken by the
        // branch above, so 2..5 arrive here and become 1..4. A type 4 recipe is written as
        // function 3 with five parameters, 32 bytes in all: 8 + 2 + 2 + 5 * 4.
        int functionType = type - 1;
        if (!WriteTypeSignature(TNW_SIG("para"), profile) || !PutU16(profile, unsigned(functionType)) ||
            !PutU16(profile, 0))
            return 0;
        for (int i = 0; i < kParaParamCount[functionType]; i++)
            if (!PutS15(profile, curve->recipe.params[i]))
                return 0;
        return 1;
    }
    // The fallback that works for every curve: recipes that are absent or no longer match the
    // entries, exponents too large for the word, and parametric recipes in a profile below version
    // 4, which has no "para" type.
    return WriteCurveTable(curve, profile);
}

// The nine s15.16 values of the LUT's first matrix, or the identity.
bool PutLutMatrix(tnwProfile *profile, const tnwLUT *lut)
{
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++) {
            // The matrix already holds s15.16 integers, so they go out without PutS15; 0x10000 is
            // 1.0 on the identity's diagonal. The nine values are written in both cases because
            // the LUT layout has a fixed place for them.
            int32_t v = (lut->flags & TNW_LUT_MATRIX) ? lut->matrix1.v[row].n[col] : (row == col ? 0x10000 : 0);
            if (!PutU32(profile, uint32_t(v)))
                return false;
        }
    return true;
}

// Node values of the LUT's grid (outputs x points^inputs), or false when
// the shape cannot be written or the grid is missing.
bool GridValueCount(const tnwLUT *lut, uint64_t *count)
{
    // A LUT without a grid is valid and has no node values. Success with a count of 0 tells the
    // encoders to go from the input tables straight to the output tables.
    if (lut->gridPoints <= 0) {
        *count = 0;
        return true;
    }
    // Three inputs, three outputs and 33 points give 3 * 33 * 33 * 33 = 107811 values. The limit
    // is tested after each factor, not once at the end, so the product is stopped before repeated
    // multiplication could wrap it. The caller must have run LutShapeFits first, which makes the
    // channel counts positive.
    uint64_t n = uint64_t(lut->outputs);
    for (int i = 0; i < lut->inputs; i++) {
        n *= uint64_t(lut->gridPoints);
        if (n > TNW_MAX_GRID_BYTES)
            return false;
    }
    // The grid must really hold the values its shape promises, or the encoders would read past its
    // end. The 107811 values of the example need 215622 bytes.
    if (!lut->grid || lut->gridBytes < n * sizeof(uint16_t))
        return false;
    *count = n;
    return true;
}

bool LutShapeFits(const tnwLUT *lut)
{
    // Tested ahead of GridValueCount and of the curve loops, which index inCurves and outCurves by
    // channel. Zero grid points pass, as they stand for a LUT without a grid.
    return lut->inputs >= 1 && lut->inputs <= TNW_MAX_LUT_CHANNELS && lut->outputs >= 1 &&
           lut->outputs <= TNW_MAX_LUT_CHANNELS && lut->gridPoints >= 0 && lut->gridPoints <= TNW_MAX_GRID_POINTS;
}

// One curve set of a lut16: each channel's table, or the two-entry identity.
// A channel missing its table in a curve set gets a straight ramp, so the
// written table still has the count the header announces.
bool PutLut16Tables(tnwProfile *profile, uint16_t *const tables[], int channels, bool present, int32_t entries)
{
    // Two entries are enough for a straight line, since values between table entries are
    // interpolated. EncodeLut16 announces a count of 2 whenever it passes `present` as false, and
    // the two must stay in step.
    static const uint16_t kIdentity[2] = {0x0000, 0xFFFF};
    for (int i = 0; i < channels; i++) {
        if (!present) {
            if (!WriteWordTable(2, kIdentity, profile))
                return false;
        } else if (tables[i]) {
            if (!WriteWordTable(entries, tables[i], profile))
                return false;
        } else {
            // The ramp runs from 0 at the first entry to 65535 at the last: with 256 entries the
            // step is 257 and entry 128 is 32896. The divisor cannot be 0, because `present` is
            // true only for 2 or more entries.
            for (int32_t k = 0; k < entries; k++)
                if (!PutU16(profile, unsigned(_tnwQuickSaturateWord(65535.0 * k / (entries - 1)))))
                    return false;
        }
    }
    return true;
}

int EncodeLut16(tnwProfile *profile, const tnwLUT *lut)
{
    uint64_t gridValues;
    if (!LutShapeFits(lut) || !GridValueCount(lut, &gridValues))
        return 0;
    // The entry count is a 16-bit field of the element, hence the upper bound. When the flag is
    // clear or the count lies outside 2..65535, the curve set is written as the identity and its
    // count as 2.
    bool curvesIn = (lut->flags & TNW_LUT_CURVES_IN) && lut->inEntries >= 2 && lut->inEntries <= 0xFFFF;
    bool curvesOut = (lut->flags & TNW_LUT_CURVES_OUT) && lut->outEntries >= 2 && lut->outEntries <= 0xFFFF;
    // The chain writes the fields in file order and stops at the first failure. Both entry counts
    // come before the tables, so a reader can work out where the grid and the output tables begin.
    return WriteTypeSignature(TNW_SIG("mft2"), profile) && PutU8(profile, unsigned(lut->inputs)) &&
           PutU8(profile, unsigned(lut->outputs)) && PutU8(profile, unsigned(lut->gridPoints)) &&
           PutU8(profile, 0) && PutLutMatrix(profile, lut) &&
           PutU16(profile, curvesIn ? unsigned(lut->inEntries) : 2u) &&
           PutU16(profile, curvesOut ? unsigned(lut->outEntries) : 2u) &&
           PutLut16Tables(profile, lut->inCurves, lut->inputs, curvesIn, lut->inEntries) &&
           (gridValues == 0 || WriteWordTable(int(gridValues), lut->grid, profile)) &&
           PutLut16Tables(profile, lut->outCurves, lut->outputs, curvesOut, lut->outEntries);
}

uint8_t ByteOfWord(uint16_t w)
{
    // Since 65535 = 255 * 257, dividing by 257 maps the 16-bit range exactly onto the bytes, and
    // adding 0.5 rounds to nearest: 65535 gives 255, 32768 gives 128, 128 gives 0 and 129 gives 1.
    return uint8_t(std::floor(w / 257.0 + 0.5));
}

// One curve set of a lut8: 256 bytes per channel, or the identity bytes.
bool PutLut8Tables(tnwProfile *profile, uint16_t *const tables[], int channels, bool present)
{
    uint8_t bytes[kLut8TableSize];
    for (int i = 0; i < channels; i++) {
        // Reads 256 words from each table that is present, so EncodeLut8 has to check the entry
        // count before it calls this. A missing table becomes the bytes 0, 1, 2 up to 255, which
        // map each value to itself.
        for (int k = 0; k < kLut8TableSize; k++)
            bytes[k] = (present && tables[i]) ? ByteOfWord(tables[i][k]) : uint8_t(k);
        if (!Put(profile, bytes, sizeof bytes))
            return false;
    }
    return true;
}

bool PutLut8Grid(tnwProfile *profile, const uint16_t *grid, uint64_t count)
{
    uint8_t chunk[256];
    uint64_t done = 0;
    // Converting through a small buffer avoids allocating a second grid. For 107811 values there
    // are 421 full blocks and a last one of 35. With a count of 0 the loop does not run, so a
    // missing grid is not touched.
    while (done < count) {
        size_t n = count - done < sizeof chunk ? size_t(count - done) : sizeof chunk;
        for (size_t k = 0; k < n; k++)
            chunk[k] = ByteOfWord(grid[done + k]);
        if (!Put(profile, chunk, n))
            return false;
        done += n;
    }
    return true;
}

int EncodeLut8(tnwProfile *profile, const tnwLUT *lut)
{
    bool curvesIn = (lut->flags & TNW_LUT_CURVES_IN) != 0;
    bool curvesOut = (lut->flags & TNW_LUT_CURVES_OUT) != 0;
    // The "mft1" layout has no entry count fields, so a reader expects 256 bytes per channel. A
    // table of another length fails the save with a report, where EncodeLut16 can write the length
    // it finds. Without the curve flag the identity is written and the entry count does not
    // matter.
    if (curvesIn && lut->inEntries != kLut8TableSize) {
        tnwReportError(TNW_SEV_FATAL, "LUT8 needs 256 entries on prelinearization");
        return 0;
    }
    if (curvesOut && lut->outEntries != kLut8TableSize) {
        tnwReportError(TNW_SEV_FATAL, "LUT8 needs 256 entries on postlinearization");
        return 0;
    }
    uint64_t gridValues;
    if (!LutShapeFits(lut) || !GridValueCount(lut, &gridValues))
        return 0;
    return WriteTypeSignature(TNW_SIG("mft1"), profile) && PutU8(profile, unsigned(lut->inputs)) &&
           PutU8(profile, unsigned(lut->outputs)) && PutU8(profile, unsigned(lut->gridPoints)) &&
           PutU8(profile, 0) && PutLutMatrix(profile, lut) &&
           PutLut8Tables(profile, lut->inCurves, lut->inputs, curvesIn) &&
           PutLut8Grid(profile, lut->grid, gridValues) &&
           PutLut8Tables(profile, lut->outCurves, lut->outputs, curvesOut);
}

int EncodeLut(tnwProfile *profile, const void *copy)
{
    const tnwLUT *lut = static_cast<const tnwLUT *>(copy);
    // The choice belongs to the profile, not to the tag: one save writes all its in-memory LUTs at
    // the same precision.
    return profile->lut8 ? EncodeLut8(profile, lut) : EncodeLut16(profile, lut);
}

int EncodeChromaticity(tnwProfile *profile, const void *copy)
{
    const tnwPrimaryChromaticities *p = static_cast<const tnwPrimaryChromaticities *>(copy);
    // The 3 is the number of channels. The 0 after it names no predefined colorant set, so a
    // reader goes by the coordinates that follow.
    return WriteTypeSignature(TNW_SIG("chrm"), profile) && PutU16(profile, 3) && PutU16(profile, 0) &&
           WriteChromaticity(profile, p->Red.x, p->Red.y) && WriteChromaticity(profile, p->Green.x, p->Green.y) &&
           WriteChromaticity(profile, p->Blue.x, p->Blue.y);
}

bool PutPcs(tnwProfile *profile, const uint16_t pcs[3])
{
    return PutU16(profile, pcs[0]) && PutU16(profile, pcs[1]) && PutU16(profile, pcs[2]);
}

int EncodeColorantTable(tnwProfile *profile, const void *copy)
{
    const tnwNamedColorList *list = static_cast<const tnwNamedColorList *>(copy);
    // A negative count is written as an empty list. The number announced and the loop use this
    // same value, so they cannot disagree.
    int count = list->count < 0 ? 0 : list->count;
    if (!WriteTypeSignature(TNW_SIG("clrt"), profile) || !PutU32(profile, uint32_t(count)))
        return 0;
    for (int i = 0; i < count; i++) {
        const tnwNamedColorEntry &e = list->entries[i];
        if (!PutNameField(profile, e.name, sizeof e.name) || !PutPcs(profile, e.pcs))
            return 0;
    }
    return 1;
}

int EncodeNamedColors(tnwProfile *profile, const void *copy)
{
    const tnwNamedColorList *list = static_cast<const tnwNamedColorList *>(copy);
    int count = list->count < 0 ? 0 : list->count;
    // Each colour holds at most 16 device values: a larger count cannot be
    // written truthfully.
    if (list->colorantCount > uint32_t(TNW_MAX_DEVICE_COLORANTS))
        return 0;
    // The zero after the signature is the vendor flag field. The number of device values per
    // colour is announced once, ahead of the prefix and suffix, and sets the length of each
    // record: 32 + 6 + 2 * 4 = 46 bytes with four colorants, 38 with none.
    if (!WriteTypeSignature(TNW_SIG("ncl2"), profile) || !PutU32(profile, 0) ||
        !PutU32(profile, uint32_t(count)) || !PutU32(profile, list->colorantCount) ||
        !PutNameField(profile, list->prefix, sizeof list->prefix) ||
        !PutNameField(profile, list->suffix, sizeof list->suffix))
        return 0;
    for (int i = 0; i < count; i++) {
        const tnwNamedColorEntry &e = list->entries[i];
        if (!PutNameField(profile, e.name, sizeof e.name) || !PutPcs(profile, e.pcs))
            return 0;
        for (uint32_t k = 0; k < list->colorantCount; k++)
            if (!PutU16(profile, e.colorants[k]))
                return 0;
    }
    return 1;
}

int EncodeDateTime(tnwProfile *profile, const void *copy)
{
    uint8_t icc[12];
    DateTimeToICC(icc, static_cast<const struct tm *>(copy));
    return WriteTypeSignature(TNW_SIG("dtim"), profile) && Put(profile, icc, sizeof icc);
}

// A sequence text as a whole "desc" element ("mluc" in version 4), never
// past its 512 characters.
int PutSequenceText(tnwProfile *profile, const char (&text)[512])
{
    // WriteTextDescription finds the length with strlen, so version 2 needs a terminated copy. At
    // most 511 characters are taken, which leaves room for the NUL. WriteMultiLocalized is given
    // the length and can read the original.
    char bounded[512];
    size_t n = strnlen(text, sizeof text - 1);
    if (SavesAsVersion4(profile))
        return WriteMultiLocalized(text, n, profile);
    std::memcpy(bounded, text, n);
    bounded[n] = '\0';
    return WriteTextDescription(bounded, profile);
}

int EncodeSequence(tnwProfile *profile, const void *copy)
{
    const tnwProfileSequence *seq = static_cast<const tnwProfileSequence *>(copy);
    int count = seq->count < 0 ? 0 : seq->count;
    if (!WriteTypeSignature(TNW_SIG("pseq"), profile) || !PutU32(profile, uint32_t(count)))
        return 0;
    for (int i = 0; i < count; i++) {
        const tnwProfileSequenceEntry &e = seq->entries[i];
        // The numeric part is 20 bytes, with the attributes as two 32-bit words. The two texts are
        // complete elements with their own type signatures, so entries vary in length and a reader
        // has to step through them in turn.
        if (!PutU32(profile, e.deviceMfg) || !PutU32(profile, e.deviceModel) ||
            !PutU32(profile, e.attributes[0]) || !PutU32(profile, e.attributes[1]) ||
            !PutU32(profile, e.technology) || !PutSequenceText(profile, e.manufacturer) ||
            !PutSequenceText(profile, e.model))
            return 0;
    }
    return 1;
}

// The copy arrives untyped and each encoder casts it to its own structure. The cast is right only
// if the row that names the encoder also names the matching copy kind.
typedef int (*TagEncoder)(tnwProfile *profile, const void *copy);

struct EncoderRow {
    const char *signature;
    uint32_t kind;      // the copy kind the encoder reads
    size_t fixedSize;   // nonzero: a plain block of this size is accepted too
    TagEncoder encode;
};

// Which encoder writes each tag signature; first match wins. These are
// exactly the signatures tnwAddTag accepts.
const EncoderRow kEncoderRows[] = {
    {"desc", TNW_COPY_TEXT, 0, EncodeDescription},
    {"dmnd", TNW_COPY_TEXT, 0, EncodeDescription},
    {"dmdd", TNW_COPY_TEXT, 0, EncodeDescription},
    {"cprt", TNW_COPY_TEXT, 0, EncodeCopyright},
    {"targ", TNW_COPY_TEXT, 0, EncodeText},
    {"wtpt", TNW_COPY_XYZ, sizeof(tnwXYZ), EncodeXYZ},
    {"bkpt", TNW_COPY_XYZ, sizeof(tnwXYZ), EncodeXYZ},
    {"rXYZ", TNW_COPY_XYZ, sizeof(tnwXYZ), EncodeXYZ},
    {"gXYZ", TNW_COPY_XYZ, sizeof(tnwXYZ), EncodeXYZ},
    {"bXYZ", TNW_COPY_XYZ, sizeof(tnwXYZ), EncodeXYZ},
    {"rTRC", TNW_COPY_CURVE, 0, EncodeToneCurve},
    {"gTRC", TNW_COPY_CURVE, 0, EncodeToneCurve},
    {"bTRC", TNW_COPY_CURVE, 0, EncodeToneCurve},
    {"kTRC", TNW_COPY_CURVE, 0, EncodeToneCurve},
    {"A2B0", TNW_COPY_LUT, 0, EncodeLut},
    {"A2B1", TNW_COPY_LUT, 0, EncodeLut},
    {"A2B2", TNW_COPY_LUT, 0, EncodeLut},
    {"B2A0", TNW_COPY_LUT, 0, EncodeLut},
    {"B2A1", TNW_COPY_LUT, 0, EncodeLut},
    {"B2A2", TNW_COPY_LUT, 0, EncodeLut},
    {"pre0", TNW_COPY_LUT, 0, EncodeLut},
    {"pre1", TNW_COPY_LUT, 0, EncodeLut},
    {"pre2", TNW_COPY_LUT, 0, EncodeLut},
    {"gamt", TNW_COPY_LUT, 0, EncodeLut},
    {"chrm", TNW_COPY_CHROMATICITY, sizeof(tnwPrimaryChromaticities), EncodeChromaticity},
    {"clrt", TNW_COPY_NAMED_COLORS, 0, EncodeColorantTable},
    {"clot", TNW_COPY_NAMED_COLORS, 0, EncodeColorantTable},
    {"ncl2", TNW_COPY_NAMED_COLORS, 0, EncodeNamedColors},
    {"calt", TNW_COPY_DATETIME, sizeof(struct tm), EncodeDateTime},
    {"pseq", TNW_COPY_SEQUENCE, 0, EncodeSequence},
};

const EncoderRow *FindEncoder(uint32_t signature)
{
    // A signature with no row gives a null result, and EncodeEntry then fails the save instead of
    // leaving the tag out.
    for (const EncoderRow &row : kEncoderRows)
        if (TNW_SIG(row.signature) == signature)
            return &row;
    return nullptr;
}

int EncodeEntry(tnwProfile *profile, int index)
{
    const EncoderRow *row = FindEncoder(profile->tagSignatures[index]);
    if (!row)
        return 0;
    int unusable;
    // Asks for the copy by the row's kind and plain-block size, so that a block of another form is
    // not handed to an encoder that would misread it. A null result fails the whole save.
    const void *copy = _tnwTagCopyFor(profile, index, row->kind, row->fixedSize, 1, &unusable);
    if (!copy)
        return 0;
    return row->encode(profile, copy);
}

} // namespace

// ---------------------------------------------------------------------------
// Element encoders
// ---------------------------------------------------------------------------

namespace {

// Each writes one element (or part of one) and returns 1, or 0 on a failed
// write.

// The type signature and 4 reserved zero bytes.
int WriteTypeSignature(uint32_t signature, tnwProfile *profile)
{
    return PutU32(profile, signature) && PutU32(profile, 0);
}

// A whole "desc" element: count n + 1, the text and its NUL, 78 zero bytes.
int WriteTextDescription(const char *text, tnwProfile *profile)
{
    size_t n = std::strlen(text);
    return WriteTypeSignature(TNW_SIG("desc"), profile) && PutU32(profile, uint32_t(n + 1)) &&
           Put(profile, text, n + 1) && PutZeros(profile, TNW_DESC_TAIL_SIZE);
}

// x and y as two s15.16 numbers.
int WriteChromaticity(tnwProfile *profile, double x, double y)
{
    return PutS15(profile, x) && PutS15(profile, y);
}

// Swaps the two bytes of each of n values in place.
void SwapArray16(uint16_t *values, int n)
{
    for (int i = 0; i < n; i++)
        SwapInPlace16(&values[i]);
}

// n 16-bit values big-endian through a swapped copy; 0 also when the copy
// cannot be allocated.
int WriteWordTable(int n, const uint16_t *values, tnwProfile *profile)
{
    // An empty table counts as written. This lets WriteCurveTable handle a curve without entries,
    // and keeps the size passed to malloc positive.
    if (n <= 0)
        return 1;
    auto *swapped = static_cast<uint16_t *>(std::malloc(size_t(n) * sizeof(uint16_t)));
    if (!swapped)
        return 0;
    // The swap is done on a copy because the caller's table belongs to the profile and stays in
    // use: the same entries are written again in the next pass and remain readable after the save.
    std::memcpy(swapped, values, size_t(n) * sizeof(uint16_t));
    SwapArray16(swapped, n);
    int ok = Put(profile, swapped, size_t(n) * sizeof(uint16_t));
    std::free(swapped);
    return ok;
}

// A whole "curv" element holding every entry of the curve.
int WriteCurveTable(const tnwGammaTable *curve, tnwProfile *profile)
{
    // A curve with no entries becomes a "curv" with a count of 0, which readers take as the
    // identity.
    int n = curve->n < 0 ? 0 : curve->n;
    return WriteTypeSignature(TNW_SIG("curv"), profile) && PutU32(profile, uint32_t(n)) &&
           WriteWordTable(n, curve->entries, profile);
}

} // namespace

// ---------------------------------------------------------------------------
// The three writing steps
// ---------------------------------------------------------------------------

namespace {

// The version word the header carries: the profile's own from 4.0 up,
// else TNW_WRITTEN_VERSION.
uint32_t _tnwWrittenVersion(const tnwProfile *profile)
{
    // A version 4 profile keeps its version: its chad, its para curves and
    // its mAB / mBA tables mean something else, or nothing, in a version 2
    // file.
    return SavesAsVersion4(profile) ? profile->version : TNW_WRITTEN_VERSION;
}

} // namespace

int WriteHeader(tnwProfile *profile, const tnwSourceTags *source)
{
    uint8_t h[TNW_WRITTEN_HEADER_SIZE] = {};
    // The total length comes from the pass before, so bytesWritten must still hold it on entry. In
    // a counting pass it is 0 and the field has no meaning yet; the counter is cleared further
    // down, after this read.
    StoreU32(h + 0, profile->bytesWritten);
    StoreU32(h + 4, kCmmSignature);
    StoreU32(h + 8, _tnwWrittenVersion(profile));
    StoreU32(h + 12, profile->deviceClass);
    StoreU32(h + 16, profile->colorSpace);
    StoreU32(h + 20, profile->pcs);

    // One save runs the three steps several times, and the date is part of the bytes the profile
    // ID is computed over. Taking the moment kept in the source makes the passes agree; reading
    // the clock each time could change the second between them and leave an ID that does not match
    // the file.
    std::time_t now = source && source->savedAt ? source->savedAt : std::time(nullptr);
    struct tm utc;
    // If the time cannot be broken down, the date is made from zeros and not from an uninitialised
    // structure.
    if (!gmtime_r(&now, &utc))
        std::memset(&utc, 0, sizeof utc);
    DateTimeToICC(h + 24, &utc);

    StoreU32(h + 36, kFileSignature);
    StoreU32(h + 40, kPlatformSignature);
    StoreU32(h + 44, profile->flags);
    StoreU32(h + 48, kCmmSignature);
    StoreU32(h + 52, 0);
    StoreU32(h + 56, profile->attributes);
    StoreU32(h + 60, 0);
    StoreU32(h + 64, profile->renderingIntent);
    StoreU32(h + 68, uint32_t(_tnwDoubleToFixed(profile->illuminant.X)));
    StoreU32(h + 72, uint32_t(_tnwDoubleToFixed(profile->illuminant.Y)));
    StoreU32(h + 76, uint32_t(_tnwDoubleToFixed(profile->illuminant.Z)));
    StoreU32(h + 80, kCmmSignature);
    // While the digest is being computed the record's ID is zero, as the rule for the ID demands.
    // SetSavedProfileID then stores the result in the record, and the later passes write it from
    // here.
    std::memcpy(h + 84, profile->profileID, TNW_PROFILE_ID_SIZE);

    // Counting restarts at the first header byte, so from here on bytesWritten is the offset in
    // the file that WriteAllTags records.
    profile->bytesWritten = 0;
    return Put(profile, h, sizeof h);
}

namespace {

int ValidCount(const tnwProfile *profile)
{
    // The directory and the tag data both take their bounds from here. They must visit the same
    // slots, and neither may go past the arrays, which hold TNW_MAX_TABLE_TAG entries.
    if (profile->tagCount < 0)
        return 0;
    return profile->tagCount > TNW_MAX_TABLE_TAG ? TNW_MAX_TABLE_TAG : profile->tagCount;
}

} // namespace

int WriteTagDirectory(tnwProfile *profile)
{
    int count = ValidCount(profile);
    // Slots with a zero signature are empty and are not listed, so the number has to be known
    // before the first entry goes out. Five slots with one empty give a count of 4 and 4 + 4 * 12
    // = 52 bytes of directory.
    uint32_t listed = 0;
    for (int i = 0; i < count; i++)
        if (profile->tagSignatures[i] != 0)
            listed++;
    if (!PutU32(profile, listed))
        return 0;
    for (int i = 0; i < count; i++) {
        if (profile->tagSignatures[i] == 0)
            continue;
        // In a counting pass these offsets and sizes are still the old ones, which does no harm:
        // the directory's length depends only on the number of entries. The pass that follows
        // writes the values WriteAllTags has recorded by then.
        if (!PutU32(profile, profile->tagSignatures[i]) || !PutU32(profile, profile->tagOffsets[i]) ||
            !PutU32(profile, profile->tagSizes[i]))
            return 0;
    }
    return 1;
}

int WriteAllTags(tnwProfile *profile, const tnwSourceTags *source)
{
    int count = ValidCount(profile);
    for (int i = 0; i < count; i++) {
        if (profile->tagSignatures[i] == 0)
            continue;
        // Tags start on a multiple of 4. At 95 bytes the remainder is 3 and one zero is added; at
        // 96 the inner result is 4, and the outer modulo turns it into 0.
        if (!PutZeros(profile, (4 - profile->bytesWritten % 4) % 4))
            return 0;
        uint32_t start = profile->bytesWritten;
        // Replaces the tag's offset in the source file, so stream-only tags must have been read
        // before the first pass. Recording it here is what gives the next WriteTagDirectory its
        // numbers, and it holds only if the next pass writes tags of the same lengths.
        profile->tagOffsets[i] = start;
        if (!profile->tagCopies[i]) {
            if (!source || !source->bytes[i])
                continue;
            // A tag with no in-memory copy is passed through byte for byte, so neither the LUT
            // precision nor the text type for the version changes it. Linked tags that share one
            // source buffer are each written out in full at their own offset.
            if (!Put(profile, source->bytes[i], source->sizes[i]))
                return 0;
        } else if (!EncodeEntry(profile, i)) {
            return 0;
        }
        // `start` was taken after the padding, so the size covers the tag's own bytes alone.
        profile->tagSizes[i] = profile->bytesWritten - start;
    }
    return 1;
}

extern "C" void tnwChooseLUTPrecision(tnwProfile *profile, int bits)
{
    // Only sets the flag that EncodeLut reads at save time; nothing is converted here. A depth
    // other than 8 or 16 is reported and leaves the earlier choice in place.
    switch (bits) {
    case 8: profile->lut8 = 1; break;
    case 16: profile->lut8 = 0; break;
    default:
        tnwReportError(TNW_SEV_FATAL, "%d is an unsupported as bitdepth, use 8 or 16 only.", bits);
        break;
    }
}

} // namespace tnw::detail
