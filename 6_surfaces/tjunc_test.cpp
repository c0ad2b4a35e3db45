#include "6_surfaces/tjunc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "3_brush/brush.h"
#include "0_common/messages.h"
#include "testsupport/testsupport.h"
#include "testsupport/testtrees.h"
#include "4_tree/solidbsp.h"

using testtrees::EmptyLeaf;
using testtrees::FaceNode;

namespace {

Face* MakeFace(RecordPool& pool, const std::vector<Vector3>& points) {
    Face* f = pool.NewFace();
    f->planenum = 0;
    f->texturenum = 3;
    f->contents[0] = CONTENTS_EMPTY;
    f->contents[1] = CONTENTS_SOLID;
    f->numpoints = (int)points.size();
    for (size_t i = 0; i < points.size(); i++) f->points[i] = points[i];
    return f;
}

// A z = 0 rectangle, corners in the order (x0,y0) (x0,y1) (x1,y1) (x1,y0).
Face* Rectangle(RecordPool& pool, float x0, float y0, float x1, float y1) {
    return MakeFace(pool, {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}});
}

std::vector<Face*> FaceList(const Node* n) {
    std::vector<Face*> list;
    for (Face* f = n->faces; f; f = f->next) list.push_back(f);
    return list;
}

std::vector<Vector3> Points(const Face* f) {
    return std::vector<Vector3>(f->points.data(), f->points + f->numpoints);
}

void ExpectPoints(const std::vector<Vector3>& actual, const std::vector<Vector3>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_FLOAT_EQ(actual[i].x, expected[i].x) << "point " << i;
        EXPECT_FLOAT_EQ(actual[i].y, expected[i].y) << "point " << i;
        EXPECT_FLOAT_EQ(actual[i].z, expected[i].z) << "point " << i;
    }
}

class TJunctionTest : public ::testing::Test {
  protected:
    RecordPool pool;  // first: the records outlive every table below
    void SetUp() override {
        ResetMessageState();
        AllocateTJuncTables(tjuncState, false);
        ResetEdgeHash(tjuncState, {-512, -512, -512}, {512, 512, 512});
        brushSet.mins = {-300, -300, -64};
        brushSet.maxs = {300, 300, 64};
        brushes = &brushSet;
    }
    void TearDown() override {
        FreeTJuncTables(tjuncState);
        for (Node* tree : trees) FreeTree(tree);
        for (Face* f : faces) ReleaseFace(f);
    }

    TJuncState tjuncState;
    BrushSet brushSet;
    const BrushSet* brushes = nullptr;
    std::vector<Node*> trees;  // released at the end, with the faces on their nodes
    std::vector<Face*> faces;  // faces on no node, likewise
};

TEST_F(TJunctionTest, CanonicalDirectionStartsWithAPositiveComponent) {
    struct Case {
        Vector3 in, out;
    };
    const Case cases[] = {
        {{-2, 0, 0}, {1, 0, 0}},
        {{0, 0, -3}, {0, 0, 1}},
        // Components within 0.001 of zero before the deciding one become exactly zero.
        {{0.0005f, -1, 0}, {0, 1, 0}},
        {{-0.0005f, 0.0005f, -1}, {0, 0, 1}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Vector3 d = c.in;
        CanonicalizeEdgeDirection(d);
        EXPECT_FLOAT_EQ(d.x, c.out.x) << c.in.x << " " << c.in.y << " " << c.in.z;
        EXPECT_FLOAT_EQ(d.y, c.out.y) << c.in.x << " " << c.in.y << " " << c.in.z;
        EXPECT_FLOAT_EQ(d.z, c.out.z) << c.in.x << " " << c.in.y << " " << c.in.z;
    }
}

TEST_F(TJunctionTest, EdgeHashTruncatesAndSendsOutsidePointsToTheLastBucket) {
    // Box -512..512: 32 cells of 32 units per axis.
    struct Case {
        Vector3 p;
        int bucket;
    };
    const Case cases[] = {
        {{-512, -512, 0}, 0},
        {{0, 0, 999}, 16 * 32 + 16},  // z is ignored
        {{-512 + 64, -512 + 33, 0}, 2 * 32 + 1},
        {{-512.5f, -512, 0}, 0},  // -0.5 truncates to 0, not down to -1
        {{600, 0, 0}, 1023},      // past the table
        {{-600, 0, 0}, 1023},     // negative sum
    };
    for (const Case& c : cases)
        EXPECT_EQ(HashEdgePoint(tjuncState, c.p), c.bucket) << c.p.x << " " << c.p.y;

    // A box flat on x leaves no cell size to divide by: one bucket for everything.
    ResetEdgeHash(tjuncState, {0, -512, -512}, {0, 512, 512});
    EXPECT_EQ(HashEdgePoint(tjuncState, {0, 100, 0}), 0);
    EXPECT_EQ(HashEdgePoint(tjuncState, {5, -100, 0}), 0);
}

TEST_F(TJunctionTest, SidesOnOneLineShareAWedgeWhicheverWayTheyRun) {
    float t1, t2;
    Wedge* w = FindEdge(tjuncState, {0, 10, 5}, {100, 10, 5}, &t1, &t2);
    EXPECT_EQ(t1, 0);
    EXPECT_EQ(t2, 100);
    EXPECT_EQ(w->dir.x, 1);
    EXPECT_EQ(w->origin.y, 10);
    EXPECT_EQ(w->origin.z, 5);

    EXPECT_EQ(FindEdge(tjuncState, {80, 10, 5}, {-20, 10, 5}, &t1, &t2), w);
    EXPECT_EQ(t1, -20);
    EXPECT_EQ(t2, 80);
    EXPECT_EQ(FindEdge(tjuncState, {0, 10.0005f, 5}, {50, 10.0005f, 5}, &t1, &t2), w);
    EXPECT_EQ(FindEdge(tjuncState, {0, 10.008f, 5}, {50, 10.008f, 5}, &t1, &t2), w);
    EXPECT_EQ(tjuncState.numwedges, 1);

    EXPECT_NE(FindEdge(tjuncState, {0, 10.02f, 5}, {50, 10.02f, 5}, &t1, &t2), w);
    EXPECT_EQ(tjuncState.numwedges, 2);
}

// Sides on lines along each axis, moved across each other axis: within 0.01 they share the
// wedge, just past it they do not. A line with a tilted longest side still takes a side within
// 0.01 of it.
TEST_F(TJunctionTest, SidesOnAxisLinesShareAWedgeAcrossEachAxisWithin001) {
    const Vector3 base{10, 20, 30};
    for (int along = 0; along < 3; along++) {
        for (int across = 0; across < 3; across++) {
            if (across == along) continue;
            for (float off : {0.0095f, -0.0095f, 0.0105f, -0.0105f}) {
                SCOPED_TRACE(testing::Message() << "along " << along << ", across " << across
                                                << ", off " << off);
                AllocateTJuncTables(tjuncState, false);
                ResetEdgeHash(tjuncState, {-512, -512, -512}, {512, 512, 512});
                Vector3 p1 = base, p2 = base;
                p2[along] += 100;
                float t1, t2;
                Wedge* w = FindEdge(tjuncState, p1, p2, &t1, &t2);
                Vector3 q1 = base, q2 = base;
                q1[along] += 20;
                q2[along] += 60;
                q1[across] += off;
                q2[across] += off;
                EXPECT_EQ(FindEdge(tjuncState, q1, q2, &t1, &t2) == w, std::fabs(off) < 0.01f);
            }
        }
    }
    // The longest side rises 0.005 over its length; a side 0.008 above its start lies 0.003
    // off it.
    AllocateTJuncTables(tjuncState, false);
    ResetEdgeHash(tjuncState, {-512, -512, -512}, {512, 512, 512});
    float t1, t2;
    Wedge* w = FindEdge(tjuncState, {0, 10, 5}, {100, 10.005f, 5}, &t1, &t2);
    EXPECT_EQ(FindEdge(tjuncState, {0, 10.008f, 5}, {10, 10.008f, 5}, &t1, &t2), w);
    EXPECT_NE(FindEdge(tjuncState, {0, 10.02f, 5}, {10, 10.02f, 5}, &t1, &t2), w);
}

// Sides along x at z = 5 in one sequence of lookups: a side that fits several wedges gets the
// latest of its bucket, whichever lies higher; a side within 0.01 across a unit or bucket
// border shares the wedge; a wedge whose longest side turns tilted is still found, and so is
// the wedge beside it.
TEST_F(TJunctionTest, SideFittingSeveralAxisWedgesGetsTheLatest) {
    constexpr int kNew = -1;
    struct Step {
        float y1, y2;  // the side runs from (0, y1, 5) to (x2, y2, 5)
        float x2;
        int expected;  // the wedge made at that step, or kNew
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"older in the lower cell", {{9.995f, 9.995f, 100, kNew}, {10.008f, 10.008f, 100, kNew},
                                     {10.0015f, 10.0015f, 50, 1}}},
        {"older in the upper cell", {{10.008f, 10.008f, 100, kNew}, {9.995f, 9.995f, 100, kNew},
                                     {10.0015f, 10.0015f, 50, 1}}},
        {"across a cell border", {{9.996f, 9.996f, 100, kNew}, {10.004f, 10.004f, 50, 0}}},
        {"across a bucket border", {{31.996f, 31.996f, 100, kNew}, {32.004f, 32.004f, 50, 0}}},
        // The second wedge's longest side turns tilted; a side fitting both then still gets
        // it, and each is still found alone.
        {"longest side turns tilted",
         {{10.02f, 10.02f, 100, kNew}, {10.004f, 10.004f, 100, kNew}, {10.004f, 10, 400, 1},
          {10.012f, 10.012f, 50, 1}, {9.999f, 9.999f, 50, 1}, {10.02f, 10.02f, 30, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AllocateTJuncTables(tjuncState, false);
        ResetEdgeHash(tjuncState, {-512, -512, -512}, {512, 512, 512});
        std::vector<Wedge*> made;
        for (size_t i = 0; i < c.steps.size(); i++) {
            SCOPED_TRACE(i);
            const Step& step = c.steps[i];
            float t1, t2;
            Wedge* w = FindEdge(tjuncState, {0, step.y1, 5}, {step.x2, step.y2, 5}, &t1, &t2);
            if (step.expected == kNew) {
                EXPECT_EQ(tjuncState.numwedges, (int)made.size() + 1);
                made.push_back(w);
            } else {
                ASSERT_LT((size_t)step.expected, made.size());
                EXPECT_EQ(w, made[(size_t)step.expected]);
            }
        }
        EXPECT_EQ(tjuncState.numwedges, (int)made.size());
    }
}

// A sloped line far from the origin: its short sides' rounded corners tilt their directions
// enough that their canonical origins lie far apart, yet every corner is on the line.
TEST_F(TJunctionTest, SidesOnOneSlopedLineShareAWedgeThoughTheirOriginsDiffer) {
    ResetEdgeHash(tjuncState, {-4096, -4096, -4096}, {4096, 4096, 4096});
    // The line (-172, -2029.64) + s (12, -5.45) at z -696, cut into sides at rounded corners.
    auto corner = [](double s) {
        return Vector3{(float)(-172 + 12 * s), (float)(-2029.64 - 5.45 * s), -696};
    };
    float t1, t2;
    Wedge* w = FindEdge(tjuncState, corner(0), corner(1), &t1, &t2);
    const double cuts[][2] = {{0.25, 0.3}, {0.5, 0.55}, {-40, -39.9}, {3, 60}};
    for (const auto& c : cuts) {
        SCOPED_TRACE(c[0]);
        Vector3 a = corner(c[0]), b = corner(c[1]);
        EXPECT_EQ(FindEdge(tjuncState, a, b, &t1, &t2), w);
        EXPECT_LE(t1, t2);
    }
    EXPECT_EQ(tjuncState.numwedges, 1);
    // A parallel line 0.02 away is another one.
    Vector3 a = corner(0), b = corner(1);
    a.z = b.z = -695.98f;
    EXPECT_NE(FindEdge(tjuncState, a, b, &t1, &t2), w);
}

// Far along a long line, 0.01 off it still decides, on an axial line, one sloped in a plane
// and one sloped on every axis: for a side whose ends are both off by that much, and for a
// tilted one whose ends lie on either side of the line, whose own line is far from the first
// side's ends.
TEST_F(TJunctionTest, SidesFarAlongALongLineShareItWithin001) {
    ResetEdgeHash(tjuncState, {-8192, -8192, -8192}, {8192, 8192, 8192});
    struct Line {
        Vector3 from, along, across;  // the line's start, its unit direction, a unit normal
    };
    const Line lines[] = {{{0, 10, 5}, {1, 0, 0}, {0, 1, 0}},
                          {{-100, 40, 8}, {0.6f, 0.8f, 0}, {-0.8f, 0.6f, 0}},
                          {{-30, 20, -700}, {0.48f, 0.6f, 0.64f}, {0.78087f, -0.62470f, 0}}};
    struct Probe {
        double off1, off2;  // how far off the line the side's ends lie
        bool same;
    };
    const Probe probes[] = {{0.0095, 0.0095, true},  {-0.0095, -0.0095, true},
                            {0.0105, 0.0105, false}, {0.0095, -0.0095, true},
                            {-0.0095, 0.0095, true}, {0.0105, -0.0095, false},
                            {0.0095, -0.0105, false}};
    for (const Line& line : lines) {
        auto at = [&](double s, double off) {
            return Vector3{(float)(line.from.x + s * line.along.x + off * line.across.x),
                           (float)(line.from.y + s * line.along.y + off * line.across.y),
                           (float)(line.from.z + s * line.along.z + off * line.across.z)};
        };
        for (const Probe& p : probes) {
            SCOPED_TRACE(testing::Message() << line.along.x << " " << p.off1 << " " << p.off2);
            AllocateTJuncTables(tjuncState, false);
            float t1, t2;
            Wedge* w = FindEdge(tjuncState, at(0, 0), at(4000, 0), &t1, &t2);
            EXPECT_EQ(FindEdge(tjuncState, at(3900, p.off1), at(3990, p.off2), &t1, &t2) == w,
                      p.same);
        }
    }
}

// A side of no length (a corner given twice) has no direction: it shares a wedge only with
// another at its point, within 0.01 on every axis.
TEST_F(TJunctionTest, SidesOfNoLengthShareAWedgeOnlyAtTheirPoint) {
    float t1, t2;
    Wedge* w = FindEdge(tjuncState, {10, 20, 30}, {10, 20, 30}, &t1, &t2);
    for (int axis = 0; axis < 3; axis++) {
        for (float off : {0.0095f, -0.0095f, 0.0105f, -0.0105f}) {
            SCOPED_TRACE(testing::Message() << "axis " << axis << ", off " << off);
            Vector3 p{10, 20, 30};
            p[axis] += off;
            const int before = tjuncState.numwedges;
            EXPECT_EQ(FindEdge(tjuncState, p, p, &t1, &t2) == w, std::fabs(off) < 0.01f);
            EXPECT_EQ(tjuncState.numwedges, before + (std::fabs(off) < 0.01f ? 0 : 1));
        }
    }
    // A side with a length is not on that wedge, even through its point.
    EXPECT_NE(FindEdge(tjuncState, {10, 20, 30}, {50, 20, 30}, &t1, &t2), w);
}

// Positions in one sequence, each recorded unless one within 0.01 is there already: above and
// below the latest, within 0.01 of a point before or after it.
TEST_F(TJunctionTest, PositionsWithin001AreRecordedOnceInIncreasingOrder) {
    float t1, t2;
    Wedge* w = FindEdge(tjuncState, {0, 0, 0}, {1, 0, 0}, &t1, &t2);
    struct Step {
        float t;
        bool recorded;
    };
    const Step steps[] = {{5.0f, true},    {5.005f, false}, {3.0f, true},    {10.0f, true},
                          {4.995f, false}, {4.98f, true},   {10.005f, false}, {9.995f, false},
                          {7.0f, true},    {7.5f, true},    {5.005f, false}, {7.009f, false},
                          {7.511f, true},  {7.505f, false}, {2.991f, false}, {11.0f, true}};
    int recorded = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.t);
        AddVert(tjuncState, w, step.t, {step.t, 0, 0});
        recorded += step.recorded;
        EXPECT_EQ(tjuncState.numwverts, recorded);
    }

    std::vector<float> ts;
    for (Wvert* v = w->head.next; v != &w->head; v = v->next) {
        EXPECT_EQ(v->next->prev, v);
        EXPECT_EQ(v->point.x, v->t);
        ts.push_back(v->t);
    }
    EXPECT_EQ(ts, (std::vector<float>{3.0f, 4.98f, 5.0f, 7.0f, 7.5f, 7.511f, 10.0f, 11.0f}));
}

// 0..64 square A on the root; B and C on a child node meet A's side x = 64 at y = split.
//
//   A | C
//     +---  y = split
//     | B
struct SplitCase {
    float split;
    int pointsOfA;
};

TEST_F(TJunctionTest, CornerInsideANeighbouringSideIsInsertedUnlessWithin001OfAnEnd) {
    const SplitCase cases[] = {{32, 5}, {0.02f, 5}, {0.005f, 4}, {63.995f, 4}};
    for (const SplitCase& c : cases) {
        AllocateTJuncTables(tjuncState, false);
        Face* a = Rectangle(pool, 0, 0, 64, 64);
        Face* b = Rectangle(pool, 64, 0, 128, c.split);
        Face* cc = Rectangle(pool, 64, c.split, 128, 64);
        Node* child = FaceNode(pool, {b, cc}, EmptyLeaf(pool), EmptyLeaf(pool));
        Node* root = FaceNode(pool, {a}, child, EmptyLeaf(pool));
        trees.push_back(root);

        FixTJunctions(pool, tjuncState, brushes, root, TJuncOptions{});

        if (c.pointsOfA == 5) {
            ExpectPoints(Points(a),
                         {{0, 0, 0}, {0, 64, 0}, {64, 64, 0}, {64, c.split, 0}, {64, 0, 0}});
        } else {
            EXPECT_EQ(a->numpoints, 4) << "split " << c.split;
        }
        EXPECT_EQ(b->numpoints, 4);
        EXPECT_EQ(cc->numpoints, 4);
        EXPECT_EQ(tjuncState.tjuncs, c.pointsOfA - 4) << "split " << c.split;
        // Not cut: each node list comes out reversed.
        EXPECT_EQ(FaceList(child), (std::vector<Face*>{cc, b}));
        EXPECT_EQ(FaceList(root), std::vector<Face*>{a});
        EXPECT_EQ(a->nodeface, nullptr);
    }
}

// Neighbours' corners on every side of A, two on its first and on its closing side, whose
// corners go in at the front of the point list:
//
//       +--+--+
//     +-+--+--+-+
//     | |  A  | |
//     +-+     +-+
//     +-+--+--+-+
//       +-++-+
TEST_F(TJunctionTest, CornersOnEverySideGoInInOrder) {
    Face* a = Rectangle(pool, 0, 0, 64, 64);
    std::vector<Face*> around = {
        Rectangle(pool, -64, 0, 0, 16),   Rectangle(pool, -64, 16, 0, 48),
        Rectangle(pool, -64, 48, 0, 64),  Rectangle(pool, 0, 64, 32, 128),
        Rectangle(pool, 32, 64, 64, 128), Rectangle(pool, 64, 0, 128, 32),
        Rectangle(pool, 64, 32, 128, 64), Rectangle(pool, 0, -64, 16, 0),
        Rectangle(pool, 16, -64, 40, 0),  Rectangle(pool, 40, -64, 64, 0),
    };
    Node* child = FaceNode(pool, around, EmptyLeaf(pool), EmptyLeaf(pool));
    Node* root = FaceNode(pool, {a}, child, EmptyLeaf(pool));
    trees.push_back(root);

    FixTJunctions(pool, tjuncState, brushes, root, TJuncOptions{});

    ExpectPoints(Points(a), {{40, 0, 0},
                             {16, 0, 0},
                             {0, 0, 0},
                             {0, 16, 0},
                             {0, 48, 0},
                             {0, 64, 0},
                             {32, 64, 0},
                             {64, 64, 0},
                             {64, 32, 0},
                             {64, 0, 0}});
}

// A triangle's corner touches the middle of A's side x = 64 with no side of its own along it:
//
//   A |  /   x = 128
//     |<    triangle, corner at (64, 32)
//     |  \   x = 128
//
TEST_F(TJunctionTest, CornerTouchingASideWithoutASideAlongItIsInserted) {
    Face* a = Rectangle(pool, 0, 0, 64, 64);
    Face* triangle = MakeFace(pool, {{64, 32, 0}, {128, 64, 0}, {128, 0, 0}});
    Node* root = FaceNode(pool, {a, triangle}, EmptyLeaf(pool), EmptyLeaf(pool));
    trees.push_back(root);

    FixTJunctions(pool, tjuncState, brushes, root, TJuncOptions{});

    ExpectPoints(Points(a), {{0, 0, 0}, {0, 64, 0}, {64, 64, 0}, {64, 32, 0}, {64, 0, 0}});
    EXPECT_EQ(triangle->numpoints, 3);
    EXPECT_EQ(tjuncState.tjuncs, 1);
}

// The same far along a long side: a corner 0.0095 off it goes in, one 0.0105 off does not.
TEST_F(TJunctionTest, CornerNearALongSideIsInsertedWithin001) {
    brushSet.mins = {-5000, -5000, -64};
    brushSet.maxs = {5000, 5000, 64};
    for (float off : {0.0095f, -0.0095f, 0.0105f, -0.0105f}) {
        SCOPED_TRACE(off);
        AllocateTJuncTables(tjuncState, false);
        Face* a = Rectangle(pool, 0, 0, 64, 4000);
        Face* triangle = MakeFace(pool, {{64 + off, 3000, 0}, {128, 3100, 0}, {128, 2900, 0}});
        Node* root = FaceNode(pool, {a, triangle}, EmptyLeaf(pool), EmptyLeaf(pool));
        trees.push_back(root);

        FixTJunctions(pool, tjuncState, brushes, root, TJuncOptions{});

        EXPECT_EQ(a->numpoints, std::fabs(off) < 0.01f ? 5 : 4);
        if (a->numpoints == 5) {
            EXPECT_EQ(a->points[3].x, 64 + off);
        }
    }
}

// Two neighbours' corners 0.006 apart touch A's long side x = 64 on either side of it, in
// cells 16 units apart across x: the one whose cell the search along the side reaches first
// is recorded, whichever face came first; the other is within 0.01 of it along the side.
// Near the side's start the first cells are searched lower x first, then along the side;
// farther on, cell by cell along the side, then lower x first. The same with the side
// running along z instead of y.
TEST_F(TJunctionTest, CornersWithin001TouchingASideGoInByTheCellsTheSearchVisitsFirst) {
    brushSet.mins = {-5000, -5000, -5000};
    brushSet.maxs = {5000, 5000, 5000};
    struct Case {
        const char* name;
        Vector3 first, second;  // the corners (x, along the side), in the order of their faces
        Vector3 expected;
        bool firstAgain = false;  // a third face gives the first corner again
    };
    const Case cases[] = {
        // In one cell the faces' order decides, a corner's later copies aside.
        {"mid side, one cell", {64.004f, 1000, 0}, {64.009f, 1000.005f, 0}, {64.004f, 1000, 0}},
        {"mid side, one cell, the first given again", {64.004f, 1000, 0},
         {64.009f, 1000.005f, 0}, {64.004f, 1000, 0}, true},
        {"mid side, lower x listed second", {64.004f, 1000, 0}, {63.998f, 1000.005f, 0},
         {63.998f, 1000.005f, 0}},
        {"mid side, lower x listed first", {63.998f, 1000.005f, 0}, {64.004f, 1000, 0},
         {63.998f, 1000.005f, 0}},
        // The cell along the side decides before x does.
        {"mid side, across cells along it", {63.998f, 1024.003f, 0}, {64.004f, 1023.998f, 0},
         {64.004f, 1023.998f, 0}},
        // Both within the first sample's reach of the side's end, across a cell border along
        // it: x decides.
        {"near the end, across cells along it", {64.004f, 15.998f, 0}, {63.998f, 16.003f, 0},
         {63.998f, 16.003f, 0}},
    };
    for (bool alongZ : {false, true}) {
        // (x, along) on the z = 0 plane, or on the y = 0 plane with the side along z.
        auto at = [alongZ](float x, float along) {
            return alongZ ? Vector3{x, 0, along} : Vector3{x, along, 0};
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (alongZ ? ", along z" : ", along y"));
            AllocateTJuncTables(tjuncState, false);
            Face* a = MakeFace(pool, {at(0, 14.5f), at(0, 4000), at(64, 4000), at(64, 14.5f)});
            std::vector<Face*> list = {a};
            std::vector<Vector3> corners = {c.first, c.second};
            if (c.firstAgain) corners.push_back(c.first);
            for (const Vector3& corner : corners) {
                list.push_back(MakeFace(pool, {at(corner.x, corner.y),
                                               at(128, corner.y + 100), at(128, corner.y - 10)}));
            }
            Node* root = FaceNode(pool, list, EmptyLeaf(pool), EmptyLeaf(pool));
            trees.push_back(root);

            FixTJunctions(pool, tjuncState, brushes, root, TJuncOptions{});

            ExpectPoints(Points(a), {at(0, 14.5f), at(0, 4000), at(64, 4000),
                                     at(c.expected.x, c.expected.y), at(64, 14.5f)});
        }
    }
}

// A's side from (64, 0) to (68, 4000) turns less than the direction tolerance off y, so its
// line counts as one along y; a corner on it 3 units off x = 64 still goes in.
TEST_F(TJunctionTest, CornerOnASideTiltedWithinTheDirectionToleranceIsInserted) {
    brushSet.mins = {-5000, -5000, -64};
    brushSet.maxs = {5000, 5000, 64};
    Face* a = MakeFace(pool, {{0, 0, 0}, {0, 4000, 0}, {68, 4000, 0}, {64, 0, 0}});
    Face* triangle = MakeFace(pool, {{67, 3000, 0}, {128, 3100, 0}, {128, 2900, 0}});
    Node* root = FaceNode(pool, {a, triangle}, EmptyLeaf(pool), EmptyLeaf(pool));
    trees.push_back(root);

    FixTJunctions(pool, tjuncState, brushes, root, TJuncOptions{});

    ExpectPoints(Points(a), {{0, 0, 0}, {0, 4000, 0}, {68, 4000, 0}, {67, 3000, 0}, {64, 0, 0}});
}

// A neighbour's corner B just past the sharp corner C of a thin triangle lies within 0.01 of
// both of C's sides and more than 0.01 from C along each: it goes into one side only, since
// a second copy would fold the face over.
TEST_F(TJunctionTest, CornerNearASharpCornerIsInsertedOnce) {
    const Vector3 a{-10, 0, 100}, c{0, 0, 0}, d{10, 0, 100};
    const double along = 0.0105 / std::sqrt(10.0 * 10 + 100 * 100);
    const Vector3 b{(float)(-10 * along), 0, (float)(100 * along)};
    Face* thin = MakeFace(pool, {a, c, d});
    Face* neighbour = MakeFace(pool, {b, {b.x, 50, b.z}, {b.x, 50, 50}});
    Node* root = FaceNode(pool, {thin, neighbour}, EmptyLeaf(pool), EmptyLeaf(pool));
    trees.push_back(root);

    FixTJunctions(pool, tjuncState, brushes, root, TJuncOptions{});

    ExpectPoints(Points(thin), {a, b, c, d});
}

TEST_F(TJunctionTest, UndrawnFacesNeitherGiveNorGetCorners) {
    // The corner (64, 32) of b and cc lies inside a's +x side.
    for (bool undrawnA : {false, true}) {
        AllocateTJuncTables(tjuncState, false);
        Face* a = Rectangle(pool, 0, 0, 64, 64);
        Face* b = Rectangle(pool, 64, 0, 128, 32);
        Face* cc = Rectangle(pool, 64, 32, 128, 64);
        for (Face* f : undrawnA ? std::vector<Face*>{a} : std::vector<Face*>{b, cc})
            f->role = undrawnA ? FACE_HINT : FACE_SKIP;
        Node* child = FaceNode(pool, {b, cc}, EmptyLeaf(pool), EmptyLeaf(pool));
        Node* root = FaceNode(pool, {a}, child, EmptyLeaf(pool));
        trees.push_back(root);
        FixTJunctions(pool, tjuncState, brushes, root, TJuncOptions{});
        EXPECT_EQ(a->numpoints, 4) << undrawnA;
        EXPECT_EQ(tjuncState.tjuncs, 0) << undrawnA;
        EXPECT_EQ(FaceList(child), (std::vector<Face*>{cc, b}));
    }
}

// A 260 x 64 rectangle over 26 faces 10 wide: 25 corners land on its bottom side.
Node* LongSideTree(RecordPool& pool, Face** big) {
    *big = MakeFace(pool, {{0, 0, 0}, {0, 64, 0}, {260, 64, 0}, {260, 0, 0}});
    std::vector<Face*> faces{*big};
    for (int k = 0; k < 26; k++)
        faces.push_back(Rectangle(pool, 10.0f * k, -10, 10.0f * (k + 1), 0));
    return FaceNode(pool, faces, EmptyLeaf(pool), EmptyLeaf(pool));
}

TEST_F(TJunctionTest, FaceGrownTo29PointsIsCutInTwoAndHeadsItsChain) {
    Face* big;
    Node* root = LongSideTree(pool, &big);
    trees.push_back(root);

    testing::internal::CaptureStdout();
    FixTJunctions(pool, tjuncState, brushes, root, TJuncOptions{});
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_NE(out.find("---- tjunc ----\n"), std::string::npos);
    EXPECT_NE(out.find("25 edges added by tjunctions\n"), std::string::npos) << out;
    EXPECT_NE(out.find("1 faces added by tjunctions\n"), std::string::npos) << out;

    std::vector<Face*> list = FaceList(root);
    ASSERT_EQ(list.size(), 28u);
    // The big face was processed first, so it and its piece end the list. The piece is
    // pushed when it is cut and the face once it is finished, so the face comes first, as
    // it does in its nodeface chain.
    EXPECT_EQ(list[26], big);
    Face* piece = list[27];
    EXPECT_EQ(big->nodeface, piece);
    EXPECT_EQ(piece->nodeface, nullptr);
    EXPECT_EQ(piece->texturenum, big->texturenum);
    EXPECT_EQ(piece->contents[0], big->contents[0]);

    // Corners went in at the front, along the side from x = 260 to 0; the piece takes the
    // straight run and the rest shares the chord (250,0)-(0,64) with it.
    std::vector<Vector3> pieceExpected;
    for (int k = 0; k < 25; k++) pieceExpected.push_back({250.0f - 10 * k, 0, 0});
    pieceExpected.push_back({0, 0, 0});
    pieceExpected.push_back({0, 64, 0});
    ExpectPoints(Points(piece), pieceExpected);
    ExpectPoints(Points(big), {{250, 0, 0}, {0, 64, 0}, {260, 64, 0}, {260, 0, 0}});
}

TEST_F(TJunctionTest, LongFaceWhoseFirstRunIsTooLongIsRotatedFirst) {
    // Points 0..26 run straight along y = 0; starting there the run would fill a piece.
    std::vector<Vector3> points;
    for (int k = 0; k <= 26; k++) points.push_back({10.0f * k, 0, 0});
    points.push_back({260, 64, 0});
    points.push_back({0, 64, 0});
    Face* f = MakeFace(pool, {});
    Face* list = nullptr;
    SplitLongFace(pool, tjuncState, f, points.data(), (int)points.size(), &list);

    for (Face* g = list; g; g = g->next) faces.push_back(g);
    ASSERT_EQ(list, f);
    Face* piece = f->next;
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->next, nullptr);
    EXPECT_EQ(f->nodeface, piece);
    std::vector<Vector3> pieceExpected;
    for (int k = 1; k <= 26; k++) pieceExpected.push_back({10.0f * k, 0, 0});
    pieceExpected.push_back({260, 64, 0});
    ExpectPoints(Points(piece), pieceExpected);
    ExpectPoints(Points(f), {{10, 0, 0}, {260, 64, 0}, {0, 64, 0}, {0, 0, 0}});
    EXPECT_EQ(tjuncState.tjuncfaces, 1);
}

TEST_F(TJunctionTest, NotjuncLeavesFacesAloneAndPrintsNothing) {
    Face* big;
    Node* root = LongSideTree(pool, &big);
    trees.push_back(root);
    Face* first = root->faces;

    testing::internal::CaptureStdout();
    FixTJunctions(pool, tjuncState, brushes, root, TJuncOptions{.notjunc = true});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(root->faces, first);
    EXPECT_EQ(big->numpoints, 4);
}

TEST_F(TJunctionTest, LimitsAreFatal) {
    float t1, t2;
    Wedge* w = FindEdge(tjuncState, {0, 0, 0}, {100, 0, 0}, &t1, &t2);
    // More positions on the line than the working copy can take.
    for (int k = 1; k <= 700; k++) AddVert(tjuncState, w, 0.1f * k, {0.1f * k, 0, 0});
    Face* f = MakeFace(pool, {{0, 0, 0}, {0, 64, 0}, {100, 0, 0}});
    faces.push_back(f);
    Face* list = nullptr;
    EXPECT_FATAL(InsertTJunctionPoints(pool, tjuncState, f, &list),
                 "InsertTJunctionPoints: face has more than 679 points");

    tjuncState.numwverts = MAXWVERTS;
    EXPECT_FATAL(AddVert(tjuncState, w, 500, {500, 0, 0}),
                 LIFTED_LIMIT("AddVert: numwverts == MAXWVERTS"));
    tjuncState.numwedges = MAXWEDGES;
    EXPECT_FATAL(FindEdge(tjuncState, {0, 0, 7}, {0, 1, 7}, &t1, &t2),
                 LIFTED_LIMIT("FindEdge: numwedges == MAXWEDGES"));

    // The extended tables grow, and the points already linked stay where they are.
    tjuncState.extended = true;
    const Wvert* first = w->head.next;
    AddVert(tjuncState, w, 500, {500, 0, 0});
    EXPECT_EQ(tjuncState.numwverts, MAXWVERTS + 1);
    EXPECT_EQ(w->head.prev->t, 500);
    EXPECT_EQ(w->head.next, first);
    Wedge* added = FindEdge(tjuncState, {0, 0, 7}, {0, 1, 7}, &t1, &t2);
    EXPECT_EQ(tjuncState.numwedges, MAXWEDGES + 1);
    EXPECT_EQ(FindEdge(tjuncState, {0, 0, 7}, {0, 2, 7}, &t1, &t2), added);
    tjuncState.extended = false;
}

}  // namespace
