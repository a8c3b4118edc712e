// ICC number and date encodings shared by the profile readers and writer.
//
// Every number in a profile file is big-endian; the engine computes in the
// host's order, which is least significant byte first. Values "in file order"
// are the file's bytes copied as they stand into a host integer.
//
// All routines are pure functions on caller memory, except ReadTypeSignature,
// which reads through the profile's Read operation.
#ifndef TNW_ICC_NUMBERS_H
#define TNW_ICC_NUMBERS_H

#include <ctime>

#include "tintwell.h"

namespace tnw::detail {

// Byte-order swaps.
void SwapInPlace16(uint16_t *value);
void SwapInPlace32(uint32_t *value);
uint16_t SwapValue16(uint16_t value);
uint32_t SwapValue32(uint32_t value);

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
