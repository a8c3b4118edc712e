#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "icc_builder.h"
#include "lab_encoding.h"
#include "stock_profiles.h"

namespace {

tnwProfile *OpenBytes(const icc::Bytes &bytes)
{
    return tnwOpenMemoryProfile(bytes.data(), uint32_t(bytes.size()));
}

struct LabCodecCase {
    const char *what;
    std::function<tnwProfile *()> open;
    int version4;
};

// The table type fixes the encoding a transform passes, not the header: the
// codec must match what the engine hands over, or Lab through *Lab4 or a
// version 4 table is off by the 256/257 scale.
TEST(LabCodec, FollowsTheEncodingOfTheProfilesTables)
{
    const LabCodecCase cases[] = {
        {"*Lab", [] { return OpenProfileByName("*Lab"); }, 0},
        {"*Lab4", [] { return OpenProfileByName("*Lab4"); }, 1},
        {"*sRGB (no Lab side)", [] { return OpenProfileByName("*sRGB"); }, 0},
        // The reader re-encodes an abstract profile's device side to version 2.
        {"v4 abstract mAB", [] { return OpenBytes(icc::LabIdentityTables("abst", 0x04200000, true)); }, 0},
        {"v4 abstract lut16", [] { return OpenBytes(icc::LabIdentityTables("abst", 0x04200000, false)); }, 0},
        {"v4 Lab link mAB", [] { return OpenBytes(icc::LabIdentityTables("link", 0x04200000, true)); }, 1},
        {"v2 Lab link mAB", [] { return OpenBytes(icc::LabIdentityTables("link", 0x02100000, true)); }, 1},
        {"v4 Lab link lut16", [] { return OpenBytes(icc::LabIdentityTables("link", 0x04200000, false)); }, 0},
    };
    for (const LabCodecCase &c : cases) {
        SCOPED_TRACE(c.what);
        tnwProfile *profile = c.open();
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(LabCodecFor(profile, kLabInput).version4, c.version4);
        if (std::string(c.what).find("link") == std::string::npos) {
            // Without B2A0 the output side is read from A2B0 alike.
            EXPECT_EQ(LabCodecFor(profile, kLabOutput).version4, c.version4);
        }
        tnwReleaseProfile(profile);
    }
    EXPECT_EQ(LabCodecFor(nullptr, kLabInput).version4, 0);
}

TEST(LabCodec, WhiteInEachEncoding)
{
    const struct {
        int version4;
        uint16_t white[3];  // L* 100, a* 0, b* 0
    } rows[] = {{0, {0xFF00, 0x8000, 0x8000}}, {1, {0xFFFF, 0x8080, 0x8080}}};
    for (const auto &row : rows) {
        tnwProfile *profile = OpenProfileByName(row.version4 ? "*Lab4" : "*Lab");
        ASSERT_NE(profile, nullptr);
        const LabCodec &codec = LabCodecFor(profile, kLabOutput);
        const tnwLab white = {100, 0, 0};
        uint16_t words[3];
        codec.encode(words, &white);
        EXPECT_EQ(words[0], row.white[0]);
        EXPECT_EQ(words[1], row.white[1]);
        EXPECT_EQ(words[2], row.white[2]);
        tnwLab back;
        codec.decode(&back, words);
        EXPECT_NEAR(back.L, 100, 1e-9);
        EXPECT_NEAR(back.a, 0, 1e-9);
        EXPECT_NEAR(back.b, 0, 1e-9);
        tnwReleaseProfile(profile);
    }
}

}  // namespace
