#include "1_geometry/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "0_common/messages.h"
#include "testsupport/geometryfixtures.h"

namespace {

class MergeTest : public ::testing::Test {
  protected:
    RecordPool pool;  // first: the records outlive every table below
    PlaneTable planeTable;
    void SetUp() override { ResetMessageState(); }
};

const Vector3 Z{0, 0, 1};

void ExpectPoints(const Face* f, const std::vector<Vector3>& expected) {
    ASSERT_EQ(f->numpoints, (int)expected.size());
    for (int i = 0; i < f->numpoints; i++) {
        EXPECT_TRUE(NearlyEqual3(f->points[i], expected[i]))
            << "point " << i << ": " << f->points[i].x << " " << f->points[i].y << " "
            << f->points[i].z;
    }
}

TEST_F(MergeTest, SquaresSideBySideBecomeOneRectangle) {
    // 1 +--+--+
    //   |f1|f2|
    // 0 +--+--+
    //   0  1  2
    Face* f1 = MakeRectZ(pool, planeTable, 0, 0, 1, 1);
    Face* f2 = MakeRectZ(pool, planeTable, 1, 0, 2, 1);
    Face* m = TryMergeFaces(pool, planeTable, f1, f2);
    ASSERT_NE(m, nullptr);
    // Both ends of the shared edge lie on straight lines and are dropped.
    ExpectPoints(m, {{0, 0, 0}, {0, 1, 0}, {2, 1, 0}, {2, 0, 0}});
    EXPECT_EQ(m->planenum, f1->planenum);
    EXPECT_EQ(f1->numpoints, 4);  // inputs unchanged
    EXPECT_EQ(f2->numpoints, 4);
    ReleaseFace(m);
    ReleaseFace(f1);
    ReleaseFace(f2);
}

TEST_F(MergeTest, ConvexCornersAreKept) {
    // A square and a triangle pointing right: both corners of the shared edge stay.
    Face* f1 = MakeRectZ(pool, planeTable, 0, 0, 1, 1);
    Face* f2 = MakeFace(pool, planeTable, {{1, 0, 0}, {1, 1, 0}, {2, 0.5f, 0}}, Z, 0);
    Face* m = TryMergeFaces(pool, planeTable, f1, f2);
    ASSERT_NE(m, nullptr);
    ExpectPoints(m, {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0.5f, 0}});
    ReleaseFace(m);
    ReleaseFace(f1);
    ReleaseFace(f2);
}

TEST_F(MergeTest, MergedPointsStartAfterTheSharedEdgeWhereverItLies) {
    // 1 +--+--+      a square and a trapezoid: at (1, 1) the top runs straight on and
    //   |  |  +      that corner goes; at (1, 0) the union turns and it stays. The result
    // 0 +--+         starts at the first face's first kept point after the shared edge,
    //   0  1  2      however far round each face's points start (the edge wraps past the end).
    const std::vector<Vector3> square = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
    const std::vector<Vector3> trapezoid = {{1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0.5f, 0}};
    auto rotated = [](const std::vector<Vector3>& points, size_t by) {
        std::vector<Vector3> out(points.begin() + (long)by, points.end());
        out.insert(out.end(), points.begin(), points.begin() + (long)by);
        return out;
    };
    for (size_t r1 = 0; r1 < 4; r1++) {
        for (size_t r2 = 0; r2 < 4; r2++) {
            SCOPED_TRACE(testing::Message() << "rotations " << r1 << " " << r2);
            Face* f1 = MakeFace(pool, planeTable, rotated(square, r1), Z, 0);
            Face* f2 = MakeFace(pool, planeTable, rotated(trapezoid, r2), Z, 0);
            Face* m = TryMergeFaces(pool, planeTable, f1, f2);
            ASSERT_NE(m, nullptr);
            ExpectPoints(m, {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {2, 1, 0}, {2, 0.5f, 0}});
            ReleaseFace(m);
            m = TryMergeFaces(pool, planeTable, f2, f1);
            ASSERT_NE(m, nullptr);
            ExpectPoints(m, {{2, 1, 0}, {2, 0.5f, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}});
            ReleaseFace(m);
            ReleaseFace(f1);
            ReleaseFace(f2);
        }
    }
}

TEST_F(MergeTest, RefusedPairs) {
    struct Case {
        const char* name;
        std::vector<Vector3> second;  // f1 is the unit square at the origin
        int planeside, texturenum, contents0, contents1;
    } cases[] = {
        {"point contact", {{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}}, 0, 0, -1, -2},
        {"partial edge", {{1, 0, 0}, {1, 0.5f, 0}, {2, 0.5f, 0}, {2, 0, 0}}, 0, 0, -1, -2},
        {"longer neighbour", {{1, 0, 0}, {1, 2, 0}, {2, 2, 0}, {2, 0, 0}}, 0, 0, -1, -2},
        // An L: the union is concave at (1, 1).
        {"concave union", {{1, 0, 0}, {1, 1, 0}, {2, 2, 0}, {2, 0, 0}}, 0, 0, -1, -2},
        {"concave by just over 0.001",
         {{1, 0, 0}, {1, 1, 0}, {2, 1.0015f, 0}, {2, 0, 0}},
         0,
         0,
         -1,
         -2},
        {"different side", {{1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}}, 1, 0, -1, -2},
        {"different texture", {{1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}}, 0, 5, -1, -2},
        {"different front contents", {{1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}}, 0, 0, -3, -2},
        {"different back contents", {{1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}}, 0, 0, -1, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Face* f1 = MakeRectZ(pool, planeTable, 0, 0, 1, 1);
        Face* f2 =
            MakeFace(pool, planeTable, c.second, Z, 0, c.texturenum, c.contents0, c.contents1);
        f2->planeside = c.planeside;
        EXPECT_EQ(TryMergeFaces(pool, planeTable, f1, f2), nullptr);
        EXPECT_EQ(TryMergeFaces(pool, planeTable, f2, f1), nullptr);
        ReleaseFace(f1);
        ReleaseFace(f2);
    }
}

TEST_F(MergeTest, EdgeRunningOnPastTheCornerIsNoStraightLine) {
    //  1 +----+-----+
    //    | f1 |     |      f1 has a point at (1, 0.5) on its right edge, the other face one
    // .5 |    +     |      there on its left edge, which runs on down past (1, 0) along f1's
    //  0 +----+     |      edge. The first shared edge found is (1, 1)-(1, 0.5), and both
    //         |     |      its corners lie on straight lines, yet at (1, 0.5) the union's
    // -1      +-----+      outline doubles back. Found where floor faces of a level were
    //    0    1     2      merged so and the tree then left a brush open in a clipping hull.
    struct Case {
        const char* name;
        std::vector<Vector3> second;
    } cases[] = {
        // Merged, concave at (1, 0).
        {"edge running on past f1's corner",
         {{1, 0.5f, 0}, {1, 1, 0}, {2, 1, 0}, {2, -1, 0}, {1, -1, 0}}},
        // Merged, (1, 0) would be a corner twice.
        {"edge ending at f1's corner", {{1, 0.5f, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}, {1, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Face* f1 = MakeFace(pool, planeTable,
                            {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0.5f, 0}, {1, 0, 0}}, Z, 0);
        Face* f2 = MakeFace(pool, planeTable, c.second, Z, 0);
        EXPECT_EQ(TryMergeFaces(pool, planeTable, f1, f2), nullptr);
        EXPECT_EQ(TryMergeFaces(pool, planeTable, f2, f1), nullptr);
        ReleaseFace(f1);
        ReleaseFace(f2);
    }
}

TEST_F(MergeTest, NearlyStraightCornerIsDropped) {
    // Within 0.001 of the line: merged and the corner at (1, 1) dropped.
    Face* f1 = MakeRectZ(pool, planeTable, 0, 0, 1, 1);
    Face* f2 = MakeFace(pool, planeTable, {{1, 0, 0}, {1, 1, 0}, {2, 1.0005f, 0}, {2, 0, 0}}, Z, 0);
    Face* m = TryMergeFaces(pool, planeTable, f1, f2);
    ASSERT_NE(m, nullptr);
    ExpectPoints(m, {{0, 0, 0}, {0, 1, 0}, {2, 1.0005f, 0}, {2, 0, 0}});
    ReleaseFace(m);
    ReleaseFace(f1);
    ReleaseFace(f2);
}

TEST_F(MergeTest, EndsThatNearlyMeet) {
    // f1 is the unit square from (x, 0); the other face's left side is moved by dx along x and
    // dz across the plane. Ends match when within 0.001 on every axis; 0.001f lies just above
    // that, and far from the origin one float step (0.002) is already too far.
    const float far = 20000;
    const float step = std::nextafter(far + 1, INFINITY) - (far + 1);
    struct Case {
        const char* name;
        float x, dx, dz;
        bool merges;
    } cases[] = {
        {"same ends", 0, 0, 0, true},
        {"ends 0.0009 apart", 0, 0.0009f, 0, true},
        {"ends 0.001f apart", 0, 0.001f, 0, false},
        {"ends 0.0011 apart", 0, 0.0011f, 0, false},
        {"ends 0.0009 apart across the plane", 0, 0, 0.0009f, true},
        {"ends 0.0011 apart across the plane", 0, 0, 0.0011f, false},
        {"same ends far out", far, 0, 0, true},
        {"ends a float step apart far out", far, step, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float left = c.x + 1 + c.dx, right = c.x + 2;
        Face* f1 = MakeRectZ(pool, planeTable, c.x, 0, c.x + 1, 1);
        Face* f2 = MakeFace(pool, planeTable,
                            {{left, 0, c.dz}, {left, 1, c.dz}, {right, 1, 0}, {right, 0, 0}}, Z, 0);
        Face* m = TryMergeFaces(pool, planeTable, f1, f2);
        Face* back = TryMergeFaces(pool, planeTable, f2, f1);
        EXPECT_EQ(m != nullptr, c.merges);
        EXPECT_EQ(back != nullptr, c.merges);
        if (m) ExpectPoints(m, {{c.x, 0, 0}, {c.x, 1, 0}, {right, 1, 0}, {right, 0, 0}});
        if (back) ExpectPoints(back, {{right, 1, 0}, {right, 0, 0}, {c.x, 0, 0}, {c.x, 1, 0}});
        for (Face* f : {m, back, f1, f2})
            if (f) ReleaseFace(f);
    }
}

TEST_F(MergeTest, SharedEdgeMustRunTheOtherWay) {
    // The right square wound the other way lists the shared side in the same direction as f1:
    // no shared edge, however close the corners.
    Face* f1 = MakeRectZ(pool, planeTable, 0, 0, 1, 1);
    Face* f2 = MakeFace(pool, planeTable, {{2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 0, 0}}, Z, 0);
    EXPECT_EQ(TryMergeFaces(pool, planeTable, f1, f2), nullptr);
    EXPECT_EQ(TryMergeFaces(pool, planeTable, f2, f1), nullptr);
    ReleaseFace(f1);
    ReleaseFace(f2);
}

TEST_F(MergeTest, NotANumberMatchesAnyCoordinate) {
    // NearlyEqual3 takes a NaN coordinate as equal to any: the other face's two corners that
    // are NaN but for z match any corner, so f1's first side is the shared edge, although
    // every corner of f1 lies far from the box of the other face's numbers (y 4..6). Only
    // boxes apart on an axis refuse such a pair.
    const float nan = std::nanf("");
    Face* f1 = MakeFace(pool, planeTable, {{0, 0, 0}, {0, 10, 0}, {1, 10, 0}, {1, 0, 0}}, Z, 0);
    Face* f2 =
        MakeFace(pool, planeTable,
                 {{2, 4, 0}, {nan, nan, 0}, {nan, nan, 0}, {2, 6, 0}, {1.0005f, 5, 0}}, Z, 0);
    Face* m = TryMergeFaces(pool, planeTable, f1, f2);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->numpoints, 7);
    // Both corners of the edge are convex and kept, the NaN one among them.
    const Vector3 expected[] = {{0, 10, 0}, {1, 10, 0},      {1, 0, 0}, {nan, nan, 0},
                                {2, 6, 0},  {1.0005f, 5, 0}, {2, 4, 0}};
    for (int k = 0; k < 7; k++) {
        const Vector3 &p = m->points[k], &e = expected[k];
        EXPECT_TRUE(k == 3 ? std::isnan(p.x) && std::isnan(p.y) : p.x == e.x && p.y == e.y)
            << "point " << k;
    }
    ReleaseFace(m);
    // Its numbers moved to lie more than 0.001 from f1 along x.
    f2->points[4].x = 1.0011f;
    EXPECT_EQ(TryMergeFaces(pool, planeTable, f1, f2), nullptr);
    ReleaseFace(f1);
    ReleaseFace(f2);
}

TEST_F(MergeTest, PointBoundsKeepTheFirstOfEqualsAndPassOverNaNs) {
    // Compared to the bit: which of two zeros, or whether a NaN, a bound holds decides what
    // the scans and the shared-edge search let through.
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        const char* name;
        std::vector<Vector3> points;
        Vector3 mins, maxs;
        bool nan;
    } cases[] = {
        {"one point", {{1, -2, 3}}, {1, -2, 3}, {1, -2, 3}, false},
        {"the last point tops every axis",
         {{0, 0, 0}, {1, -1, 2}, {3, 4, 5}},
         {0, -1, 0},
         {3, 4, 5},
         false},
        {"the first point bottoms every axis",
         {{-3, -4, -5}, {1, -1, 2}, {0, 0, 0}},
         {-3, -4, -5},
         {1, 0, 2},
         false},
        {"-0 first", {{-0.f, 0, 1}, {0, -0.f, 1}}, {-0.f, 0, 1}, {-0.f, 0, 1}, false},
        {"+0 first", {{0, -0.f, 1}, {-0.f, 0, 1}}, {0, -0.f, 1}, {0, -0.f, 1}, false},
        {"NaNs after the first point passed over",
         {{0, 0, 0}, {nan, 1, 0}, {2, nan, 0}, {1, 3, nan}},
         {0, 0, 0},
         {2, 3, 0},
         true},
        {"a NaN first kept", {{nan, 0, 0}, {1, 1, 0}}, {nan, 0, 0}, {nan, 1, 0}, true},
        {"infinities of both signs", {{inf, 0, 0}, {-inf, 1, 0}}, {-inf, 0, 0}, {inf, 1, 0}, true},
        {"an infinity alone", {{inf, 0, 0}, {1, 1, 0}}, {1, 0, 0}, {inf, 1, 0}, false},
    };
    auto same = [](float a, float b) {
        return std::isnan(a) ? std::isnan(b) : a == b && std::signbit(a) == std::signbit(b);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Face* f = MakeFace(pool, planeTable, c.points, Z, 0);
        const MergeList::PointBox box = MergeList::Bounds(f);
        for (int a = 0; a < 3; a++) {
            EXPECT_TRUE(same(box.mins[a], c.mins[a])) << "mins " << a << ": " << box.mins[a];
            EXPECT_TRUE(same(box.maxs[a], c.maxs[a])) << "maxs " << a << ": " << box.maxs[a];
        }
        EXPECT_EQ(box.nan, c.nan);
        ReleaseFace(f);
    }
}

TEST_F(MergeTest, MarkedFacesNeverMerge) {
    // Merged away (-1), or left without points (0) for the gathering to drop.
    for (int numpoints : {-1, 0}) {
        SCOPED_TRACE(numpoints);
        Face* f1 = MakeRectZ(pool, planeTable, 0, 0, 1, 1);
        Face* f2 = MakeRectZ(pool, planeTable, 1, 0, 2, 1);
        f2->numpoints = numpoints;
        EXPECT_EQ(TryMergeFaces(pool, planeTable, f1, f2), nullptr);
        EXPECT_EQ(TryMergeFaces(pool, planeTable, f2, f1), nullptr);
        ReleaseFace(f1);
        ReleaseFace(f2);
    }
}

// The halves of a regular n-gon on z = 0 (clockwise from above), cut along the chord from
// point 0 to point n/2; each half has n/2 + 1 points.
void MakeHalves(RecordPool& pool, PlaneTable& planeTable, int n, Face** a, Face** b) {
    std::vector<Vector3> ring;
    for (int i = 0; i < n; i++) {
        double angle = -2 * M_PI * i / n;
        ring.push_back({(float)(100 * std::cos(angle)), (float)(100 * std::sin(angle)), 0});
    }
    std::vector<Vector3> first(ring.begin(), ring.begin() + n / 2 + 1);
    std::vector<Vector3> second(ring.begin() + n / 2, ring.end());
    second.push_back(ring[0]);
    *a = MakeFace(pool, planeTable, first, Z, 0);
    *b = MakeFace(pool, planeTable, second, Z, 0);
}

TEST_F(MergeTest, PointCountLimit) {
    // 16 + 16 points: merged into the 30-gon.
    Face *a, *b;
    MakeHalves(pool, planeTable, 30, &a, &b);
    Face* m = TryMergeFaces(pool, planeTable, a, b);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->numpoints, 30);
    ReleaseFace(m);
    ReleaseFace(a);
    ReleaseFace(b);

    // 17 + 17 points would give a 32-gon, but the inputs add up to more than 32.
    MakeHalves(pool, planeTable, 32, &a, &b);
    EXPECT_EQ(TryMergeFaces(pool, planeTable, a, b), nullptr);
    ReleaseFace(a);
    ReleaseFace(b);
}

TEST_F(MergeTest, MergeListRestartsWithTheGrownFace) {
    // Three unit squares in a row, the middle one arriving last.
    MergeList list;
    list.Merge(pool, planeTable, MakeRectZ(pool, planeTable, 0, 0, 1, 1));
    list.Merge(pool, planeTable, MakeRectZ(pool, planeTable, 2, 0, 3, 1));
    list.Merge(pool, planeTable, MakeRectZ(pool, planeTable, 1, 0, 2, 1));
    Face* faces = list.Take();
    EXPECT_TRUE(list.Empty());
    ASSERT_EQ(CountFaces(faces), 1);
    EXPECT_DOUBLE_EQ(FaceArea(faces, Z), 3);
    // The middle square absorbed the left one (first in the scan), then the right one.
    ExpectPoints(faces, {{3, 1, 0}, {3, 0, 0}, {0, 0, 0}, {0, 1, 0}});
    FreeFaces(faces);
}

std::vector<const Face*> Order(Face* list) {
    std::vector<const Face*> order;
    for (const Face* f = list; f; f = f->next) order.push_back(f);
    return order;
}

TEST_F(MergeTest, MergeListKeepsTheOrderOfALinkedList) {
    // Unit squares far apart are pushed at the front; Reverse turns the whole list round,
    // also across faces merged away in between.
    MergeList list;
    Face* a = MakeRectZ(pool, planeTable, 0, 0, 1, 1);
    Face* b = MakeRectZ(pool, planeTable, 5, 0, 6, 1);
    Face* c = MakeRectZ(pool, planeTable, 9, 0, 10, 1);
    list.Merge(pool, planeTable, a);
    list.Merge(pool, planeTable, b);
    list.Reverse();  // a b
    list.Merge(pool, planeTable, c);  // c a b
    list.Reverse();  // b a c
    Face* d = MakeRectZ(pool, planeTable, 20, 0, 21, 1);
    list.Merge(pool, planeTable, d);                                          // d b a c
    list.Merge(pool, planeTable,
               MakeRectZ(pool, planeTable, 21, 0, 22, 1));  // merges with d: (d) b a c
    list.Merge(pool, planeTable,
               MakeRectZ(pool, planeTable, 22, 0, 23, 1));  // grows it again: (d) b a c
    Face* faces = list.Take();
    std::vector<const Face*> order = Order(faces);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_DOUBLE_EQ(FaceArea(order[0], Z), 3);
    EXPECT_EQ(order[1], b);
    EXPECT_EQ(order[2], a);
    EXPECT_EQ(order[3], c);
    FreeFaces(faces);
}

TEST_F(MergeTest, MergeListTriesTheFirstFaceInListOrder) {
    // d touches both a (on its left) and c (on its right); where the grown face's points
    // start shows which of the two it absorbed first. With padding the list is long enough
    // to find faces through its grid: squares that merge with nothing, in the cells around
    // and far off, and a long strip that reaches into too many cells for the grid.
    for (int padding : {0, 200}) {
        for (bool reverse : {false, true}) {
            SCOPED_TRACE(std::string(reverse ? "a first" : "c first") + ", padding " +
                         std::to_string(padding));
            MergeList list;
            auto pad = [&](int count, int base) {
                for (int k = 0; k < count; k++) {
                    float x = (float)(base + 3 * (k % 10)), y = (float)(3 + 3 * (k / 10));
                    list.Merge(pool, planeTable, MakeRectZ(pool, planeTable, x, y, x + 1, y + 1));
                }
            };
            pad(padding / 2, -12);
            if (padding)
                list.Merge(pool, planeTable, MakeRectZ(pool, planeTable, -4000, -9, 4000, -8));
            list.Merge(pool, planeTable, MakeRectZ(pool, planeTable, 0, 0, 1, 1));  // a
            pad(padding / 2, 300);
            list.Merge(pool, planeTable, MakeRectZ(pool, planeTable, 2, 0, 3, 1));  // c
            if (reverse) list.Reverse();
            list.Merge(pool, planeTable, MakeRectZ(pool, planeTable, 1, 0, 2, 1));  // d
            Face* faces = list.Take();
            ASSERT_EQ(CountFaces(faces), padding ? padding + 2 : 1);
            const Face* grown = faces;  // pushed last, at the front
            EXPECT_DOUBLE_EQ(FaceArea(grown, Z), 3);
            if (reverse)
                ExpectPoints(grown, {{0, 0, 0}, {0, 1, 0}, {3, 1, 0}, {3, 0, 0}});
            else
                ExpectPoints(grown, {{3, 1, 0}, {3, 0, 0}, {0, 0, 0}, {0, 1, 0}});
            FreeFaces(faces);
        }
    }
}

struct Rect {
    float x0, y0, x1, y1;
};

// A list of faces merged the plain way: every face tried in list order, from the front.
struct PlainMergeList {
    std::vector<Face*> faces;  // front first
    void Merge(RecordPool& pool, const PlaneTable& planeTable, Face* face) {
        for (size_t k = 0; k < faces.size();) {
            Face* merged = TryMergeFaces(pool, planeTable, face, faces[k]);
            if (!merged) {
                k++;
                continue;
            }
            ReleaseFace(face);
            ReleaseFace(faces[k]);
            faces.erase(faces.begin() + (long)k);
            face = merged;
            k = 0;
        }
        faces.insert(faces.begin(), face);
    }
    void Reverse() { std::reverse(faces.begin(), faces.end()); }
};

// Deterministic shuffle, so that neighbours arrive far apart and merge late.
std::vector<Rect> Shuffled(std::vector<Rect> rects) {
    uint32_t state = 12345;
    for (size_t k = rects.size(); k > 1; k--) {
        state = state * 1664525u + 1013904223u;
        std::swap(rects[k - 1], rects[(state >> 8) % k]);
    }
    return rects;
}

TEST_F(MergeTest, MergeListMergesAsThePlainScanDoes) {
    // Long lists go through the grid; each case must come out face for face, point for point
    // as trying every face in list order does.
    struct Case {
        const char* name;
        std::vector<Rect> rects;
    };
    std::vector<Case> cases;
    {
        // Squares touching in a block over a few cells: many merges, so the list is compacted
        // before it gets its grid and keeps more faces merged away than alive after.
        std::vector<Rect> r;
        for (int x = 0; x < 20; x++)
            for (int y = 0; y < 20; y++)
                r.push_back({x * 40.f, y * 40.f, x * 40.f + 40, y * 40.f + 40});
        cases.push_back({"block", Shuffled(r)});
    }
    {
        // Pairs of halves far apart from each other: hundreds of cells, so the cell table
        // grows several times with faces in it.
        std::vector<Rect> r;
        for (int half = 0; half < 2; half++)
            for (int x = 0; x < 24; x++)
                for (int y = 0; y < 24; y++)
                    r.push_back({x * 200.f + half, y * 200.f, x * 200.f + half + 1, y * 200.f + 1});
        cases.push_back({"pairs", Shuffled(r)});
    }
    {
        // Strips each reaching into too many cells, kept apart from the grid, and a square at
        // the end of each that only finds its strip among them.
        std::vector<Rect> r;
        for (int y = 0; y < 240; y++) {
            r.push_back({-5000, (float)y, 5000, (float)y + 1});
            r.push_back({5000, (float)y, 5001, (float)y + 1});
        }
        cases.push_back({"strips", Shuffled(r)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MergeList list;
        PlainMergeList plain;
        for (size_t k = 0; k < c.rects.size(); k++) {
            const Rect& r = c.rects[k];
            list.Merge(pool, planeTable, MakeRectZ(pool, planeTable, r.x0, r.y0, r.x1, r.y1));
            plain.Merge(pool, planeTable, MakeRectZ(pool, planeTable, r.x0, r.y0, r.x1, r.y1));
            if (k % 7 == 3) {
                list.Reverse();
                plain.Reverse();
            }
        }
        Face* faces = list.Take();
        std::vector<const Face*> order = Order(faces);
        ASSERT_EQ(order.size(), plain.faces.size());
        EXPECT_LT(order.size(), c.rects.size());  // the case merges something
        for (size_t k = 0; k < order.size(); k++) {
            ASSERT_EQ(order[k]->numpoints, plain.faces[k]->numpoints) << "face " << k;
            for (int p = 0; p < order[k]->numpoints; p++) {
                const Vector3 &a = order[k]->points[p], &b = plain.faces[k]->points[p];
                EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z)
                    << "face " << k << " point " << p;
            }
        }
        FreeFaces(faces);
        for (Face* f : plain.faces) ReleaseFace(f);
    }
}

TEST_F(MergeTest, MergeAllKeepsOrderOfUnmergeableFaces) {
    Surface* s1 = pool.NewSurface();
    Surface* s2 = pool.NewSurface();
    s1->next = s2;
    Face* a = MakeRectZ(pool, planeTable, 0, 0, 1, 1);
    Face* b = MakeRectZ(pool, planeTable, 5, 0, 6, 1);
    Face* c = MakeRectZ(pool, planeTable, 9, 0, 10, 1);
    a->next = b;
    b->next = c;
    s1->faces = a;
    Face* d = MakeRectZ(pool, planeTable, 0, 0, 1, 1, 8);
    Face* e = MakeRectZ(pool, planeTable, 1, 0, 2, 1, 8);  // merges with d
    d->next = e;
    s2->faces = d;

    testing::internal::CaptureStdout();
    MergeAll(pool, planeTable, s1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "---- MergeAll ----\n4 mergefaces\n");
    ASSERT_EQ(CountFaces(s1->faces), 3);
    EXPECT_EQ(s1->faces, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    ASSERT_EQ(CountFaces(s2->faces), 1);
    EXPECT_DOUBLE_EQ(FaceArea(s2->faces, Z), 2);
    FreeSurfaces(s1);
}

}  // namespace
