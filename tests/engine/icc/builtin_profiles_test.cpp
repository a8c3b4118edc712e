// Built-in profiles: what each constructor builds, and that every one of them,
// saved and reopened through the reader, means the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "icc/builtin_profiles.h"
#include "engine_owners.h"
#include "error_recorder.h"
#include "icc_checker.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

using Bytes = std::vector<uint8_t>;

using tnwtest::CurvePtr;
using tnwtest::LutPtr;
using tnwtest::ProfilePtr;
using tnwtest::SaveToMemory;

// Builds the built-in profiles, saves them to memory, checks the written bytes and reopens them
// through the reader, then compares the result with the original. The table kCases drives that
// round trip, while the single tests further down pin exact numbers: colorants, curve entries, Lab
// encodings, tag sizes and grid nodes. Owning pointers hold the profiles, curves and LUTs, so an
// ASSERT that leaves a test early still releases them. The EngineTest fixture records error
// reports, which lets tests demand a particular report or none.
constexpr uint32_t Sig(const char (&s)[5]) { return TNW_SIG(s); }

// Signatures of the named directory entries, in order.
std::vector<uint32_t> NamedTags(const tnwProfile *profile)
{
    std::vector<uint32_t> tags;
    // Entries whose signature is 0 are left out, so the list can be shorter than tnwCountTags.
    // Directory order is kept because callers compare whole vectors.
    for (int i = 0; i < tnwCountTags(profile); i++)
        if (uint32_t s = tnwTagSignatureAt(profile, i))
            tags.push_back(s);
    return tags;
}

// D65 as the daylight locus gives it at 6504 K (IEC 61966-2.1 quotes x 0.3127,
// y 0.3290): x 0.3127141, y 0.3291191.
const tnwxyY kD65 = {0.3127141, 0.3291191, 1.0};
// Half a unit of s15.16 plus the 7-digit rounding of the chromaticities.
constexpr double kS15Tolerance = 2e-5;

tnwProfile *MakeGray()
{
    // The curve is released when this function returns, while the tests read kTRC later, so the
    // profile must not rely on the caller's table.
    CurvePtr curve(tnwNewGammaFromExponent(256, 2.2));
    return tnwCreateGrayVirtualProfile(tnwD50WhitexyY(), curve.get());
}

tnwProfile *MakeRGB()
{
    CurvePtr curve(tnwNewGammaFromExponent(256, 1.8));
    // One table serves all three channels. The array only borrows the pointer, and curve stays the
    // single owner, so nothing is freed twice.
    tnwGammaTable *const curves[3] = {curve.get(), curve.get(), curve.get()};
    return tnwCreateRGBVirtualProfile(&kD65, &TNW_SRGB_PRIMARIES, curves);
}

struct BuiltinCase {
    const char *name;
    tnwProfile *(*make)();
    uint32_t deviceClass, space, pcs, version;
    // Compared in order, both with the directory in memory and with the written one, so a
    // constructor that adds its tags in another sequence fails.
    std::vector<uint32_t> tags;
    const char *description;   // NULL: no texts at all
    const char *model;
    bool encodingFlagsDropped;   // LUTs that read back without their Lab re-encodings
};

// Must stay above kCases: TextsThen reads this vector while kCases is being initialized, and
// objects in one file are initialized in order of definition.
const std::vector<uint32_t> kTextTags = {Sig("dmnd"), Sig("desc"), Sig("dmdd")};
std::vector<uint32_t> TextsThen(std::vector<uint32_t> more)
{
    std::vector<uint32_t> all = kTextTags;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// The lambdas capture nothing, so they convert to the plain function pointer in make and can fix
// the arguments of constructors that take some. The name becomes part of the test name, so it must
// be unique and made of letters and digits.
const BuiltinCase kCases[] = {
    {"NullOutput", [] { return tnwCreateNullOutputProfile(); }, Sig("prtr"), Sig("GRAY"), Sig("Lab "), 0,
     {Sig("B2A0")}, nullptr, nullptr, false},
    {"Gray", MakeGray, Sig("mntr"), Sig("GRAY"), Sig("XYZ "), 0, TextsThen({Sig("wtpt"), Sig("kTRC")}),
     "tinw gray virtual profile", "gray built-in", false},
    {"RGB", MakeRGB, Sig("mntr"), Sig("RGB "), Sig("XYZ "), 0,
     TextsThen({Sig("wtpt"), Sig("rXYZ"), Sig("bXYZ"), Sig("gXYZ"), Sig("rTRC"), Sig("gTRC"), Sig("bTRC"),
                Sig("chrm")}),
     "tinw RGB virtual profile", "rgb built-in", false},
    {"SRGB", [] { return tnwCreateSRGBVirtualProfile(); }, Sig("mntr"), Sig("RGB "), Sig("XYZ "), 0,
     TextsThen({Sig("wtpt"), Sig("rXYZ"), Sig("bXYZ"), Sig("gXYZ"), Sig("rTRC"), Sig("gTRC"), Sig("bTRC"),
                Sig("chrm")}),
     "sRGB built-in", "sRGB built-in", false},
    {"XYZIdentity", [] { return tnwCreateXYZIdentityProfile(); }, Sig("abst"), Sig("XYZ "), Sig("XYZ "), 0,
     TextsThen({Sig("wtpt"), Sig("A2B0"), Sig("B2A0"), Sig("pre0")}), "tinw XYZ identity", "XYZ built-in", false},
    {"LabIdentity", [] { return tnwCreateLabIdentityProfile(nullptr); }, Sig("abst"), Sig("Lab "), Sig("Lab "), 0,
     TextsThen({Sig("wtpt"), Sig("A2B0"), Sig("B2A0")}), "tinw Lab identity", "Lab built-in", false},
    {"LabIdentityV4", [] { return tnwCreateLabIdentityProfileV4(nullptr); }, Sig("abst"), Sig("Lab "),
     Sig("Lab "), 0x04000000, TextsThen({Sig("wtpt"), Sig("A2B0"), Sig("B2A0")}), "tinw Lab identity v4",
     "Lab v4 built-in", true},
    {"BCHSW", [] { return tnwCreateBCHSWProfile(5, 3.0, 0.9, 10.0, 5.0, 5000, 6500); }, Sig("abst"), Sig("Lab "),
     Sig("Lab "), 0, TextsThen({Sig("wtpt"), Sig("A2B0")}), "tinw BCHSW abstract profile", "BCHSW built-in",
     false},
};

// EngineTest brings the gtest base class, so only the parameter interface is added. TestWithParam
// would bring in testing::Test a second time.
class BuiltinRoundTrip : public EngineTest, public ::testing::WithParamInterface<BuiltinCase> {};

// A spread of 16-bit inputs, corners and inner values.
std::vector<std::array<uint16_t, 3>> Probes()
{
    std::vector<std::array<uint16_t, 3>> probes;
    const uint16_t v[] = {0, 0x1234, 0x8000, 0xC000, 0xFFFF};
    for (uint16_t a : v)
        for (uint16_t b : v)
            for (uint16_t c : v)
                probes.push_back({a, b, c});
    // Five values on each of three channels give 5 * 5 * 5 = 125 triples.
    return probes;
}

// Compares two LUTs by their results rather than by their stored tables. An ASSERT here returns
// from this helper alone, so the calling test goes on to its next tag.
void ExpectSameLUT(tnwProfile *original, tnwProfile *reopened, uint32_t signature, const char *sig)
{
    LutPtr a(tnwReadLUTTag(original, signature));
    LutPtr b(tnwReadLUTTag(reopened, signature));
    ASSERT_NE(a, nullptr) << sig;
    ASSERT_NE(b, nullptr) << sig;
    EXPECT_EQ(a->inputs, b->inputs) << sig;
    EXPECT_EQ(a->outputs, b->outputs) << sig;
    EXPECT_EQ(a->gridPoints, b->gridPoints) << sig;
    for (const auto &p : Probes()) {
        uint16_t in[16] = {p[0], p[1], p[2]};
        uint16_t outA[16] = {}, outB[16] = {};
        tnwApplyLUT(a.get(), in, outA);
        tnwApplyLUT(b.get(), in, outB);
        for (int k = 0; k < a->outputs; k++)
            EXPECT_EQ(outA[k], outB[k]) << sig << " channel " << k << " at " << p[0] << "," << p[1] << "," << p[2];
    }
}

TEST_P(BuiltinRoundTrip, SavedAndReopenedMeansTheSame)
{
    const BuiltinCase &c = GetParam();
    ProfilePtr p(c.make());
    ASSERT_NE(p, nullptr) << DescribeReports(errors);
    EXPECT_EQ(tnwGetProfileClass(p.get()), c.deviceClass);
    EXPECT_EQ(tnwGetProfileSpace(p.get()), c.space);
    EXPECT_EQ(tnwGetProfilePCS(p.get()), c.pcs);
    EXPECT_EQ(tnwGetICCVersion(p.get()), c.version);
    EXPECT_EQ(tnwGetProfileIntent(p.get()), 0u);
    EXPECT_EQ(NamedTags(p.get()), c.tags);

    // The buffer is declared before the reopened profile and so outlives it, which keeps the test
    // valid whether or not the reader copies the bytes.
    Bytes file = SaveToMemory(p.get());
    icc::CheckResult r = icc::CheckWrittenProfile(file);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    // Version 4 built-ins keep their version; the others say 2.3.0.
    const uint32_t savedVersion = c.version >= 0x04000000 ? c.version : 0x02300000u;
    EXPECT_EQ(r.version, savedVersion);
    EXPECT_EQ(r.cmm, Sig("tinw"));
    EXPECT_EQ(r.manufacturer, Sig("tinw"));
    EXPECT_EQ(r.creator, Sig("tinw"));
    EXPECT_EQ(r.platform, Sig("APPL"));
    EXPECT_EQ(r.deviceClass, c.deviceClass);
    EXPECT_EQ(r.colorSpace, c.space);
    EXPECT_EQ(r.pcs, c.pcs);
    std::vector<uint32_t> written;
    for (const icc::CheckedTag &t : r.tags)
        written.push_back(t.signature);
    EXPECT_EQ(written, c.tags);

    ProfilePtr back(tnwOpenMemoryProfile(file.data(), file.size()));
    ASSERT_NE(back, nullptr) << DescribeReports(errors);
    EXPECT_EQ(tnwGetICCVersion(back.get()), savedVersion);
    EXPECT_EQ(tnwGetProfileClass(back.get()), c.deviceClass);
    EXPECT_EQ(tnwGetProfileSpace(back.get()), c.space);
    EXPECT_EQ(tnwGetProfilePCS(back.get()), c.pcs);
    EXPECT_EQ(NamedTags(back.get()), c.tags);

    // The null output profile has no text tags, so its description is null and these checks are
    // skipped.
    if (c.description) {
        EXPECT_STREQ(tnwGetManufacturer(back.get()), "(tinw internal)");
        EXPECT_STREQ(tnwGetModel(back.get()), c.model);
        char text[512];
        ASSERT_GE(tnwReadTextTag(back.get(), Sig("desc"), text), 0);
        EXPECT_STREQ(text, c.description);
    }

    tnwXYZ w1, w2;
    tnwGetMediaWhitePoint(&w1, p.get());
    tnwGetMediaWhitePoint(&w2, back.get());
    EXPECT_NEAR(w1.X, w2.X, kS15Tolerance);
    EXPECT_NEAR(w1.Y, w2.Y, kS15Tolerance);
    EXPECT_NEAR(w1.Z, w2.Z, kS15Tolerance);

    for (uint32_t tag : c.tags) {
        // Splits the signature into characters, highest byte first, and adds a terminator: the tag
        // for rTRC becomes 'r', 'T', 'R', 'C', 0. The branches below choose a comparison from
        // these letters.
        char sig[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
        // The matrix holds all three colorants, so this one branch also covers bXYZ and gXYZ,
        // which match no branch of their own.
        if (tag == Sig("rXYZ")) {
            tnwMatrix3 m1, m2;
            ASSERT_TRUE(tnwReadColorantMatrix(&m1, p.get()));
            ASSERT_TRUE(tnwReadColorantMatrix(&m2, back.get()));
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++)
                    EXPECT_NEAR(m1.v[i].n[j], m2.v[i].n[j], kS15Tolerance) << i << "," << j;
        } else if (sig[1] == 'T' && sig[2] == 'R' && sig[3] == 'C') {
            CurvePtr a(tnwReadToneCurveTag(p.get(), tag));
            CurvePtr b(tnwReadToneCurveTag(back.get(), tag));
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            // Pure exponents travel as u8Fixed8 and are compared where written;
            // every other curve comes back entry for entry.
            if (a->recipe.type != 1) {
                // Equal lengths are asserted before the memcmp, which would otherwise read past
                // the shorter table. Entries are 16-bit, hence n * 2 bytes.
                ASSERT_EQ(a->n, b->n) << sig;
                EXPECT_EQ(std::memcmp(a->entries, b->entries, size_t(a->n) * 2), 0) << sig;
            }
        } else if ((sig[0] == 'A' || sig[0] == 'B' || sig[0] == 'p') && !c.encodingFlagsDropped) {
            // The first letters pick out A2B0, B2A0 and pre0. The version 4 Lab identity is left
            // out because its fresh LUTs re-encode Lab and the reopened ones do not, so equal
            // inputs give different outputs.
            ExpectSameLUT(p.get(), back.get(), tag, sig);
        }
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

INSTANTIATE_TEST_SUITE_P(Profiles, BuiltinRoundTrip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BuiltinCase> &case_info) { return case_info.param.name; });

// ---------------------------------------------------------------------------
// sRGB
// ---------------------------------------------------------------------------

TEST_F(EngineTest, SRGBColorantsAreTheBradfordAdaptedPrimaries)
{
    ProfilePtr p(tnwCreateSRGBVirtualProfile());
    ASSERT_NE(p, nullptr);
    tnwMatrix3 m;
    ASSERT_TRUE(tnwReadColorantMatrix(&m, p.get()));
    // sRGB to XYZ under D50 by Bradford (Lindbloom's table). His D65 and D50
    // whites differ from the daylight locus and 0.9642/0.8249 in the fourth
    // decimal, hence the tolerance.
    const double expected[3][3] = {{0.4360747, 0.3850649, 0.1430804},
                                   {0.2225045, 0.7168786, 0.0606169},
                                   {0.0139322, 0.0971045, 0.7141733}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(m.v[i].n[j], expected[i][j], 1e-3) << i << "," << j;
    // The three columns sum to the D50 white (Bradford maps white to white).
    const double d50[3] = {0.9642, 1.0, 0.8249};
    // Each row of the matrix sums to one component of the white. For X, 0.4360747 + 0.3850649 +
    // 0.1430804 = 0.96422, against 0.9642.
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(m.v[i].n[0] + m.v[i].n[1] + m.v[i].n[2], d50[i], 1e-4) << i;

    tnwXYZ white;
    tnwGetMediaWhitePoint(&white, p.get());
    // The colorants are adapted to D50 but the white point tag keeps D65. With Y = 1, X = x / y is
    // about 0.9502 and Z = (1 - x - y) / y about 1.0883.
    EXPECT_NEAR(white.X, kD65.x / kD65.y, kS15Tolerance);
    EXPECT_NEAR(white.Y, 1.0, kS15Tolerance);
    EXPECT_NEAR(white.Z, (1 - kD65.x - kD65.y) / kD65.y, kS15Tolerance);
}

TEST_F(EngineTest, SRGBCurveComesBackAsTheIECTable)
{
    ProfilePtr p(tnwCreateSRGBVirtualProfile());
    ASSERT_NE(p, nullptr);
    Bytes file = SaveToMemory(p.get());
    icc::CheckResult r = icc::CheckWrittenProfile(file);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    const icc::CheckedTag *red = r.Find(Sig("rTRC"));
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->type, Sig("curv"));
    // The entry count follows the 8-byte type header, hence offset 8.
    EXPECT_EQ(icc::BE32(file, red->offset + 8), 1024u);
    // The three curves are equal: same bytes in the file.
    for (const char *other : {"gTRC", "bTRC"}) {
        // Sig takes a five-character array by reference, which a const char pointer cannot bind
        // to, so the macro is used directly.
        const icc::CheckedTag *t = r.Find(TNW_SIG(other));
        ASSERT_NE(t, nullptr);
        // std::equal takes its length from the red tag alone, so the sizes must match before the
        // bytes are compared.
        ASSERT_EQ(t->size, red->size);
        EXPECT_TRUE(std::equal(file.begin() + red->offset, file.begin() + red->offset + red->size,
                               file.begin() + t->offset));
    }

    ProfilePtr back(tnwOpenMemoryProfile(file.data(), file.size()));
    ASSERT_NE(back, nullptr);
    CurvePtr curve(tnwReadToneCurveTag(back.get(), Sig("rTRC")));
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->n, 1024);
    // IEC 61966-2.1: ((x + 0.055) / 1.055)^2.4 from 0.04045 on, x / 12.92 below.
    for (int i : {0, 1, 10, 11, 12, 100, 512, 800, 1022, 1023}) {
        // The switch at 0.04045 falls at 0.04045 * 1023 = 41.4, so indices 0 to 12 test the
        // straight part and 100 upwards the power part.
        double x = i / 1023.0;
        double y = x >= 0.04045 ? std::pow((x + 0.055) / 1.055, 2.4) : x / 12.92;
        EXPECT_NEAR(curve->entries[i], std::floor(y * 65535 + 0.5), 1.0) << i;
    }
}

// ---------------------------------------------------------------------------
// Identities
// ---------------------------------------------------------------------------

TEST_F(EngineTest, XYZIdentityHoldsSevenEntries)
{
    ProfilePtr p(tnwCreateXYZIdentityProfile());
    ASSERT_NE(p, nullptr);
    // Three text tags plus wtpt, A2B0, B2A0 and pre0 make seven, so there is no room for an
    // unnamed entry, before or after saving.
    EXPECT_EQ(tnwCountTags(p.get()), 7);   // the pass-through LUT has no tables
    Bytes file = SaveToMemory(p.get());
    ProfilePtr back(tnwOpenMemoryProfile(file.data(), file.size()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(tnwCountTags(back.get()), 7);
    tnwXYZ white;
    tnwGetMediaWhitePoint(&white, p.get());
    EXPECT_NEAR(white.X, 0.9642, 1e-4);
    EXPECT_NEAR(white.Z, 0.8249, 1e-4);
}

TEST_F(EngineTest, LabIdentityOfD65KeepsItsWhiteButPassesValues)
{
    ProfilePtr p(tnwCreateLabIdentityProfile(&kD65));
    ASSERT_NE(p, nullptr);
    Bytes file = SaveToMemory(p.get());
    ProfilePtr back(tnwOpenMemoryProfile(file.data(), file.size()));
    ASSERT_NE(back, nullptr);
    tnwXYZ white;
    tnwGetMediaWhitePoint(&white, back.get());
    EXPECT_NEAR(white.X, kD65.x / kD65.y, kS15Tolerance);
    EXPECT_NEAR(white.Z, (1 - kD65.x - kD65.y) / kD65.y, kS15Tolerance);
    // The D65 white may show up in the white point tag only. Both LUTs must return the probes
    // exactly, with no adaptation to D50 and no rounding.
    for (uint32_t tag : {Sig("A2B0"), Sig("B2A0")}) {
        LutPtr lut(tnwReadLUTTag(back.get(), tag));
        ASSERT_NE(lut, nullptr);
        for (const auto &probe : Probes()) {
            uint16_t in[16] = {probe[0], probe[1], probe[2]}, out[16] = {};
            tnwApplyLUT(lut.get(), in, out);
            EXPECT_EQ(out[0], in[0]);
            EXPECT_EQ(out[1], in[1]);
            EXPECT_EQ(out[2], in[2]);
        }
    }
}

// Masks the four Lab re-encoding flags, so that the tests can demand exactly one or none of them
// and ignore any other flag.
constexpr uint32_t kEncodingFlags =
    TNW_LUT_IN_V2_TO_V4 | TNW_LUT_OUT_V4_TO_V2 | TNW_LUT_IN_V4_TO_V2 | TNW_LUT_OUT_V2_TO_V4;

TEST_F(EngineTest, LabIdentityV4UndoesItsOwnEncoding)
{
    ProfilePtr p(tnwCreateLabIdentityProfileV4(nullptr));
    ASSERT_NE(p, nullptr);
    LutPtr a2b(tnwReadLUTTag(p.get(), Sig("A2B0")));
    LutPtr b2a(tnwReadLUTTag(p.get(), Sig("B2A0")));
    ASSERT_NE(a2b, nullptr);
    ASSERT_NE(b2a, nullptr);
    // A2B0 converts its output to version 2 and B2A0 converts its input back to version 4. The
    // values passed between them are therefore version 2 Lab, and running one after the other
    // cancels out.
    EXPECT_EQ(a2b->flags & kEncodingFlags, TNW_LUT_OUT_V4_TO_V2);
    EXPECT_EQ(b2a->flags & kEncodingFlags, TNW_LUT_IN_V2_TO_V4);

    // Version 4 Lab: L* 50 is 0x8000 (32767.5), a* = b* = 0 is 0x8080.
    uint16_t in[16] = {0x8000, 0x8080, 0x8080}, pcs[16] = {}, back[16] = {};
    // Going from version 4 to version 2 scales by 256/257. So 0x8080 = 128 * 257 becomes 128 * 256
    // = 0x8000 exactly, while 0x8000 becomes about 32640.5, next to 0x7F80 = 32640.
    tnwApplyLUT(a2b.get(), in, pcs);
    // Version 2 encodes L* 50 as 0x7F80 and a* = 0 as 0x8000.
    EXPECT_NEAR(pcs[0], 0x7F80, 1);
    EXPECT_NEAR(pcs[1], 0x8000, 1);
    EXPECT_NEAR(pcs[2], 0x8000, 1);
    for (const auto &probe : Probes()) {
        uint16_t start[16] = {probe[0], probe[1], probe[2]};
        tnwApplyLUT(a2b.get(), start, pcs);
        tnwApplyLUT(b2a.get(), pcs, back);
        // One rounding in each re-encoding, and the v2 range ends at 0xFF00 for L*.
        if (probe[0] <= 0xFF00) {
            EXPECT_NEAR(back[0], start[0], 2) << probe[0];
        }
        EXPECT_NEAR(back[1], start[1], 2);
        EXPECT_NEAR(back[2], start[2], 2);
    }

    // The saved form carries no encoding flags (its tables are lut16), and
    // keeps version 4.
    Bytes file = SaveToMemory(p.get());
    ProfilePtr reopened(tnwOpenMemoryProfile(file.data(), file.size()));
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(tnwGetICCVersion(reopened.get()), 0x04000000u);
    for (uint32_t tag : {Sig("A2B0"), Sig("B2A0")}) {
        LutPtr lut(tnwReadLUTTag(reopened.get(), tag));
        ASSERT_NE(lut, nullptr);
        EXPECT_EQ(lut->flags & kEncodingFlags, 0u);
    }
}

TEST_F(EngineTest, LabIdentityV2CarriesNoEncodingFlag)
{
    ProfilePtr p(tnwCreateLabIdentityProfile(nullptr));
    ASSERT_NE(p, nullptr);
    for (uint32_t tag : {Sig("A2B0"), Sig("B2A0")}) {
        LutPtr lut(tnwReadLUTTag(p.get(), tag));
        ASSERT_NE(lut, nullptr);
        EXPECT_EQ(lut->flags & kEncodingFlags, 0u);
    }
}

TEST_F(EngineTest, NullOutputSendsEveryColourToBlack)
{
    ProfilePtr p(tnwCreateNullOutputProfile());
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(tnwHasTag(p.get(), Sig("dmnd")));
    Bytes file = SaveToMemory(p.get());
    ProfilePtr back(tnwOpenMemoryProfile(file.data(), file.size()));
    ASSERT_NE(back, nullptr);
    LutPtr lut(tnwReadLUTTag(back.get(), Sig("B2A0")));
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->inputs, 3);
    EXPECT_EQ(lut->outputs, 1);
    for (const auto &probe : Probes()) {
        // The output starts as 0xAAAA, so a LUT that wrote nothing would fail the check for 0.
        uint16_t in[16] = {probe[0], probe[1], probe[2]}, out[16] = {0xAAAA};
        tnwApplyLUT(lut.get(), in, out);
        EXPECT_EQ(out[0], 0);
    }
}

// ---------------------------------------------------------------------------
// Display profiles: what each argument adds
// ---------------------------------------------------------------------------

TEST_F(EngineTest, RGBVirtualTagsFollowTheArguments)
{
    // A null argument leaves out the tags that depend on it. A white alone adds wtpt and primaries
    // alone add chrm, while the colorants need both, so neither partial profile below has rXYZ.
    ProfilePtr none(tnwCreateRGBVirtualProfile(nullptr, nullptr, nullptr));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(NamedTags(none.get()), kTextTags);

    ProfilePtr whiteOnly(tnwCreateRGBVirtualProfile(&kD65, nullptr, nullptr));
    ASSERT_NE(whiteOnly, nullptr);
    EXPECT_EQ(NamedTags(whiteOnly.get()), TextsThen({Sig("wtpt")}));

    ProfilePtr primariesOnly(tnwCreateRGBVirtualProfile(nullptr, &TNW_SRGB_PRIMARIES, nullptr));
    ASSERT_NE(primariesOnly, nullptr);
    EXPECT_EQ(NamedTags(primariesOnly.get()), TextsThen({Sig("chrm")}));
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(EngineTest, UnusableWhitesAndPrimariesGiveNullWithoutReport)
{
    tnwPrimaryChromaticities equal = TNW_SRGB_PRIMARIES;
    // With two identical primaries the primary matrix is singular, so no amounts of the three can
    // be solved to give the white.
    equal.Green = equal.Red;
    EXPECT_EQ(tnwCreateRGBVirtualProfile(&kD65, &equal, nullptr), nullptr);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Covers zero, negative and infinite y, and NaN in x and in Y. Comparisons with NaN are false,
    // so a plain test for y <= 0 would not catch those cases.
    const tnwxyY bad[] = {{0.3, 0.0, 1.0}, {0.3, -0.2, 1.0}, {nan, 0.3, 1.0}, {0.3, 0.3, nan},
                          {0.3, std::numeric_limits<double>::infinity(), 1.0}};
    for (const tnwxyY &white : bad) {
        EXPECT_EQ(tnwCreateRGBVirtualProfile(&white, &TNW_SRGB_PRIMARIES, nullptr), nullptr);
        // The white must be refused even without primaries, when no colorants have to be computed
        // from it.
        EXPECT_EQ(tnwCreateRGBVirtualProfile(&white, nullptr, nullptr), nullptr);
        EXPECT_EQ(tnwCreateGrayVirtualProfile(&white, nullptr), nullptr);
        EXPECT_EQ(tnwCreateLabIdentityProfile(&white), nullptr);
        EXPECT_EQ(tnwCreateLabIdentityProfileV4(&white), nullptr);
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(EngineTest, GrayExponentIsWrittenAsOneEntryCurve)
{
    ProfilePtr p(MakeGray());
    ASSERT_NE(p, nullptr);
    Bytes file = SaveToMemory(p.get());
    icc::CheckResult r = icc::CheckWrittenProfile(file);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    const icc::CheckedTag *k = r.Find(Sig("kTRC"));
    ASSERT_NE(k, nullptr);
    // 8 bytes of type header, 4 of entry count and one 2-byte entry make 14.
    EXPECT_EQ(k->size, 14u);
    EXPECT_EQ(icc::BE32(file, k->offset + 8), 1u);
    // The exponent is stored as u8Fixed8: 2.2 * 256 = 563.2, which rounds to 563 = 0x0233.
    EXPECT_EQ(icc::BE16(file, k->offset + 12), 0x0233);
}

// ---------------------------------------------------------------------------
// The abstract BCHSW profile
// ---------------------------------------------------------------------------

TEST_F(EngineTest, BCHSWRefusesTooFewPointsAndBadTemperatures)
{
    EXPECT_EQ(tnwCreateBCHSWProfile(1, 0, 1, 0, 0, 6500, 6500), nullptr);
    EXPECT_EQ(errors.Count(), 1u) << DescribeReports(errors);
    // Without clearing, the Saw checks below could be satisfied by a report from an earlier call.
    // The two calls put the bad temperature first in one position and then in the other, so both
    // are tested.
    errors.Clear();
    EXPECT_EQ(tnwCreateBCHSWProfile(17, 0, 1, 0, 0, 3000, 6500), nullptr);
    EXPECT_TRUE(errors.Saw("tnwWhitePointFromTemp: invalid temp")) << DescribeReports(errors);
    errors.Clear();
    EXPECT_EQ(tnwCreateBCHSWProfile(17, 0, 1, 0, 0, 6500, 26000), nullptr);
    EXPECT_TRUE(errors.Saw("tnwWhitePointFromTemp: invalid temp")) << DescribeReports(errors);
}

// Carries the results out of the grid callback, which is a plain function and gets them through
// its cargo pointer. worst starts at 0 and would pass if no node were compared, so the tests also
// check how many were.
struct NodeVisit {
    int count = 0;
    int checked = 0;
    int worst = 0;
    double brightness = 0;
};

// Compares each node's stored Lab with its own input moved by `brightness`
// in L*. Skipped: L* 0 (black keeps no hue) and colours outside the
// realizable region, whose negative X or Z the CIE inverse clips to 0
// (f(X) = fy + a / 500 and f(Z) = fy - b / 200 below 16/116).
int CheckNode(uint16_t in[16], uint16_t out[16], void *cargo)
{
    NodeVisit *v = static_cast<NodeVisit *>(cargo);
    v->count++;
    tnwLab lab;
    tnwDecodeLab(&lab, in);
    lab.L += v->brightness;
    // For example, L* 10 with a* -128 gives fy = 26 / 116 = 0.224 and f(X) = 0.224 - 0.256 =
    // -0.032, below 16 / 116 = 0.138, so the node is skipped. At L* 50 the same a* gives 0.313 and
    // the node is compared.
    double fy = (lab.L + 16) / 116;
    if (in[0] == 0 || fy + lab.a / 500 <= 16.0 / 116 || fy - lab.b / 200 <= 16.0 / 116)
        return 1;
    uint16_t expected[3];
    // Sending the expected color through the encoder gives it the same rounding and limits as a
    // stored value, so the difference can be read in 16-bit codes.
    tnwEncodeLab(expected, &lab);
    v->checked++;
    for (int k = 0; k < 3; k++)
        v->worst = std::max(v->worst, std::abs(int(out[k]) - int(expected[k])));
    return 1;
}

TEST_F(EngineTest, BCHSWWithNeutralSettingsIsTheIdentity)
{
    ProfilePtr p(tnwCreateBCHSWProfile(17, 0.0, 1.0, 0.0, 0.0, 6500, 6500));
    ASSERT_NE(p, nullptr);
    Bytes file = SaveToMemory(p.get());
    icc::CheckResult r = icc::CheckWrittenProfile(file);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    const icc::CheckedTag *a2b = r.Find(Sig("A2B0"));
    ASSERT_NE(a2b, nullptr);
    // After the 52-byte header come 16-bit words: two entries for each of 3 input and 3 output
    // curves, and 3 * 4913 grid values. That is 52 + 2 * 14751 = 29554 bytes.
    EXPECT_EQ(a2b->size, 52u + 2 * (3 * 2 + 3 * 2 + 3 * 17 * 17 * 17));

    ProfilePtr back(tnwOpenMemoryProfile(file.data(), file.size()));
    ASSERT_NE(back, nullptr);
    LutPtr lut(tnwReadLUTTag(back.get(), Sig("A2B0")));
    ASSERT_NE(lut, nullptr);
    NodeVisit visit;
    ASSERT_TRUE(tnwSampleLUTGrid(lut.get(), CheckNode, &visit, TNW_SAMPLE_INSPECT_ONLY));
    EXPECT_EQ(visit.count, 17 * 17 * 17);
    // More than 1228 of the 4913 nodes must survive the skips in CheckNode, or a small worst
    // difference would prove little.
    EXPECT_GT(visit.checked, 17 * 17 * 17 / 4);
    // Only the clamps of the Lab encodings move a node: a code at most.
    EXPECT_LE(visit.worst, 1);
}

TEST_F(EngineTest, BCHSWBrightnessMovesLightness)
{
    ProfilePtr p(tnwCreateBCHSWProfile(9, 10.0, 1.0, 0.0, 0.0, 5000, 5000));
    ASSERT_NE(p, nullptr);
    LutPtr lut(tnwReadLUTTag(p.get(), Sig("A2B0")));
    ASSERT_NE(lut, nullptr);
    // Neutral nodes keep a* = b* = 0 and gain 10 in L*, up to L* 100.
    NodeVisit visit;
    visit.brightness = 10.0;
    struct Neutral {
        static int Check(uint16_t in[16], uint16_t out[16], void *cargo)
        {
            // Nine points per axis put node 4 at the middle, 4 / 8 * 65535 = 32767.5, which rounds
            // to 0x8000, the code for a* or b* of 0. An even number of points would have no
            // neutral node.
            if (in[1] != 0x8000 || in[2] != 0x8000)
                return 1;
            return CheckNode(in, out, cargo);
        }
    };
    ASSERT_TRUE(tnwSampleLUTGrid(lut.get(), Neutral::Check, &visit, TNW_SAMPLE_INSPECT_ONLY));
    // One neutral node for each of the nine L* steps. CheckNode counts the one at L* 0 but does
    // not compare it, which leaves 8.
    EXPECT_EQ(visit.count, 9);
    EXPECT_EQ(visit.checked, 8);
    EXPECT_LE(visit.worst, 1);
}

} // namespace
