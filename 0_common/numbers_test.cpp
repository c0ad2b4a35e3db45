#include "0_common/numbers.h"

#include <gtest/gtest.h>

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

}  // namespace
