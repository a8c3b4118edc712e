// Profile ID: the engine's MD5 against the RFC 1321 test suite, the checker's
// own MD5 against the same, and the ID's zeroed header fields.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "icc/profile_id.h"
#include "icc_builder.h"
#include "icc_checker.h"

using namespace tnw::detail;

namespace {

std::string Hex(const uint8_t digest[16])
{
    std::string text;
    char pair[3];
    for (int i = 0; i < 16; i++) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

std::string EngineMD5(const std::string &message)
{
    uint8_t digest[16];
    _tnwMD5(reinterpret_cast<const uint8_t *>(message.data()), message.size(), digest);
    return Hex(digest);
}

std::string CheckerMD5(const std::string &message)
{
    return Hex(icc::MD5(std::vector<uint8_t>(message.begin(), message.end())).data());
}

// RFC 1321, appendix A.5.
struct Vector {
    const char *message;
    const char *digest;
};
const Vector kRfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(ProfileID, BothDigestsGiveTheRfcTestSuite)
{
    for (const Vector &v : kRfcSuite) {
        EXPECT_EQ(EngineMD5(v.message), v.digest) << '"' << v.message << '"';
        EXPECT_EQ(CheckerMD5(v.message), v.digest) << '"' << v.message << '"';
    }
}

// The padding takes a second block from 56 bytes on; both sides of that
// edge and of the block edge, and a message of many blocks.
TEST(ProfileID, DigestsAgreeAcrossTheBlockEdges)
{
    for (size_t n : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 5000u}) {
        std::string message;
        for (size_t i = 0; i < n; i++)
            message += char('A' + i * 7 % 26);
        EXPECT_EQ(EngineMD5(message), CheckerMD5(message)) << n;
    }
}

// Flags, rendering intent and the ID itself do not count; every other byte
// does.
TEST(ProfileID, FlagsIntentAndIdAreLeftOut)
{
    icc::ProfileBuilder b;
    b.Version(0x04300000).Class("mntr").Space("GRAY").Pcs("XYZ ").Tag("kTRC", icc::GammaCurvBody(0x0233));
    const icc::Bytes plain = b.Build();
    uint8_t base[16];
    ASSERT_EQ(_tnwComputeProfileID(plain.data(), plain.size(), base), 1);
    EXPECT_EQ(Hex(base), Hex(icc::CheckWrittenProfile(plain).computedID.data()));

    icc::Bytes other = plain;
    icc::PutU32(other, 44, 0x00000003);
    icc::PutU32(other, 64, 2);
    for (size_t k = 84; k < 100; k++)
        other[k] = uint8_t(k);
    uint8_t same[16];
    ASSERT_EQ(_tnwComputeProfileID(other.data(), other.size(), same), 1);
    EXPECT_EQ(Hex(same), Hex(base));
    // The caller's bytes are untouched.
    EXPECT_EQ(other[84], 84);

    other = plain;
    other[48] ^= 1;   // the manufacturer counts
    ASSERT_EQ(_tnwComputeProfileID(other.data(), other.size(), same), 1);
    EXPECT_NE(Hex(same), Hex(base));

    EXPECT_EQ(_tnwComputeProfileID(plain.data(), 127, same), 0);
}

} // namespace
