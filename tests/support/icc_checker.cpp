// Independent checker of written ICC profile bytes.
#include "icc_checker.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace icc {

namespace {

// Packs four characters big-endian, so Four("acsp") is 0x61637370, the value BE32 reads from those
// bytes. Being constexpr lets it serve as a case label; the uint8_t casts keep a signed char from
// spreading its sign bit.
constexpr uint32_t Four(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

std::string SigText(uint32_t sig)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char((sig >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// The types each tag signature may be written as: the writer's own
// encodings, and for text and curve tags also the version 4 types a tag
// copied byte for byte from a source profile may carry.
struct TypeRow {
    uint32_t tag;
    const uint32_t *types;   // three entries, 0 for none
};

constexpr uint32_t kTextTypes[3] = {Four("desc"), Four("mluc"), 0};
constexpr uint32_t kPlainTextTypes[3] = {Four("text"), Four("mluc"), 0};
constexpr uint32_t kXYZTypes[3] = {Four("XYZ "), 0, 0};
constexpr uint32_t kCurveTypes[3] = {Four("curv"), Four("para"), 0};
constexpr uint32_t kLutTypes[3] = {Four("mft2"), Four("mft1"), 0};
constexpr uint32_t kChrmTypes[3] = {Four("chrm"), 0, 0};
constexpr uint32_t kClrtTypes[3] = {Four("clrt"), 0, 0};
constexpr uint32_t kDtimTypes[3] = {Four("dtim"), 0, 0};
constexpr uint32_t kPseqTypes[3] = {Four("pseq"), 0, 0};
constexpr uint32_t kNcl2Types[3] = {Four("ncl2"), 0, 0};

// Only signatures listed here have their type compared with a row in CheckTag; an unlisted tag
// passes that test with whatever type it has. Each signature needs a single row, since a second
// row with other types would add a false problem.
const TypeRow kTypeRows[] = {
    {Four("desc"), kTextTypes}, {Four("dmnd"), kTextTypes}, {Four("dmdd"), kTextTypes},
    {Four("cprt"), kPlainTextTypes}, {Four("targ"), kPlainTextTypes},
    {Four("wtpt"), kXYZTypes}, {Four("bkpt"), kXYZTypes}, {Four("rXYZ"), kXYZTypes},
    {Four("gXYZ"), kXYZTypes}, {Four("bXYZ"), kXYZTypes},
    {Four("rTRC"), kCurveTypes}, {Four("gTRC"), kCurveTypes}, {Four("bTRC"), kCurveTypes},
    {Four("kTRC"), kCurveTypes},
    {Four("A2B0"), kLutTypes}, {Four("A2B1"), kLutTypes}, {Four("A2B2"), kLutTypes},
    {Four("B2A0"), kLutTypes}, {Four("B2A1"), kLutTypes}, {Four("B2A2"), kLutTypes},
    {Four("pre0"), kLutTypes}, {Four("pre1"), kLutTypes}, {Four("pre2"), kLutTypes},
    {Four("gamt"), kLutTypes},
    {Four("chrm"), kChrmTypes}, {Four("clrt"), kClrtTypes}, {Four("clot"), kClrtTypes},
    {Four("calt"), kDtimTypes}, {Four("pseq"), kPseqTypes}, {Four("ncl2"), kNcl2Types},
};

class Checker {
public:
    Checker(const std::vector<uint8_t> &bytes, CheckResult &result) : b_(bytes), r_(result) {}

    void Run()
    {
        if (b_.size() < 132) {
            Problem("file of %zu bytes is shorter than a header and a tag count", b_.size());
            return;
        }
        ReadHeader();
        uint32_t count = BE32(b_, 128);
        // 64-bit arithmetic keeps a huge count from wrapping past the test below. Nine entries
        // give 132 + 108 = 240, the first offset a tag may have.
        uint64_t dirEnd = 132 + uint64_t(count) * 12;
        if (dirEnd > b_.size()) {
            Problem("directory of %u entries passes the end of the file", count);
            return;
        }
        for (uint32_t i = 0; i < count; i++) {
            uint64_t at = 132 + uint64_t(i) * 12;
            CheckedTag t{BE32(b_, at), BE32(b_, at + 4), BE32(b_, at + 8), 0};
            if (uint64_t(t.offset) + 4 <= b_.size())
                t.type = BE32(b_, t.offset);
            r_.tags.push_back(t);
        }
        // CheckTag moves this forward in directory order. Starting at the directory's end, it
        // makes the first tag follow the directory, and with no tags the file must stop right
        // there.
        uint64_t end = dirEnd;   // end of the last distinct span seen
        for (size_t i = 0; i < r_.tags.size(); i++)
            CheckTag(i, dirEnd, &end);
        if (end != b_.size())
            Problem("the last tag ends at %llu, the file at %zu", (unsigned long long)end, b_.size());
        CheckProfileID();
    }

    // A version 4 ID, when there is one, is the MD5 of the profile with the
    // flags, rendering intent and ID fields zeroed.
    void CheckProfileID()
    {
        // Works on a copy since the input is const. The ranges rely on Run having turned away
        // files under 132 bytes, and computedID is filled for version 2 profiles as well.
        std::vector<uint8_t> zeroed = b_;
        std::fill(zeroed.begin() + 44, zeroed.begin() + 48, uint8_t(0));
        std::fill(zeroed.begin() + 64, zeroed.begin() + 68, uint8_t(0));
        std::fill(zeroed.begin() + 84, zeroed.begin() + 100, uint8_t(0));
        r_.computedID = MD5(zeroed);
        bool recorded = false;
        for (uint8_t v : r_.profileID)
            recorded = recorded || v != 0;
        if (r_.version >= 0x04000000 && recorded && r_.profileID != r_.computedID)
            Problem("profile ID is not the MD5 of the profile");
    }

private:
    void Problem(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        r_.problems.push_back(text);
    }

    void ReadHeader()
    {
        r_.profileSize = BE32(b_, 0);
        r_.cmm = BE32(b_, 4);
        r_.version = BE32(b_, 8);
        r_.deviceClass = BE32(b_, 12);
        r_.colorSpace = BE32(b_, 16);
        r_.pcs = BE32(b_, 20);
        for (int k = 0; k < 6; k++)
            r_.date[k] = BE16(b_, 24 + 2 * k);
        r_.magic = BE32(b_, 36);
        r_.platform = BE32(b_, 40);
        r_.flags = BE32(b_, 44);
        r_.manufacturer = BE32(b_, 48);
        r_.model = BE32(b_, 52);
        r_.attributesHigh = BE32(b_, 56);
        r_.attributesLow = BE32(b_, 60);
        r_.intent = BE32(b_, 64);
        // Signed words scaled by 65536 and stored undivided: 0x0000F6D6 is 63190, or about 0.9642.
        for (int k = 0; k < 3; k++)
            r_.illuminant[k] = int32_t(BE32(b_, 68 + 4 * k));
        r_.creator = BE32(b_, 80);
        for (int k = 0; k < 16; k++)
            r_.profileID[k] = b_[84 + k];
        if (r_.profileSize != b_.size())
            Problem("size field %u, file of %zu bytes", r_.profileSize, b_.size());
        if (r_.magic != Four("acsp"))
            Problem("file signature is '%s', not 'acsp'", SigText(r_.magic).c_str());
        for (int k = 100; k < 128; k++)
            if (b_[k] != 0) {
                Problem("reserved header byte %d is %u", k, b_[k]);
                break;
            }
        const uint16_t *d = r_.date.data();
        if (d[1] < 1 || d[1] > 12 || d[2] < 1 || d[2] > 31 || d[3] > 23 || d[4] > 59 || d[5] > 60)
            Problem("date %u-%u-%u %u:%u:%u is not a calendar time", d[0], d[1], d[2], d[3], d[4], d[5]);
    }

    // Needs the tags in directory order, with *end carried from call to call. The early returns
    // leave *end where it was, so a tag that fails its bounds can also cause a gap or file-end
    // message later.
    void CheckTag(size_t index, uint64_t dirEnd, uint64_t *end)
    {
        const CheckedTag &t = r_.tags[index];
        std::string name = SigText(t.signature);
        // Widened before adding: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits
        // and look like a span inside the file.
        uint64_t tagEnd = uint64_t(t.offset) + t.size;
        if (t.offset % 4 != 0)
            Problem("'%s' at offset %u is not on a 4-byte boundary", name.c_str(), t.offset);
        if (t.offset < dirEnd)
            Problem("'%s' at offset %u lies inside the header or directory", name.c_str(), t.offset);
        if (tagEnd > b_.size()) {
            Problem("'%s' (%u + %u) passes the end of the file", name.c_str(), t.offset, t.size);
            return;
        }
        if (t.size < 8) {
            Problem("'%s' of %u bytes has no type header", name.c_str(), t.size);
            return;
        }
        if (BE32(b_, t.offset + 4) != 0)
            Problem("'%s' has nonzero reserved bytes after its type", name.c_str());

        // Order and gaps: a span equal to an earlier one is a linked entry.
        bool linked = false;
        // Both offset and size must match. The same offset with another size is not a link and
        // falls through to the overlap test. A linked entry skips the order test, though its type
        // and length are still checked.
        for (size_t k = 0; k < index; k++)
            if (r_.tags[k].offset == t.offset && r_.tags[k].size == t.size)
                linked = true;
        if (!linked) {
            if (t.offset < *end) {
                Problem("'%s' at %u overlaps the data before it (ending at %llu)", name.c_str(), t.offset,
                        (unsigned long long)*end);
            } else {
                // The branch above has ruled out offset < *end, so the unsigned difference cannot
                // wrap. With data ending at 301 and the next tag at 304, the gap is 3 and bytes
                // 301 to 303 must be zero.
                if (t.offset - *end > 3)
                    Problem("%llu bytes of gap before '%s'", (unsigned long long)(t.offset - *end), name.c_str());
                for (uint64_t k = *end; k < t.offset; k++)
                    if (b_[k] != 0)
                        Problem("padding byte %llu before '%s' is not zero", (unsigned long long)k, name.c_str());
            }
            *end = std::max(*end, tagEnd);
        }

        for (const TypeRow &row : kTypeRows)
            if (row.tag == t.signature && t.type != row.types[0] && t.type != row.types[1] &&
                t.type != row.types[2])
                Problem("'%s' is written as type '%s'", name.c_str(), SigText(t.type).c_str());
        // Types that exist only in version 2 have no place under a 4.x header.
        if (r_.version >= 0x04000000 && (t.type == Four("desc") || (t.type == Four("text") && t.signature != Four("targ"))))
            Problem("'%s' is written as version 2 type '%s' in a version 4 profile", name.c_str(),
                    SigText(t.type).c_str());
        CheckTypeLength(t, name);
    }

    // The end of a multiLocalizedUnicode element at o (relative to o): past
    // its records and every record's text; ~0 when a record lies outside
    // `limit` or the record size is not 12.
    uint64_t MultiLocalizedLength(uint64_t o, uint64_t limit)
    {
        // ~0 can never equal a 32-bit tag size, so the comparison in CheckTypeLength turns it into
        // a length problem without a separate error path.
        if (o + 16 > limit || BE32(b_, o + 12) != 12)
            return ~uint64_t(0);
        uint64_t count = BE32(b_, o + 8), length = 16 + 12 * count;
        if (o + length > limit)
            return ~uint64_t(0);
        for (uint64_t i = 0; i < count; i++) {
            uint64_t record = o + 16 + 12 * i;
            uint64_t end = uint64_t(BE32(b_, record + 8)) + BE32(b_, record + 4);
            // The text is UTF-16 and its length is in bytes, so an odd length is malformed.
            if (BE32(b_, record + 4) % 2 != 0 || o + end > limit)
                return ~uint64_t(0);
            // Taking the farthest end, not a sum, lets records share text or list it in any order.
            // Two records end at 16 + 24 = 40; texts of 10 bytes at 40 and 6 bytes at 50 give 56.
            length = std::max(length, end);
        }
        return length;
    }

    // Each type's own length rule, from its counts.
    void CheckTypeLength(const CheckedTag &t, const std::string &name)
    {
        uint64_t o = t.offset, size = t.size, expected = 0;
        bool known = true;
        switch (t.type) {
        case Four("desc"): {
            uint64_t n = BE32(b_, o + 8);
            // n counts the terminating NUL, so "sRGB" has n = 5 and needs 95 bytes. The fixed 78
            // covers the Unicode and ScriptCode parts with no Unicode text.
            expected = 12 + n + 78;
            // The n == 0 test comes first because n - 1 would otherwise point before the text; the
            // size test keeps the read inside the tag.
            if (n == 0 || (expected <= size && b_[o + 12 + n - 1] != 0))
                Problem("'%s' ASCII text is not NUL-terminated", name.c_str());
            break;
        }
        case Four("text"):
            expected = size;
            if (b_[o + size - 1] != 0)
                Problem("'%s' text is not NUL-terminated", name.c_str());
            break;
        case Four("XYZ "): expected = 20; break;
        // No entries give 12 bytes, a single gamma value 14 and a 1024-entry table 2060; padding
        // up to the next tag is not part of the size.
        case Four("curv"): expected = 12 + 2 * uint64_t(BE32(b_, o + 8)); break;
        case Four("para"): {
            // Parameter counts for function types 0 to 4, at 4 bytes each: type 3 has five, giving
            // 12 + 20 = 32. A higher type would index past the table, so it returns before the
            // length comparison.
            static const int kCounts[5] = {1, 3, 4, 5, 7};
            unsigned ft = BE16(b_, o + 8);
            if (ft > 4) {
                Problem("'%s' has parametric function type %u", name.c_str(), ft);
                return;
            }
            expected = 12 + 4 * uint64_t(kCounts[ft]);
            break;
        }
        case Four("mft2"):
        case Four("mft1"): {
            uint64_t in = b_[o + 8], out = b_[o + 9], points = b_[o + 10];
            uint64_t nodes = points == 0 ? 0 : 1;
            // Computes points to the power in, one factor per input channel: 3 inputs on a
            // 17-point grid give 4913 nodes. Zero grid points give zero nodes.
            for (uint64_t k = 0; k < in && nodes; k++)
                nodes *= points;
            if (t.type == Four("mft2")) {
                uint64_t inEntries = BE16(b_, o + 48), outEntries = BE16(b_, o + 50);
                // Two bytes per value: 3 inputs, 3 outputs, 256-entry tables and a 2-point grid
                // give 52 + 2 * (768 + 768 + 24) = 3172.
                expected = 52 + 2 * (in * inEntries + out * outEntries + out * nodes);
            } else {
                expected = 48 + 256 * (in + out) + out * nodes;
            }
            break;
        }
        case Four("chrm"):
            expected = 36;
            if (BE16(b_, o + 8) != 3)
                Problem("'%s' holds %u channels", name.c_str(), BE16(b_, o + 8));
            break;
        case Four("clrt"): expected = 12 + 38 * uint64_t(BE32(b_, o + 8)); break;
        case Four("ncl2"):
            expected = 84 + uint64_t(BE32(b_, o + 12)) * (38 + 2 * uint64_t(BE32(b_, o + 16)));
            break;
        case Four("dtim"): expected = 20; break;
        case Four("mluc"): expected = MultiLocalizedLength(o, o + size); break;
        case Four("pseq"): expected = SequenceLength(o, size); break;
        default: known = false; break;
        }
        if (known && expected != size)
            Problem("'%s' of type '%s' is %llu bytes; its counts give %llu", name.c_str(), SigText(t.type).c_str(),
                    (unsigned long long)size, (unsigned long long)expected);
    }

    // The length a pseq element's counts give: per entry 20 bytes and two
    // complete desc elements (mluc elements in version 4, back to back).
    uint64_t SequenceLength(uint64_t o, uint64_t size)
    {
        uint64_t at = o + 12, limit = o + size;
        uint32_t count = BE32(b_, o + 8);
        const uint32_t element = r_.version >= 0x04000000 ? Four("mluc") : Four("desc");
        for (uint32_t i = 0; i < count; i++) {
            at += 20;
            for (int k = 0; k < 2; k++) {
                // This test also bounds the loop: a huge count stops as soon as an element would
                // begin too close to the tag's end.
                if (at + 12 > limit || BE32(b_, at) != element)
                    return ~uint64_t(0);
                if (element == Four("desc")) {
                    // The length is taken as stated, without comparing it with limit: an overlong
                    // one fails the next element's test or, after the last, the caller's size
                    // comparison.
                    at += 12 + uint64_t(BE32(b_, at + 8)) + 78;
                } else {
                    uint64_t n = MultiLocalizedLength(at, limit);
                    if (n == ~uint64_t(0))
                        return n;
                    at += n;
                }
            }
        }
        return at - o;
    }

    // Both members are references, so the byte vector and the result must outlive the Checker;
    // CheckWrittenProfile owns the result and keeps it for the whole run.
    const std::vector<uint8_t> &b_;
    CheckResult &r_;
};

} // namespace

// RFC 1321, written from the RFC's own description: the sine table made at
// run time and the four auxiliary functions spelled out, so that it shares
// nothing with the engine's digest.
std::array<uint8_t, 16> MD5(const std::vector<uint8_t> &message)
{
    static const auto sines = [] {
        std::array<uint32_t, 64> t{};
        // The angle is i + 1 in radians and 4294967296 is 2^32, so the first entry is 0xd76aa478.
        // A double has enough bits to hold the scaled value's whole part.
        for (int i = 0; i < 64; i++)
            t[size_t(i)] = uint32_t(std::floor(std::fabs(std::sin(double(i + 1))) * 4294967296.0));
        return t;
    }();
    static const int rotations[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                      5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                      4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                      6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    std::vector<uint8_t> padded = message;
    const uint64_t bitLength = uint64_t(message.size()) * 8;
    // The 0x80 byte is added whatever the length, then zeros up to 8 bytes short of a block: a
    // 3-byte message fills one 64-byte block, a 56-byte message needs two.
    padded.push_back(0x80);
    while (padded.size() % 64 != 56)
        padded.push_back(0);
    for (int i = 0; i < 8; i++)
        padded.push_back(uint8_t(bitLength >> (8 * i)));

    uint32_t A = 0x67452301, B = 0xefcdab89, C = 0x98badcfe, D = 0x10325476;
    for (size_t block = 0; block < padded.size(); block += 64) {
        uint32_t X[16];
        for (int j = 0; j < 16; j++) {
            const uint8_t *p = &padded[block + 4 * size_t(j)];
            X[j] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        }
        uint32_t a = A, b = B, c = C, d = D;
        for (int i = 0; i < 64; i++) {
            uint32_t mixed;
            int word;
            if (i < 16) {
                mixed = (b & c) | (~b & d);           // F
                word = i;
            } else if (i < 32) {
                mixed = (b & d) | (c & ~d);           // G
                // Each group of 16 steps visits all 16 words once in its own order: this one goes
                // 1, 6, 11, 0 and so on.
                word = (1 + 5 * i) % 16;
            } else if (i < 48) {
                mixed = b ^ c ^ d;                    // H
                word = (5 + 3 * i) % 16;
            } else {
                mixed = c ^ (b | ~d);                 // I
                word = (7 * i) % 16;
            }
            uint32_t sum = a + mixed + sines[size_t(i)] + X[word];
            int r = rotations[i];
            // r stays between 4 and 23, so neither shift reaches 32, which would be undefined.
            uint32_t rotated = (sum << r) | (sum >> (32 - r));
            // Order matters: c must take the old b before b changes, and a is free to overwrite
            // since sum already holds it.
            a = d;
            d = c;
            c = b;
            b = b + rotated;
        }
        A += a;
        B += b;
        C += c;
        D += d;
    }
    std::array<uint8_t, 16> digest{};
    const uint32_t words[4] = {A, B, C, D};
    for (int w = 0; w < 4; w++)
        for (int k = 0; k < 4; k++)
            digest[size_t(4 * w + k)] = uint8_t(words[w] >> (8 * k));
    return digest;
}

uint16_t BE16(const std::vector<uint8_t> &bytes, uint64_t offset)
{
    // The answer 0 is the same as for stored zeros, so callers must test bounds themselves where
    // the difference matters, as Run does for the header.
    if (offset + 2 > bytes.size())
        return 0;
    return uint16_t((bytes[offset] << 8) | bytes[offset + 1]);
}

uint32_t BE32(const std::vector<uint8_t> &bytes, uint64_t offset)
{
    if (offset + 4 > bytes.size())
        return 0;
    return (uint32_t(bytes[offset]) << 24) | (uint32_t(bytes[offset + 1]) << 16) |
           (uint32_t(bytes[offset + 2]) << 8) | uint32_t(bytes[offset + 3]);
}

std::string CheckResult::Describe() const
{
    std::string text;
    for (const std::string &p : problems)
        text += p + "\n";
    return text.empty() ? "no problems" : text;
}

// Returns the first match when a signature occurs twice. The pointer leads into tags, so it is
// lost when the result is destroyed or tags changes size.
const CheckedTag *CheckResult::Find(uint32_t signature) const
{
    for (const CheckedTag &t : tags)
        if (t.signature == signature)
            return &t;
    return nullptr;
}

CheckResult CheckWrittenProfile(const std::vector<uint8_t> &bytes)
{
    CheckResult result;
    Checker(bytes, result).Run();
    return result;
}

} // namespace icc
