// photoapply's marker code: the ICC profile run read from saved markers and
// written through the compressor, the Photoshop resolution walk, the fax
// flag and which input markers the output keeps.
//
// Marker lists are built by hand (every data block its own allocation of
// the exact size, so an overread shows under the sanitizers); written runs
// are read back by libjpeg-turbo's own jpeg_read_icc_profile.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "jpeg_markers.h"
#include "photoapply_jpeg.h"
#include "profile_markers.h"

namespace {

using jpx::Bytes;
using jpx::IccMarkerData;

// libjpeg numbers the APPn codes consecutively from JPEG_APP0, so adding n gives the code for
// APPn.
constexpr int kApp1 = JPEG_APP0 + 1;
constexpr int kApp2 = JPEG_APP0 + 2;
constexpr int kApp13 = JPEG_APP0 + 13;
constexpr int kApp14 = JPEG_APP0 + 14;

// A string literal converted to std::string stops at its first NUL, so the terminator that many
// marker identifiers carry has to be asked for with `nul`.
Bytes Text(const std::string &s, bool nul = false)
{
    Bytes b(s.begin(), s.end());
    if (nul)
        b.push_back(0);
    return b;
}

// Bytes step by 7 modulo 256, so Piece(3, 1) is 1, 8, 15. Pieces with different seeds differ at
// each shared position, which makes a swapped or misplaced piece show up in a comparison.
Bytes Piece(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = uint8_t(seed + i * 7);
    return b;
}

// The first `n` bytes of `b`, or `b` without its first `skip` bytes.
Bytes Head(const Bytes &b, size_t n) { return Bytes(b.begin(), b.begin() + long(n)); }
// `skip` must not exceed the size of `b`, since the iterator is advanced without a check.
Bytes Tail(const Bytes &b, size_t skip) { return Bytes(b.begin() + long(skip), b.end()); }

// Concatenates in the order given; empty parts add nothing.
Bytes Join(const std::vector<Bytes> &parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A saved-marker list as libjpeg links it.
class MarkerList {
public:
    // Works in two passes: the first copies the data and fills the nodes, the second links them.
    // Linking during the first pass would leave dangling `next` pointers whenever nodes_ grew and
    // moved its elements.
    explicit MarkerList(const std::vector<jpx::Marker> &markers)
    {
        for (const jpx::Marker &m : markers) {
            // malloc(0) may return null, so an empty marker still gets one byte and a non-null
            // data pointer, with its length left at 0.
            blocks_.emplace_back(static_cast<uint8_t *>(std::malloc(m.data.size() ? m.data.size() : 1)));
            if (!m.data.empty())
                std::memcpy(blocks_.back().get(), m.data.data(), m.data.size());
            // Value initialisation leaves `next` null, which is what ends the list at the last
            // node.
            jpeg_marker_struct node{};
            node.marker = UINT8(m.code);
            // Equal lengths are how libjpeg describes a marker saved whole; a cut one has
            // data_length below original_length.
            node.original_length = unsigned(m.data.size());
            node.data_length = unsigned(m.data.size());
            // The block is a separate heap allocation, so this pointer stays good when blocks_
            // itself is reallocated.
            node.data = blocks_.back().get();
            nodes_.push_back(node);
        }
        // Written as i + 1 < size() because size() - 1 would wrap around for an empty list.
        for (size_t i = 0; i + 1 < nodes_.size(); i++)
            nodes_[i].next = &nodes_[i + 1];
    }
    // Null for an empty list, as libjpeg leaves marker_list when nothing was saved. The pointer is
    // valid only while this object lives.
    const jpeg_marker_struct *Head() const { return nodes_.empty() ? nullptr : &nodes_[0]; }
    // Lets a test alter a node after linking; the index is not checked.
    jpeg_marker_struct &At(size_t i) { return nodes_[i]; }

private:
    // The blocks come from malloc, so unique_ptr needs free in place of its default delete.
    struct Free {
        void operator()(uint8_t *p) const { std::free(p); }
    };
    // The unique_ptr elements also make the class non-copyable. A copied node vector would still
    // link into the nodes of its source.
    std::vector<std::unique_ptr<uint8_t, Free>> blocks_;
    std::vector<jpeg_marker_struct> nodes_;
};

// --- ICC run assembly ----------------------------------------------------------

struct RunCase {
    const char *name;
    std::vector<jpx::Marker> markers;
    bool loads;
    Bytes profile;  // when it loads
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of dumping the
// bytes of the whole case.
void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

class ProfileRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(ProfileRun, AssemblesOrRefuses)
{
    const RunCase &c = GetParam();
    MarkerList list(c.markers);
    // Both outputs start with values that a refusal must overwrite, so the null and zero checks
    // below prove that the function clears them.
    uint8_t *data = reinterpret_cast<uint8_t *>(1);
    size_t length = 99;
    int loaded = AssembleProfileFromList(list.Head(), &data, &length);
    // Fatal on purpose: going on after a wrong result could read from, or free, the placeholder
    // pointer.
    ASSERT_EQ(loaded, c.loads ? 1 : 0);
    if (!c.loads) {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(length, 0u);
        return;
    }
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Bytes(data, data + length), c.profile);
    // The assembled profile is a malloc block that the caller owns.
    std::free(data);
}

// 65519 is the most profile data one marker holds: the 16-bit length field counts its own two
// bytes, leaving 65533, and the ICC header takes 14 of those.
const Bytes kA = Piece(65519, 1), kB = Piece(1, 2), kC = Piece(300, 3), kD = Piece(5, 4);

std::vector<RunCase> RunCases()
{
    std::vector<RunCase> cases = {
        {"OneFullMarker", {{kApp2, IccMarkerData(1, 1, kA)}}, true, kA},
        {"TwoMarkersFullAndOneByte",
         {{kApp2, IccMarkerData(1, 2, kA)}, {kApp2, IccMarkerData(2, 2, kB)}}, true, Join({kA, kB})},
        {"OutOfOrder",
         {{kApp2, IccMarkerData(3, 3, kD)}, {kApp2, IccMarkerData(1, 3, kC)},
          {kApp2, IccMarkerData(2, 3, kB)}},
         true, Join({kC, kB, kD})},
        {"DuplicateNumberOne",
         {{kApp2, IccMarkerData(1, 2, kC)}, {kApp2, IccMarkerData(1, 2, kD)}}, false, {}},
        {"MissingNumberTwo",
         {{kApp2, IccMarkerData(1, 3, kC)}, {kApp2, IccMarkerData(3, 3, kD)}}, false, {}},
        {"CountChangesMidRun",
         {{kApp2, IccMarkerData(1, 2, kC)}, {kApp2, IccMarkerData(2, 3, kD)}}, false, {}},
        {"NumberZero",
         {{kApp2, IccMarkerData(0, 1, kC)}, {kApp2, IccMarkerData(1, 1, kD)}}, false, {}},
        {"NumberAboveCount", {{kApp2, IccMarkerData(2, 1, kC)}}, false, {}},
        {"CountZero", {{kApp2, IccMarkerData(1, 0, kC)}}, false, {}},
        {"FlashPixIgnored",
         {{kApp2, Join({Text("FPXR", true), Piece(40, 9)})}, {kApp2, IccMarkerData(1, 1, kC)},
          {kApp2, Join({Text("FPXR", true), Piece(40, 9)})}},
         true, kC},
        {"OnlyFlashPix", {{kApp2, Join({Text("FPXR", true), Piece(40, 9)})}}, false, {}},
        {"IdentifierInAnotherMarker", {{kApp1, IccMarkerData(1, 1, kC)}}, false, {}},
        {"EmptyPieceContributesNothing",
         {{kApp2, IccMarkerData(1, 2, {})}, {kApp2, IccMarkerData(2, 2, kD)}}, true, kD},
        {"OnlyEmptyPieces",
         {{kApp2, IccMarkerData(1, 2, {})}, {kApp2, IccMarkerData(2, 2, {})}}, false, {}},
        // Cut inside the header: not ICC markers at all, so they are skipped.
        {"ThirteenBytesIsNoIccMarker",
         {{kApp2, Head(IccMarkerData(1, 1, {}), 13)},
          {kApp2, IccMarkerData(1, 1, kD)}},
         true, kD},
        {"TruncatedIdentifierAlone", {{kApp2, Text("ICC_PROF")}}, false, {}},
        {"EmptyMarker", {{kApp2, {}}}, false, {}},
        {"NoMarkers", {}, false, {}},
    };
    // 255 pieces, the most a one-byte count allows, stored last to first.
    std::vector<jpx::Marker> many;
    // Lengths cycle through 1 to 7 bytes (piece 1 has 2, piece 6 has 7, piece 7 has 1), so
    // assembly cannot pass by assuming equal pieces.
    std::vector<Bytes> pieces;
    for (int n = 1; n <= 255; n++)
        pieces.push_back(Piece(size_t(n % 7 + 1), uint8_t(n)));
    // Sequence numbers start at 1 and the vector at 0, hence n - 1.
    for (int n = 255; n >= 1; n--)
        many.push_back({kApp2, IccMarkerData(n, 255, pieces[size_t(n - 1)])});
    cases.push_back({"TwoHundredFiftyFivePiecesReversed", many, true, Join(pieces)});
    return cases;
}

// The case name becomes part of the test name, so names within a table must be unique and made of
// characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Markers, ProfileRun, ::testing::ValuesIn(RunCases()),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

TEST(ProfileMarker, NeedsApp2TheIdentifierAndFourteenBytes)
{
    // The first entry is a bare 14-byte header with no profile data and still counts. The last is
    // also 14 bytes long but has an X where the identifier's NUL belongs, so the twelfth byte has
    // to be compared too.
    MarkerList list({{kApp2, IccMarkerData(1, 1, {})},
                     {kApp2, Head(IccMarkerData(1, 1, {}), 13)},
                     {kApp1, IccMarkerData(1, 1, {})},
                     {kApp2, Text("ICC_PROFILEX\x01\x01")}});
    const jpeg_marker_struct *m = list.Head();
    EXPECT_EQ(IsProfileMarker(m), 1);
    EXPECT_EQ(IsProfileMarker(m->next), 0);
    EXPECT_EQ(IsProfileMarker(m->next->next), 0);
    EXPECT_EQ(IsProfileMarker(m->next->next->next), 0);
}

// --- ICC run writing ---------------------------------------------------------

// A tiny JPEG with `profile` embedded through the compressor.
Bytes JpegWithProfile(const Bytes &profile, int *result = nullptr)
{
    jpx::Image im = jpx::Pattern(8, 8, 3, JCS_RGB);
    jpx::WriteOptions o;
    // libjpeg takes extra markers only between jpeg_start_compress and the first scanline, which
    // is when WriteMemory calls this. It runs before WriteMemory returns, so capturing by
    // reference is enough.
    o.afterStart = [&](j_compress_ptr c) {
        int r = EmbedProfileMarkers(c, profile.data(), profile.size());
        if (result != nullptr)
            *result = r;
    };
    Bytes file;
    // ASSERT_TRUE would not compile here, as it returns without a value; a failure is recorded and
    // the file comes back empty.
    EXPECT_TRUE(jpx::WriteMemory(im, o, &file));
    return file;
}

struct WriteCase {
    const char *name;
    size_t length;
    std::vector<size_t> pieces;  // expected piece lengths, in file order
};

void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, SplitsIntoPiecesOf65519)
{
    const WriteCase &c = GetParam();
    // The count is the length divided by 65519, rounded up: 65519 gives 1, 65520 gives 2 and 0
    // gives 0.
    EXPECT_EQ(ProfileMarkerCount(c.length), c.pieces.size());
    const Bytes profile = Piece(c.length, 11);
    jpx::Decoded d;
    ASSERT_TRUE(jpx::ReadMemory(JpegWithProfile(profile), &d));
    // The explicit length 12 keeps the NUL in the prefix; without it the string would end after 11
    // characters.
    std::vector<Bytes> icc = jpx::MarkersOf(d, kApp2, std::string("ICC_PROFILE\0", 12));
    ASSERT_EQ(icc.size(), c.pieces.size());
    for (size_t i = 0; i < icc.size(); i++) {
        ASSERT_GE(icc[i].size(), 14u);
        EXPECT_EQ(icc[i][12], i + 1) << "sequence number";
        EXPECT_EQ(icc[i][13], c.pieces.size()) << "count";
        EXPECT_EQ(icc[i].size() - 14, c.pieces[i]);
    }
    // An empty profile writes no marker at all, so the reader must report none rather than one of
    // length zero.
    if (c.length == 0) {
        EXPECT_FALSE(d.hasIcc);
        return;
    }
    // An independent reader puts the pieces back together.
    ASSERT_TRUE(d.hasIcc);
    EXPECT_EQ(d.icc, profile);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ProfileWrite,
    ::testing::Values(WriteCase{"Empty", 0, {}}, WriteCase{"OneByte", 1, {1}},
                      WriteCase{"OneFullMarker", 65519, {65519}},
                      WriteCase{"FullMarkerAndOneByte", 65520, {65519, 1}},
                      WriteCase{"ThreeMarkers", 2 * 65519 + 300, {65519, 65519, 300}}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

// The count field is one byte, so the limit is 255 x 65519 = 16707345 bytes.
TEST(ProfileWrite, TheLargestProfileTakes255MarkersAndOneMoreByteNone)
{
    EXPECT_EQ(kIccMaxProfile, 16707345u);
    EXPECT_EQ(ProfileMarkerCount(kIccMaxProfile), 255u);
    // The count is reported as it is, not clamped to 255; refusing is left to EmbedProfileMarkers.
    EXPECT_EQ(ProfileMarkerCount(kIccMaxProfile + 1), 256u);

    const Bytes largest = Piece(kIccMaxProfile, 5);
    int result = -1;
    jpx::Decoded d;
    ASSERT_TRUE(jpx::ReadMemory(JpegWithProfile(largest, &result), &d));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(jpx::MarkersOf(d, kApp2, "ICC_PROFILE").size(), 255u);
    ASSERT_TRUE(d.hasIcc);
    EXPECT_TRUE(d.icc == largest);

    // One byte more cannot be counted in one byte: nothing is written.
    const Bytes tooLarge = Piece(kIccMaxProfile + 1, 5);
    ASSERT_TRUE(jpx::ReadMemory(JpegWithProfile(tooLarge, &result), &d));
    EXPECT_EQ(result, 0);
    // No prefix is given, so this rules out APP2 markers of any kind, including a partly written
    // run. The JPEG itself is still complete and decodes.
    EXPECT_TRUE(jpx::MarkersOf(d, kApp2).empty());
}

TEST(ProfileWrite, WrittenRunLoadsBackThroughTheDecompressor)
{
    // 65539 bytes need two markers, so the loader has to join pieces.
    const Bytes profile = Piece(65519 + 20, 3);
    const Bytes file = JpegWithProfile(profile);
    jpeg_decompress_struct c;
    jpeg_error_mgr e;
    // The error manager must be in place before jpeg_create_decompress, which already reports
    // through it.
    c.err = jpeg_std_error(&e);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, file.data(), static_cast<unsigned long>(file.size()));
    // Must come before jpeg_read_header: libjpeg discards APP2 markers while reading the header
    // unless told to save them.
    KeepProfileMarkers(&c);
    jpeg_read_header(&c, TRUE);
    uint8_t *data = nullptr;
    size_t length = 0;
    ASSERT_EQ(LoadProfileFromMarkers(&c, &data, &length), 1);
    EXPECT_EQ(Bytes(data, data + length), profile);
    std::free(data);
    jpeg_destroy_decompress(&c);
}

// --- Photoshop resolution ------------------------------------------------------

Bytes Be16(unsigned v) { return {uint8_t(v >> 8), uint8_t(v)}; }
// Photoshop resource fields are big-endian, so the high byte comes first whatever the host's
// order.
Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// One image resource block; `sizeField` replaces the true data size.
Bytes Block(unsigned resource, const std::string &name, const Bytes &data,
            int64_t sizeField = -1)
{
    // Layout: signature, resource number, length-prefixed name, four-byte size, data. With an
    // empty name the part before the data is 4 + 2 + 2 + 4 = 12 bytes.
    Bytes b = Text("8BIM");
    b = Join({b, Be16(resource)});
    b.push_back(uint8_t(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    // The length byte and the name together are padded to an even size: "" and "ab" get a pad
    // byte, "a" and "abc" do not.
    if ((name.size() + 1) % 2)
        b.push_back(0);
    // The signed 64-bit parameter leaves room for -1 as "use the true size" while 0xFFFFFFFF can
    // still be passed as a real field value.
    b = Join({b, Be32(sizeField >= 0 ? uint32_t(sizeField) : uint32_t(data.size())), data});
    // Padding follows the true data size, so a false `sizeField` changes only the field and not
    // the bytes around it.
    if (data.size() % 2)
        b.push_back(0);
    return b;
}

// The resolution data: horizontal 16.16, unit, width unit, vertical 16.16, ...
Bytes ResolutionData(double horizontal, double vertical)
{
    // 16.16 fixed point: 300.5 x 65536 is 0x012C8000, with 300 in the high half and one half in
    // the low. The whole record is 16 bytes.
    return Join({Be32(uint32_t(horizontal * 65536)), Be16(2), Be16(2),
                 Be32(uint32_t(vertical * 65536)), Be16(2), Be16(2)});
}

Bytes Photoshop(const std::vector<Bytes> &blocks)
{
    // The identifier with its NUL takes 14 bytes, and the blocks follow directly.
    return Join({Text("Photoshop 3.0", true), Join(blocks)});
}

struct WalkCase {
    const char *name;
    std::vector<jpx::Marker> markers;
    bool found;
    uint16_t x, y;
};

void PrintTo(const WalkCase &c, std::ostream *os) { *os << c.name; }

class PhotoshopWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(PhotoshopWalk, FindsTheResolutionBlock)
{
    const WalkCase &c = GetParam();
    MarkerList list(c.markers);
    PhotoshopResolution r = FindPhotoshopResolution(list.Head());
    ASSERT_EQ(r.found, c.found ? 1 : 0);
    if (c.found) {
        // The result is 1 although ResolutionData stores 2 in its unit fields, so the stored unit
        // is not simply passed through.
        EXPECT_EQ(r.unit, 1);
        // Fractions are cut off, not rounded: 150.75 is expected as 150.
        EXPECT_EQ(r.xDensity, c.x);
        EXPECT_EQ(r.yDensity, c.y);
    }
}

std::vector<WalkCase> WalkCases()
{
    const Bytes res = ResolutionData(300.5, 150.75);
    // Nine bytes is an odd size, so a walk that forgets the pad byte after the data lands one byte
    // early on the next block.
    const Bytes iptc = Piece(9, 1);
    // The failing sizes sit right at the edges. 0xFFFFFFFF plus a pad byte wraps to 0 in 32 bits;
    // 17 is one more than the 16 bytes present; and 14 + 12 + 15 keeps all but the last byte of
    // the resolution data. A resolution block that is merely too short does not end the walk, so
    // the next one can still be found.
    return {
        {"ResolutionFirst", {{kApp13, Photoshop({Block(0x03ED, "", res)})}}, true, 300, 150},
        {"AfterBlocksWithOddAndEvenNames",
         {{kApp13, Photoshop({Block(0x0404, "a", iptc), Block(0x0405, "ab", iptc),
                              Block(0x0406, "abc", Piece(1, 2)), Block(0x03ED, "res", res)})}},
         true, 300, 150},
        {"LongestName",
         {{kApp13, Photoshop({Block(0x0404, std::string(255, 'n'), iptc), Block(0x03ED, "", res)})}},
         true, 300, 150},
        {"ShortResolutionBlockIsPassed",
         {{kApp13, Photoshop({Block(0x03ED, "", Piece(15, 0)), Block(0x03ED, "", ResolutionData(72, 96))})}},
         true, 72, 96},
        {"FirstPhotoshopMarkerOnly",
         {{kApp13, Text("Photo")}, {kApp13, Photoshop({Block(0x0404, "", iptc)})},
          {kApp13, Photoshop({Block(0x03ED, "", res)})}},
         false, 0, 0},
        {"OtherMarkersSkipped",
         {{kApp1, Photoshop({Block(0x03ED, "", ResolutionData(1, 1))})},
          {kApp13, Photoshop({Block(0x03ED, "", res)})}},
         true, 300, 150},
        {"SizeThatWouldWrap",
         {{kApp13, Photoshop({Block(0x0404, "", iptc, 0xFFFFFFFF), Block(0x03ED, "", res)})}},
         false, 0, 0},
        {"SizeOneBytePastTheEnd",
         {{kApp13, Photoshop({Block(0x03ED, "", res, 17)})}}, false, 0, 0},
        {"BlockPastTheEnd",
         {{kApp13, Photoshop({Block(0x0404, "", iptc, 9 + 1000), Block(0x03ED, "", res)})}},
         false, 0, 0},
        {"NameRunsPastTheEnd",
         {{kApp13, Join({Text("Photoshop 3.0", true), Text("8BIM"), Be16(0x03ED), Bytes{200}})}},
         false, 0, 0},
        {"ResolutionCutShort",
         {{kApp13, Head(Photoshop({Block(0x03ED, "", res)}), 14 + 12 + 15)}},
         false, 0, 0},
        {"NotEightBim", {{kApp13, Photoshop({Join({Text("8BIX"), Tail(Block(0x03ED, "", res), 4)})})}},
         false, 0, 0},
        {"HeaderOnly", {{kApp13, Text("Photoshop 3.0", true)}}, false, 0, 0},
        {"SeventeenBytes", {{kApp13, Join({Text("Photoshop 3.0", true), Text("8BI")})}}, false, 0, 0},
        {"NineBytes", {{kApp13, Text("Photoshop")}}, false, 0, 0},
    };
}

INSTANTIATE_TEST_SUITE_P(Blocks, PhotoshopWalk, ::testing::ValuesIn(WalkCases()),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

// --- Fax flag and carried markers ---------------------------------------------

TEST(FaxMarker, NeedsAnApp1OfSixBytesBeginningG3FAX)
{
    // The temporary list lives until the end of the full expression, so Head() stays valid during
    // the call.
    EXPECT_EQ(HasFaxMarker(MarkerList({{kApp1, Text("G3FAX", true)}}).Head()), 1);
    EXPECT_EQ(HasFaxMarker(MarkerList({{kApp1, Text("G3FAX")}}).Head()), 0);
    EXPECT_EQ(HasFaxMarker(MarkerList({{kApp2, Text("G3FAX", true)}}).Head()), 0);
    // The sixth byte has to exist but need not be NUL, and the search goes on past an APP1 of
    // another kind.
    EXPECT_EQ(HasFaxMarker(MarkerList({{kApp1, Text("Exif", true)}, {kApp1, Text("G3FAX\x01")}}).Head()), 1);
    EXPECT_EQ(HasFaxMarker(nullptr), 0);
}

struct FateCase {
    const char *name;
    jpx::Marker marker;
    // Among these cases it is varied only for the fax marker, which is carried to Lab output and
    // dropped otherwise.
    int outputIsLab;
    MarkerFate fate;
};

void PrintTo(const FateCase &c, std::ostream *os) { *os << c.name; }

class CarriedMarker : public ::testing::TestWithParam<FateCase> {};

TEST_P(CarriedMarker, KeepsMetadataAndDropsWhatDescribesTheInput)
{
    const FateCase &c = GetParam();
    MarkerList list({c.marker});
    EXPECT_EQ(FateOfSavedMarker(list.Head(), c.outputIsLab), c.fate);
}

// The identifier decides, not the marker code alone: JFIF and JFXX share APP0, and ICC and FPXR
// share APP2, yet one of each pair is dropped and the other carried.
INSTANTIATE_TEST_SUITE_P(
    Markers, CarriedMarker,
    ::testing::Values(
        FateCase{"Exif", {kApp1, Join({Text("Exif", true), Bytes{0}, Piece(20, 1)})}, 0, MarkerFate::kCarry},
        FateCase{"Xmp", {kApp1, Text("http://ns.adobe.com/xap/1.0/", true)}, 0, MarkerFate::kCarry},
        FateCase{"Iptc", {kApp13, Photoshop({Block(0x0404, "", Piece(4, 1))})}, 0, MarkerFate::kCarry},
        FateCase{"Comment", {JPEG_COM, Text("a comment")}, 0, MarkerFate::kCarry},
        FateCase{"FlashPix", {kApp2, Text("FPXR", true)}, 0, MarkerFate::kCarry},
        FateCase{"Icc", {kApp2, IccMarkerData(1, 1, Piece(4, 1))}, 0, MarkerFate::kDrop},
        FateCase{"Jfif", {JPEG_APP0, Join({Text("JFIF", true), Piece(9, 1)})}, 0, MarkerFate::kDrop},
        FateCase{"JfifExtension", {JPEG_APP0, Join({Text("JFXX", true), Piece(9, 1)})}, 0, MarkerFate::kCarry},
        FateCase{"Adobe", {kApp14, Join({Text("Adobe"), Piece(7, 1)})}, 0, MarkerFate::kDrop},
        FateCase{"FaxToRgb", {kApp1, Text("G3FAX", true)}, 0, MarkerFate::kDrop},
        FateCase{"FaxToLab", {kApp1, Text("G3FAX", true)}, 1, MarkerFate::kCarry}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

TEST(CarriedMarkerCut, AMarkerSavedShortIsDropped)
{
    MarkerList list({{JPEG_COM, Text("a comment")}});
    // The same comment is carried when its lengths agree, so this one-byte difference alone causes
    // the drop.
    list.At(0).original_length = list.At(0).data_length + 1;
    EXPECT_EQ(FateOfSavedMarker(list.Head(), 0), MarkerFate::kDrop);
}

} // namespace
