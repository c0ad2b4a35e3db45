#include "1_geometry/winding.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/geometryfixtures.h"

namespace {

const float s = (float)(1 / std::sqrt(2.0));

// 0..64 square on z = 0, clockwise seen from +z:
//   1 --- 2
//   |     |
//   0 --- 3
Winding* MakeSquare(RecordPool& pool) {
    return MakeWinding(pool, {{0, 0, 0}, {0, 64, 0}, {64, 64, 0}, {64, 0, 0}});
}

// SplitWindingByPlane's two outputs.
struct SplitParts {
    Winding* front = nullptr;
    Winding* back = nullptr;
};
SplitParts Split(RecordPool& pool, Winding* w, const Plane& plane, bool atThePlane = false) {
    SplitParts parts;
    SplitWindingByPlane(pool, w, plane, &parts.front, &parts.back, atThePlane);
    return parts;
}

// The parts of w split by z = 0 (0 points: no such part): a winding wholly on one side is w
// itself; the pieces of a cut lie on their sides of the plane, and are released.
void ExpectPartsAroundZ0(const SplitParts& parts, const Winding* w, int frontpoints,
                         int backpoints) {
    ASSERT_EQ(parts.front != nullptr, frontpoints > 0);
    ASSERT_EQ(parts.back != nullptr, backpoints > 0);
    if (parts.front && parts.back) {
        EXPECT_EQ(parts.front->numpoints, frontpoints);
        EXPECT_EQ(parts.back->numpoints, backpoints);
        for (int i = 0; i < parts.front->numpoints; i++)
            EXPECT_GE(parts.front->points[i].z, 0) << i;
        for (int i = 0; i < parts.back->numpoints; i++) EXPECT_LE(parts.back->points[i].z, 0) << i;
        ReleaseWinding(parts.front);
        ReleaseWinding(parts.back);
    } else {
        EXPECT_EQ(parts.front ? parts.front : parts.back, w);
    }
}

std::vector<Vector3> Points(const Winding* w) {
    return std::vector<Vector3>(w->points, w->points + w->numpoints);
}

// The points' bytes ("none" for no winding), for comparisons bit for bit.
std::string PointBits(const Winding* w) {
    return w ? std::string((const char*)w->points, (size_t)w->numpoints * sizeof(Vector3))
             : std::string("none");
}

void ExpectPoints(const Winding* w, const std::vector<Vector3>& expected) {
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->numpoints, (int)expected.size());
    ASSERT_LE(w->numpoints, w->capacity);
    for (int i = 0; i < w->numpoints; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w->points[i].x, expected[i].x);
        EXPECT_EQ(w->points[i].y, expected[i].y);
        EXPECT_EQ(w->points[i].z, expected[i].z);
    }
}

TEST(PlaneBaseWinding, AxialZCorners) {
    RecordPool pool;
    Winding* w = PlaneBaseWinding(pool, MakePlane({0, 0, 1}, 0));
    EXPECT_EQ(w->capacity, 4);
    ExpectPoints(w, {{8192, 8192, 0}, {8192, -8192, 0}, {-8192, -8192, 0}, {-8192, 8192, 0}});
    ReleaseWinding(w);

    // X and Y planes use up = +Z.
    w = PlaneBaseWinding(pool, MakePlane({1, 0, 0}, 64));
    ExpectPoints(w, {{64, -8192, 8192}, {64, 8192, 8192}, {64, 8192, -8192}, {64, -8192, -8192}});
    ReleaseWinding(w);
}

TEST(PlaneBaseWinding, SquareOnPlaneClockwiseFromFront) {
    RecordPool pool;
    const Plane planes[] = {
        MakePlane({0, -1, 0}, 100),          MakePlane({s, s, 0}, 300),
        MakePlane({0, s, s}, -1000),         MakePlane({0.6f, 0, -0.8f}, 4000),
        MakePlane({0.48f, 0.6f, 0.64f}, 17), MakePlane({-0.8f, 0.36f, 0.48f}, 2500.5f),
    };
    for (const Plane& plane : planes) {
        SCOPED_TRACE(::testing::Message() << plane.normal.x << " " << plane.normal.y << " "
                                          << plane.normal.z << " " << plane.dist);
        Winding* w = PlaneBaseWinding(pool, plane);
        ASSERT_EQ(w->numpoints, 4);
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(Dot3(w->points[i], plane.normal), plane.dist, 0.01);
            Vector3 side;
            Subtract3(w->points[(i + 1) % 4], w->points[i], side);
            EXPECT_NEAR(Length3(side), 16384, 0.05);
        }
        // Clockwise from the front: consecutive edges turn against the normal.
        Vector3 e0, e1, turn;
        Subtract3(w->points[1], w->points[0], e0);
        Subtract3(w->points[2], w->points[1], e1);
        Cross3(e0, e1, turn);
        EXPECT_LT(Dot3(turn, plane.normal), 0);
        ReleaseWinding(w);
    }
}

TEST(ClassifyPoints, OnEpsilonIsExclusive) {
    const Vector3 points[] = {
        {0, 0, 0.05f},  // 0.05f is a little above 0.05
        {0, 0, std::nextafter(0.05f, 0.0f)},
        {0, 0, -0.05f},
        {0, 0, -std::nextafter(0.05f, 0.0f)},
        {0, 0, 3},
    };
    PointClassification c;
    ClassifyPoints(points, 5, MakePlane({0, 0, 1}, 0), c);
    EXPECT_EQ(c.sides[0], SIDE_FRONT);
    EXPECT_EQ(c.sides[1], SIDE_ON);
    EXPECT_EQ(c.sides[2], SIDE_BACK);
    EXPECT_EQ(c.sides[3], SIDE_ON);
    EXPECT_EQ(c.sides[4], SIDE_FRONT);
    EXPECT_EQ(c.sides[5], c.sides[0]);
    EXPECT_EQ(c.dists[5], c.dists[0]);
    EXPECT_EQ(c.counts[SIDE_FRONT], 2);
    EXPECT_EQ(c.counts[SIDE_BACK], 1);
    EXPECT_EQ(c.counts[SIDE_ON], 2);
}

// Every point count from one past a block of four (the blocks and the points after them),
// against the distance and side worked out point by point; values at the slack's edges, signed
// zeros, NaN and infinities in every position of a block.
TEST(ClassifyPoints, BlocksOfFourAgreeWithThePointByPointDistances) {
    const float edge = 0.05f, below = std::nextafter(0.05f, 0.0f);
    const float values[] = {0, -0.0f, edge, -edge, below, -below, 1.5f, -3.25f, 4096.0f,
                            -1e30f, NAN, INFINITY, -INFINITY, 7.1e-3f, 123456.7f, -0.5f};
    constexpr int kValues = (int)(sizeof(values) / sizeof(values[0]));
    const Plane planes[] = {MakePlane({0, 0, 1}, 0), MakePlane({0, 0, -1}, -2),
                            MakePlane({s, s, 0}, 0.05f), MakePlane({0.6f, -0.8f, 0}, -17.5f),
                            MakePlane({0.48f, 0.6f, 0.64f}, 1e-3f)};
    for (const Plane& plane : planes) {
        for (int numpoints = 1; numpoints <= 13; numpoints++) {
            for (int shift = 0; shift < kValues; shift++) {
                SCOPED_TRACE(testing::Message() << "normal " << plane.normal.x << " "
                                                << plane.normal.y << " " << plane.normal.z
                                                << ", points " << numpoints << ", shift " << shift);
                std::vector<Vector3> points;
                for (int i = 0; i < numpoints; i++) {
                    const int k = shift + 3 * i;
                    points.push_back({values[k % kValues], values[(k + 1) % kValues],
                                      values[(k + 2) % kValues]});
                }
                PointClassification c;
                ClassifyPoints(points.data(), numpoints, plane, c);
                int counts[3] = {0, 0, 0};
                for (int i = 0; i <= numpoints; i++) {
                    const Vector3& p = points[(size_t)(i % numpoints)];
                    const float dot = (float)((double)p.x * plane.normal.x +
                                              (double)p.y * plane.normal.y +
                                              (double)p.z * plane.normal.z);
                    const float d = (float)((double)dot - plane.dist);
                    const int side = d > ON_EPSILON ? SIDE_FRONT
                                                    : (d < -ON_EPSILON ? SIDE_BACK : SIDE_ON);
                    // Bit for bit, so that the signs of zeros match too; which NaN a point
                    // gets depends on the order of the sums, and no comparison tells.
                    uint32_t want, got;
                    std::memcpy(&want, &d, sizeof want);
                    std::memcpy(&got, &c.dists[i], sizeof got);
                    if (std::isnan(d))
                        EXPECT_TRUE(std::isnan(c.dists[i])) << i;
                    else
                        EXPECT_EQ(got, want) << i;
                    EXPECT_EQ(c.sides[i], side) << i;
                    if (i < numpoints) counts[side]++;
                }
                for (int k = 0; k < 3; k++) EXPECT_EQ(c.counts[k], counts[k]) << k;
            }
        }
    }
}

// The clips and cuts along an axis classify from the one coordinate, four points at a time:
// windings of every point count from one past a block, with coordinates at the slack's edges
// and signed zeros in every position, give the general clips' and cuts' pieces bit for bit.
TEST(ClipWindingByPlane, AlongAnAxisAgreesForEveryPointCount) {
    RecordPool pool;
    const float edge = 0.05f, below = std::nextafter(0.05f, 0.0f);
    const float values[] = {0, -0.0f, edge, -edge, below, -below, 1.5f, -3.25f, 4096.0f,
                            -1e30f, 7.1e-3f, -0.5f, 2.05f, 1.95f};
    constexpr int kValues = (int)(sizeof(values) / sizeof(values[0]));
    const Plane planes[] = {MakePlane({1, 0, 0}, 0), MakePlane({0, -1, 0}, 0),
                            MakePlane({0, 0, 1}, 2), MakePlane({-1, 0, 0}, -2)};
    for (const Plane& plane : planes) {
        const int axis = PlaneAxis(plane);
        ASSERT_GE(axis, 0);
        for (int numpoints = 1; numpoints <= 13; numpoints++) {
            for (int shift = 0; shift < kValues; shift++) {
                SCOPED_TRACE(testing::Message() << "axis " << axis << ", points " << numpoints
                                                << ", shift " << shift);
                std::vector<Vector3> points;
                for (int i = 0; i < numpoints; i++) {
                    const int k = shift + 5 * i;
                    points.push_back({values[k % kValues], values[(k + 1) % kValues],
                                      values[(k + 2) % kValues]});
                }
                for (bool keepon : {false, true}) {
                    Winding* general =
                        ClipWindingByPlane(pool, MakeWinding(pool, points), plane, keepon);
                    Winding* along =
                        ClipWindingByPlane(pool, MakeWinding(pool, points), plane, keepon, axis);
                    EXPECT_EQ(PointBits(along), PointBits(general)) << "keepon " << keepon;
                    for (Winding* piece : {general, along}) {
                        if (piece) ReleaseWinding(piece);
                    }
                }
                for (bool atThePlane : {false, true}) {
                    SplitParts general, along;
                    CutWindingByPlane(pool, MakeWinding(pool, points), plane, &general.front,
                                      &general.back, atThePlane);
                    CutWindingByPlane(pool, MakeWinding(pool, points), plane, &along.front,
                                      &along.back, atThePlane, axis);
                    EXPECT_EQ(PointBits(along.front), PointBits(general.front)) << atThePlane;
                    EXPECT_EQ(PointBits(along.back), PointBits(general.back)) << atThePlane;
                    for (Winding* piece : {general.front, general.back, along.front, along.back}) {
                        if (piece) ReleaseWinding(piece);
                    }
                }
            }
        }
    }
}

TEST(ClipWindingByPlane, KeepsFrontPartInOrder) {
    RecordPool pool;
    Winding* square = MakeSquare(pool);
    Winding* w = ClipWindingByPlane(pool, square, MakePlane({1, 0, 0}, 32), false);
    ExpectPoints(w, {{32, 64, 0}, {64, 64, 0}, {64, 0, 0}, {32, 0, 0}});
    EXPECT_EQ(w, square);  // four points again: written over the input
    ReleaseWinding(w);

    w = ClipWindingByPlane(pool, MakeSquare(pool), MakePlane({-1, 0, 0}, -32), false);
    ExpectPoints(w, {{0, 0, 0}, {0, 64, 0}, {32, 64, 0}, {32, 0, 0}});
    ReleaseWinding(w);
}

// Cut after cut, as a brush side is made: each cut is written over the winding it cuts, and
// the second one's last crossing runs back to the winding's first point, which is cut away.
TEST(ClipWindingByPlane, SecondCutIntoTheRoomOfTheFirst) {
    RecordPool pool;
    Winding* square = MakeSquare(pool);
    Winding* w = ClipWindingByPlane(pool, square, MakePlane({1, 0, 0}, 32), false);
    w = ClipWindingByPlane(pool, w, MakePlane({0, -1, 0}, -32), false);
    ExpectPoints(w, {{64, 32, 0}, {64, 0, 0}, {32, 0, 0}, {32, 32, 0}});
    EXPECT_EQ(w, square);
    ReleaseWinding(w);
}

// A piece with more points than its winding's block holds goes to a new block with room for
// more, and the next cut is written into that room.
TEST(ClipWindingByPlane, GrownPieceGetsRoomForTheNextCut) {
    RecordPool pool;
    Winding* triangle = MakeWinding(pool, {{0, 0, 0}, {0, 64, 0}, {64, 0, 0}});
    Winding* w = ClipWindingByPlane(pool, triangle, MakePlane({-1, 0, 0}, -32), false);
    ExpectPoints(w, {{0, 0, 0}, {0, 64, 0}, {32, 32, 0}, {32, 0, 0}});
    EXPECT_GE(w->capacity, 7);
    const Winding* grown = w;
    w = ClipWindingByPlane(pool, w, MakePlane({1, 0, 0}, 16), false);
    ExpectPoints(w, {{16, 48, 0}, {32, 32, 0}, {32, 0, 0}, {16, 0, 0}});
    EXPECT_EQ(w, grown);
    EXPECT_EQ(pool.Live(), 1u);
    ReleaseWinding(w);
}

TEST(ClipWindingByPlane, WholeWindingsComeBackUnchangedOrNull) {
    RecordPool pool;
    Winding* square = MakeSquare(pool);
    EXPECT_EQ(ClipWindingByPlane(pool, square, MakePlane({1, 0, 0}, -10), false), square);
    EXPECT_EQ(ClipWindingByPlane(pool, square, MakePlane({1, 0, 0}, 100), false), nullptr);
}

TEST(ClipWindingByPlane, WindingOnThePlaneNeedsKeepon) {
    RecordPool pool;
    // Every point within 0.05 of z = 0.
    Winding* w =
        MakeWinding(pool, {{0, 0, 0.04f}, {0, 64, -0.04f}, {64, 64, 0.0f}, {64, 0, 0.04f}});
    EXPECT_EQ(ClipWindingByPlane(pool, w, MakePlane({0, 0, 1}, 0), true), w);
    EXPECT_EQ(ClipWindingByPlane(pool, w, MakePlane({0, 0, 1}, 0), false), nullptr);
}

TEST(ClipWindingByPlane, CornersOnThePlaneAddNoCrossing) {
    RecordPool pool;
    // The diagonal through corners 0 and 2; front is the lower right half.
    Winding* w = ClipWindingByPlane(pool, MakeSquare(pool), MakePlane({s, -s, 0}, 0), false);
    ExpectPoints(w, {{0, 0, 0}, {64, 64, 0}, {64, 0, 0}});
    ReleaseWinding(w);
}

TEST(ClipWindingByPlane, AxialCrossingsLandExactlyOnThePlane) {
    RecordPool pool;
    // A sloped edge whose interpolated x would not round to the plane exactly.
    const struct {
        Plane plane;
        float x;
    } cases[] = {
        {MakePlane({1, 0, 0}, 10.1f), 10.1f},
        {MakePlane({-1, 0, 0}, -10.1f), 10.1f},
        {MakePlane({1, 0, 0}, 0.3f), 0.3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        Winding* w = MakeWinding(pool, {{0, 0, 0}, {0, 7, 3}, {29.7f, 7.3f, 1.1f}, {30.1f, 0, 0}});
        w = ClipWindingByPlane(pool, w, c.plane, false);
        ASSERT_NE(w, nullptr);
        int crossings = 0;
        for (const Vector3& p : Points(w)) {
            if (std::fabs(p.x - c.x) < 0.05) {
                EXPECT_EQ(p.x, c.x);
                crossings++;
            }
        }
        EXPECT_EQ(crossings, 2);
        ReleaseWinding(w);
    }
}

TEST(ClipWindingByPlane, NonAxialCrossingInterpolates) {
    RecordPool pool;
    // Plane x + y = 32 (scaled); the crossings are at (0, 32) and (32, 0).
    Winding* w = ClipWindingByPlane(pool, MakeSquare(pool), MakePlane({s, s, 0}, 32 * s), false);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->numpoints, 5);
    EXPECT_NEAR(w->points[0].y, 32, 1e-3);
    EXPECT_NEAR(w->points[0].x, 0, 1e-3);
    EXPECT_NEAR(w->points[4].x, 32, 1e-3);
    EXPECT_NEAR(w->points[4].y, 0, 1e-3);
    ReleaseWinding(w);
}

TEST(ClipWindingByPlane, LargeAndNonConvexWindingsFit) {
    RecordPool pool;
    // A 100-gon: more points than a fixed 64-entry scratch array holds.
    std::vector<Vector3> circle;
    for (int i = 0; i < 100; i++) {
        double a = -2 * M_PI * i / 100;
        circle.push_back({(float)(500 * std::cos(a)), (float)(500 * std::sin(a)), 0});
    }
    Winding* w = pool.NewWinding(100);
    for (const Vector3& p : circle) w->points[w->numpoints++] = p;
    w = ClipWindingByPlane(pool, w, MakePlane({1, 0, 0}, 0), false);
    ASSERT_NE(w, nullptr);
    EXPECT_LE(w->numpoints, w->capacity);
    EXPECT_EQ(w->numpoints, 51);  // 49 points in front, 2 on the plane, no crossing
    for (const Vector3& p : Points(w)) EXPECT_GT(p.x, -ON_EPSILON);
    ReleaseWinding(w);

    // A zigzag crossing the plane at every edge needs more than four extra points.
    Winding* zig = pool.NewWinding(10);
    for (int i = 0; i < 10; i++) zig->points[zig->numpoints++] = {(float)i, i % 2 ? 5.f : -5.f, 0};
    Winding* front = nullptr;
    Winding* back = nullptr;
    SplitWindingByPlane(pool, zig, MakePlane({0, 1, 0}, 0), &front, &back);
    ASSERT_NE(front, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(front->numpoints, 15);
    EXPECT_LE(front->numpoints, front->capacity);
    EXPECT_EQ(back->numpoints, 15);
    EXPECT_LE(back->numpoints, back->capacity);
    ReleaseWinding(front);
    ReleaseWinding(back);
    zig = ClipWindingByPlane(pool, zig, MakePlane({0, 1, 0}, 0), false);
    EXPECT_EQ(zig->numpoints, 15);
    EXPECT_LE(zig->numpoints, zig->capacity);
    ReleaseWinding(zig);
}

TEST(SplitWindingByPlane, CutsIntoBothParts) {
    RecordPool pool;
    Winding* w = MakeSquare(pool);
    Winding* front = nullptr;
    Winding* back = nullptr;
    SplitWindingByPlane(pool, w, MakePlane({0, 1, 0}, 16), &front, &back);
    ExpectPoints(front, {{0, 16, 0}, {0, 64, 0}, {64, 64, 0}, {64, 16, 0}});
    ExpectPoints(back, {{0, 0, 0}, {0, 16, 0}, {64, 16, 0}, {64, 0, 0}});
    EXPECT_NE(front, w);
    EXPECT_NE(back, w);
    // The input still belongs to the caller.
    EXPECT_EQ(w->numpoints, 4);
    ReleaseWinding(front);
    ReleaseWinding(back);

    // Points on the plane go to both halves.
    SplitWindingByPlane(pool, w, MakePlane({s, -s, 0}, 0), &front, &back);
    ExpectPoints(front, {{0, 0, 0}, {64, 64, 0}, {64, 0, 0}});
    ExpectPoints(back, {{0, 0, 0}, {0, 64, 0}, {64, 64, 0}});
    ReleaseWinding(front);
    ReleaseWinding(back);
    ReleaseWinding(w);
}

TEST(SplitWindingByPlane, OneSidedWindingIsHandedBack) {
    RecordPool pool;
    Winding* w = MakeSquare(pool);
    Winding* front = nullptr;
    Winding* back = nullptr;
    SplitWindingByPlane(pool, w, MakePlane({0, 0, 1}, -1), &front, &back);
    EXPECT_EQ(front, w);
    EXPECT_EQ(back, nullptr);
    SplitWindingByPlane(pool, w, MakePlane({0, 0, 1}, 1), &front, &back);
    EXPECT_EQ(front, nullptr);
    EXPECT_EQ(back, w);
    // Lying on the plane counts as back.
    SplitWindingByPlane(pool, w, MakePlane({0, 0, -1}, 0), &front, &back);
    EXPECT_EQ(front, nullptr);
    EXPECT_EQ(back, w);
    ReleaseWinding(w);
}

// CutWindingByPlane gives the parts SplitWindingByPlane gives, point for point; a cut writes
// the front over the input when the front's points fit its block (and releases it when not).
TEST(CutWindingByPlane, GivesSplitsPartsAndKeepsTheInputsBlockWhenItFits) {
    const struct {
        const char* name;
        Plane plane;
        bool atThePlane;
    } cases[] = {
        {"cut across", MakePlane({0, 1, 0}, 16), false},
        {"cut through corners", MakePlane({s, -s, 0}, 0), false},
        {"corner cut off: five points in front", MakePlane({s, s, 0}, 16), false},
        {"wholly in front", MakePlane({0, 0, 1}, -1), false},
        {"wholly behind", MakePlane({0, 0, 1}, 1), false},
        {"on the plane", MakePlane({0, 0, -1}, 0), false},
        {"sliver cut at the plane", MakePlane({0, 1, 0}, 0.05f), true},
    };
    for (const auto& c : cases) {
        for (int capacity : {4, 5, 12}) {
            SCOPED_TRACE(std::string(c.name) + ", capacity " + std::to_string(capacity));
            RecordPool pool;
            Winding* reference = MakeSquare(pool);
            SplitParts want = Split(pool, reference, c.plane, c.atThePlane);
            const bool cut = want.front && want.back;

            Winding* w = pool.NewWinding(capacity);
            for (int i = 0; i < reference->numpoints; i++)
                w->points[w->numpoints++] = reference->points[i];
            const size_t liveBefore = pool.Live();
            SplitParts got;
            CutWindingByPlane(pool, w, c.plane, &got.front, &got.back, c.atThePlane);

            ASSERT_EQ(got.front != nullptr, want.front != nullptr);
            ASSERT_EQ(got.back != nullptr, want.back != nullptr);
            for (auto [g, r] : {std::pair{got.front, want.front}, {got.back, want.back}}) {
                if (!r) continue;
                std::vector<Vector3> points(r->points, r->points + r->numpoints);
                ExpectPoints(g, points);
            }
            if (cut) {
                EXPECT_EQ(got.front == w, capacity >= want.front->numpoints);
                EXPECT_NE(got.back, w);
                EXPECT_EQ(pool.Live(), liveBefore + 1);
            } else {
                EXPECT_EQ(got.front ? got.front : got.back, w);
                EXPECT_EQ(pool.Live(), liveBefore);
            }
        }
    }
}

// Windings lying within the 0.05 slack of the plane go to the side their farthest point is
// on, whole; the first row is a portal on y = 98 beside a plane tilted off it by 0.36 degrees,
// 0.001 to 0.036 in front of it, as a clipping hull's tree had it.
// A piece written over its winding must read every point before the writes reach it: cuts
// and clips in place give the pieces of cuts into fresh blocks, bit for bit, for polygons of
// three to twelve points cut across, through a corner, along an edge and with one corner cut
// off, by axial and slanted planes, and for zigzags crossing the plane at every edge.
TEST(CutWindingByPlane, InPlaceGivesTheFreshBlocksPoints) {
    std::vector<std::vector<Vector3>> windings;
    for (int n = 3; n <= 12; n++) {
        std::vector<Vector3> polygon;
        for (int i = 0; i < n; i++) {
            const double a = -2 * M_PI * (i + 0.3) / n;
            polygon.push_back({(float)(40 * std::cos(a) + 3), (float)(28 * std::sin(a) - 5), 7});
        }
        windings.push_back(polygon);
    }
    for (int n : {5, 8}) {
        std::vector<Vector3> zigzag;
        for (int i = 0; i < n; i++) zigzag.push_back({(float)i, i % 2 ? 5.f : -5.f, 0});
        windings.push_back(zigzag);
    }
    for (const std::vector<Vector3>& points : windings) {
        std::vector<Plane> planes = {MakePlane({0, 1, 0}, 0), MakePlane({0, -1, 0}, 0),
                                     MakePlane({-1, 0, 0}, -10), MakePlane({0.6f, 0.8f, 0}, 4),
                                     MakePlane({s, -s, 0}, 2.5f)};
        // Through the first corner and along the first edge.
        planes.push_back(MakePlane({1, 0, 0}, points[0].x));
        Vector3 edge, normal;
        Subtract3(points[1], points[0], edge);
        Cross3(edge, {0, 0, 1}, normal);
        Normalize3(normal);
        planes.push_back(MakePlane(normal, (float)Dot3(points[0], normal)));
        // Corners cut off alone, at the start, the end and in between: the crossings then
        // follow each other with the one point behind between them.
        for (size_t k : {(size_t)0, (size_t)2, points.size() - 1}) {
            Vector3 inward;
            Subtract3({3, -5, points[k].z}, points[k], inward);
            Normalize3(inward);
            planes.push_back(MakePlane(inward, (float)Dot3(points[k], inward) + 0.5f));
        }
        for (const Plane& plane : planes) {
            const int axis = PlaneAxis(plane);
            for (bool atThePlane : {false, true}) {
                SCOPED_TRACE(testing::Message() << points.size() << " points, normal "
                                                << plane.normal.x << " " << plane.normal.y
                                                << ", dist " << plane.dist << ", atThePlane "
                                                << atThePlane);
                RecordPool pool;
                Winding* reference = MakeWinding(pool, points);
                SplitParts want = Split(pool, reference, plane, atThePlane);
                const bool cut = want.front && want.back;
                auto roomy = [&] {
                    Winding* w = pool.NewWinding((int)points.size() + 8);
                    for (const Vector3& p : points) w->points[w->numpoints++] = p;
                    return w;
                };
                Winding* w = roomy();
                SplitParts got;
                CutWindingByPlane(pool, w, plane, &got.front, &got.back, atThePlane, axis);
                if (cut) {
                    EXPECT_EQ(got.front, w);
                }
                EXPECT_EQ(PointBits(got.front), PointBits(want.front));
                EXPECT_EQ(PointBits(got.back), PointBits(want.back));
                if (cut && !atThePlane) {
                    // The clip keeping the winding's slivers cuts it as the split does.
                    Winding* clipped = ClipWindingByPlane(pool, roomy(), plane, true, axis);
                    EXPECT_EQ(PointBits(clipped), PointBits(want.front));
                }
            }
        }
    }
}

TEST(SplitWindingByPlane, SliverWithinTheSlackGoesWhereItLies) {
    RecordPool pool;
    const Plane tilted = MakePlane({0, 0.999975f, 0.00628774f}, 98.1475f);
    const Plane z0 = MakePlane({0, 0, 1}, 0);
    const struct {
        const char* name;
        Plane plane;
        std::vector<Vector3> points;
        bool front, back;
    } cases[] = {
        {"just in front, tilted",
         tilted,
         {{-865, 98, 24}, {-865, 98, 29.5041f}, {-864, 98, 29.5041f}, {-864, 98, 24}},
         true,
         false},
        {"just behind", z0, {{0, 0, 0}, {0, 10, -0.04f}, {0, 10, 0}}, false, true},
        {"farther in front", z0, {{0, 0, 0}, {0, 10, 0.04f}, {0, 20, 0}, {0, 10, -0.02f}}, true, false},
        {"farther behind", z0, {{0, 0, 0}, {0, 10, 0.02f}, {0, 20, 0}, {0, 10, -0.04f}}, false, true},
        {"on the plane", z0, {{0, 0, 0}, {0, 10, 0}, {0, 20, 0}}, false, true},
        {"across", z0, {{0, 0, -1}, {0, 10, 1}, {0, 20, -1}}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Winding* w = MakeWinding(pool, c.points);
        auto [front, back] = Split(pool, w, c.plane);
        EXPECT_EQ(front != nullptr, c.front);
        EXPECT_EQ(back != nullptr, c.back);
        if (c.front != c.back) {
            EXPECT_EQ(c.front ? front : back, w);
        } else {
            ReleaseWinding(front);
            ReleaseWinding(back);
        }
        ReleaseWinding(w);
    }
}

// A winding reaching beyond the slack on one side only, with a sliver on the other side
// thinner than the slack: the sliver is cut off at the plane itself, unless its points lie
// within 0.01 of the plane, where roundings are taken as on it. Windings on x = 0 against
// z = 0; the clip (keepon, as for portals) keeps the front part.
TEST(SplitWindingByPlane, SliverOnTheFarSideOfThePlaneIsCutAtThePlane) {
    RecordPool pool;
    const Plane z0 = MakePlane({0, 0, 1}, 0);
    const struct {
        const char* name;
        std::vector<Vector3> points;
        int frontpoints, backpoints, keptpoints;  // 0: no such part
    } cases[] = {
        {"sliver in front", {{0, 0, -1}, {0, 10, -1}, {0, 10, 0.03f}, {0, 0, 0.03f}}, 4, 4, 4},
        {"sliver behind", {{0, 0, 1}, {0, 10, 1}, {0, 10, -0.03f}, {0, 0, -0.03f}}, 4, 4, 4},
        {"rounding in front", {{0, 0, -1}, {0, 10, -1}, {0, 10, 0.005f}, {0, 0, 0.005f}}, 0, 4, 0},
        {"rounding behind", {{0, 0, 1}, {0, 10, 1}, {0, 10, -0.005f}, {0, 0, -0.005f}}, 4, 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Winding* w = MakeWinding(pool, c.points);
        ExpectPartsAroundZ0(Split(pool, w, z0), w, c.frontpoints, c.backpoints);
        Winding* kept = ClipWindingByPlane(pool, w, z0, true);
        ASSERT_EQ(kept ? kept->numpoints : 0, c.keptpoints);
        if (kept) {
            for (int i = 0; i < kept->numpoints; i++) EXPECT_GE(kept->points[i].z, -0.01f) << i;
            ReleaseWinding(kept);
        }
    }
}

// Cut at the plane itself (the portals of a child thinner than the slack): a winding that
// reaches beyond the slack keeps even a sliver within the roundings on the other side; one
// wholly within the slack still goes whole to the side its farthest point is on.
TEST(SplitWindingByPlane, AtThePlaneKeepsEveryPieceOfAWindingBeyondTheSlack) {
    RecordPool pool;
    const Plane z0 = MakePlane({0, 0, 1}, 0);
    const struct {
        const char* name;
        std::vector<Vector3> points;
        int frontpoints, backpoints;  // 0: no such part
    } cases[] = {
        {"rounding in front", {{0, 0, -1}, {0, 10, -1}, {0, 10, 0.005f}, {0, 0, 0.005f}}, 4, 4},
        {"rounding behind", {{0, 0, 1}, {0, 10, 1}, {0, 10, -0.0003f}, {0, 0, -0.0003f}}, 4, 4},
        {"corner on the plane", {{0, 0, -1}, {0, 10, -1}, {0, 10, 0}}, 0, 3},
        {"within the slack", {{0, 0, 0}, {0, 10, 0.02f}, {0, 20, 0}, {0, 10, -0.04f}}, 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Winding* w = MakeWinding(pool, c.points);
        ExpectPartsAroundZ0(Split(pool, w, z0, true), w, c.frontpoints, c.backpoints);
        ReleaseWinding(w);
    }
}

// Only a normal exactly along an axis, either way, has an axis; a NaN is within no reach.
TEST(WindingShortcuts, PlaneAxisAndPointsWithinReach) {
    const struct {
        Vector3 normal;
        int axis;
    } planes[] = {
        {{1, 0, 0}, 0},
        {{0, -1, 0}, 1},
        {{-0.0f, 0, 1}, 2},
        {{0, 0, -1}, 2},
        {{1, 1e-8f, 0}, -1},  // rounds to length 1, and the classification calls it axial
        {{s, s, 0}, -1},
        {{0, 0, 0.5f}, -1},
    };
    for (const auto& c : planes) {
        SCOPED_TRACE(testing::Message() << c.normal.x << " " << c.normal.y << " " << c.normal.z);
        EXPECT_EQ(PlaneAxis(MakePlane(c.normal, 3)), c.axis);
    }

    RecordPool pool;
    const struct {
        float coordinate;
        double reach;
        bool within;
    } points[] = {
        {8192, 8192, true},       {-8192, 8192, true},      {8193, 8192, false},
        {-8193, 8192, false},     {NAN, FLT_MAX, false},    {INFINITY, FLT_MAX, false},
        {-INFINITY, FLT_MAX, false},
    };
    for (const auto& c : points) {
        SCOPED_TRACE(testing::Message() << c.coordinate << " within " << c.reach);
        for (int axis = 0; axis < 3; axis++) {
            Vector3 odd = {1, 2, 3};
            odd[axis] = c.coordinate;
            Winding* w = MakeWinding(pool, {{0, 0, 0}, odd, {5, 5, 5}});
            EXPECT_EQ(WindingWithinReach(w, c.reach), c.within) << axis;
            ReleaseWinding(w);
        }
    }
}

// The shortcuts that say what a clip or a split will do without doing it must agree with
// the operations themselves, around the slack and the cut at the plane; so must the extremes,
// clips and cuts taken from the one coordinate. Windings on x = 0 (but for the infinite point), against
// z = 0 (or facing down) unless tilted.
TEST(WindingShortcuts, AgreeWithClipAndSplit) {
    RecordPool pool;
    const Plane z0 = MakePlane({0, 0, 1}, 0);
    const Plane down = MakePlane({0, 0, -1}, 0);
    const Plane tilted = MakePlane({0, 0.999975f, 0.00628774f}, 98.1475f);
    constexpr int F = SIDE_FRONT, B = SIDE_BACK, CUT = SIDE_ON;
    const struct {
        const char* name;
        Plane plane;
        std::vector<Vector3> points;
        bool clipKeeps;
        int split[2];  // where the split hands the winding, without and with atThePlane
    } cases[] = {
        {"beyond in front", z0, {{0, 0, 1}, {0, 10, 1}, {0, 10, 2}}, true, {F, F}},
        {"beyond behind", z0, {{0, 0, -1}, {0, 10, -1}, {0, 10, -2}}, false, {B, B}},
        {"touching in front", z0, {{0, 0, 0}, {0, 10, 1}, {0, 0, 1}}, true, {F, F}},
        {"touching behind", z0, {{0, 0, 0}, {0, 10, -1}, {0, 0, -1}}, false, {B, B}},
        {"across", z0, {{0, 0, -1}, {0, 10, 1}, {0, 0, 1}}, false, {CUT, CUT}},
        {"on the plane", z0, {{0, 0, 0}, {0, 10, 0}, {0, 10, 0.04f}}, true, {F, F}},
        {"within the slack behind", z0, {{0, 0, -0.03f}, {0, 10, -0.04f}, {0, 0, 0}}, true,
         {B, B}},
        {"sliver behind", z0, {{0, 0, 1}, {0, 10, 1}, {0, 10, -0.03f}, {0, 0, -0.03f}}, false,
         {CUT, CUT}},
        {"rounding behind", z0, {{0, 0, 1}, {0, 10, 1}, {0, 10, -0.005f}, {0, 0, -0.005f}}, true,
         {F, CUT}},
        {"sliver in front", z0, {{0, 0, -1}, {0, 10, -1}, {0, 10, 0.03f}, {0, 0, 0.03f}}, false,
         {CUT, CUT}},
        {"rounding in front", z0, {{0, 0, -1}, {0, 10, -1}, {0, 10, 0.005f}, {0, 0, 0.005f}},
         false, {B, CUT}},
        {"just in front, tilted",
         tilted,
         {{-865, 98, 24}, {-865, 98, 29.5041f}, {-864, 98, 29.5041f}, {-864, 98, 24}},
         true,
         {F, F}},
        {"in front, tilted", tilted, {{0, 99, 0}, {0, 99, 8}, {8, 99, 8}}, true, {F, F}},
        {"a NaN point counts as on the plane", z0, {{0, 0, 1}, {0, 10, 1}, {0, 10, NAN}}, true,
         {F, F}},
        // Infinity times the normal's 0 is NaN: the point is on the plane, wherever its z.
        {"an infinite coordinate puts the point on the plane",
         z0,
         {{0, 0, 1}, {0, 10, 1}, {INFINITY, 10, -1}},
         true,
         {F, F}},
        {"beyond behind, facing down", down, {{0, 0, 1}, {0, 10, 1}, {0, 10, 2}}, false, {B, B}},
        {"touching in front, facing down", down, {{0, 0, 0}, {0, 10, -1}, {0, 0, -1}}, true,
         {F, F}},
        {"sliver behind, facing down",
         down,
         {{0, 0, -1}, {0, 10, -1}, {0, 10, 0.03f}, {0, 0, 0.03f}},
         false,
         {CUT, CUT}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Winding* w = MakeWinding(pool, c.points);
        EXPECT_EQ(ClipKeepsWinding(w, c.plane), c.clipKeeps);
        Winding* copy = MakeWinding(pool, c.points);
        Winding* clipped = ClipWindingByPlane(pool, copy, c.plane, true);
        // Bit for bit, so that a NaN point kept is the same point.
        const bool kept = clipped == copy && clipped->numpoints == (int)c.points.size() &&
                          std::memcmp(clipped->points, c.points.data(),
                                      c.points.size() * sizeof(Vector3)) == 0;
        EXPECT_EQ(kept, c.clipKeeps);
        if (clipped) ReleaseWinding(clipped);

        const DistanceExtremes extremes = WindingDistanceExtremes(w, c.plane);
        EXPECT_EQ(ExtremesKeepWinding(extremes), c.clipKeeps);
        // From the one coordinate, where the plane and the points allow it: the same extremes,
        // clips and cuts, bit for bit.
        const int axis = PlaneAxis(c.plane);
        if (axis >= 0 && WindingWithinReach(w, FLT_MAX)) {
            const DistanceExtremes axial = AxialDistanceExtremes(w, c.plane, axis);
            EXPECT_EQ(axial.nearest, extremes.nearest);
            EXPECT_EQ(axial.farthest, extremes.farthest);
            for (bool keepon : {false, true}) {
                Winding* general = ClipWindingByPlane(pool, MakeWinding(pool, c.points), c.plane,
                                                      keepon);
                Winding* along = ClipWindingByPlane(pool, MakeWinding(pool, c.points), c.plane,
                                                    keepon, axis);
                EXPECT_EQ(PointBits(along), PointBits(general)) << "keepon " << keepon;
                for (Winding* piece : {general, along}) {
                    if (piece) ReleaseWinding(piece);
                }
            }
            for (bool atThePlane : {false, true}) {
                SplitParts general = Split(pool, w, c.plane, atThePlane);
                SplitParts along;
                CutWindingByPlane(pool, MakeWinding(pool, c.points), c.plane, &along.front,
                                  &along.back, atThePlane, axis);
                EXPECT_EQ(PointBits(along.front), PointBits(general.front)) << "atThePlane " << atThePlane;
                EXPECT_EQ(PointBits(along.back), PointBits(general.back)) << "atThePlane " << atThePlane;
                for (Winding* piece : {general.front, general.back}) {
                    if (piece && piece != w) ReleaseWinding(piece);
                }
                for (Winding* piece : {along.front, along.back}) {
                    if (piece) ReleaseWinding(piece);
                }
            }
        }

        for (bool atThePlane : {false, true}) {
            SCOPED_TRACE(atThePlane);
            EXPECT_EQ(WholeSplitSide(extremes, atThePlane), c.split[atThePlane]);
            SplitParts parts = Split(pool, w, c.plane, atThePlane);
            int done = CUT;
            if (parts.front == w && !parts.back) done = F;
            if (parts.back == w && !parts.front) done = B;
            EXPECT_EQ(done, c.split[atThePlane]);
            for (Winding* part : {parts.front, parts.back}) {
                if (part && part != w) ReleaseWinding(part);
            }
        }
        ReleaseWinding(w);
    }
}

}  // namespace
