// PostScript text buffer: counting and filling, hexadecimal layout,
// bounded formatting, flattening and escaping, and the sampled-table writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error_recorder.h"
#include "ps_buffer.h"
#include "xform_profiles.h"

using namespace tnw::detail;

namespace {

// Releases only the buffer object through PsFreeBuffer. The block handed to PsNewBuffer stays the
// caller's: here it is a vector or a stack array that must outlive the writes.
struct BufferDeleter {
    void operator()(PsBuffer *b) const { PsFreeBuffer(b); }
};
using BufferPtr = std::unique_ptr<PsBuffer, BufferDeleter>;

// The text `write` produces, from a block large enough for it.
template <typename Write>
std::string Produce(Write write, int wrap = kPsWrapColumn)
{
    // With no block the first pass only counts, and its total sizes the block exactly. `write`
    // runs twice, so it must emit the same bytes each time, and both passes need the same wrap
    // column because line breaks count too.
    BufferPtr counter(PsNewBuffer(nullptr, 0, wrap));
    write(counter.get());
    std::vector<char> block(counter->used);
    BufferPtr filler(PsNewBuffer(block.data(), uint32_t(block.size()), wrap));
    write(filler.get());
    EXPECT_EQ(filler->used, counter->used);
    EXPECT_EQ(filler->overflow, 0);
    return std::string(block.begin(), block.end());
}

// A 3- or 4-input LUT whose every node holds `fill` of its inputs.
xf::LutPtr Grid(int points, int inputs, int outputs, const xf::NodeFill &fill)
{
    return xf::LutPtr(xf::GridLUT(points, inputs, outputs, fill));
}

TEST(PsBuffer, CountingPassStoresNothingAndCountsEverything)
{
    BufferPtr b(PsNewBuffer(nullptr, 0, kPsWrapColumn));
    PsPrintf(b.get(), "%s %d\n", "abc", 42);
    // "abc 42\n" is 3 + 1 + 2 + 1 = 7 bytes.
    EXPECT_EQ(b->used, 7u);
    EXPECT_EQ(b->overflow, 1);
}

TEST(PsBuffer, BlockOneByteShortStoresAllButTheLastByte)
{
    const std::string text = "<<\n/RenderingIntent (Perceptual)\n>>\n";
    std::vector<char> block(text.size() - 1, '#');
    block.push_back('#');  // a guard byte just past the capacity
    BufferPtr b(PsNewBuffer(block.data(), uint32_t(text.size() - 1), kPsWrapColumn));
    PsPrintf(b.get(), "%s", text.c_str());
    // `used` is the size the text needs, not the number of bytes stored, so it passes the capacity
    // by one here.
    EXPECT_EQ(b->used, text.size());
    EXPECT_EQ(b->overflow, 1);
    EXPECT_EQ(std::string(block.data(), text.size() - 1), text.substr(0, text.size() - 1));
    EXPECT_EQ(block.back(), '#');
}

TEST(PsBuffer, OverflowStaysSetAndLaterBytesAreNotStored)
{
    char block[4] = {'#', '#', '#', '#'};
    BufferPtr b(PsNewBuffer(block, 2, kPsWrapColumn));
    PsPrintf(b.get(), "abc");
    PsPrintf(b.get(), "d");
    // The capacity is 2 although the array has 4 bytes: "ab" fits, "c" sets the overflow and "d"
    // is dropped, while all four are counted.
    EXPECT_EQ(std::string(block, 4), "ab##");
    EXPECT_EQ(b->used, 4u);
}

TEST(PsBuffer, HexDigitsAreUpperCaseAndBreakAfter31Bytes)
{
    const std::string text = Produce([](PsBuffer *b) {
        for (int i = 0; i < 40; i++)
            PsPutHex(b, uint8_t(0xA0 + i % 16));
    });
    // 40 bytes give 80 digits plus one break. The break falls after 31 bytes, at index 62, and the
    // remaining 18 digits end without another.
    ASSERT_EQ(text.size(), 80u + 1u);
    EXPECT_EQ(text.substr(0, 4), "A0A1");
    EXPECT_EQ(text[62], '\n');
    EXPECT_EQ(text.find('\n'), 62u);
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
}

TEST(PsBuffer, PrintfCutsALongPieceInsteadOfOverrunning)
{
    const std::string longText(3000, 'x');
    const std::string text = Produce([&](PsBuffer *b) { PsPrintf(b, "%s", longText.c_str()); });
    // One formatted piece holds at most kPsPieceSize - 1 characters, and the rest is lost in both
    // passes, so the count still agrees with the stored text.
    EXPECT_EQ(text, std::string(kPsPieceSize - 1, 'x'));
}

TEST(PsBuffer, FlattenLinesBlanksEveryControlCharacter)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"two\r\nwords", "two  words"},
        {"form\ffeed", "form feed"},
        {"tab\tand\x7f" "del", "tab and del"},
        {"\x1b[0m", " [0m"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // bytes above ASCII are not control characters
    };
    // Each control character becomes one blank, so "\r\n" leaves two and the length is kept.
    for (const Case &c : cases)
        EXPECT_EQ(PsFlattenLines(c.in.c_str()), c.out) << c.in;
    const std::string longText(3000, 'y');
    // The result is cut at 2047 characters, and a null pointer reads as an empty string.
    EXPECT_EQ(std::string(PsFlattenLines(longText.c_str())), std::string(2047, 'y'));
    EXPECT_STREQ(PsFlattenLines(nullptr), "");
}

TEST(PsBuffer, EscapeStringQuotesDelimitersAndNonPrintableBytes)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"PANTONE 123 C", "PANTONE 123 C"},
        {"Red (warm)", "Red \\(warm\\)"},
        {"back\\slash", "back\\\\slash"},
        {"unbalanced )", "unbalanced \\)"},
        {"caf\xe9", "caf\\351"},
        {"line\nfeed", "line\\012feed"},
        {"%not a comment", "%not a comment"},
    };
    // A byte outside printable ASCII becomes a backslash and three octal digits: 0xE9 is 233, or
    // 351 in octal, and a newline is 012.
    for (const Case &c : cases) {
        char out[128];
        PsEscapeString(c.in.c_str(), out, int(sizeof out));
        EXPECT_EQ(out, c.out) << c.in;
    }
    // Cut only between whole escapes.
    char small[6];
    // "ab" plus the four characters of "\377" and the terminator need 7 bytes. With 6 the whole
    // escape is left out, since a part of it would read as a different character.
    PsEscapeString("ab\xff", small, int(sizeof small));
    EXPECT_STREQ(small, "ab");
}

TEST(PsTable, ThreeInputTableOfTwoPointsWithCrdTexts)
{
    // Outputs copy the inputs, so the digits show the node order: the last input varies fastest,
    // and each string holds the four nodes that share one value of the first input.
    xf::LutPtr lut = Grid(2, 3, 3, [](const uint16_t in[], uint16_t out[]) {
        for (int k = 0; k < 3; k++)
            out[k] = in[k];
    });
    const std::string text = Produce([&](PsBuffer *b) {
        PsPutTable(b, lut.get(), "<", ">\n", "", "", 0, 0, TNW_SPACE_RGB);
    });
    EXPECT_EQ(text, "[ 2  2  2  [\n"
                    "<0000000000FF00FF0000FFFF>\n"
                    "<FF0000FF00FFFFFF00FFFFFF>\n"
                    "] ");
}

TEST(PsTable, FourInputTableCountsInnerStringsOnTheLineBeforeThem)
{
    // 4 points and 1 output: each inner string holds 16 bytes (32 digits),
    // so the second one breaks after its 15th byte (62 digits on the line).
    xf::LutPtr lut = Grid(4, 4, 1, [](const uint16_t[], uint16_t out[]) { out[0] = 0x1111; });
    const std::string text = Produce([&](PsBuffer *b) {
        PsPutTable(b, lut.get(), "[", "]\n", "<", ">\n", 1, 0, 0);
    });
    // The first inner string leaves 32 digits on the line, and closing it does not restart the
    // count. The second therefore gets 30 more, reaching 62, and its last byte moves to the next
    // line.
    const std::string expect = "[ 4  4  4  4  [\n[<" + std::string(32, '1') + ">\n<" +
                               std::string(30, '1') + "\n11>\n<";
    EXPECT_EQ(text.substr(0, expect.size()), expect);
    // The outer opening restarts the count.
    const size_t second = text.find("]\n[<");
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(text.substr(second + 4, 33), std::string(32, '1') + ">");
    EXPECT_EQ(text.substr(text.size() - 6), ">\n]\n] ");
}

TEST(PsTable, RoundingModes)
{
    struct Case {
        int mode;
        uint16_t value;
        const char *hex;
    } cases[] = {
        {1, 0xFF80, "FF"}, {1, 0xFF7F, "FF"}, {1, 0xFFFF, "FF"}, {1, 0x0080, "01"},
        {1, 0x007F, "00"}, {0, 128, "00"},    {0, 129, "01"},    {0, 0xFFFF, "FF"},
        {0, 0x8080, "80"},
    };
    // Mode 1 rounds to the high byte by adding 0x80: 0x0080 becomes 0x0100 and gives 01, 0x007F
    // gives 00, and 0xFF80 must stay at FF instead of wrapping to 00. Mode 0 rounds v / 257: 128 /
    // 257 is just under one half and gives 00, 129 / 257 is just over and gives 01.
    for (const Case &c : cases) {
        const uint16_t v = c.value;
        xf::LutPtr lut = Grid(2, 3, 1, [v](const uint16_t[], uint16_t out[]) { out[0] = v; });
        const std::string text = Produce([&](PsBuffer *b) {
            PsPutTable(b, lut.get(), "<", ">\n", "", "", c.mode, 0, 0);
        });
        // Skips the header and the opening "<" to read the first node; every node holds the same
        // value.
        EXPECT_EQ(text.substr(std::string("[ 2  2  2  [\n<").size(), 2), c.hex)
            << "mode " << c.mode << " value " << v;
    }
}

// Runs one node through the table sampler with the CRD's texts and the white
// fix on, and returns the hex digits it wrote.
std::string SampleNode(uint32_t space, int outputs, uint16_t a, uint16_t b, uint16_t c)
{
    tnwLUT lut = {};
    lut.inputs = 3;
    lut.outputs = outputs;
    char block[256] = {};
    BufferPtr buffer(PsNewBuffer(block, sizeof block, kPsWrapColumn));
    // The LUT supplies only its channel counts, since the sampler is called directly on a single
    // node. The 0 selects the rounding by 257 and the 1 turns the white fix on.
    PsTableState s = {&lut, buffer.get(), "<", ">\n", "", "", 0, 1, space, -1, -1};
    uint16_t in[16] = {a, b, c};
    uint16_t out[16];
    // 0x4040 is 0x40 * 257 and is written as "40", so any other digits come from the white fix.
    for (int k = 0; k < 16; k++)
        out[k] = 0x4040;
    EXPECT_EQ(PsTableSampler(in, out, &s), 1);
    // Drops the "<" written ahead of the node; the inner texts are empty, so only digits remain.
    return std::string(block + 1, buffer->used - 1);
}

// The first input must be exactly 0xFFFF, and one of the other two within 0x8000 to 0x87FF is
// enough: 0x7FFF and 0x8800 both miss. White is FF per channel for RGB and gray, and 00 for CMYK,
// where it means no ink.
TEST(PsTable, WhiteFixOnlyAtTheTopOfLightnessAndOneSidedNearNeutral)
{
    struct Case {
        uint32_t space;
        int outputs;
        uint16_t in[3];
        const char *hex;
    } cases[] = {
        {TNW_SPACE_RGB, 3, {0xFFFF, 0x8000, 0x1234}, "FFFFFF"},
        {TNW_SPACE_RGB, 3, {0xFFFF, 0x1234, 0x87FF}, "FFFFFF"},
        {TNW_SPACE_RGB, 3, {0xFFFF, 0x7FFF, 0x7FFF}, "404040"},
        {TNW_SPACE_RGB, 3, {0xFFFF, 0x8800, 0x8800}, "404040"},
        {TNW_SPACE_RGB, 3, {0xFFFE, 0x8000, 0x8000}, "404040"},
        {TNW_SPACE_CMYK, 4, {0xFFFF, 0x8000, 0x8000}, "00000000"},
        {TNW_SPACE_GRAY, 1, {0xFFFF, 0x8000, 0x8000}, "FF"},
        // No tabulated white: the node keeps its sampled values.
        {TNW_SPACE_6CLR, 6, {0xFFFF, 0x8000, 0x8000}, "404040404040"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SampleNode(c.space, c.outputs, c.in[0], c.in[1], c.in[2]), c.hex)
            << std::hex << c.in[0] << " " << c.in[1] << " " << c.in[2];
}

TEST(PsTable, SixColourTableWithWhiteFixIsWrittenWhole)
{
    xf::LutPtr lut = Grid(3, 3, 6, [](const uint16_t[], uint16_t out[]) {
        for (int k = 0; k < 6; k++)
            out[k] = 0x2020;
    });
    const std::string text = Produce([&](PsBuffer *b) {
        PsPutTable(b, lut.get(), "<", ">\n", "", "", 0, 1, TNW_SPACE_6CLR);
    });
    size_t digits = 0;
    // The header's grid sizes are all 3 and the node bytes are all "20", so leaving out '3' counts
    // table digits alone.
    for (char ch : text)
        digits += std::isxdigit(static_cast<unsigned char>(ch)) && ch != '3' ? 1 : 0;
    // 3 points on 3 inputs make 27 nodes, each with 6 channels of 2 digits, 324 in all.
    EXPECT_EQ(digits, 27u * 6u * 2u);
    EXPECT_EQ(text.substr(text.size() - 4), ">\n] ");
}

} // namespace
