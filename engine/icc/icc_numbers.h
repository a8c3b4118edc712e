// ICC number and date encodings shared by the profile readers and writer.
//
// Every number in a profile file is big-endian; the engine computes in the
// host's order, whichever that is. Values "in file order" are the file's
// bytes copied as they stand into a host integer. All conversions go through
// byte-wise big-endian loads and stores, which hold on any host; compilers
// turn each into one load or store and a byte swap (or none).
//
// All routines are pure functions on caller memory, except ReadTypeSignature,
// which reads through the profile's Read operation.
#ifndef TNW_ICC_NUMBERS_H
#define TNW_ICC_NUMBERS_H

#include <cstring>
#include <ctime>

#include "tintwell.h"

namespace tnw::detail {

// The big-endian number at p, and its reverse.
inline uint16_t LoadBigEndian16(const uint8_t *p) { return uint16_t((unsigned(p[0]) << 8) | unsigned(p[1])); }

inline uint32_t LoadBigEndian32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void StoreBigEndian16(uint8_t *p, uint16_t value)
{
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
}

inline void StoreBigEndian32(uint8_t *p, uint32_t value)
{
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

// Between file order and the host's value, in either direction: a swap on a
// little-endian host, the value itself on a big-endian one. Inline so that a
// loop over a table read in file order stays a loop of swaps.
inline uint16_t SwapValue16(uint16_t value)
{
    uint8_t bytes[2];
    std::memcpy(bytes, &value, sizeof bytes);
    return LoadBigEndian16(bytes);
}

inline uint32_t SwapValue32(uint32_t value)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    return LoadBigEndian32(bytes);
}

inline void SwapInPlace16(uint16_t *value) { *value = SwapValue16(*value); }

inline void SwapInPlace32(uint32_t *value) { *value = SwapValue32(*value); }

// u8Fixed8Number already in host order: high byte + low byte / 256.
double U8Fixed8ToDouble(uint16_t value);

// s15Fixed16Number in file order: swapped, read as signed, divided by 65536
// (0x80000000 decodes to -32768.0).
double S15Fixed16ToDouble(uint32_t fileValue);

// The type signature of the 8-byte tag type header at the stream's current
// position (the 4 reserved bytes are read and skipped); 0 when the Read
// fails or the profile has no Read operation, which every caller rejects.
uint32_t ReadTypeSignature(tnwProfile *profile);

// An ICC dateTimeNumber (12 bytes in file order: year, month 1..12, day,
// hours, minutes, seconds) to a calendar time record: year - 1900, month - 1,
// weekday and day of year -1, no daylight saving.
void DateTimeFromICC(const uint8_t *icc, struct tm *dest);

// The reverse: year + 1900, month + 1, each written as a big-endian 16-bit
// number (values outside 0..65535 keep their low 16 bits).
void DateTimeToICC(uint8_t *icc, const struct tm *source);

// While all three components are above 2, divides all three by 10, so values
// stored in percent come back to the unit scale. Stops on non-finite values.
void ScaleDownXYZ(tnwXYZ *value);

// base to the power exponent (1 for exponent 0), computed in 64-bit. Returns
// false, leaving *result alone, for a negative exponent or a result that does
// not fit a 32-bit int: the LUT readers refuse such grids.
bool CheckedIntPower(int base, int exponent, int *result);

// CheckedIntPower's result, or -1 when it fails: never a usable size.
int IntPower(int base, int exponent);

// a * b in 64-bit; false, leaving *result alone, when the product passes
// `limit`. For element counts and byte sizes before an allocation.
bool CheckedProduct(uint64_t a, uint64_t b, uint64_t limit, uint64_t *result);

} // namespace tnw::detail

#endif
