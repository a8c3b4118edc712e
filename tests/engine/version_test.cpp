// The version a program sees in the header and the one the library reports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tintwell.h"

TEST(Version, TheLibraryReportsTheHeadersVersion)
{
    ASSERT_NE(tnwGetVersion(), nullptr);
    EXPECT_STREQ(tnwGetVersion(), TNW_VERSION_STRING);
}

TEST(Version, TheTextIsTheThreeNumbers)
{
    std::string composed = std::to_string(TNW_VERSION_MAJOR) + "." + std::to_string(TNW_VERSION_MINOR) + "." +
                           std::to_string(TNW_VERSION_PATCH);
    EXPECT_EQ(composed, TNW_VERSION_STRING);
}

// The numbers are preprocessor integers, so a program can test them in #if.
#if TNW_VERSION_MAJOR < 0 || TNW_VERSION_MINOR < 0 || TNW_VERSION_PATCH < 0
#error "version numbers must be integers"
#endif
