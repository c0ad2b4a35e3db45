/*
 * Checks the vector helpers on small hand-worked inputs, with no state shared between tests.
 * Results are compared exactly where the double arithmetic and its rounding must give one definite
 * value, and through NearlyEqual3, itself tested here, where closeness is enough. The rounding
 * tests dwell on halves, negatives and the ends of the int range, where FloorToInt hands over to
 * std::floor.
 */
#include "1_geometry/vecmath.h"

#include <gtest/gtest.h>

namespace {

TEST(VectorMath, NormalizeReturnsTheLengthAndLeavesZeroAlone) {
    Vector3 v{3, 0, 4};
    EXPECT_EQ(Normalize3(v), 5.0);
    EXPECT_EQ(v.x, 0.6f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.8f);

    Vector3 zero{0, 0, 0};
    EXPECT_EQ(Normalize3(zero), 0.0);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
}

TEST(VectorMath, NearlyEqualWithinAThousandthPerComponent) {
    struct Case {
        Vector3 a, b;
        bool equal;
    };
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}, true},
        {{1, 2, 3}, {1.0005f, 2, 3}, true},
        {{1, 2, 3}, {1, 2, 2.9995f}, true},
        {{1, 2, 3}, {1, 2.002f, 3}, false},
        {{1, 2, 3}, {1, 2, 2.998f}, false},
        // The float nearest 1.001 lies just beyond the tolerance.
        {{1, 2, 3}, {1.001f, 2, 3}, false},
        {{0, 0, 0}, {-0.0004f, 0.0004f, 0}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NearlyEqual3(c.a, c.b), c.equal) << c.b.x << " " << c.b.y << " " << c.b.z;
        // Swapping the arguments flips the sign of each difference, so both bounds of the
        // tolerance are tried.
        EXPECT_EQ(NearlyEqual3(c.b, c.a), c.equal);
    }
}

TEST(VectorMath, CrossFollowsTheRightHandRule) {
    Vector3 out;
    Cross3({1, 0, 0}, {0, 1, 0}, out);
    EXPECT_TRUE(NearlyEqual3(out, {0, 0, 1}));
    EXPECT_EQ(out.z, 1.0f);
    Cross3({0, 1, 0}, {1, 0, 0}, out);
    EXPECT_EQ(out.z, -1.0f);
    Cross3({0, 0, 2}, {3, 0, 0}, out);
    EXPECT_EQ(out.y, 6.0f);
}

TEST(VectorMath, RoundToNearestRoundsHalvesUp) {
    struct Case {
        float x;
        double rounded;
    };
    // 0.49999997f plus 0.5 stays below 1 in double and floors to 0; a float sum would round up to
    // 1.
    for (Case c : {Case{0.5f, 1}, Case{-0.5f, 0}, Case{2.25f, 2}, Case{-2.5f, -2}, Case{-2.51f, -3},
                   Case{0.49999997f, 0}, Case{-0.7f, -1}, Case{3e9f, 3e9}, Case{-3e9f, -3e9},
                   Case{-2147483648.0f, -2147483648.0}, Case{1e30f, 1e30f}}) {
        EXPECT_EQ(RoundToNearest(c.x), c.rounded) << c.x;
    }
}

TEST(VectorMath, FloorToIntMatchesTheLibraryFloor) {
    // Around zero and whole numbers, and at the ends of the range an int holds.
    const double cases[] = {0.0,          -0.0,          0.25,          -0.25,
                            3.0,          -3.0,          -3.0000001,    2.9999999,
                            2147483646.5, -2147483647.5, -2147483648.0, -2147483647.0};
    // -3.0000001 truncates to -3, which lies above it, so 1 is taken off to give -4.
    for (double q : cases) EXPECT_EQ(FloorToInt(q), (int)std::floor(q)) << q;
}

TEST(VectorMath, DotAndLengthKeepDoublePrecision) {
    const Vector3 a{0.1f, 0.2f, 0.3f};
    const double exact = (double)0.1f * 0.1f + (double)0.2f * 0.2f + (double)0.3f * 0.3f;
    EXPECT_EQ(Dot3(a, a), exact);
    // Shows that the sum does not fit a float, so a Dot3 rounded to single precision would fail
    // above.
    EXPECT_NE(Dot3(a, a), (double)(float)exact);
    EXPECT_EQ(Length3({3, 4, 12}), 13.0);
}

TEST(VectorMath, ResultsMayOverwriteAnInput) {
    Vector3 v{1, 2, 3};
    // Aliasing works because each output component depends only on the same component of the
    // inputs, unlike in Cross3.
    Add3(v, v, v);
    EXPECT_TRUE(NearlyEqual3(v, {2, 4, 6}));
    Subtract3(v, {1, 1, 1}, v);
    EXPECT_TRUE(NearlyEqual3(v, {1, 3, 5}));
    AddScaled3(v, 1.0 / 3, {3, 3, 3}, v);
    EXPECT_TRUE(NearlyEqual3(v, {2, 4, 6}));
}

}  // namespace
