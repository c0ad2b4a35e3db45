#include "0_common/numbers.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
static bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int ParseDecimalInt(const char* text) {
    const char* p = text;
    while (IsBlank(*p)) p++;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    for (; IsDigit(*p); p++) {
        value = value * 10 + (*p - '0');
        if (value > (long long)INT_MAX + 1) value = (long long)INT_MAX + 1;  // saturate early
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return (int)value;
}

// 10^0 .. 10^22, every one an exact double.
static const double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

double ParseDecimalFloat(const char* text) {
    const char* start = text;
    while (IsBlank(*start)) start++;
    const char* p = start;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') p++;
    int digits = 0, fractionDigits = 0;
    uint64_t mantissa = 0;
    for (; IsDigit(*p); p++, digits++) mantissa = mantissa * 10 + (uint64_t)(*p - '0');
    if (*p == '.') {
        p++;
        for (; IsDigit(*p); p++, digits++, fractionDigits++)
            mantissa = mantissa * 10 + (uint64_t)(*p - '0');
    }
    if (digits == 0) return 0;
    bool exponent = false;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') e++;
        if (IsDigit(*e)) {
            while (IsDigit(*e)) e++;
            p = e;
            exponent = true;
        }
    }
    // A level source holds hundreds of thousands of numbers, nearly all short. Up to 15
    // digits make an exact double and the power of ten is exact too, so the one correctly
    // rounded division gives what strtod gives.
    if (!exponent && digits <= 15) {
        double value = (double)mantissa;
        if (fractionDigits) value /= kExactPowersOfTen[fractionDigits];
        return negative ? -value : value;
    }
    // strtod sees only the validated decimal prefix, so it rounds exactly as it always does.
    return strtod(std::string(start, p).c_str(), nullptr);
}

char* FormatFixed6(char* out, float value) {
    // Beyond 2^40 (and for the infinities and NaNs) the value times 10^6 outgrows 64 bits.
    if (!(std::fabs(value) < 1099511627776.0f)) {
        char text[64];
        const int length = snprintf(text, sizeof text, "%f", (double)value);
        std::memcpy(out, text, (size_t)length);
        return out + length;
    }
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // value = mantissa * 2^exponent exactly.
    uint64_t mantissa = bits & 0x7fffff;
    int biased = (int)((bits >> 23) & 0xff);
    if (biased)
        mantissa |= 0x800000;
    else
        biased = 1;
    const int exponent = biased - 150;
    // The value in millionths, rounded half to even.
    uint64_t millionths;
    if (exponent >= 0) {
        millionths = (mantissa << exponent) * 1000000;
    } else if (exponent > -64) {
        const int shift = -exponent;
        const uint64_t scaled = mantissa * 1000000;  // below 2^44
        const uint64_t whole = scaled >> shift, rest = scaled & ((uint64_t(1) << shift) - 1);
        const uint64_t half = uint64_t(1) << (shift - 1);
        millionths = whole + (rest > half || (rest == half && (whole & 1)));
    } else {
        millionths = 0;  // below a 2^-20 millionth
    }
    if (bits >> 31) *out++ = '-';
    out = std::to_chars(out, out + 20, millionths / 1000000).ptr;
    *out++ = '.';
    uint64_t fraction = millionths % 1000000;
    for (int i = 6; i-- > 0;) {
        out[i] = (char)('0' + fraction % 10);
        fraction /= 10;
    }
    return out + 6;
}
