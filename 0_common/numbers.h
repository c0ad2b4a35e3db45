// Lenient decimal number parsing, for command-line values and level source numbers.
//
// Leading blanks and a sign are accepted, reading stops at the first character that does not
// fit, and text without digits gives 0. Only decimal notation is read: no hexadecimal, no
// "inf" or "nan", so malformed input cannot bring non-finite values from those spellings.
#pragma once

// Integers saturate at the int range; a fractional part is not read ("1.5" gives 1).
int ParseDecimalInt(const char* text);
// Digits with an optional fraction and exponent, correctly rounded to double.
double ParseDecimalFloat(const char* text);
