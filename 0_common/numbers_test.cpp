#include "0_common/numbers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

TEST(DecimalNumbers, IntegersAreReadLeniently) {
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {
        {"42", 42},
        {"  -17", -17},
        {"+8", 8},
        {"\t12abc", 12},
        {"16.75", 16},
        {"-3.5", -3},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"- 5", 0},
        {"0x10", 0},
        {"2147483647", 2147483647},
        {"99999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999", -2147483647 - 1},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseDecimalInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(DecimalNumbers, FloatsAreDecimalOnly) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"0.5", 0.5}, {" -2.25", -2.25}, {"+1.5e1x", 15}, {"1e2", 100}, {"1E-1", 0.1},
        {".5", 0.5},  {"5.", 5},         {"1e", 1},       {"1e+", 1},   {"-.", 0},
        {".", 0},     {"abc", 0},        {"", 0},         {"inf", 0},   {"nan", 0},
        {"0x10", 0},  {"12,5", 12},      {"8192", 8192},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDecimalFloat(c.text), c.value) << '"' << c.text << '"';
    }
}

// Short numbers take a path of their own; every spelling must round as strtod does, bit for
// bit (the sign of zero too), on either side of the 15-digit limit of that path.
TEST(DecimalNumbers, FloatsRoundAsTheCLibraryDoes) {
    std::vector<std::string> texts = {"-0",       "-0.0",     "0.000",           "0.1",
                                      "0.3",      "-128.125", "1234567.1234567", "999999999999999",
                                      "9999999999999999",     "0.000000000000001",
                                      "0.0000000000000000000001", "123456789012345.5",
                                      "-8192.000000000001",   "3.4028236e38"};
    std::mt19937 random(15);
    for (int i = 0; i < 20000; i++) {
        std::string t = random() % 3 == 0 ? "-" : "";
        const int length = 1 + (int)(random() % 19);
        const int point = (int)(random() % (length + 2)) - 1;  // -1: none
        for (int d = 0; d < length; d++) {
            if (d == point) t += '.';
            t += (char)('0' + random() % 10);
        }
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        const double got = ParseDecimalFloat(t.c_str()), want = strtod(t.c_str(), nullptr);
        EXPECT_EQ(got, want) << '"' << t << '"';
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << '"' << t << '"';
    }
}

// Every float must come out as printf's "%f" of it: the halves of a millionth (which round to
// even), carries into the integer part, the signs of zero and of values that round to it, the
// 2^40 where the exact path ends, and a sweep over the bit patterns.
TEST(DecimalNumbers, FixedSixDecimalsAsPrintf) {
    std::vector<float> values = {0.0f,         -0.0f,     1e-9f,      -1e-9f,       0.0078125f,
                                 -0.0234375f, 0.9999996f, 0.9999995f, -9.9999995f,  8192.5f,
                                 -12345.678f, 1099511627776.0f, 1099511496704.0f, FLT_MAX,
                                 -FLT_MAX,    FLT_MIN,    INFINITY,   -INFINITY,    NAN};
    for (int shift = 0; shift <= 40; shift++) {
        for (int n = -300; n <= 300; n++) values.push_back((float)std::ldexp((double)n, -shift));
    }
    for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 65521) {
        float v;
        const uint32_t pattern = (uint32_t)bits;
        std::memcpy(&v, &pattern, sizeof v);
        values.push_back(v);
    }
    for (float v : values) {
        char want[64];
        const int length = snprintf(want, sizeof want, "%f", (double)v);
        char got[kFixed6Chars];
        const char* end = FormatFixed6(got, v);
        const char* begin = got;
        EXPECT_EQ(std::string(begin, end), std::string(want, (size_t)length)) << std::hexfloat << v;
    }
}

}  // namespace
