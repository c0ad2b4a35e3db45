// Lenient decimal number parsing, for command-line values and level source numbers, and the
// fixed-point formatting of the text outputs.
//
// Leading blanks and a sign are accepted, reading stops at the first character that does not
// fit, and text without digits gives 0. Only decimal notation is read: no hexadecimal, no
// "inf" or "nan", so malformed input cannot bring non-finite values from those spellings.
#pragma once

// Integers saturate at the int range; a fractional part is not read ("1.5" gives 1).
int ParseDecimalInt(const char* text);
// Digits with an optional fraction and exponent, correctly rounded to double.
double ParseDecimalFloat(const char* text);

// The most FormatFixed6 writes: "-340282346638528859811704183484516925440.000000".
constexpr int kFixed6Chars = 47;
// printf's "%f" of the float widened to double (six decimals, the exact value rounded half to
// even), without a format to parse: a leak trail or a portal file holds hundreds of thousands.
// Writes no terminating null; returns the end.
char* FormatFixed6(char* out, float value);
