// Test-side ICC writer: builds profile bytes, big-endian, from a description
// (header fields, directory, tag bodies), independently of the engine's own
// writer, so reader tests and fuzz seeds do not depend on the code under test.
//
//   icc::ProfileBuilder b;
//   b.Class("mntr").Space("RGB ").Version(0x02100000)
//    .Tag("wtpt", icc::XYZBody(0.9505, 1.0, 1.089));
//   std::vector<uint8_t> bytes = b.Build();
//
// Bodies are whole tag elements: type signature, 4 reserved bytes, payload.
// Hostile layouts are made by adding raw directory entries or by patching the
// built bytes with PutU32 / PutU16.
#ifndef TNW_TEST_ICC_BUILDER_H
#define TNW_TEST_ICC_BUILDER_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tintwell.h"

namespace icc {

using Bytes = std::vector<uint8_t>;

uint32_t Sig(const char *four);

// Big-endian appenders.
struct Writer {
    Bytes b;
    Writer &U8(unsigned v);
    Writer &U16(unsigned v);
    Writer &U32(uint32_t v);
    Writer &Sig(const char *four);
    Writer &S15(double v);            // s15Fixed16Number, rounded to nearest
    Writer &U8F8(double v);           // u8Fixed8Number, rounded to nearest
    Writer &Raw(const Bytes &bytes);
    Writer &Zeros(size_t n);
    Writer &Field(const std::string &text, size_t width);  // zero-padded, cut to width
    Writer &Pad4();                   // zeros up to a multiple of 4
    Writer &TypeHeader(const char *type);  // type signature and 4 reserved bytes
};

// Patch helpers on built bytes (big-endian).
void PutU32(Bytes &bytes, size_t offset, uint32_t value);
void PutU16(Bytes &bytes, size_t offset, uint16_t value);
uint32_t GetU32(const Bytes &bytes, size_t offset);

// --- Tag bodies -----------------------------------------------------------
Bytes XYZBody(double X, double Y, double Z);
Bytes XYZTypeBody(uint32_t type, double X, double Y, double Z);   // any type value
Bytes Sf32Body(const std::vector<double> &values);
Bytes CurvBody(const std::vector<uint16_t> &entries);             // n = entries.size()
Bytes GammaCurvBody(uint16_t u8f8);                                // n = 1
Bytes ParaBody(unsigned functionType, const std::vector<double> &params);
Bytes TextBody(const std::string &text, bool withNul = true);
// textDescription: ASCII count includes the NUL; then Unicode and ScriptCode
// parts (Unicode text given as 8-bit characters widened to 16 bits).
Bytes DescBody(const std::string &ascii, const std::string &unicode = "",
               uint32_t asciiCountOverride = 0xFFFFFFFF);
struct MlucRecord {
    std::string language;  // two letters, e.g. "en"
    std::string country;   // two letters, e.g. "US"
    std::string text;      // 8-bit characters, stored as UTF-16BE
};
Bytes MlucBody(const std::vector<MlucRecord> &records, uint32_t recordSize = 12);
Bytes DateTimeBody(int year, int month, int day, int hour, int minute, int second);

struct NamedColor {
    std::string name;
    std::array<uint16_t, 3> pcs;
    std::vector<uint16_t> device;
};
Bytes Ncl2Body(const std::string &prefix, const std::string &suffix, uint32_t deviceCount,
               const std::vector<NamedColor> &colors, uint32_t countOverride = 0xFFFFFFFF);
Bytes ClrtBody(const std::vector<NamedColor> &colorants, uint32_t countOverride = 0xFFFFFFFF);

struct SequenceEntry {
    uint32_t mfg = 0, model = 0, attrHigh = 0, attrLow = 0, technology = 0;
    Bytes manufacturerElement;  // a whole desc/mluc/text element
    Bytes modelElement;
};
Bytes PseqBody(const std::vector<SequenceEntry> &entries, uint32_t countOverride = 0xFFFFFFFF);

struct GamutRecord {
    uint32_t firstWord = 0;
    uint16_t second = 0, third = 0;
    std::vector<double> values;
    Bytes textElement;
    std::array<double, 6> params{};
    uint16_t word = 0;
};
Bytes GmtABody(const std::vector<GamutRecord> &records, uint32_t countOverride = 0xFFFFFFFF);

// lut16 / lut8. Tables are given flat: inputs x inEntries, grid, outputs x outEntries.
struct LutParts {
    unsigned inputs = 3, outputs = 3, points = 2;
    std::vector<double> matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    unsigned inEntries = 2, outEntries = 2;   // lut16 only; lut8 always 256
    std::vector<uint16_t> inTables, grid, outTables;
};
Bytes Lut16Body(const LutParts &parts);
Bytes Lut8Body(const LutParts &parts);   // values are bytes (low 8 bits used)
std::vector<uint16_t> RampTables(unsigned channels, unsigned entries, unsigned maxValue = 65535);
// A grid whose node values are the node's own coordinates on the first
// `outputs` inputs (coordinate 0 or max), then zeros.
std::vector<uint16_t> IdentityGrid(unsigned inputs, unsigned outputs, unsigned points,
                                   unsigned maxValue = 65535);

// lutAtoB / lutBtoA. Empty curve lists mean the element is absent.
struct MabParts {
    unsigned inputs = 3, outputs = 3;
    std::vector<Bytes> bCurves, mCurves, aCurves;   // one curv/para element per channel
    bool hasMatrix = false;
    std::vector<double> matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};   // 3x3 then offsets
    bool hasClut = false;
    std::array<uint8_t, 16> gridPoints{};
    unsigned precision = 2;
    std::vector<uint16_t> clut;   // outputs x points^inputs values
    bool alignCurves = true;      // pad each curve to 4 bytes inside a set
};
Bytes MabBody(const char *type, const MabParts &parts);

// --- The profile ----------------------------------------------------------
class ProfileBuilder {
public:
    ProfileBuilder();
    ProfileBuilder &Version(uint32_t version);
    ProfileBuilder &Class(const char *four);
    ProfileBuilder &Space(const char *four);
    ProfileBuilder &Pcs(const char *four);
    ProfileBuilder &Intent(uint32_t intent);
    ProfileBuilder &Flags(uint32_t flags);
    ProfileBuilder &Attributes(uint32_t high, uint32_t low);
    ProfileBuilder &Magic(const char *four);          // bytes 36..39, "acsp" by default
    ProfileBuilder &ProfileID(const std::array<uint8_t, 16> &id);
    ProfileBuilder &Created(int year, int month, int day, int hour, int minute, int second);
    // A tag with its body, laid out after the directory on a 4-byte boundary.
    ProfileBuilder &Tag(const char *four, const Bytes &body);
    ProfileBuilder &Tag(uint32_t signature, const Bytes &body);
    // A directory entry sharing the data of an earlier tag.
    ProfileBuilder &Link(const char *four, const char *target);
    // A directory entry with an offset and size of the caller's choosing.
    ProfileBuilder &RawEntry(uint32_t signature, uint32_t offset, uint32_t size);
    // Write `count` into the tag count field instead of the real count.
    ProfileBuilder &TagCountField(uint32_t count);

    Bytes Build() const;

private:
    struct Entry {
        uint32_t signature;
        Bytes body;
        int linkTo;        // index of the entry whose data this shares, or -1
        bool raw;
        uint32_t offset, size;
    };
    uint32_t version_ = 0x02100000;
    uint32_t class_, space_, pcs_, intent_ = 0, flags_ = 0, attrHigh_ = 0, attrLow_ = 0;
    uint32_t magic_;
    std::array<uint8_t, 16> id_{};
    uint16_t date_[6] = {2024, 1, 2, 3, 4, 5};
    std::vector<Entry> entries_;
    bool countOverride_ = false;
    uint32_t count_ = 0;
};

// Writes bytes to a file; true on success.
bool WriteFile(const std::string &path, const Bytes &bytes);

// A Lab identity profile of `deviceClass` as a file holds it (Lab space and
// PCS, D50 media white): A2B0 an mAB with identity B curves only, or a lut16
// with ramps and a 2-point identity grid; with `withB2A` a B2A0 of the same
// kind (mBA or lut16) as well.
Bytes LabIdentityTables(const char *deviceClass, uint32_t version, bool mab, bool withB2A = false);

} // namespace icc

// --- Opening built bytes with the engine (for reader tests) -----------------
namespace icc {

// Releases a profile without saving it (closes, frees copies and record).
struct ProfileDiscarder {
    void operator()(tnwProfile *profile) const;
};
using ProfilePtr = std::unique_ptr<tnwProfile, ProfileDiscarder>;

// tnwOpenMemoryProfile over the bytes.
ProfilePtr Open(const Bytes &bytes);

} // namespace icc

#endif
