/*
 * Serialises ICC tag elements and whole profiles into big-endian byte vectors, for tests that feed
 * the results to the engine. Low-level appenders grow one buffer and return the writer, so calls
 * chain in the exact order the bytes appear. The body functions build on them and return finished
 * elements, with inner offsets counted from the element's own start. The profile builder only
 * stores header values and directory entries until Build lays everything out, so one builder can
 * be built repeatedly. Counts, offsets and values are mostly written as given, which lets callers
 * produce inconsistent data deliberately.
 */
#include "icc_builder.h"

#include <cmath>
#include <cstdio>

namespace icc {

// Packs the first four characters with the first in the top byte, so "RGB " gives 0x52474220. The
// string needs four readable characters, so short signatures carry trailing spaces. The uint8_t
// casts keep a character above 0x7F from sign-extending into the other bytes.
uint32_t Sig(const char *f)
{
    return (uint32_t(uint8_t(f[0])) << 24) | (uint32_t(uint8_t(f[1])) << 16) |
           (uint32_t(uint8_t(f[2])) << 8) | uint32_t(uint8_t(f[3]));
}

Writer &Writer::U8(unsigned v)
{
    b.push_back(uint8_t(v));
    return *this;
}
// Only the low 16 bits are kept; larger values wrap silently.
Writer &Writer::U16(unsigned v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
    return *this;
}
Writer &Writer::U32(uint32_t v)
{
    U16(v >> 16);
    return U16(v & 0xFFFF);
}
// The icc:: qualifier is needed because this member's name hides the free function.
Writer &Writer::Sig(const char *four) { return U32(icc::Sig(four)); }
// Scales by 65536 and rounds: 0.9642 becomes 63190 (0xF6D6). Going through int32_t gives negatives
// their two's complement form, so -1.0 is written as 0xFFFF0000. Values must lie from -32768 to
// just under 32768.
Writer &Writer::S15(double v) { return U32(uint32_t(int32_t(std::lround(v * 65536.0)))); }
Writer &Writer::U8F8(double v) { return U16(unsigned(std::lround(v * 256.0))); }
// The argument must not be this writer's own buffer, since a vector cannot insert a range of
// itself.
Writer &Writer::Raw(const Bytes &bytes)
{
    b.insert(b.end(), bytes.begin(), bytes.end());
    return *this;
}
Writer &Writer::Zeros(size_t n)
{
    b.insert(b.end(), n, 0);
    return *this;
}
// Text that fills the width leaves no terminating NUL.
Writer &Writer::Field(const std::string &text, size_t width)
{
    for (size_t i = 0; i < width; i++)
        b.push_back(i < text.size() ? uint8_t(text[i]) : 0);
    return *this;
}
// Counts from the start of this buffer, not of the profile. Alignment inside a body still holds in
// the finished file because Build starts each body on a multiple of 4.
Writer &Writer::Pad4()
{
    while (b.size() % 4)
        b.push_back(0);
    return *this;
}
Writer &Writer::TypeHeader(const char *type) { return Sig(type).U32(0); }

// Overwrites bytes in place and never grows the buffer: at() throws std::out_of_range past the
// end, though bytes before the failing one are already changed.
void PutU32(Bytes &bytes, size_t offset, uint32_t value)
{
    bytes.at(offset) = uint8_t(value >> 24);
    bytes.at(offset + 1) = uint8_t(value >> 16);
    bytes.at(offset + 2) = uint8_t(value >> 8);
    bytes.at(offset + 3) = uint8_t(value);
}
void PutU16(Bytes &bytes, size_t offset, uint16_t value)
{
    bytes.at(offset) = uint8_t(value >> 8);
    bytes.at(offset + 1) = uint8_t(value);
}
uint32_t GetU32(const Bytes &bytes, size_t offset)
{
    return (uint32_t(bytes.at(offset)) << 24) | (uint32_t(bytes.at(offset + 1)) << 16) |
           (uint32_t(bytes.at(offset + 2)) << 8) | uint32_t(bytes.at(offset + 3));
}

Bytes XYZTypeBody(uint32_t type, double X, double Y, double Z)
{
    Writer w;
    w.U32(type).U32(0).S15(X).S15(Y).S15(Z);
    return w.b;
}
Bytes XYZBody(double X, double Y, double Z) { return XYZTypeBody(Sig("XYZ "), X, Y, Z); }

Bytes Sf32Body(const std::vector<double> &values)
{
    Writer w;
    w.TypeHeader("sf32");
    for (double v : values)
        w.S15(v);
    return w.b;
}

// An empty list writes count 0 and no entries, the 12-byte identity curve that LabIdentityTables
// uses.
Bytes CurvBody(const std::vector<uint16_t> &entries)
{
    Writer w;
    w.TypeHeader("curv").U32(uint32_t(entries.size()));
    for (uint16_t e : entries)
        w.U16(e);
    return w.b;
}

// With a count of 1 the single entry is read as a gamma in 1/256 steps: 0x0233 is 563/256, about
// 2.2. The element is 14 bytes, so whatever follows it needs padding to be aligned.
Bytes GammaCurvBody(uint16_t u8f8)
{
    Writer w;
    w.TypeHeader("curv").U32(1).U16(u8f8);
    return w.b;
}

// The number of parameters is not checked against the function type, so a short or overlong
// element can be built.
Bytes ParaBody(unsigned functionType, const std::vector<double> &params)
{
    Writer w;
    w.TypeHeader("para").U16(functionType).U16(0);
    for (double p : params)
        w.S15(p);
    return w.b;
}

Bytes TextBody(const std::string &text, bool withNul)
{
    Writer w;
    w.TypeHeader("text");
    for (char c : text)
        w.U8(uint8_t(c));
    if (withNul)
        w.U8(0);
    return w.b;
}

Bytes DescBody(const std::string &ascii, const std::string &unicode, uint32_t asciiCountOverride)
{
    Writer w;
    w.TypeHeader("desc");
    // 0xFFFFFFFF means "use the real count", so that value itself cannot be requested. An override
    // changes this field alone; the text and its NUL are still written in full.
    w.U32(asciiCountOverride != 0xFFFFFFFF ? asciiCountOverride : uint32_t(ascii.size() + 1));
    for (char c : ascii)
        w.U8(uint8_t(c));
    w.U8(0);
    w.U32(0);  // Unicode language code
    // The Unicode count is in characters including the terminator, not in bytes; an empty string
    // writes 0 and no terminator.
    w.U32(unicode.empty() ? 0 : uint32_t(unicode.size() + 1));
    if (!unicode.empty()) {
        for (char c : unicode)
            w.U16(uint8_t(c));
        w.U16(0);
    }
    w.U16(0).U8(0).Zeros(67);  // ScriptCode code, count, 67 bytes
    return w.b;
}

// recordSize goes only into the header field. The records written are always 12 bytes, and the
// text offsets assume that.
Bytes MlucBody(const std::vector<MlucRecord> &records, uint32_t recordSize)
{
    Writer w;
    w.TypeHeader("mluc").U32(uint32_t(records.size())).U32(recordSize);
    // Texts follow the 16-byte header and all the records, so they are gathered separately and
    // appended last. With records "Hi" and "Abc", the texts start at 16 + 24 = 40: the first gets
    // length 4 at 40, the second length 6 at 44.
    uint32_t textOffset = 16 + uint32_t(records.size()) * 12;
    Writer texts;
    for (const auto &r : records) {
        uint32_t length = uint32_t(r.text.size() * 2);
        w.U8(uint8_t(r.language[0])).U8(uint8_t(r.language[1]));
        w.U8(uint8_t(r.country[0])).U8(uint8_t(r.country[1]));
        w.U32(length).U32(textOffset + uint32_t(texts.b.size()));
        for (char c : r.text)
            texts.U16(uint8_t(c));
    }
    w.Raw(texts.b);
    return w.b;
}

Bytes DateTimeBody(int year, int month, int day, int hour, int minute, int second)
{
    Writer w;
    w.TypeHeader("dtim").U16(year).U16(month).U16(day).U16(hour).U16(minute).U16(second);
    return w.b;
}

Bytes Ncl2Body(const std::string &prefix, const std::string &suffix, uint32_t deviceCount,
               const std::vector<NamedColor> &colors, uint32_t countOverride)
{
    Writer w;
    w.TypeHeader("ncl2").U32(0);
    w.U32(countOverride != 0xFFFFFFFF ? countOverride : uint32_t(colors.size()));
    w.U32(deviceCount).Field(prefix, 32).Field(suffix, 32);
    for (const auto &c : colors) {
        w.Field(c.name, 32);
        for (uint16_t v : c.pcs)
            w.U16(v);
        // Each colour gets exactly deviceCount values, whatever its own list holds: missing ones
        // become 0 and extra ones are dropped. Records thus keep a fixed stride, 32 + 6 + 2 * 4 =
        // 46 bytes for four device channels.
        for (uint32_t k = 0; k < deviceCount; k++)
            w.U16(k < c.device.size() ? c.device[k] : 0);
    }
    return w.b;
}

Bytes ClrtBody(const std::vector<NamedColor> &colorants, uint32_t countOverride)
{
    Writer w;
    w.TypeHeader("clrt").U32(countOverride != 0xFFFFFFFF ? countOverride : uint32_t(colorants.size()));
    for (const auto &c : colorants) {
        w.Field(c.name, 32);
        for (uint16_t v : c.pcs)
            w.U16(v);
    }
    return w.b;
}

Bytes PseqBody(const std::vector<SequenceEntry> &entries, uint32_t countOverride)
{
    Writer w;
    w.TypeHeader("pseq").U32(countOverride != 0xFFFFFFFF ? countOverride : uint32_t(entries.size()));
    for (const auto &e : entries) {
        w.U32(e.mfg).U32(e.model).U32(e.attrHigh).U32(e.attrLow).U32(e.technology);
        // The two description elements are appended with no padding, so a reader finds the next
        // entry from their own lengths.
        w.Raw(e.manufacturerElement).Raw(e.modelElement);
    }
    return w.b;
}

Bytes GmtABody(const std::vector<GamutRecord> &records, uint32_t countOverride)
{
    Writer w;
    w.TypeHeader("gmtA").U32(countOverride != 0xFFFFFFFF ? countOverride : uint32_t(records.size()));
    // The offset table directly follows the count and is sized from the real records, even when
    // countOverride changes the count field.
    uint32_t offset = 12 + 4 * uint32_t(records.size());
    std::vector<Bytes> bodies;
    for (const auto &r : records) {
        // Record: 7 header fields (24 bytes), values, text element, parameters.
        Writer rec;
        // These three offsets count from the start of the record, unlike the table's, which count
        // from the start of the element. With 2 values and a 12-byte text element they are 24, 32
        // and 44; the parameters end at 68, the final word at 70, and padding makes the record 72
        // bytes.
        uint32_t valuesAt = 24;
        uint32_t textAt = valuesAt + 4 * uint32_t(r.values.size());
        uint32_t paramsAt = textAt + uint32_t(r.textElement.size());
        rec.U32(r.firstWord).U16(r.second).U16(r.third).U32(uint32_t(r.values.size()));
        rec.U32(valuesAt).U32(textAt).U32(paramsAt);
        for (double v : r.values)
            rec.S15(v);
        rec.Raw(r.textElement);
        for (double p : r.params)
            rec.S15(p);
        rec.U16(r.word).Pad4();
        w.U32(offset);
        offset += uint32_t(rec.b.size());
        bodies.push_back(rec.b);
    }
    for (const auto &b : bodies)
        w.Raw(b);
    return w.b;
}

// The part both table formats share, 48 bytes. A matrix list shorter than nine is filled with
// zeros, not with identity terms.
static void LutHeader(Writer &w, const char *type, const LutParts &p)
{
    w.TypeHeader(type).U8(p.inputs).U8(p.outputs).U8(p.points).U8(0);
    for (size_t i = 0; i < 9; i++)
        w.S15(i < p.matrix.size() ? p.matrix[i] : 0);
}

Bytes Lut16Body(const LutParts &p)
{
    Writer w;
    LutHeader(w, "mft2", p);
    w.U16(p.inEntries).U16(p.outEntries);
    for (uint16_t v : p.inTables)
        w.U16(v);
    for (uint16_t v : p.grid)
        w.U16(v);
    for (uint16_t v : p.outTables)
        w.U16(v);
    return w.b;
}

// This format has no entry-count fields, so inEntries and outEntries are ignored and the caller
// must supply 256 values per channel.
Bytes Lut8Body(const LutParts &p)
{
    Writer w;
    LutHeader(w, "mft1", p);
    for (uint16_t v : p.inTables)
        w.U8(v & 0xFF);
    for (uint16_t v : p.grid)
        w.U8(v & 0xFF);
    for (uint16_t v : p.outTables)
        w.U8(v & 0xFF);
    return w.b;
}

// Needs at least 2 entries, as entries - 1 is the divisor. Three entries up to 65535 give 0, 32768
// (from 32767.5) and 65535, repeated for each channel.
std::vector<uint16_t> RampTables(unsigned channels, unsigned entries, unsigned maxValue)
{
    std::vector<uint16_t> t;
    for (unsigned c = 0; c < channels; c++)
        for (unsigned i = 0; i < entries; i++)
            t.push_back(uint16_t(std::lround(double(maxValue) * i / (entries - 1))));
    return t;
}

std::vector<uint16_t> IdentityGrid(unsigned inputs, unsigned outputs, unsigned points, unsigned maxValue)
{
    size_t nodes = 1;
    for (unsigned i = 0; i < inputs; i++)
        nodes *= points;
    std::vector<uint16_t> g;
    for (size_t n = 0; n < nodes; n++) {
        // Input 0 varies slowest.
        std::vector<unsigned> idx(inputs);
        size_t rest = n;
        // Splits the node number into base-`points` digits, last input first. With 3 inputs and 2
        // points, node 6 yields indices 1, 1, 0 and so the values 65535, 65535, 0. At least 2
        // points are needed, since points - 1 divides below.
        for (int i = int(inputs) - 1; i >= 0; i--) {
            idx[size_t(i)] = unsigned(rest % points);
            rest /= points;
        }
        for (unsigned o = 0; o < outputs; o++)
            g.push_back(o < inputs ? uint16_t(std::lround(double(maxValue) * idx[o] / (points - 1))) : 0);
    }
    return g;
}

Bytes MabBody(const char *type, const MabParts &p)
{
    Writer w;
    w.TypeHeader(type).U8(p.inputs).U8(p.outputs).U16(0);
    // Offsets are known only once the parts are laid out, so 20 zero bytes hold their place here,
    // at byte 12, and are patched at the end. The first part then starts at byte 32.
    size_t offsetsAt = w.b.size();
    w.Zeros(20);
    uint32_t offsets[5] = {0, 0, 0, 0, 0};  // B, matrix, M, CLUT, A
    auto curves = [&](const std::vector<Bytes> &set, int slot) {
        // Leaving the slot at 0 is what marks the element as absent.
        if (set.empty())
            return;
        w.Pad4();
        offsets[slot] = uint32_t(w.b.size());
        for (size_t i = 0; i < set.size(); i++) {
            w.Raw(set[i]);
            // Without alignment, a 14-byte gamma curve at 32 puts the next one at 46 instead of
            // 48. The last curve is left unpadded because the next part pads before it starts.
            if (p.alignCurves && i + 1 < set.size())
                w.Pad4();
        }
    };
    curves(p.bCurves, 0);
    if (p.hasMatrix) {
        w.Pad4();
        offsets[1] = uint32_t(w.b.size());
        for (size_t i = 0; i < 12; i++)
            w.S15(i < p.matrix.size() ? p.matrix[i] : 0);
    }
    curves(p.mCurves, 2);
    if (p.hasClut) {
        w.Pad4();
        offsets[3] = uint32_t(w.b.size());
        // All 16 grid bytes are written whatever the input count; unused dimensions keep the
        // caller's zeros.
        for (uint8_t g : p.gridPoints)
            w.U8(g);
        w.U8(p.precision).U8(0).U8(0).U8(0);
        for (uint16_t v : p.clut) {
            if (p.precision == 1)
                w.U8(v & 0xFF);
            else
                w.U16(v);
        }
    }
    curves(p.aCurves, 4);
    w.Pad4();
    for (int i = 0; i < 5; i++)
        PutU32(w.b, offsetsAt + 4 * size_t(i), offsets[i]);
    return w.b;
}

// Sets the signature fields, which have no default in the class; the remaining fields have theirs
// there.
ProfileBuilder::ProfileBuilder()
    : class_(Sig("mntr")), space_(Sig("RGB ")), pcs_(Sig("XYZ ")), magic_(Sig("acsp"))
{
}

ProfileBuilder &ProfileBuilder::Version(uint32_t v) { version_ = v; return *this; }
ProfileBuilder &ProfileBuilder::Class(const char *f) { class_ = Sig(f); return *this; }
ProfileBuilder &ProfileBuilder::Space(const char *f) { space_ = Sig(f); return *this; }
ProfileBuilder &ProfileBuilder::Pcs(const char *f) { pcs_ = Sig(f); return *this; }
ProfileBuilder &ProfileBuilder::Intent(uint32_t i) { intent_ = i; return *this; }
ProfileBuilder &ProfileBuilder::Flags(uint32_t f) { flags_ = f; return *this; }
ProfileBuilder &ProfileBuilder::Attributes(uint32_t h, uint32_t l) { attrHigh_ = h; attrLow_ = l; return *this; }
ProfileBuilder &ProfileBuilder::Magic(const char *f) { magic_ = Sig(f); return *this; }
ProfileBuilder &ProfileBuilder::ProfileID(const std::array<uint8_t, 16> &id) { id_ = id; return *this; }
ProfileBuilder &ProfileBuilder::Created(int y, int mo, int d, int h, int mi, int s)
{
    uint16_t v[6] = {uint16_t(y), uint16_t(mo), uint16_t(d), uint16_t(h), uint16_t(mi), uint16_t(s)};
    for (int i = 0; i < 6; i++)
        date_[i] = v[i];
    return *this;
}
ProfileBuilder &ProfileBuilder::Tag(uint32_t signature, const Bytes &body)
{
    entries_.push_back({signature, body, -1, false, 0, 0});
    return *this;
}
ProfileBuilder &ProfileBuilder::Tag(const char *four, const Bytes &body) { return Tag(Sig(four), body); }
ProfileBuilder &ProfileBuilder::Link(const char *four, const char *target)
{
    // Searches only entries already added, so the target must be added first; if a signature
    // repeats, the latest match wins. Raw entries and resolved links are skipped. With no match
    // the index stays -1 and Build treats the entry as an empty body of size 0.
    int to = -1;
    for (size_t i = 0; i < entries_.size(); i++)
        if (entries_[i].signature == Sig(target) && !entries_[i].raw && entries_[i].linkTo < 0)
            to = int(i);
    entries_.push_back({Sig(four), {}, to, false, 0, 0});
    return *this;
}
ProfileBuilder &ProfileBuilder::RawEntry(uint32_t signature, uint32_t offset, uint32_t size)
{
    entries_.push_back({signature, {}, -1, true, offset, size});
    return *this;
}
ProfileBuilder &ProfileBuilder::TagCountField(uint32_t count)
{
    // A separate flag is used so that any count, 0 included, can be forced. The directory itself
    // still holds the real entries.
    countOverride_ = true;
    count_ = count;
    return *this;
}

Bytes ProfileBuilder::Build() const
{
    Writer w;
    w.U32(0).Sig("tinw").U32(version_).U32(class_).U32(space_).U32(pcs_);
    for (uint16_t v : date_)
        w.U16(v);
    w.U32(magic_).Sig("APPL").U32(flags_).U32(0).U32(0).U32(attrHigh_).U32(attrLow_).U32(intent_);
    w.S15(0.9642).S15(1.0).S15(0.8249).Sig("tinw");
    for (uint8_t b : id_)
        w.U8(b);
    w.Zeros(28);
    w.U32(countOverride_ ? count_ : uint32_t(entries_.size()));
    // The header is 128 bytes and the count 4, so the directory starts at 132. With two tags it
    // ends at 156, where the first body goes.
    size_t dirAt = w.b.size();
    w.Zeros(12 * entries_.size());
    std::vector<uint32_t> offsets(entries_.size()), sizes(entries_.size());
    for (size_t i = 0; i < entries_.size(); i++) {
        const Entry &e = entries_[i];
        if (e.raw) {
            offsets[i] = e.offset;
            sizes[i] = e.size;
        } else if (e.linkTo >= 0) {
            // Already filled in, because a link always points to an earlier entry.
            offsets[i] = offsets[size_t(e.linkTo)];
            sizes[i] = sizes[size_t(e.linkTo)];
        } else {
            w.Pad4();
            offsets[i] = uint32_t(w.b.size());
            // The size excludes padding, so a 14-byte curve is listed as 14 although the next body
            // starts 16 bytes on.
            sizes[i] = uint32_t(e.body.size());
            w.Raw(e.body);
        }
    }
    w.Pad4();
    for (size_t i = 0; i < entries_.size(); i++) {
        PutU32(w.b, dirAt + 12 * i, entries_[i].signature);
        PutU32(w.b, dirAt + 12 * i + 4, offsets[i]);
        PutU32(w.b, dirAt + 12 * i + 8, sizes[i]);
    }
    // Must come after the last padding, since the size field covers the whole file.
    PutU32(w.b, 0, uint32_t(w.b.size()));
    return w.b;
}

bool WriteFile(const std::string &path, const Bytes &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs first so the file is closed even after a short write, and its result counts
    // because buffered data may fail only when flushed. A failed write leaves the partial file in
    // place.
    return std::fclose(f) == 0 && ok;
}

Bytes LabIdentityTables(const char *deviceClass, uint32_t version, bool mab, bool withB2A)
{
    ProfileBuilder b;
    b.Version(version).Class(deviceClass).Space("Lab ").Pcs("Lab ");
    b.Tag("wtpt", XYZBody(TNW_D50_X, TNW_D50_Y, TNW_D50_Z));
    Bytes aToB, bToA;
    if (mab) {
        MabParts m;
        m.bCurves = {CurvBody({}), CurvBody({}), CurvBody({})};
        aToB = MabBody("mAB ", m);
        bToA = MabBody("mBA ", m);
    } else {
        LutParts p;
        p.inTables = RampTables(3, 2);
        p.grid = IdentityGrid(3, 3, 2);
        p.outTables = RampTables(3, 2);
        // An identity from Lab to Lab is the same in both directions, so one lut16 body serves
        // both tags.
        aToB = bToA = Lut16Body(p);
    }
    b.Tag("A2B0", aToB);
    if (withB2A)
        b.Tag("B2A0", bToA);
    return b.Build();
}

} // namespace icc

#include "icc/profile_reader.h"

namespace icc {

// unique_ptr calls this only for a non-null pointer, so a failed open never reaches it.
void ProfileDiscarder::operator()(tnwProfile *profile) const { tnw::detail::_tnwDiscardProfile(profile); }

ProfilePtr Open(const Bytes &bytes) { return ProfilePtr(tnwOpenMemoryProfile(bytes.data(), bytes.size())); }

} // namespace icc
