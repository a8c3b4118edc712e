// Typed colours and printed results.
//
// Prompts, the "Enter values" line, the line feed after a colour and
// "Done." appear only when standard input is a terminal, so piped input
// gives bare result lines.
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "colorcalc.h"
#include "numbers.h"
#include "tool_report.h"

namespace {

// A typed word: at most 4095 characters are read at a time (the width in
// ReadWord's format); a longer run of characters is read as the following
// words.
constexpr int kWordBuffer = 4096;

// "name=": the name cut to 26 characters so that the "=" stays.
constexpr size_t kLabelBuffer = 28;
// 26 characters, the "=" and the terminating zero make up the 28 of kLabelBuffer; change the two
// together.
constexpr int kLabelNameMax = 26;

constexpr int kMaxByte = 255;
constexpr int kMaxWord = 65535;
constexpr double kPercentRange = 100.0;
constexpr double kByteRange = 255.0;
// XYZ is printed at 100 times its decoded value: a Y of 0.5 shows as 50.0000.
constexpr double kXYZPrintScale = 100.0;

int OnTerminal()
{
    // Tested on the first call only; later calls reuse the answer for the rest of the run.
    static const int terminal = isatty(fileno(stdin));
    return terminal;
}

void Prompt(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Prompt(const char *format, ...)
{
    if (!OnTerminal())
        return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    // A prompt ends without a line feed, so it could stay in the buffer while the program waits
    // for input.
    std::fflush(stdout);
}

// Reads one word; 0 at the end of standard input. A word beginning with q or
// Q ends the program.
int ReadWord(char (&buffer)[kWordBuffer])
{
    // The width leaves room for the terminating zero in the 4096-character buffer. White space of
    // any kind separates words, so the values of a colour may stand on one line or on several.
    if (std::scanf("%4095s", buffer) != 1)
        return 0;
    // Applies at every question, so a q in the middle of a colour drops the values already read.
    // Typed colours are asked for only when there is no input sheet, so CloseSheets is not needed
    // here.
    if (buffer[0] == 'q' || buffer[0] == 'Q') {
        ReleaseAll();
        if (OnTerminal())
            std::printf("Done.\n");
        // Comes after "Done." so that the check covers that line too; a failed write turns the
        // status from 0 into 1.
        if (StandardOutputFailed())
            ExitWithError("colorcalc: cannot write to standard output");
        std::exit(0);
    }
    return 1;
}

// NaN is the one value no rule below places; it counts as 0.
double NotNaN(double v) { return std::isnan(v) ? 0.0 : v; }

// One typed value. Range 0: the number as it is. Otherwise a 16-bit value:
// above the maximum 65535, below 0 0, else scaled from 0..maximum and
// rounded. In hexadecimal mode the maximum is 0xFF (0xFFFF with -w)
// whatever the range.
int AskValue(const char *label, double range, double *value)
{
    char word[kWordBuffer];
    // Tested before OptHex, so Lab and XYZ values are read as decimal numbers even with -x.
    if (range == 0) {
        Prompt("%s? ", label);
        if (!ReadWord(word))
            return 0;
        *value = NotNaN(ToDouble(word));
        return 1;
    }
    double v, maximum;
    if (OptHex) {
        // Hexadecimal input is a raw 8-bit or 16-bit value even for a percent channel: FF gives
        // 65535 for C just as 100 does in decimal mode.
        maximum = OptWide ? kMaxWord : kMaxByte;
        Prompt("%s (0..%X)? ", label, int(maximum));
        if (!ReadWord(word))
            return 0;
        v = double(ToInt(word, 16));
    } else {
        maximum = range;
        Prompt("%s (0..%d)? ", label, int(range));
        if (!ReadWord(word))
            return 0;
        v = NotNaN(ToDouble(word));
    }
    // Examples: 50 of 0..100 gives floor(32767.5 + 0.5) = 32768, 128 of 0..255 gives 32896, and
    // 300 of 0..255 is cut to 65535.
    if (v > maximum)
        *value = kMaxWord;
    else if (v < 0)
        *value = 0;
    else
        *value = std::floor(v * kMaxWord / maximum + 0.5);
    return 1;
}

// For non-zero ranges only: AskValue then gives a whole number from 0 to 65535, which the cast
// keeps. With range 0 the value would be unbounded.
int AskWord(const char *label, double range, uint16_t *out)
{
    double v;
    if (!AskValue(label, range, &v))
        return 0;
    *out = uint16_t(v);
    return 1;
}

// How the values of a colour are asked for: kByte as 0..255, kPercent as 0..100, kXYZ and kLab as
// unscaled numbers, and kNamedChannels as 0..255 under names from the profile.
enum class AskKind { kByte, kPercent, kXYZ, kLab, kNamedChannels };

struct InputRow {
    uint32_t space;
    AskKind kind;
    // Unused places are null and end the list early; a row with six labels has no null, so loops
    // must also stop at 6.
    const char *labels[6];
};

// What is asked for each input space; first match wins.
const InputRow kInputRows[] = {
    {TNW_SPACE_GRAY, AskKind::kByte, {"G"}},
    {TNW_SPACE_RGB, AskKind::kByte, {"R", "G", "B"}},
    {TNW_SPACE_CMY, AskKind::kPercent, {"C", "M", "Y"}},
    {TNW_SPACE_CMYK, AskKind::kPercent, {"C", "M", "Y", "K"}},
    {TNW_SPACE_MCH6, AskKind::kPercent, {"C", "M", "Y", "K", "c", "m"}},
    {TNW_SPACE_2CLR, AskKind::kNamedChannels, {}},
    {TNW_SPACE_3CLR, AskKind::kNamedChannels, {}},
    {TNW_SPACE_4CLR, AskKind::kNamedChannels, {}},
    {TNW_SPACE_5CLR, AskKind::kNamedChannels, {}},
    {TNW_SPACE_6CLR, AskKind::kNamedChannels, {}},
    {TNW_SPACE_7CLR, AskKind::kNamedChannels, {}},
    {TNW_SPACE_8CLR, AskKind::kNamedChannels, {}},
    {TNW_SPACE_MCH7, AskKind::kNamedChannels, {}},
    {TNW_SPACE_MCH8, AskKind::kNamedChannels, {}},
    {TNW_SPACE_HLS, AskKind::kByte, {"H", "l", "s"}},
    {TNW_SPACE_HSV, AskKind::kByte, {"H", "s", "v"}},
    {TNW_SPACE_LUV, AskKind::kByte, {"L", "u", "v"}},
    {TNW_SPACE_YCBCR, AskKind::kByte, {"Y", "Cb", "Cr"}},
    {TNW_SPACE_YXY, AskKind::kByte, {"Y", "x", "y"}},
    {TNW_SPACE_XYZ, AskKind::kXYZ, {"X", "Y", "Z"}},
    {TNW_SPACE_LAB, AskKind::kLab, {"L*", "a*", "b*"}},
};

// Null means that the space cannot be typed in, and AskDeviceColor then ends the run.
const InputRow *FindInputRow(uint32_t space)
{
    for (const InputRow &row : kInputRows)
        if (row.space == space)
            return &row;
    return nullptr;
}

int RowChannels(const InputRow &row)
{
    int n = 0;
    while (n < 6 && row.labels[n])
        n++;
    return n;
}

// The name of entry i of a colorant list when the list has it, else
// "Channel #<i + 1>".
void ChannelName(char *buffer, size_t size, const tnwNamedColorList *names, int i)
{
    if (names && i < names->count)
        FormatBounded(buffer, size, "%.*s", TNW_MAX_COLOR_NAME - 1, names->entries[i].name);
    else
        FormatBounded(buffer, size, "Channel #%d", i + 1);
}

int AskNamedColorIndex(uint16_t color[TNW_MAX_CHANNELS])
{
    // The count comes from the transform, so CreateTransforms must have run. With 10 colours, 0 to
    // 9 are valid and 10 is fatal.
    const int n = tnwCountNamedColors(Transform);
    char word[kWordBuffer];
    Prompt("Color index (0..%d)? ", n - 1);
    if (!ReadWord(word))
        return 0;
    const int index = ToInt(word);
    if (index < 0 || index > n - 1)
        ExitWithError("colorcalc: Named color %d out of range!", index);
    char name[TNW_NAMED_COLOR_LABEL] = "", prefix[TNW_NAMED_COLOR_LABEL] = "",
         suffix[TNW_NAMED_COLOR_LABEL] = "";
    tnwGetNamedColorLabels(Transform, index, name, prefix, suffix);
    // Printed whether or not input comes from a terminal, and without a line feed, so that the
    // converted values follow on the same line.
    std::printf("\n%s %s %s: ", prefix, name, suffix);
    color[0] = uint16_t(index);
    return 1;
}

// Fills the channels of `color` in label order. A 0 partway through leaves the earlier channels
// written, and the caller drops the colour.
int AskDeviceColor(uint16_t color[TNW_MAX_CHANNELS])
{
    const InputRow *row = FindInputRow(InputSpace);
    if (row == nullptr)
        ExitWithError("colorcalc: Unsupported %d channel profile", tnwColorSpaceChannels(InputSpace));
    switch (row->kind) {
    case AskKind::kByte:
    case AskKind::kPercent: {
        const double range = row->kind == AskKind::kByte ? kByteRange : kPercentRange;
        for (int i = 0; i < RowChannels(*row); i++)
            if (!AskWord(row->labels[i], range, &color[i]))
                return 0;
        return 1;
    }
    case AskKind::kNamedChannels: {
        // The row has no labels for these spaces, so the count comes from the space itself.
        const int channels = tnwColorSpaceChannels(InputSpace);
        for (int i = 0; i < channels; i++) {
            char label[TNW_MAX_COLOR_NAME];
            ChannelName(label, sizeof label, InputChannelNames, i);
            if (!AskWord(label, kByteRange, &color[i]))
                return 0;
        }
        return 1;
    }
    case AskKind::kXYZ:
    case AskKind::kLab: {
        // All three numbers are gathered before encoding, because the encoders take a whole colour
        // at a time.
        double v[3];
        for (int i = 0; i < 3; i++)
            if (!AskValue(row->labels[i], 0, &v[i]))
                return 0;
        if (row->kind == AskKind::kXYZ) {
            const tnwXYZ xyz = {v[0], v[1], v[2]};
            tnwEncodeXYZ(color, &xyz);
        } else {
            const tnwLab lab = {v[0], v[1], v[2]};
            // The words must be in the encoding that the input profile's tables expect, which is
            // why the codec chosen in OpenProfiles is used.
            InputLab->encode(color, &lab);
        }
        return 1;
    }
    }
    return 0;
}

// --- Printing ---------------------------------------------------------------

void ShowFloat(const char *label, double value)
{
    // Terse output leaves out the label but keeps the trailing space that separates values. Lab
    // and XYZ come through here, so -x and -w do not change them.
    if (OptTerse)
        std::printf("%.4f ", value);
    else
        std::printf("%s=%.4f ", label, value);
}

void ShowScaled(const char *label, double value, double range)
{
    // Stays empty in terse mode, so both formats below print the bare number.
    char prefix[kLabelBuffer] = "";
    if (!OptTerse)
        FormatBounded(prefix, sizeof prefix, "%.*s=", kLabelNameMax, label);
    if (OptHex) {
        // 257 is 65535 / 255, so the division brings a word back to a byte: 65535 gives 0xff and
        // 32768 gives 127.502, rounded to 0x80. With -w the whole word is shown.
        const double shown = OptWide ? std::floor(value + 0.5) : std::floor(value / 257 + 0.5);
        std::printf("%s0x%x ", prefix, unsigned(shown));
    } else {
        // A word of 32768 prints as 50.00 for a percent channel and as 127.50 for a byte channel.
        // OptWide plays no part in decimal output.
        std::printf("%s%.2f ", prefix, value * range / kMaxWord);
    }
}

void ShowPercent(const char *label, uint16_t value) { ShowScaled(label, value, kPercentRange); }
void ShowByte(const char *label, uint16_t value) { ShowScaled(label, value, kByteRange); }

// Picks the printing path: kLab and kXYZ decode the words to real numbers first, while kByte and
// kPercent scale each word separately.
enum class ShowKind { kLab, kXYZ, kByte, kPercent };

struct OutputRow {
    uint32_t space;
    ShowKind kind;
    const char *labels[6];
};

// How each output space is printed; first match wins. Spaces not listed
// print one byte value per channel, named from the output's colorant list.
const OutputRow kOutputRows[] = {
    {TNW_SPACE_LAB, ShowKind::kLab, {"L*", "a*", "b*"}},
    {TNW_SPACE_XYZ, ShowKind::kXYZ, {"X", "Y", "Z"}},
    {TNW_SPACE_GRAY, ShowKind::kByte, {"G"}},
    {TNW_SPACE_RGB, ShowKind::kByte, {"R", "G", "B"}},
    {TNW_SPACE_CMY, ShowKind::kPercent, {"C", "M", "Y"}},
    {TNW_SPACE_CMYK, ShowKind::kPercent, {"C", "M", "Y", "K"}},
    {TNW_SPACE_MCH6, ShowKind::kPercent, {"C", "M", "Y", "K", "c", "m"}},
    {TNW_SPACE_6CLR, ShowKind::kPercent, {"C", "M", "Y", "K", "c", "m"}},
    {TNW_SPACE_LUV, ShowKind::kByte, {"L", "u", "v"}},
    {TNW_SPACE_YCBCR, ShowKind::kByte, {"Y", "Cb", "Cr"}},
    {TNW_SPACE_YXY, ShowKind::kByte, {"Y", "x", "y"}},
    {TNW_SPACE_HLS, ShowKind::kByte, {"H", "l", "s"}},
    {TNW_SPACE_HSV, ShowKind::kByte, {"H", "s", "v"}},
};

} // namespace

int AskInputColor(uint16_t color[TNW_MAX_CHANNELS])
{
    if (OnTerminal())
        std::printf("\nEnter values, 'q' to quit\n");
    // Returns without the extra line feed below, since the name was just printed and the result
    // belongs on its line.
    if (InputIsNamedColor())
        return AskNamedColorIndex(color);
    if (!AskDeviceColor(color))
        return 0;
    if (OnTerminal())
        std::printf("\n");
    return 1;
}

void ShowEncodedColor(const uint16_t color[TNW_MAX_CHANNELS], uint32_t space,
                      const LabCodec &codec)
{
    const OutputRow *row = nullptr;
    for (const OutputRow &r : kOutputRows)
        if (r.space == space) {
            row = &r;
            break;
        }
    if (row == nullptr) {
        // Counts the channels of OutputSpace and not of `space`. The two agree here, because the
        // verbose calls pass XYZ or Lab, which both have rows in the table.
        const int channels = tnwColorSpaceChannels(OutputSpace);
        for (int i = 0; i < channels; i++) {
            char label[TNW_MAX_COLOR_NAME];
            ChannelName(label, sizeof label, OutputChannelNames, i);
            ShowByte(label, color[i]);
        }
    } else if (row->kind == ShowKind::kLab) {
        tnwLab lab;
        // Decoding with a codec other than the one the words were written in would give wrong
        // numbers, so each caller passes the codec that matches its words.
        codec.decode(&lab, color);
        ShowFloat("L*", lab.L);
        ShowFloat("a*", lab.a);
        ShowFloat("b*", lab.b);
    } else if (row->kind == ShowKind::kXYZ) {
        tnwXYZ xyz;
        tnwDecodeXYZ(&xyz, color);
        ShowFloat("X", xyz.X * kXYZPrintScale);
        ShowFloat("Y", xyz.Y * kXYZPrintScale);
        ShowFloat("Z", xyz.Z * kXYZPrintScale);
    } else {
        for (int i = 0; i < 6 && row->labels[i]; i++) {
            if (row->kind == ShowKind::kByte)
                ShowByte(row->labels[i], color[i]);
            else
                ShowPercent(row->labels[i], color[i]);
        }
    }
    std::printf("\n");
    // Sends each line out at once, so a program reading through a pipe can take a result before it
    // sends the next colour.
    std::fflush(stdout);
}
