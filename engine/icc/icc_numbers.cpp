// ICC number and date encodings.
#include "icc/icc_numbers.h"

#include <climits>
#include <cmath>

namespace tnw::detail {

double U8Fixed8ToDouble(uint16_t value)
{
    // 0x0180 gives 1 + 128/256 = 1.5.
    return double(value >> 8) + double(value & 0xFF) / 256.0;
}

double S15Fixed16ToDouble(uint32_t fileValue)
{
    // The file bytes 00 01 80 00 load as 0x00800100; the swap gives 0x00018000, and 98304 / 65536
    // is 1.5. The cast must follow the swap, because the sign bit is in the first file byte.
    auto v = static_cast<int32_t>(SwapValue32(fileValue));  // two's complement, defined since C++20
    return double(v) / 65536.0;
}

uint32_t ReadTypeSignature(tnwProfile *profile)
{
    uint8_t header[8];
    if (!profile->Read || profile->Read(header, sizeof header, 1, profile) != 1)
        return 0;
    return LoadBigEndian32(header);
}

namespace {

int ReadBigEndian16(const uint8_t *p) { return LoadBigEndian16(p); }

// The low 16 bits of value.
void WriteBigEndian16(uint8_t *p, int value) { StoreBigEndian16(p, uint16_t(unsigned(value))); }

} // namespace

void DateTimeFromICC(const uint8_t *icc, struct tm *dest)
{
    *dest = {};
    // The bytes 07 E8 are 2024 and become 124.
    dest->tm_year = ReadBigEndian16(icc + 0) - 1900;
    dest->tm_mon = ReadBigEndian16(icc + 2) - 1;
    dest->tm_mday = ReadBigEndian16(icc + 4);
    dest->tm_hour = ReadBigEndian16(icc + 6);
    dest->tm_min = ReadBigEndian16(icc + 8);
    dest->tm_sec = ReadBigEndian16(icc + 10);
    dest->tm_wday = -1;
    dest->tm_yday = -1;
    dest->tm_isdst = 0;
}

void DateTimeToICC(uint8_t *icc, const struct tm *source)
{
    // Widened before the offsets so no int overflow is possible.
    WriteBigEndian16(icc + 0, int(long(source->tm_year) + 1900));
    WriteBigEndian16(icc + 2, int(long(source->tm_mon) + 1));
    WriteBigEndian16(icc + 4, source->tm_mday);
    WriteBigEndian16(icc + 6, source->tm_hour);
    WriteBigEndian16(icc + 8, source->tm_min);
    WriteBigEndian16(icc + 10, source->tm_sec);
}

void ScaleDownXYZ(tnwXYZ *value)
{
    // An infinite component would never shrink below 2.
    while (value->X > 2 && value->Y > 2 && value->Z > 2 &&
           std::isfinite(value->X) && std::isfinite(value->Y) && std::isfinite(value->Z)) {
        // The values 96.42, 100, 82.49 take two passes to reach 0.9642, 1, 0.8249. One component
        // at or below 2 ends the loop, and dividing all three together keeps their ratios.
        value->X /= 10;
        value->Y /= 10;
        value->Z /= 10;
    }
}

bool CheckedIntPower(int base, int exponent, int *result)
{
    if (exponent < 0)
        return false;
    // These bases never grow, so a huge exponent must not cost a loop.
    if (base == 0 || base == 1 || base == -1) {
        if (exponent == 0)
            *result = 1;
        else if (base == -1)
            *result = exponent % 2 ? -1 : 1;
        else
            *result = base;
        return true;
    }
    int64_t product = 1;
    for (int i = 0; i < exponent; i++) {
        // With base 33 the sixth step gives 1291467969, which still fits; the seventh passes
        // INT_MAX and returns before a further multiplication.
        product *= base;  // |product| <= INT_MAX and |base| <= 2^31 keep this within int64
        if (product > INT_MAX || product < INT_MIN)
            return false;
    }
    *result = int(product);
    return true;
}

int IntPower(int base, int exponent)
{
    int result;
    return CheckedIntPower(base, exponent, &result) ? result : -1;
}

bool CheckedProduct(uint64_t a, uint64_t b, uint64_t limit, uint64_t *result)
{
    uint64_t product;
    // The builtin catches a product that wraps past 2^64. Comparing with the limit alone could
    // miss it, because the wrapped value may be small.
    if (__builtin_mul_overflow(a, b, &product) || product > limit)
        return false;
    *result = product;
    return true;
}

} // namespace tnw::detail
