/*
 * Converts the number at the start of a text with strtol or strtod, and bounds integers by
 * saturation.
 */
#include "numbers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

int ToInt(const char *text, int base)
{
    if (text == nullptr)
        return 0;
    errno = 0;
    long value = std::strtol(text, nullptr, base);
    // Where long is wider than int, 3000000000 arrives whole and becomes 2147483647.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

double ToDouble(const char *text)
{
    if (text == nullptr)
        return 0;
    return std::strtod(text, nullptr);
}

int ClampIntent(int value)
{
    if (value < 0)
        return 0;
    if (value > 3)
        return 3;
    return value;
}
