// Test names for parameterised suites, made from a case's description so that
// CTest names stay readable and the same from build to build.
#ifndef TNW_TEST_CASE_NAMES_H
#define TNW_TEST_CASE_NAMES_H

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// "no media tags" -> "NoMediaTags", "RGB B2A0" -> "RGBB2A0": each run of
// letters and digits starts with a capital, everything else is dropped
// (gtest takes only letters, digits and underscores in a name, and refuses
// two cases of one suite with the same name).
inline std::string CaseName(const char *text)
{
    std::string name;
    bool start = true;
    for (const char *p = text; *p; p++) {
        auto c = static_cast<unsigned char>(*p);
        if (c == '\'')
            continue;  // "the space's" -> "TheSpaces"
        if (!std::isalnum(c)) {
            start = true;
            continue;
        }
        name += start ? char(std::toupper(c)) : char(c);
        start = false;
    }
    return name.empty() ? "Unnamed" : name;
}

// The name generator for cases that carry their description in `what`.
struct CaseWhatName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case> &info) const
    {
        return CaseName(info.param.what);
    }
};

#endif
