#include "0_common/numbers.h"

#include <climits>
#include <cstdlib>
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

double ParseDecimalFloat(const char* text) {
    const char* start = text;
    while (IsBlank(*start)) start++;
    const char* p = start;
    if (*p == '+' || *p == '-') p++;
    int digits = 0;
    for (; IsDigit(*p); p++) digits++;
    if (*p == '.') {
        p++;
        for (; IsDigit(*p); p++) digits++;
    }
    if (digits == 0) return 0;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') e++;
        if (IsDigit(*e)) {
            while (IsDigit(*e)) e++;
            p = e;
        }
    }
    // strtod sees only the validated decimal prefix, so it rounds exactly as it always does.
    return strtod(std::string(start, p).c_str(), nullptr);
}
