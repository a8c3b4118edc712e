// Numbers from command-line arguments and typed words.
//
// The programs read numbers the way atoi and atof do: leading blanks are
// skipped, the longest number at the start is taken and the rest ignored,
// and text that starts with no number is 0. Unlike atoi, a value beyond an
// int saturates instead of overflowing.
#ifndef TNW_NUMBERS_H
#define TNW_NUMBERS_H

// The integer at the start of `text` in `base` (10: decimal, 16: hex words
// with or without "0x"), clamped to INT_MIN..INT_MAX; "1e3" gives 1, "abc"
// and "" give 0 in decimal. NULL gives 0.
int ToInt(const char *text, int base = 10);

// The floating-point number at the start of `text` (strtod's reading, so an
// overflow gives +-HUGE_VAL and "nan" gives NaN); no number gives 0.
double ToDouble(const char *text);

// A rendering intent clamped to 0..3.
int ClampIntent(int value);

#endif
