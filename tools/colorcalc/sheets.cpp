// CGATS sheets: patches of the input sheet in place of typed colours, and
// the output sheet that receives every converted patch under its SAMPLE_ID.
#include <cmath>
#include <cstdio>

#include "colorcalc.h"
#include "numbers.h"
#include "tool_report.h"

namespace {

CgatsDocument *InputSheet = nullptr;
CgatsDocument *OutputSheet = nullptr;
const char *OutputSheetName = nullptr;  // the file word, kept whole
int SetCount = 0;
char PatchName[256];  // SAMPLE_ID of the patch under way: 255 characters and a NUL

// Patch n of the input goes to patch n of the output, so patches are
// reached by index and each field is looked up once per sheet: names may
// repeat, and a search by name per cell makes a sheet quadratic.
int InputSampleIdColumn = -1;
int InputColumns[4] = {-1, -1, -1, -1};  // the input space's fields, -1 when absent
int OutputColumns[4] = {};               // the output space's fields: 1, 2, ...

enum class FieldKind { kScaled, kXYZ, kLab };

struct SheetRow {
    uint32_t space;
    FieldKind kind;
    double maximum;  // kScaled: the sheet's value of 16-bit 65535
    int fieldCount;
    const char *fields[4];
};

// Fields and scales of each colour space a sheet can carry; read and write
// share them.
const SheetRow kSheetRows[] = {
    {TNW_SPACE_GRAY, FieldKind::kScaled, 255.0, 1, {"GRAY"}},
    {TNW_SPACE_RGB, FieldKind::kScaled, 255.0, 3, {"RGB_R", "RGB_G", "RGB_B"}},
    {TNW_SPACE_CMY, FieldKind::kScaled, 100.0, 3, {"CMY_C", "CMY_M", "CMY_Y"}},
    {TNW_SPACE_CMYK, FieldKind::kScaled, 100.0, 4, {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"}},
    {TNW_SPACE_XYZ, FieldKind::kXYZ, 0.0, 3, {"XYZ_X", "XYZ_Y", "XYZ_Z"}},
    {TNW_SPACE_LAB, FieldKind::kLab, 0.0, 3, {"LAB_L", "LAB_A", "LAB_B"}},
};

constexpr double kMaxWord = 65535.0;
constexpr double kXYZSheetScale = 100.0;  // sheets carry XYZ with white Y = 100

const SheetRow &SheetRowOf(uint32_t space)
{
    for (const SheetRow &row : kSheetRows)
        if (row.space == space)
            return row;
    ExitWithError("colorcalc: Unsupported %d channel profile for CGATS",
                  tnwColorSpaceChannels(space));
}

double NotNaN(double v) { return std::isnan(v) ? 0.0 : v; }

// The patches to convert: NUMBER_OF_SETS as declared, but never more than
// the rows the table really holds. The declared number may be anything a
// header can say (negative, 1e300, not a number), so it is compared as a
// double before it becomes an int.
int PatchesToConvert(CgatsDocument *sheet)
{
    const double declared = tnwCGATSPropertyNumber(sheet, "NUMBER_OF_SETS");
    const int held = tnwCGATSCountPatches(sheet);
    if (!(declared >= 0))
        return 0;
    if (declared >= held)
        return held;
    return int(declared);
}

void BuildOutputSheet(const char *name)
{
    const SheetRow &row = SheetRowOf(OutputSpace);
    OutputSheet = tnwCGATSCreate();
    if (OutputSheet == nullptr)
        ExitWithError("colorcalc: couldn't save output cgats '%s'", name);
    tnwCGATSSetPropertyText(OutputSheet, "ORIGINATOR", "colorcalc");
    if (OptIncludeFile)
        tnwCGATSSetPropertyText(OutputSheet, ".INCLUDE", OptIncludeFile);
    tnwCGATSAddComment(OutputSheet, "Data follows");
    tnwCGATSSetPropertyNumber(OutputSheet, "NUMBER_OF_SETS", SetCount);
    tnwCGATSSetPropertyNumber(OutputSheet, "NUMBER_OF_FIELDS", 1 + row.fieldCount);
    tnwCGATSSetField(OutputSheet, 0, "SAMPLE_ID");
    for (int i = 0; i < row.fieldCount; i++) {
        tnwCGATSSetField(OutputSheet, i + 1, row.fields[i]);
        OutputColumns[i] = i + 1;
    }
    OutputSheetName = name;
}

// The SAMPLE_ID column and the columns of the input space's fields.
void FindInputColumns()
{
    InputSampleIdColumn = tnwCGATSFindField(InputSheet, "SAMPLE_ID");
    if (InputIsNamedColor())
        return;
    for (const SheetRow &row : kSheetRows)
        if (row.space == InputSpace)
            for (int i = 0; i < row.fieldCount; i++)
                InputColumns[i] = tnwCGATSFindField(InputSheet, row.fields[i]);
}

// The cell of patch n in input field i of the space's row, or NULL when the
// field is absent or the cell empty.
const char *InputCell(int n, int i)
{
    return InputColumns[i] < 0 ? nullptr : tnwCGATSGetCell(InputSheet, n, InputColumns[i]);
}

// The field of the current patch as a 16-bit value: above the maximum
// 65535, below 0 0 (a negative value has no colour to stand for), else
// scaled and rounded.
uint16_t FetchCGATSField(int n, int i, const char *field, double maximum)
{
    const char *text = InputCell(n, i);
    if (text == nullptr)
        ExitWithError("colorcalc: Field '%s' not found", field);
    const double v = NotNaN(ToDouble(text));
    if (v > maximum)
        return 0xFFFF;
    if (v < 0)
        return 0;
    return uint16_t(std::floor(v * kMaxWord / maximum + 0.5));
}

void StoreCGATSField(int n, int i, const char *field, double value)
{
    if (!tnwCGATSSetCellNumber(OutputSheet, n, OutputColumns[i], value))
        ExitWithError("colorcalc: couldn't set '%s' on output cgats '%s'", field, OutputSheetName);
}

} // namespace

void OpenSheets(int count, char *words[])
{
    InputSheet = tnwCGATSLoadFile(words[0]);
    if (InputSheet == nullptr)
        ExitWithError("colorcalc: '%s' is not recognized as a CGATS file", words[0]);
    SetCount = PatchesToConvert(InputSheet);
    FindInputColumns();
    if (count == 2)
        BuildOutputSheet(words[1]);
    if (count > 2)
        ExitWithError("colorcalc: Too many CGATS files");
}

int HaveInputSheet() { return InputSheet != nullptr; }
int HaveOutputSheet() { return OutputSheet != nullptr; }
int SheetPatchCount() { return InputSheet ? SetCount : 0; }

void LoadCGATSRow(int n, uint16_t color[TNW_MAX_CHANNELS])
{
    // Without a SAMPLE_ID field the SAMPLE_ID column would default to the
    // first field, and its values would be taken for names.
    if (InputSampleIdColumn < 0 || tnwCGATSPatchSampleId(InputSheet, n, PatchName) == nullptr ||
        PatchName[0] == '\0')
        ExitWithError("colorcalc: Patch %d has no SAMPLE_ID", n);

    if (InputIsNamedColor()) {
        const int index = tnwFindNamedColor(Transform, PatchName);
        if (index < 0)
            ExitWithError("colorcalc: Named color '%s' not found in the profile", PatchName);
        color[0] = uint16_t(index);
        return;
    }

    const SheetRow &row = SheetRowOf(InputSpace);
    if (row.kind == FieldKind::kScaled) {
        for (int i = 0; i < row.fieldCount; i++)
            color[i] = FetchCGATSField(n, i, row.fields[i], row.maximum);
        return;
    }
    // An absent field or an empty cell counts as 0.
    double v[3];
    for (int i = 0; i < 3; i++)
        v[i] = NotNaN(ToDouble(InputCell(n, i)));
    if (row.kind == FieldKind::kXYZ) {
        const tnwXYZ xyz = {v[0] / kXYZSheetScale, v[1] / kXYZSheetScale, v[2] / kXYZSheetScale};
        tnwEncodeXYZ(color, &xyz);
    } else {
        const tnwLab lab = {v[0], v[1], v[2]};
        InputLab->encode(color, &lab);
    }
}

void StoreCGATSRow(int n, const uint16_t color[TNW_MAX_CHANNELS])
{
    if (!tnwCGATSSetCell(OutputSheet, n, 0, PatchName))
        ExitWithError("colorcalc: couldn't set '%s' on output cgats '%s'", "SAMPLE_ID", OutputSheetName);
    const SheetRow &row = SheetRowOf(OutputSpace);
    switch (row.kind) {
    case FieldKind::kScaled:
        for (int i = 0; i < row.fieldCount; i++)
            StoreCGATSField(n, i, row.fields[i], color[i] * row.maximum / kMaxWord);
        break;
    case FieldKind::kXYZ: {
        tnwXYZ xyz;
        tnwDecodeXYZ(&xyz, color);
        const double v[3] = {xyz.X, xyz.Y, xyz.Z};
        for (int i = 0; i < 3; i++)
            StoreCGATSField(n, i, row.fields[i], v[i] * kXYZSheetScale);
        break;
    }
    case FieldKind::kLab: {
        tnwLab lab;
        OutputLab->decode(&lab, color);
        const double v[3] = {lab.L, lab.a, lab.b};
        for (int i = 0; i < 3; i++)
            StoreCGATSField(n, i, row.fields[i], v[i]);
        break;
    }
    }
}

void CloseSheets()
{
    if (InputSheet)
        tnwCGATSDestroy(InputSheet);
    InputSheet = nullptr;
    if (OutputSheet == nullptr)
        return;
    const int saved = SaveSheetFile(OutputSheet, OutputSheetName, OnLibraryError);
    tnwCGATSDestroy(OutputSheet);
    OutputSheet = nullptr;
    // Ending with status 0 here would tell a script its sheet was written.
    if (!saved)
        ExitWithError("colorcalc: couldn't save output cgats '%s'", OutputSheetName);
}
