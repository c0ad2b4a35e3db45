#include "0_common/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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

}  // namespace
