// LUT tag reader.
#include "icc/lut_tags.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tables/curve_interp.h"
#include "icc/icc_numbers.h"
#include "tables/lut.h"
#include "color/matrix.h"
#include "icc/profile.h"
#include "icc/profile_reader.h"
#include "icc/tag_readers.h"
#include "icc/tag_store.h"

namespace tnw::detail {

namespace {

// Declared here because CheckChannels needs the role table before its definition further down.
int _tnwLUTRoleChannels(const tnwProfile *profile, uint32_t signature, int *inputs, int *outputs);

// Slack for the identity test on a lut8 or lut16 matrix, so that small fixed-point rounding in a
// stored identity does not switch the matrix stage on.
constexpr double kMatrixIdentityTolerance = 0.0001;
// Three count bytes and a pad byte, nine 4-byte matrix values, then two 16-bit entry counts: 4 +
// 36 + 4 = 44. The lut8 header ends before the entry counts, hence 40.
constexpr size_t kLut16Header = 44;   // after the type header
constexpr size_t kLut8Header = 40;
// Two channel counts, two further bytes and five 4-byte element offsets: 4 + 20 = 24.
constexpr size_t kMabHeader = 24;
// Sixteen bytes of grid points, one per possible input, then the precision byte at index 16 and
// three more bytes.
constexpr size_t kClutHeader = 20;
constexpr int kLut8Entries = 256;
// Channels of the white encodings compared by the grayFix trial.
constexpr uint16_t kLabWhite[3] = {0xFF00, 0x8000, 0x8000};

bool IsSig(uint32_t sig, const char *list[], int n)
{
    for (int i = 0; i < n; i++)
        if (sig == TNW_SIG(list[i]))
            return true;
    return false;
}

bool IsA2B(uint32_t sig)
{
    const char *tags[] = {"A2B0", "A2B1", "A2B2"};
    return IsSig(sig, tags, 3);
}
bool IsB2A(uint32_t sig)
{
    const char *tags[] = {"B2A0", "B2A1", "B2A2"};
    return IsSig(sig, tags, 3);
}
bool IsPreview(uint32_t sig)
{
    const char *tags[] = {"pre0", "pre1", "pre2"};
    return IsSig(sig, tags, 3);
}
const uint32_t kGamt = TNW_SIG("gamt");

uint32_t BigEndian32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return SwapValue32(v);
}

void ReportChannels(uint32_t signature, int inputs, int outputs)
{
    tnwReportError(TNW_SEV_FATAL, "Tag '%lx' of %d inputs and %d outputs does not fit the profile",
                   (unsigned long)signature, inputs, outputs);
}

// Counts from the header that no LUT of this engine can hold, or that do not
// fit the tag's role, are refused before anything is read.
bool CheckChannels(const tnwProfile *profile, uint32_t signature, int inputs, int outputs)
{
    // The limit protects arrays of fixed size further on, such as the curve pointers in
    // ReadCurveSetElement.
    if (inputs > TNW_MAX_LUT_CHANNELS || outputs > TNW_MAX_LUT_CHANNELS) {
        ReportChannels(signature, inputs, outputs);
        return false;
    }
    int wantIn, wantOut;
    // A tag without a fixed role makes the role lookup return 0, and then any counts within the
    // limit are accepted.
    if (_tnwLUTRoleChannels(profile, signature, &wantIn, &wantOut) && (inputs != wantIn || outputs != wantOut)) {
        ReportChannels(signature, inputs, outputs);
        return false;
    }
    return true;
}

// Grid shapes the interpolators cannot run are refused here with the grid
// code's own words; 1-point grids have no cells at all.
bool CheckGrid(int points, int inputs, int outputs)
{
    // Zero points means that the tag has no grid, which is a valid shape and must not reach the
    // grid check.
    if (points == 0)
        return true;
    return _tnwCheckGridShape(points, inputs, outputs, nullptr) != 0;
}

// outputs x points^inputs, or false when it does not fit in 32 bits.
bool GridValues(int points, int inputs, int outputs, uint64_t *values)
{
    if (points == 0) {
        *values = 0;
        return true;
    }
    int nodes;
    // For 17 points, 4 inputs and 3 outputs the nodes are 17^4 = 83521 and the values 250563. Both
    // the power and the product are range-checked, since a header can name 255 points on 8 inputs.
    if (!CheckedIntPower(points, inputs, &nodes))
        return false;
    return CheckedProduct(uint64_t(nodes), uint64_t(outputs), UINT32_MAX, values);
}

// A malloc'd table of `entries` 16-bit values read with one Read; bytes
// (lut8) become b * 257.
uint16_t *ReadTable16(tnwProfile *profile, int entries, bool bytes)
{
    auto *table = static_cast<uint16_t *>(std::malloc(size_t(entries) * sizeof(uint16_t)));
    if (!table)
        return nullptr;
    bool ok;
    if (bytes) {
        // The bytes are widened in place. Entry i is written to bytes 2i and 2i+1 while the next
        // unread byte is at entries + i + 1, so an ascending loop does not overwrite input it
        // still needs. With 256 entries the last step reads byte 511 and then writes 510 and 511.
        // A descending loop would destroy unread bytes. The factor 257 maps 0xFF to 0xFFFF and
        // 0x80 to 0x8080.
        auto *raw = reinterpret_cast<uint8_t *>(table) + entries;  // upper half of the table
        ok = profile->Read(raw, 1, size_t(entries), profile) == size_t(entries);
        for (int i = 0; ok && i < entries; i++)
            table[i] = uint16_t(raw[i] * 257);
    } else {
        ok = profile->Read(table, sizeof(uint16_t), size_t(entries), profile) == size_t(entries);
        for (int i = 0; ok && i < entries; i++)
            SwapInPlace16(&table[i]);
    }
    if (!ok) {
        std::free(table);
        return nullptr;
    }
    return table;
}

// Reads one table per channel into `tables`; false when a Read fails.
bool ReadTableSet(tnwProfile *profile, uint16_t *tables[], int channels, int entries, bool bytes)
{
    for (int i = 0; i < channels; i++) {
        // Tables read before a failure stay in the LUT; tnwReadLUTTag destroys the LUT when its
        // reader returns false.
        tables[i] = ReadTable16(profile, entries, bytes);
        if (!tables[i])
            return false;
    }
    return true;
}

bool AllLinear(uint16_t *const tables[], int channels, int entries)
{
    for (int i = 0; i < channels; i++)
        if (!tnwIsLinearTable(tables[i], entries))
            return false;
    return true;
}

bool ReadGridValues(tnwProfile *profile, tnwLUT *lut, uint64_t values, bool bytes)
{
    // Without a grid there is nothing to read, and the stream stays where the output tables
    // follow.
    if (values == 0)
        return true;
    if (bytes) {
        // The bytes go through a buffer of their own and are widened into the grid, which the
        // caller has attached beforehand.
        auto *raw = static_cast<uint8_t *>(std::malloc(size_t(values)));
        if (!raw)
            return false;
        bool ok = profile->Read(raw, 1, size_t(values), profile) == size_t(values);
        for (uint64_t i = 0; ok && i < values; i++)
            lut->grid[i] = uint16_t(raw[i] * 257);
        std::free(raw);
        return ok;
    }
    if (profile->Read(lut->grid, sizeof(uint16_t), size_t(values), profile) != size_t(values))
        return false;
    for (uint64_t i = 0; i < values; i++)
        SwapInPlace16(&lut->grid[i]);
    return true;
}

// matrix1 := matrix1 x 257/256, and the matrix stage on: 8-bit Lab tables
// reach the engine's 16-bit Lab through it.
void ScaleMatrix1(tnwLUT *lut)
{
    // The scale turns 16-bit Lab input into the 8-bit encoding widened by 257: 0xFF00 x 257/256 =
    // 0xFFFF, which is 255 x 257, and 0x8000 becomes 0x8080, which is 128 x 257.
    tnwMatrix3 m, scale, out;
    _tnwMatrixFromFixed(&m, &lut->matrix1);
    _tnwMatrixSetIdentity(&scale);
    for (int i = 0; i < 3; i++)
        scale.v[i].n[i] = 257.0 / 256.0;
    _tnwMatrixMultiply(&out, &m, &scale);
    _tnwMatrixToFixed(&lut->matrix1, &out);
    // The flag is set even if the tag's own matrix was an identity and left the stage off, because
    // the product no longer is one.
    lut->flags |= TNW_LUT_MATRIX;
}

void KeepGridHighBytes(tnwLUT *lut, uint64_t values)
{
    // The output-side counterpart of ScaleMatrix1: a byte b widened to b * 257 becomes b * 256, so
    // 0xFFFF turns into 0xFF00 and 0x8080 into 0x8000, the 16-bit Lab white.
    for (uint64_t i = 0; i < values; i++)
        lut->grid[i] &= 0xFF00;
}

double WhiteDistance(const uint16_t out[], const uint16_t white[], int n)
{
    double sum = 0;
    for (int i = 0; i < n; i++) {
        double d = double(out[i]) - double(white[i]);
        sum += d * d;
    }
    return std::sqrt(sum);
}

// grayFix by trial: on when it brings the Lab white strictly closer to the
// colour space's white. The working arrays are zero-filled, so tables of
// more than three channels give the same choice every time.
void ChooseGrayFix(const tnwProfile *profile, tnwLUT *lut)
{
    const uint16_t *white;
    int n;
    // For a colour space without a known white there is nothing to compare with, and grayFix stays
    // as it was.
    if (!tnwColorSpaceWhiteBlack(profile->colorSpace, &white, nullptr, &n))
        return;
    // Keeps the distance loop inside the working arrays.
    if (n > TNW_MAX_LUT_CHANNELS)
        n = TNW_MAX_LUT_CHANNELS;
    uint16_t in[TNW_MAX_LUT_CHANNELS] = {kLabWhite[0], kLabWhite[1], kLabWhite[2]};
    uint16_t without[TNW_MAX_LUT_CHANNELS] = {}, with[TNW_MAX_LUT_CHANNELS] = {};
    // Both trials run the finished LUT through tnwApplyLUT, so the tables, curve parameters,
    // matrix and grid changes must be in place before this method is called. The field is
    // overwritten for each trial and then takes the result; a tie leaves it 0.
    lut->grayFix = 0;
    tnwApplyLUT(lut, in, without);
    lut->grayFix = 1;
    tnwApplyLUT(lut, in, with);
    lut->grayFix = WhiteDistance(with, white, n) < WhiteDistance(without, white, n) ? 1 : 0;
}

// lut16 and lut8 share their layout but for the entry counts and widths.
bool ReadLutN(tnwProfile *profile, const tnwTagSpan *span, uint32_t signature, tnwLUT *lut, bool lut8)
{
    // Sized for the longer lut16 header; a lut8 tag fills the first 40 bytes.
    uint8_t head[kLut16Header];
    size_t headSize = lut8 ? kLut8Header : kLut16Header;
    if (profile->Read(head, headSize, 1, profile) != 1)
        return false;
    int inputs = head[0], outputs = head[1], points = head[2];
    // Bytes 40 to 43 exist in the lut16 header alone, so they must not be looked at for lut8,
    // whose tables have a fixed length.
    int inEntries = lut8 ? kLut8Entries : (head[40] << 8 | head[41]);
    int outEntries = lut8 ? kLut8Entries : (head[42] << 8 | head[43]);
    if (!CheckChannels(profile, signature, inputs, outputs) || !CheckGrid(points, inputs, outputs))
        return false;
    // A curve needs two entries to have a segment to interpolate on. A side without channels has
    // no tables, so its entry count does not matter.
    if ((inputs > 0 && inEntries < 2) || (outputs > 0 && outEntries < 2)) {
        tnwReportError(TNW_SEV_FATAL, "Unsupported curve of %d entries", inputs > 0 && inEntries < 2 ? inEntries : outEntries);
        return false;
    }
    uint64_t values;
    // Has to precede the sum below, which uses the value count.
    if (!GridValues(points, inputs, outputs, &values)) {
        tnwReportError(TNW_SEV_FATAL, "Tag '%lx' is too small for %lu entries", (unsigned long)signature,
                       (unsigned long)UINT32_MAX);
        return false;
    }
    const uint64_t width = lut8 ? 1 : 2;
    // Everything after the header is counted in 64-bit before the grid is attached or a table is
    // read. A lut16 tag with 4 inputs, 3 outputs, 17 points and 256-entry tables needs 4 x 256 +
    // 250563 + 3 x 256 = 252355 values, which at width 2 is 504710 bytes.
    uint64_t total = (uint64_t(inputs) * uint64_t(inEntries) + values + uint64_t(outputs) * uint64_t(outEntries));
    if (!_tnwTagHasRoom(profile, span, signature, total, width))
        return false;

    // Both curve stages start switched on and are cleared below when their tables turn out to be
    // linear or absent.
    lut->flags = TNW_LUT_CURVES_IN | TNW_LUT_CURVES_OUT;
    for (int i = 0; i < 9; i++) {
        // The matrix begins at header byte 4, row by row, so value 5 lands in row 1, column 2. It
        // is kept in its fixed-point form, with the byte order changed.
        uint32_t v = BigEndian32(head + 4 + 4 * i);
        lut->matrix1.v[i / 3].n[i % 3] = int32_t(v);
    }
    // The matrix works on three channels, so for other input counts it is stored but its stage
    // stays off.
    if (inputs == 3 && !_tnwFixedMatrixIsIdentity(&lut->matrix1, kMatrixIdentityTolerance))
        lut->flags |= TNW_LUT_MATRIX;
    if (!tnwAttachLUTGrid(lut, points, inputs, outputs))
        return false;
    lut->inEntries = inEntries;
    lut->outEntries = outEntries;

    // The input tables, grid values and output tables follow one another in the stream and are
    // read without seeking, so these three reads must keep this order.
    if (!ReadTableSet(profile, lut->inCurves, inputs, inEntries, lut8))
        return false;
    // Linear tables would change nothing, so their stage is skipped when the LUT is applied.
    if (inputs == 0 || AllLinear(lut->inCurves, inputs, inEntries))
        lut->flags &= ~TNW_LUT_CURVES_IN;
    if (!ReadGridValues(profile, lut, values, lut8))
        return false;
    if (!ReadTableSet(profile, lut->outCurves, outputs, outEntries, lut8))
        return false;
    if (outputs == 0 || AllLinear(lut->outCurves, outputs, outEntries))
        lut->flags &= ~TNW_LUT_CURVES_OUT;
    _tnwInitCurveParams(inEntries, &lut->inParams);
    _tnwInitCurveParams(outEntries, &lut->outParams);

    // 8-bit Lab differs from the 16-bit Lab used here by the factor 257/256. Lab on the input is
    // adapted through the matrix, Lab on the output through the grid values, and a profile with
    // Lab on both sides gets both changes.
    if (lut8 && profile->pcs == TNW_SPACE_LAB) {
        if (profile->colorSpace == TNW_SPACE_LAB) {
            ScaleMatrix1(lut);
            KeepGridHighBytes(lut, values);
        } else if (IsB2A(signature) || signature == kGamt || IsPreview(signature)) {
            ScaleMatrix1(lut);
        } else {
            KeepGridHighBytes(lut, values);
        }
        // Comes last because it evaluates the LUT as it will be used.
        ChooseGrayFix(profile, lut);
    }
    return true;
}

// The five element offsets of a lutAtoB / lutBtoA header, in header order.
enum Element { kB, kMatrix, kM, kClut, kA, kElements };

bool ReadMatrixElement(tnwProfile *profile, uint64_t offset, tnwLUT *lut, uint32_t stage)
{
    if (profile->Seek(profile, offset) != 0)
        return false;
    // Nine matrix values, row by row, followed by three offsets, all still in file order until
    // S15Fixed16ToDouble swaps them.
    uint32_t raw[12];
    if (profile->Read(raw, sizeof(uint32_t), 12, profile) != 12)
        return false;
    tnwMatrix3 m;
    tnwTriple o;
    for (int i = 0; i < 9; i++)
        m.v[i / 3].n[i % 3] = S15Fixed16ToDouble(raw[i]);
    for (int i = 0; i < 3; i++)
        o.n[i] = S15Fixed16ToDouble(raw[9 + i]);
    tnwSetLUTStageMatrix(lut, &m, &o, stage);
    return true;
}

bool ReadCLUTElement(tnwProfile *profile, const tnwTagSpan *span, uint32_t signature, uint64_t offset,
                     tnwLUT *lut)
{
    if (profile->Seek(profile, offset) != 0)
        return false;
    uint8_t head[kClutHeader];
    if (profile->Read(head, sizeof head, 1, profile) != 1)
        return false;
    int points = head[0];
    // The element does not repeat the channel counts, so ReadLutAB must have stored them in the
    // LUT first.
    int inputs = lut->inputs, outputs = lut->outputs;
    // One count serves every dimension here: a grid whose dimensions differ
    // would be misread, so it is refused.
    for (int i = 1; i < inputs && i < 16; i++)
        if (head[i] != head[0]) {
            tnwReportError(TNW_SEV_FATAL, "Tag '%lx' has a grid of different sizes per input",
                           (unsigned long)signature);
            return false;
        }
    if (!CheckGrid(points, inputs, outputs))
        return false;
    uint64_t values;
    if (!GridValues(points, inputs, outputs, &values))
        return false;
    // One byte or two bytes per grid value. The room check needs this width, so it runs for these
    // two cases, and another precision is refused further down.
    int precision = head[16];
    if (precision == 1 || precision == 2) {
        if (!_tnwTagHasRoom(profile, span, signature, values, uint64_t(precision)))
            return false;
    }
    if (!tnwAttachLUTGrid(lut, points, inputs, outputs))
        return false;
    if (precision != 1 && precision != 2) {
        tnwReportError(TNW_SEV_FATAL, "Unknow precission of '%d'", precision);
        return false;
    }
    return ReadGridValues(profile, lut, values, precision == 1);
}

bool ReadCurveSetElement(tnwProfile *profile, const tnwTagSpan *span, uint32_t signature, uint64_t offset,
                         tnwLUT *lut, int which)
{
    if (profile->Seek(profile, offset) != 0)
        return false;
    // The IN and PRE sets sit on the input side of the grid and have one curve per input; the
    // other sets have one per output.
    int channels = (which == TNW_LUT_SET_IN || which == TNW_LUT_SET_PRE) ? lut->inputs : lut->outputs;
    // Starts as null pointers because the clean-up loop visits every channel, including those not
    // reached after a failure.
    tnwGammaTable *curves[TNW_MAX_LUT_CHANNELS] = {};
    bool ok = true;
    for (int i = 0; i < channels && ok; i++) {
        if (i > 0) {
            uint64_t position = profile->Tell(profile);
            // Curves after the first start on a 4-byte boundary of the stream: position 77 moves
            // to 80, while 80 stays. The first one starts exactly where the element offset points.
            uint64_t aligned = (position + 3) & ~uint64_t(3);
            ok = aligned == position || profile->Seek(profile, aligned) == 0;
        }
        if (ok) {
            curves[i] = ReadCurveBody(profile, span, signature);
            ok = curves[i] != nullptr;
        }
    }
    ok = ok && tnwAttachLUTCurves(lut, curves, which) != nullptr;
    // The gamma tables belong to this method and are destroyed on success as well as on failure,
    // so the loop must come after the attach.
    for (int i = 0; i < channels; i++)
        tnwDestroyGamma(curves[i]);
    return ok;
}

bool ReadLutAB(tnwProfile *profile, const tnwTagSpan *span, uint32_t signature, tnwLUT *lut, bool aToB)
{
    uint8_t head[kMabHeader];
    if (profile->Read(head, sizeof head, 1, profile) != 1)
        return false;
    int inputs = head[0], outputs = head[1];
    if (!CheckChannels(profile, signature, inputs, outputs))
        return false;
    uint32_t offsets[kElements];
    for (int i = 0; i < kElements; i++) {
        // Offsets count from the start of the tag, including its type header, and 0 means that the
        // element is absent. In a tag of 1000 bytes the last accepted offset is 999; room for the
        // content is checked separately by the element readers.
        offsets[i] = BigEndian32(head + 4 + 4 * i);
        if (offsets[i] != 0 && uint64_t(offsets[i]) >= span->end - span->start) {
            tnwReportError(TNW_SEV_FATAL, "Tag '%lx' has an element outside it", (unsigned long)signature);
            return false;
        }
    }
    // The matrix stage works on three channels.
    int matrixChannels = aToB ? outputs : inputs;
    // The matrix lies on the PCS side, which is the output of an A-to-B table and the input of a
    // B-to-A table, so that side must have three channels.
    if (offsets[kMatrix] && matrixChannels != 3) {
        ReportChannels(signature, inputs, outputs);
        return false;
    }
    lut->flags = 0;
    // ReadCurveSetElement and ReadCLUTElement take their channel counts from these fields, so they
    // are set before an element is read.
    lut->inputs = inputs;
    lut->outputs = outputs;
    // Without a grid the inputs pass straight on, so they must cover the outputs.
    if (!offsets[kClut] && !tnwAttachLUTGrid(lut, 0, inputs, outputs))
        return false;

    const uint64_t base = span->start;
    // Each element reader seeks to its own offset, so the elements may lie in the tag in another
    // order than they are read here. The B curves are on the PCS side: the last stage of an A-to-B
    // table and the first of a B-to-A table.
    if (offsets[kB] && !ReadCurveSetElement(profile, span, signature, base + offsets[kB], lut,
                                            aToB ? TNW_LUT_SET_OUT : TNW_LUT_SET_IN))
        return false;
    if (offsets[kMatrix] && !ReadMatrixElement(profile, base + offsets[kMatrix], lut,
                                               aToB ? TNW_LUT_MATRIX_POST : TNW_LUT_MATRIX_PRE))
        return false;
    // The M curves lie between the matrix and the grid, thus after the grid for A-to-B and before
    // it for B-to-A.
    if (offsets[kM] && !ReadCurveSetElement(profile, span, signature, base + offsets[kM], lut,
                                            aToB ? TNW_LUT_SET_POST : TNW_LUT_SET_PRE))
        return false;
    if (offsets[kClut] && !ReadCLUTElement(profile, span, signature, base + offsets[kClut], lut))
        return false;
    // The A curves are on the device side, opposite the B curves, so the two set names are
    // swapped.
    if (offsets[kA] && !ReadCurveSetElement(profile, span, signature, base + offsets[kA], lut,
                                            aToB ? TNW_LUT_SET_IN : TNW_LUT_SET_OUT))
        return false;

    if (profile->pcs == TNW_SPACE_LAB) {
        // These table types hold PCS Lab in the version 4 encoding, where L* 100 is 0xFFFF, while
        // version 2 uses 0xFF00. The conversion is added on the side that carries the PCS: the
        // output for A-to-B, the input for B-to-A.
        bool v4Role = signature == kGamt || IsPreview(signature) || (aToB ? IsA2B(signature) : IsB2A(signature));
        if (v4Role)
            lut->flags |= aToB ? TNW_LUT_OUT_V4_TO_V2 : TNW_LUT_IN_V2_TO_V4;
    }
    // An abstract profile's device side is Lab as well, and these table types
    // hold it in the version 4 encoding whatever the header version says.
    if (profile->deviceClass == TNW_CLASS_ABSTRACT && profile->colorSpace == TNW_SPACE_LAB &&
        (aToB ? IsA2B(signature) : IsB2A(signature)))
        lut->flags |= aToB ? TNW_LUT_IN_V2_TO_V4 : TNW_LUT_OUT_V4_TO_V2;
    return true;
}

// The channel counts a LUT tag must have in `profile`: 1 with *inputs and
// *outputs set, or 0 when the tag's role fixes neither (any other tag).
// A2Bx: the colour space's channels to the PCS's (3; a device link's PCS
// field names its output space); B2Ax the reverse; gamt 3 -> 1; pre0..2 and
// abstract tables 3 -> 3.
int _tnwLUTRoleChannels(const tnwProfile *profile, uint32_t signature, int *inputs, int *outputs)
{
    // In a CMYK profile with a Lab PCS this makes A2B0 4 -> 3 and B2A0 3 -> 4.
    int device = tnwColorSpaceChannels(profile->colorSpace);
    int pcs = profile->deviceClass == TNW_CLASS_LINK ? tnwColorSpaceChannels(profile->pcs) : 3;
    // The abstract case has to be tested before the plain A2B and B2A cases, which would otherwise
    // match the same signatures.
    if (signature == kGamt) {
        *inputs = 3;
        *outputs = 1;
    } else if (IsPreview(signature) || (profile->deviceClass == TNW_CLASS_ABSTRACT && (IsA2B(signature) || IsB2A(signature)))) {
        *inputs = 3;
        *outputs = 3;
    } else if (IsA2B(signature)) {
        *inputs = device;
        *outputs = pcs;
    } else if (IsB2A(signature)) {
        *inputs = pcs;
        *outputs = device;
    } else {
        // The two counts are left unset here, so a caller may read them only after a result of 1.
        return 0;
    }
    return 1;
}

} // namespace

extern "C" tnwLUT *tnwReadLUTTag(tnwProfile *profile, uint32_t signature)
{
    int index = _tnwFindTag(profile, signature, 1);
    if (index < 0)
        return nullptr;
    int unusable;
    const void *copy = _tnwTagCopyFor(profile, index, TNW_COPY_LUT, 0, 1, &unusable);
    // The profile keeps its copy, and the caller receives a separate LUT.
    if (copy)
        return tnwCloneLUT(static_cast<const tnwLUT *>(copy));
    tnwTagSpan span;
    if (unusable || !_tnwSeekTag(profile, index, 1, &span))
        return nullptr;
    // This also moves the stream past the 8-byte type header, where the readers below expect to
    // begin. A failed read gives 0, which matches no type and ends in the error branch.
    uint32_t type = ReadTypeSignature(profile);
    tnwLUT *lut = tnwAllocLUT();
    if (!lut) {
        tnwReportError(TNW_SEV_FATAL, "tnwAllocLUT() failed");
        return nullptr;
    }
    bool ok;
    // "mft2" is lut16 and "mft1" is lut8.
    if (type == TNW_SIG("mft2"))
        ok = ReadLutN(profile, &span, signature, lut, false);
    else if (type == TNW_SIG("mft1"))
        ok = ReadLutN(profile, &span, signature, lut, true);
    else if (type == TNW_SIG("mAB "))
        ok = ReadLutAB(profile, &span, signature, lut, true);
    else if (type == TNW_SIG("mBA "))
        ok = ReadLutAB(profile, &span, signature, lut, false);
    else {
        tnwReportError(TNW_SEV_FATAL, "Bad tag signature %lx found.", (unsigned long)type);
        ok = false;
    }
    if (!ok) {
        // The readers return false with the LUT partly filled, and it is released here, in one
        // place.
        tnwDestroyLUT(lut);
        return nullptr;
    }
    return lut;
}

} // namespace tnw::detail

namespace tnw::detail {

// Whether a transform passes version 4 Lab words through the device side of
// `profile`: the table type fixes the encoding, not the header. lutAtoB and
// lutBtoA tables hold version 4 Lab; the reader re-encodes an abstract
// profile's device side to version 2, and lut8/lut16 tables hold version 2.
// A table built in memory says it through its flags (*Lab4 converts only
// its PCS side).
extern "C" int tnwLabSideIsVersion4(tnwProfile *profile, int output)
{
    if (!profile || profile->colorSpace != TNW_SPACE_LAB)
        return 0;
    uint32_t signature = output ? TNW_SIG("B2A0") : TNW_SIG("A2B0");
    if (!tnwHasTag(profile, signature))
        signature = output ? TNW_SIG("A2B0") : TNW_SIG("B2A0");
    const bool aToB = signature == TNW_SIG("A2B0");
    const int index = _tnwFindTag(profile, signature, 0);
    if (index < 0)
        return 0;
    int unusable;
    if (const void *copy = _tnwTagCopyFor(profile, index, TNW_COPY_LUT, 0, 0, &unusable)) {
        const uint32_t flags = static_cast<const tnwLUT *>(copy)->flags;
        const uint32_t pcsSide = aToB ? TNW_LUT_OUT_V4_TO_V2 : TNW_LUT_IN_V2_TO_V4;
        const uint32_t deviceSide = aToB ? TNW_LUT_IN_V2_TO_V4 : TNW_LUT_OUT_V4_TO_V2;
        return (flags & pcsSide) && !(flags & deviceSide);
    }
    tnwTagSpan span;
    if (unusable || !_tnwSeekTag(profile, index, 0, &span))
        return 0;
    const uint32_t type = ReadTypeSignature(profile);
    if (type != TNW_SIG("mAB ") && type != TNW_SIG("mBA "))
        return 0;
    return profile->deviceClass != TNW_CLASS_ABSTRACT;
}

} // namespace tnw::detail
