#include <gtest/gtest.h>

#include <string>

#include "lab_encoding.h"
#include "stock_profiles.h"

namespace {

struct LabCodecCase {
    const char *profile;
    int version4;
    uint16_t white[3];  // L* 100, a* 0, b* 0
};

class LabCodecTest : public testing::TestWithParam<LabCodecCase> {};

TEST_P(LabCodecTest, WhiteIsEncodedInTheProfilesVersion)
{
    const LabCodecCase &c = GetParam();
    tnwProfile *profile = OpenProfileByName(c.profile);
    ASSERT_NE(profile, nullptr);
    const LabCodec &codec = LabCodecFor(profile);
    EXPECT_EQ(codec.version4, c.version4);

    const tnwLab white = {100, 0, 0};
    uint16_t words[3];
    codec.encode(words, &white);
    EXPECT_EQ(words[0], c.white[0]);
    EXPECT_EQ(words[1], c.white[1]);
    EXPECT_EQ(words[2], c.white[2]);

    tnwLab back;
    codec.decode(&back, words);
    EXPECT_NEAR(back.L, 100, 1e-9);
    EXPECT_NEAR(back.a, 0, 1e-9);
    EXPECT_NEAR(back.b, 0, 1e-9);
    tnwReleaseProfile(profile);
}

INSTANTIATE_TEST_SUITE_P(Stock, LabCodecTest,
                         testing::Values(LabCodecCase{"*Lab", 0, {0xFF00, 0x8000, 0x8000}},
                                         LabCodecCase{"*Lab4", 1, {0xFFFF, 0x8080, 0x8080}},
                                         LabCodecCase{"*sRGB", 0, {0xFF00, 0x8000, 0x8000}}),
                         [](const testing::TestParamInfo<LabCodecCase> &p) {
                             return std::string(p.param.profile + 1);
                         });

TEST(LabCodec, NoProfileIsVersion2)
{
    EXPECT_EQ(LabCodecFor(nullptr).version4, 0);
}

}  // namespace
