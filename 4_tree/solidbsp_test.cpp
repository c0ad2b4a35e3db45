#include "4_tree/solidbsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "3_brush/brush.h"
#include "0_common/messages.h"
#include "1_geometry/csg.h"
#include "2_mapfile/mapfile.h"
#include "testsupport/geometryfixtures.h"

namespace {

const Vector3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

class SolidBspTest : public ::testing::Test {
  protected:
    RecordPool pool;
    PlaneTable planeTable;
    MapData mapData;
    void SetUp() override {
        ResetMessageState();
        messageState.verbose = false;
        mapData.texinfo.assign(1, TexInfo{});
        mapData.texinfo[0].vecs[0][0] = 1;
        mapData.texinfo[0].vecs[1][1] = 1;
    }
    void TearDown() override {
        mapData.texinfo.clear();
        FreeSurfaces(owned);
    }

    SolidBspState solidBspState;

    // A surface on the plane of its faces, with bounds; kept for release at the end.
    Surface* MakeSurface(std::vector<Face*> faces, int planenum = -1) {
        Surface* s = pool.NewSurface();
        s->planenum = planenum >= 0 ? planenum : faces.at(0)->planenum;
        for (auto it = faces.rbegin(); it != faces.rend(); ++it) {
            (*it)->next = s->faces;
            s->faces = *it;
        }
        ComputeSurfaceBounds(s);
        return s;
    }
    // A surface without faces, for the choosers that only read planes.
    Surface* PlaneOnly(const Vector3& normal, float dist, bool planeused = false) {
        Surface* s = pool.NewSurface();
        s->planenum = PlaneIndex(planeTable, normal, dist);
        s->planeused = planeused;
        return s;
    }
    // Links the surfaces in the given order; the list is released at the end.
    Surface* List(std::vector<Surface*> list) {
        Surface* head = nullptr;
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            (*it)->next = head;
            head = *it;
        }
        owned = head;
        return head;
    }

    Surface* owned = nullptr;
    TreeOptions options;  // "-splits" and "-subdivide"
};

Face* FaceOf(RecordPool& pool, std::vector<Vector3> points) {
    Face* f = pool.NewFace();
    for (const Vector3& p : points) f->points[f->numpoints++] = p;
    return f;
}

// ---- Classification and distribution ----

TEST_F(SolidBspTest, ClassifyFaceAgainstPlane) {
    const Plane axial = MakePlane(X, 10);
    const Plane sloped = MakePlane({0.6f, 0.8f, 0}, 10);  // through (10/0.6, 0, 0)
    struct Case {
        const char* name;
        const Plane& plane;
        std::vector<Vector3> points;
        FaceSide expected;
    } cases[] = {
        {"axial across", axial, {{0, 0, 0}, {20, 0, 0}, {20, 5, 0}}, FACE_ACROSS},
        {"axial front", axial, {{11, 0, 0}, {20, 0, 0}, {20, 5, 0}}, FACE_FRONT},
        {"axial back", axial, {{0, 0, 0}, {9, 0, 0}, {9, 5, 0}}, FACE_BACK},
        {"axial on plane", axial, {{10, 0, 0}, {10, 5, 0}, {10, 5, 5}}, FACE_BACK},
        {"axial within 0.05", axial, {{10.04f, 0, 0}, {9.96f, 5, 0}, {10, 5, 5}}, FACE_BACK},
        {"axial touching front", axial, {{9.96f, 0, 0}, {30, 0, 0}, {30, 5, 0}}, FACE_FRONT},
        {"sloped across", sloped, {{0, 0, 0}, {30, 0, 0}, {30, 5, 0}}, FACE_ACROSS},
        {"sloped front", sloped, {{20, 0, 0}, {30, 0, 0}, {30, 5, 0}}, FACE_FRONT},
        {"sloped back", sloped, {{0, 0, 0}, {10, 0, 0}, {10, 1, 0}}, FACE_BACK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Face* f = FaceOf(pool, c.points);
        EXPECT_EQ(ClassifyFaceAgainstPlane(f, c.plane), c.expected);
        ReleaseFace(f);
    }
}

TEST_F(SolidBspTest, BoundsWhollyOnOneSideNeverHidesAFaceAcross) {
    // Faces with points at random near the plane (many within a rounding of the 0.05 slack,
    // some at large coordinates): whenever the face's box is said to lie on one side, the
    // face must not be across; and a box clear of the plane by a unit is always found.
    const Plane planes[] = {MakePlane(X, 10),         MakePlane(Z, -4000.5f),
                            MakePlane({0.6f, 0.8f, 0}, 10), MakePlane({0.6f, 0, -0.8f}, 7000),
                            MakePlane({0.48f, 0.6f, 0.64f}, -3000)};
    uint32_t seed = 29;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (double)(seed >> 8) / (1u << 24);
    };
    int onOneSide = 0, clear = 0;
    for (const Plane& plane : planes) {
        for (int trial = 0; trial < 4000; trial++) {
            // A point on the plane, then points offset along the normal by up to +-0.2 (or
            // +-3 for every fourth face) and sideways by up to 100.
            Vector3 base;
            Scale3(plane.normal, plane.dist, base);
            const double reach = trial % 4 == 0 ? 3 : 0.2;
            Face* f = pool.NewFace();
            f->numpoints = 3 + trial % 4;
            Vector3 mins, maxs;
            ResetBounds(mins, maxs);
            for (int i = 0; i < f->numpoints; i++) {
                for (int a = 0; a < 3; a++) {
                    double side = (next() - 0.5) * 200;
                    double along = (next() - 0.5) * 2 * reach;
                    f->points[i][a] = (float)(base[a] + along * plane.normal[a] +
                                              (plane.normal[a] == 0 ? side : 0));
                }
                ExpandBounds(mins, maxs, f->points[i]);
            }
            if (BoundsWhollyOnOneSide(mins, maxs, plane)) {
                onOneSide++;
                EXPECT_NE(ClassifyFaceAgainstPlane(f, plane), FACE_ACROSS)
                    << "plane " << plane.normal.x << " " << plane.normal.y << " "
                    << plane.normal.z << " " << plane.dist << ", trial " << trial;
            }
            ReleaseFace(f);
        }
        // A box a unit in front, and one a unit behind.
        for (double offset : {1.0, -1.0}) {
            Vector3 p;
            Scale3(plane.normal, (float)(plane.dist + offset), p);
            clear += BoundsWhollyOnOneSide(p, p, plane);
        }
    }
    EXPECT_GT(onOneSide, 1000);  // the check was exercised, not passed by saying no
    EXPECT_EQ(clear, 10);
}

TEST_F(SolidBspTest, SplitDistribution) {
    const Vector3 mins{0, 0, 0}, maxs{100, 50, 20};
    // (100-30)^2 + 30^2 + 2*50^2 + 2*20^2
    EXPECT_EQ(SplitDistribution(MakePlane(X, 30), mins, maxs), 11600);
    // 2*100^2 + 2*50^2 + 10^2 + 10^2
    EXPECT_EQ(SplitDistribution(MakePlane(Z, 10), mins, maxs), 25200);
}

// ---- Partition choice ----

TEST_F(SolidBspTest, SelectSplitSurfaceAvailability) {
    EXPECT_EQ(SelectSplitSurface(solidBspState, planeTable, nullptr, options.splitcandidates),
              nullptr);

    Surface* used1 = PlaneOnly(X, 0, true);
    Surface* used2 = PlaneOnly(Y, 0, true);
    Surface* list = List({used1, used2});
    EXPECT_EQ(SelectSplitSurface(solidBspState, planeTable, list, options.splitcandidates),
              nullptr);

    // One available surface is the partition without scoring, even when the best-plane
    // search would examine nothing.
    FreeSurfaces(owned);
    Surface* sloped = PlaneOnly({0.6f, 0.8f, 0}, 5);
    list = List({PlaneOnly(X, 0, true), sloped, PlaneOnly(Z, 0, true)});
    options.splitcandidates = -1;
    for (bool midsplit : {true, false}) {
        solidBspState.midsplit = midsplit;
        EXPECT_EQ(SelectSplitSurface(solidBspState, planeTable, list, options.splitcandidates),
                  sloped);
    }
}

TEST_F(SolidBspTest, SelectSplitSurfaceBoxIncludesUsedSurfaces) {
    // The used surface stretches the box along x, which makes x = 50 the middle.
    Surface* wide = MakeSurface({MakeRectZ(pool, planeTable, 0, 0, 100, 10)});
    wide->planeused = true;
    Surface* x50 = PlaneOnly(X, 50);
    Surface* x10 = PlaneOnly(X, 10);
    x50->mins = {50, 0, 0};
    x50->maxs = {50, 10, 10};
    x10->mins = {10, 0, 0};
    x10->maxs = {10, 10, 10};
    Surface* list = List({x50, x10, wide});
    solidBspState.midsplit = true;
    EXPECT_EQ(SelectSplitSurface(solidBspState, planeTable, list, options.splitcandidates), x50);
}

TEST_F(SolidBspTest, MidPlaneChoice) {
    const Vector3 mins{0, 0, 0}, maxs{100, 50, 20};
    Surface* x0 = PlaneOnly(X, 0);
    Surface* x100 = PlaneOnly(X, 100);
    Surface* x50 = PlaneOnly(X, 50);
    Surface* z0 = PlaneOnly(Z, 0);
    Surface* sloped = PlaneOnly({0.6f, 0.8f, 0}, 30);
    Surface* usedx50 = PlaneOnly(X, 50.5f, true);
    // Equal values: the later one wins.
    EXPECT_EQ(ChooseMidPlaneFromList(planeTable, List({x0, z0, x100}), mins, maxs), x100);
    EXPECT_EQ(ChooseMidPlaneFromList(planeTable, List({x100, x0, z0}), mins, maxs), x0);
    // Nearer the middle wins; used and non-axial surfaces are never scored.
    EXPECT_EQ(ChooseMidPlaneFromList(planeTable, List({sloped, x50, usedx50, x0}), mins, maxs),
              x50);
    // No axial surface: the first available one.
    Surface* sloped2 = PlaneOnly({0.8f, 0.6f, 0}, 30);
    EXPECT_EQ(ChooseMidPlaneFromList(planeTable, List({usedx50, sloped2, sloped}), mins, maxs),
              sloped2);
    owned = nullptr;
    for (Surface* s : {x0, x100, x50, z0, sloped, usedx50, sloped2}) ReleaseSurface(s);
}

TEST_F(SolidBspTest, MidPlaneChoiceWithNothingAvailableIsFatal) {
    Surface* list = List({PlaneOnly(X, 0, true)});
    EXPECT_FATAL(ChooseMidPlaneFromList(planeTable, list, {0, 0, 0}, {1, 1, 1}),
                 "ChooseMidPlaneFromList: no valid planes");
}

// The sides of the box 0..100 x 0..50 x 0..20: no side splits any other, so only the axial
// rule and the distribution decide.
TEST_F(SolidBspTest, BestPlaneTiesBetweenAxialCandidates) {
    Brush* box = MakeBox(pool, planeTable, {0, 0, 0}, {100, 50, 20});
    std::vector<Surface*> sides;
    auto side = [&](const Vector3& normal, float dist) {
        int planenum = PlaneIndex(planeTable, normal, dist);
        for (Face* f = box->faces; f; f = f->next) {
            if (f->planenum != planenum) continue;
            Face* copy = pool.NewFace();
            *copy = *f;
            Surface* s = MakeSurface({copy});
            sides.push_back(s);
            return s;
        }
        return (Surface*)nullptr;
    };
    Surface* x0 = side(X, 0);
    Surface* x100 = side(X, 100);
    Surface* y0 = side(Y, 0);
    Surface* z0 = side(Z, 0);
    FreeBrush(box);

    const Vector3 mins{0, 0, 0}, maxs{100, 50, 20};
    struct Case {
        const char* name;
        std::vector<Surface*> order;
        Surface* expected;
    } cases[] = {
        {"equal distribution, later wins", {x0, y0, x100, z0}, x100},
        {"equal distribution, later wins again", {x100, z0, x0, y0}, x0},
        {"smaller distribution wins after", {z0, y0}, y0},
        {"larger distribution loses after", {y0, z0}, y0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            ChooseBestPlaneFromList(planeTable, List(c.order), mins, maxs, options.splitcandidates),
            c.expected);
    }
    owned = nullptr;
    for (Surface* s : sides) {
        s->next = nullptr;
        FreeSurfaces(s);
    }
}

// Two axial surfaces that split each other once and a sloped one that splits nothing:
//   a: x = 0,  face y -10..10, z 0..10
//   b: y = 0,  face x -10..10, z 20..30
//   n: 0.6x + 0.8y = 1000, a small face far out
class BestPlaneTest : public SolidBspTest {
  protected:
    void SetUp() override {
        SolidBspTest::SetUp();
        a = MakeSurface({MakeFace(pool, planeTable,
                                  {{0, -10, 0}, {0, -10, 10}, {0, 10, 10}, {0, 10, 0}}, X, 0)});
        b = MakeSurface({MakeFace(pool, 
            planeTable, {{10, 0, 20}, {10, 0, 30}, {-10, 0, 30}, {-10, 0, 20}}, {0, -1, 0}, 0)});
        n = MakeSurface({MakeFace(pool, planeTable,
                                  {{600, 800, 0}, {600, 800, 10}, {592, 806, 10}, {592, 806, 0}},
                                  {0.6f, 0.8f, 0}, 1000)});
        list = List({a, b, n});
        mins = {-10, -10, 0};
        maxs = {600, 806, 30};
    }
    Surface *a, *b, *n, *list;
    Vector3 mins, maxs;
};

TEST_F(BestPlaneTest, SplitCandidatesLimit) {
    struct Case {
        int splitcandidates;
        Surface* expected;
    } cases[] = {
        {9999, n},  // fewer splits beats the axial rule
        {0, a},     // the first available surface
        {1, b},     // a, then b (same splits, nearer the middle), then stop
        {2, n},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.splitcandidates);
        options.splitcandidates = c.splitcandidates;
        EXPECT_EQ(ChooseBestPlaneFromList(planeTable, list, mins, maxs, options.splitcandidates),
                  c.expected);
    }
}

TEST_F(BestPlaneTest, UsedSurfacesAreNeitherCandidatesNorCounted) {
    // With b used, a splits nothing and beats n on the axial rule.
    b->planeused = true;
    EXPECT_EQ(ChooseBestPlaneFromList(planeTable, list, mins, maxs, options.splitcandidates), a);
    // Only a sloped candidate is left: it is chosen even with no axial rival.
    a->planeused = true;
    EXPECT_EQ(ChooseBestPlaneFromList(planeTable, list, mins, maxs, options.splitcandidates), n);
}

TEST_F(BestPlaneTest, AxialReplacesSlopedOnEqualSplitsButNotTheReverse) {
    b->planeused = true;
    Surface* order1 = List({n, a, b});
    EXPECT_EQ(ChooseBestPlaneFromList(planeTable, order1, mins, maxs, options.splitcandidates), a);
    Surface* order2 = List({a, n, b});
    EXPECT_EQ(ChooseBestPlaneFromList(planeTable, order2, mins, maxs, options.splitcandidates), a);
}

TEST_F(BestPlaneTest, HintSurfacesComeFirst) {
    // a cuts b and n cuts nothing, but a hint face puts a first with either chooser.
    a->faces->role = FACE_HINT;
    ComputeSurfaceBounds(a);
    for (bool midsplit : {true, false}) {
        solidBspState.midsplit = midsplit;
        EXPECT_EQ(SelectSplitSurface(solidBspState, planeTable, list, options.splitcandidates), a);
    }
    // Between hints the usual measure decides (equal splits, b nearer the middle); a used
    // hint is no candidate.
    b->faces->role = FACE_HINT;
    ComputeSurfaceBounds(b);
    EXPECT_EQ(SelectSplitSurface(solidBspState, planeTable, list, options.splitcandidates), b);
    b->planeused = true;
    EXPECT_EQ(SelectSplitSurface(solidBspState, planeTable, list, options.splitcandidates), a);
}

// A sloped candidate whose plane passes `inside` units inside the corner of a square that
// lies farthest along its normal (outside when negative), for normals of every sign: only
// where the plane cuts the square does it split as many faces as the axial candidates (1
// each) and so lose to them. The scene is moved by `offset` on every axis.
//   a:  x = 8, face y 100..116, z -10..10 (cuts the square; the square's plane cuts it)
//   sq: z = 0, face x 0..16, y 0..16
//   n:  the sloped candidate, its own face far off at (200, 200, 200)
struct CornerScene {
    Surface* list;
    Surface* ns;  // the sloped candidate's surface
    Vector3 mins, maxs;
};
// normalcase 0..23: the rotation of the normal's magnitudes (/ 8) and its signs (% 8).
Vector3 CornerNormal(int normalcase, double normal[3]) {
    const double magnitudes[3] = {0.6, 0.48, 0.64};
    for (int k = 0; k < 3; k++)
        normal[k] = magnitudes[(k + normalcase / 8) % 3] * (normalcase % 8 & (1 << k) ? -1 : 1);
    return Vector3{(float)normal[0], (float)normal[1], (float)normal[2]};
}

class CornerTest : public SolidBspTest {
  protected:
    CornerScene MakeCornerScene(int normalcase, double inside, float offset, bool bounds) {
        double normal[3];
        const Vector3 n = CornerNormal(normalcase, normal);
        auto moved = [&](double x, double y, double z) {
            return Vector3{(float)(x + offset), (float)(y + offset), (float)(z + offset)};
        };
        const double corner[2] = {normal[0] > 0 ? 16.0 : 0.0, normal[1] > 0 ? 16.0 : 0.0};
        const double dist = normal[0] * (corner[0] + offset) + normal[1] * (corner[1] + offset) +
                            normal[2] * offset - inside;
        Face* af = MakeFace(pool, planeTable,
                            {moved(8, 100, -10), moved(8, 100, 10), moved(8, 116, 10),
                             moved(8, 116, -10)},
                            X, 8 + offset);
        Face* sqf = MakeRectZ(pool, planeTable, offset, offset, 16 + offset, 16 + offset, offset);
        // A triangle on n's plane around the point of it nearest (200, 200, 200).
        const double off =
            normal[0] * (200 + offset) + normal[1] * (200 + offset) + normal[2] * (200 + offset) -
            dist;
        double p0[3], u[3], v[3];
        for (int k = 0; k < 3; k++) p0[k] = 200 - off * normal[k];
        u[0] = normal[1], u[1] = -normal[0], u[2] = 0;
        v[0] = normal[0] * normal[2], v[1] = normal[1] * normal[2];
        v[2] = -(normal[0] * normal[0] + normal[1] * normal[1]);
        auto at = [&](double su, double sv) {
            return moved(p0[0] + su * u[0] + sv * v[0], p0[1] + su * u[1] + sv * v[1],
                         p0[2] + su * u[2] + sv * v[2]);
        };
        Face* nf = MakeFace(pool, planeTable, {at(0, 0), at(10, 0), at(0, 10)}, n, (float)dist);
        if (bounds) {
            for (Face* f : {af, sqf, nf}) SetFaceBounds(f);
        }
        Surface* a = MakeSurface({af});
        Surface* sq = MakeSurface({sqf});
        Surface* ns = MakeSurface({nf});
        return {List({a, sq, ns}), ns, moved(0, 0, -10), moved(216, 216, 216)};
    }
    void TearDown() override {
        FreeSurfaces(owned);
        owned = nullptr;
        SolidBspTest::TearDown();
    }
    void NextScene() {
        FreeSurfaces(owned);
        owned = nullptr;
        planeTable = PlaneTable{};
    }
};

TEST_F(CornerTest, SlopedCandidateCountsASquareItCutsAtOneCorner) {
    for (int normalcase = 0; normalcase < 24; normalcase++) {
        for (double inside : {1.0, -1.0}) {
            double normal[3];
            const Vector3 n = CornerNormal(normalcase, normal);
            SCOPED_TRACE(testing::Message() << n.x << " " << n.y << " " << n.z << " corner "
                                            << (inside > 0 ? "in front" : "behind"));
            NextScene();
            const CornerScene scene = MakeCornerScene(normalcase, inside, 0, false);
            Surface* chosen = ChooseBestPlaneFromList(planeTable, scene.list, scene.mins,
                                                      scene.maxs, options.splitcandidates);
            EXPECT_EQ(chosen == scene.ns, inside < 0);
        }
    }
}

// The count stops a surface's faces when it reaches the best, so a candidate whose extra
// splits all lie in the last surface it cuts ties with the best, and an axial candidate
// nearer the middle then wins; the same splits spread over two surfaces lose. Candidates are
// the two hint surfaces, a (x = 0, 1 split) before b (y = 0, 2 splits, nearer the middle):
//   s1: z = 10, x -10..10, y 20..30    (cut by a only)
//   s2: z = 20, faces at x 20..30 and 40..50, y -10..10  (both cut by b)
//   s3: z = 30, x 20..30, y -10..10    (cut by b)
TEST_F(SolidBspTest, BestPlaneTieFromTheLastSurfaceCut) {
    struct Case {
        const char* name;
        bool spread;  // b's second split on s3 instead of s2
        const char* expected;
    } cases[] = {
        {"both of b's splits on one surface: a tie, b nearer the middle", false, "b"},
        {"b's splits on two surfaces: more than a's", true, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Face* af =
            MakeFace(pool, planeTable, {{0, 20, 0}, {0, 20, 5}, {0, 30, 5}, {0, 30, 0}}, X, 0);
        Face* bf = MakeFace(pool, planeTable, {{60, 0, 0}, {60, 0, 5}, {70, 0, 5}, {70, 0, 0}},
                            {0, -1, 0}, 0);
        af->role = bf->role = FACE_HINT;
        Surface* a = MakeSurface({af});
        Surface* b = MakeSurface({bf});
        Surface* s1 = MakeSurface({MakeRectZ(pool, planeTable, -10, 20, 10, 30, 10)});
        std::vector<Face*> s2faces = {MakeRectZ(pool, planeTable, 20, -10, 30, 10, 20)};
        Face* second = MakeRectZ(pool, planeTable, 40, -10, 50, 10, c.spread ? 30 : 20);
        std::vector<Surface*> list = {a, b, s1};
        if (c.spread) {
            list.push_back(MakeSurface(s2faces));
            list.push_back(MakeSurface({second}));
        } else {
            s2faces.push_back(second);
            list.push_back(MakeSurface(s2faces));
        }
        Surface* chosen = ChooseBestPlaneFromList(planeTable, List(list), {-20, -100, 0},
                                                  {20, 100, 30}, options.splitcandidates, true);
        EXPECT_EQ(chosen == a ? "a" : chosen == b ? "b" : "other", std::string(c.expected));
        FreeSurfaces(owned);
        owned = nullptr;
    }
}

// The partition choice over random lists, against the plain walk it must agree with: every
// face of every other available surface classified on its points, in list order, stopping a
// surface at bestsplits and the walk past it. The lists mix axial planes with the same dist
// on different axes, sloped planes, faces with and without their own bounds (and one with a
// point at infinity), hint faces and used surfaces, so that ties, equal counts and early
// exits all occur.
int PlainSplitCount(const PlaneTable& planeTable, const Surface* list, const Surface* candidate,
                    int bestsplits) {
    const Plane& plane = planeTable.planes[candidate->planenum];
    int splits = 0;
    for (const Surface* s = list; s; s = s->next) {
        if (s->planeused || s == candidate) continue;
        for (const Face* f = s->faces; f; f = f->next) {
            if (ClassifyFaceAgainstPlane(f, plane) != FACE_ACROSS) continue;
            if (++splits >= bestsplits) break;
        }
        if (splits > bestsplits) break;
    }
    return splits;
}

Surface* PlainBestPlane(const PlaneTable& planeTable, Surface* list, const Vector3& mins,
                        const Vector3& maxs, int splitcandidates, bool hintsOnly) {
    int bestsplits = 99999, accepted = 0;
    float bestdistribution = 9e30f;
    Surface* best = nullptr;
    for (Surface* s = list; s && accepted <= splitcandidates; s = s->next) {
        if (s->planeused || (hintsOnly && !s->hint)) continue;
        const Plane& plane = planeTable.planes[s->planenum];
        const int splits = PlainSplitCount(planeTable, list, s, bestsplits);
        if (splits > bestsplits || (splits == bestsplits && plane.type >= 3)) continue;
        if (plane.type < 3) {
            const float distribution = SplitDistribution(plane, mins, maxs);
            if (splits == bestsplits && distribution > bestdistribution) continue;
            bestdistribution = distribution;
        }
        bestsplits = splits;
        best = s;
        accepted++;
    }
    return best;
}

TEST_F(SolidBspTest, BestPlaneAgreesWithThePlainWalk) {
    std::mt19937 random(15);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    auto chance = [&](double p) { return uniform(0, 1) < p; };
    const Vector3 slopes[] = {{0.6f, 0.8f, 0},
                              {0.8f, 0, -0.6f},
                              {0, -0.6f, 0.8f},
                              {0.48f, 0.6f, 0.64f},
                              {-0.64f, 0.48f, 0.6f}};
    int lists = 0, hintLists = 0, choices = 0, differentFirst = 0;
    for (int trial = 0; trial < 120; trial++) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        planeTable = PlaneTable{};
        // Distinct planes: axial ones on a coarse grid of dists, so that the same dist turns
        // up on several axes, and sloped ones.
        std::vector<Surface*> surfaces;
        std::vector<int> used;
        const int count = 20 + trial % 60;
        bool hints = false;
        for (int tries = 0; (int)surfaces.size() < count && tries < 10 * count; tries++) {
            Vector3 normal;
            float dist;
            if (chance(0.75)) {
                normal = Vector3{0, 0, 0};
                normal[(int)uniform(0, 3)] = 1;
                dist = (float)(16 * std::floor(uniform(-4, 5)));
            } else {
                normal = slopes[(int)uniform(0, 5)];
                dist = (float)(8 * std::floor(uniform(-8, 9)));
            }
            const int planenum = PlaneIndex(planeTable, normal, dist);
            if (std::find(used.begin(), used.end(), planenum) != used.end()) continue;
            used.push_back(planenum);
            const Plane& plane = planeTable.planes[planenum];
            // Two directions along the plane.
            Vector3 u, v, helper{0, 0, 1};
            if (std::fabs(plane.normal.z) > 0.9f) helper = {1, 0, 0};
            Cross3(plane.normal, helper, u);
            Normalize3(u);
            Cross3(plane.normal, u, v);
            std::vector<Face*> faces;
            const int numfaces = 1 + (int)uniform(0, 4);
            for (int k = 0; k < numfaces; k++) {
                Vector3 centre;
                for (int a = 0; a < 3; a++) centre[a] = (float)uniform(-80, 80);
                const double off = Dot3(centre, plane.normal) - plane.dist;
                const double du = uniform(2, 40), dv = uniform(2, 40);
                std::vector<Vector3> points;
                for (const auto& [su, sv] : {std::pair{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}) {
                    Vector3 p;
                    for (int a = 0; a < 3; a++)
                        p[a] = (float)(centre[a] - off * plane.normal[a] + su * du * u[a] +
                                       sv * dv * v[a]);
                    points.push_back(p);
                }
                Face* f = MakeFace(pool, planeTable, points, plane.normal, plane.dist);
                if (chance(0.5)) SetFaceBounds(f);
                if (chance(0.03)) f->role = FACE_HINT;
                faces.push_back(f);
            }
            if (trial == 7 && surfaces.empty()) faces[0]->points[0].x = INFINITY;
            Surface* s = MakeSurface(faces, planenum);
            s->planeused = chance(0.1);
            hints = hints || (s->hint && !s->planeused);
            surfaces.push_back(s);
        }
        Vector3 mins, maxs;
        ResetBounds(mins, maxs);
        for (const Surface* s : surfaces) {
            ExpandBounds(mins, maxs, s->mins);
            ExpandBounds(mins, maxs, s->maxs);
        }
        Surface* list = List(surfaces);
        lists++;
        hintLists += hints;
        for (int splitcandidates : {9999, 3}) {
            for (bool hintsOnly : {false, true}) {
                Surface* expected =
                    PlainBestPlane(planeTable, list, mins, maxs, splitcandidates, hintsOnly);
                EXPECT_EQ(ChooseBestPlaneFromList(planeTable, list, mins, maxs, splitcandidates,
                                                  hintsOnly),
                          expected)
                    << "splits " << splitcandidates << (hintsOnly ? ", hints only" : "");
                choices += expected != nullptr;
                Surface* first = list;
                while (first && first->planeused) first = first->next;
                differentFirst += expected && expected != first;
            }
        }
        FreeSurfaces(owned);
        owned = nullptr;
    }
    // The lists were not degenerate: most had a choice other than their first surface, and
    // some had hints.
    EXPECT_GT(choices, 2 * lists);
    EXPECT_GT(differentFirst, lists);
    EXPECT_GT(hintLists, 10);
}

// The same corner a hair's breadth either side of the on-plane slack, near the origin, 16000
// units out (where the float roundings and the slack's share of the bounds are widest) and
// past the start of a bounds reset (99999, either way), where a box of points that never come
// back within it reaches further than they do, with and without the faces' own bounds: the choice
// must be the plain walk's, on the points.
TEST_F(CornerTest, SlopedCandidateAtTheSlackAgreesWithThePlainWalk) {
    int cut = 0, clear = 0;
    // Steps of about a tenth of the float spacing of the distances there, over a few spacings
    // each way, and two a clearance away from the slack, where the corner's side is known.
    // Offsets where some corner's distance rounds up past the slack while its exact distance
    // lies within it. Far out, the points round by more than the slack (a clearance past it
    // then), and at 3e18 the whole scene rounds onto one point: no side is known there
    // (clearance 0), only that both walks agree.
    const struct {
        float offset;
        double step, clearance;
    } scales[] = {{0, 1e-7, 1e-2},         {3, 1e-7, 1e-2},        {16000, 2e-4, 1e-2},
                  {16000.25f, 2e-4, 1e-2}, {131072.5f, 2e-3, 0.1}, {-131072.5f, 2e-3, 0.1},
                  {1e6f, 2e-2, 0.5},       {3e18f, 3e10, 0}};
    for (const auto& [offset, step, clearance] : scales) {
        std::vector<double> beyonds;
        if (clearance > 0) beyonds = {-clearance, clearance};
        for (int k = -30; k <= 30; k++) beyonds.push_back(k * step);
        for (double beyond : beyonds) {
            for (bool bounds : {false, true}) {
                for (int normalcase = 0; normalcase < 24; normalcase++) {
                    SCOPED_TRACE(testing::Message() << "offset " << offset << " corner "
                                                    << beyond << " past the slack, normal "
                                                    << normalcase << (bounds ? ", bounds" : ""));
                    NextScene();
                    const CornerScene scene =
                        MakeCornerScene(normalcase, ON_EPSILON + beyond, offset, bounds);
                    Surface* expected = PlainBestPlane(planeTable, scene.list, scene.mins,
                                                       scene.maxs, options.splitcandidates, false);
                    EXPECT_EQ(ChooseBestPlaneFromList(planeTable, scene.list, scene.mins,
                                                      scene.maxs, options.splitcandidates),
                              expected);
                    if (clearance > 0 && std::fabs(beyond) >= clearance) {
                        EXPECT_EQ(expected == scene.ns, beyond < 0);
                    }
                    (expected == scene.ns ? clear : cut)++;
                }
            }
        }
    }
    // Both outcomes near the slack, so that the comparisons above could tell them apart.
    EXPECT_GT(cut, 1000);
    EXPECT_GT(clear, 1000);
}

// ---- Division ----

TEST_F(SolidBspTest, DivideSurfaceOnThePartitionPlaneByOrientation) {
    Face* up1 = MakeRectZ(pool, planeTable, 0, 0, 1, 1);
    Face* down = MakeRectZ(pool, planeTable, 2, 0, 3, 1);
    down->planeside = 1;
    Face* up2 = MakeRectZ(pool, planeTable, 4, 0, 5, 1);
    Surface* s = MakeSurface({up1, down, up2});
    const Plane plane = planeTable.planes[s->planenum];
    Surface *front, *back;
    DivideSurface(pool, planeTable, s, plane, &front, &back);
    ASSERT_EQ(front, s);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(front->planeused);
    EXPECT_TRUE(back->planeused);
    EXPECT_EQ(back->planenum, s->planenum);
    EXPECT_EQ(front->faces, up2);
    EXPECT_EQ(up2->next, up1);
    EXPECT_EQ(up1->next, nullptr);
    EXPECT_EQ(back->faces, down);
    EXPECT_EQ(down->next, nullptr);
    EXPECT_EQ(back->maxs.x, 5);  // bounds are copied, not recomputed
    FreeSurfaces(front);
    FreeSurfaces(back);

    // Only faces looking along the normal: no back record.
    s = MakeSurface({MakeRectZ(pool, planeTable, 0, 0, 1, 1)});
    DivideSurface(pool, planeTable, s, plane, &front, &back);
    EXPECT_EQ(front, s);
    EXPECT_EQ(back, nullptr);
    FreeSurfaces(front);

    // Only faces looking against it: the original record is dropped.
    Face* f = MakeRectZ(pool, planeTable, 0, 0, 1, 1);
    f->planeside = 1;
    s = MakeSurface({f});
    DivideSurface(pool, planeTable, s, plane, &front, &back);
    EXPECT_EQ(front, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->faces, f);
    FreeSurfaces(back);
}

TEST_F(SolidBspTest, DivideSurfaceParallelGoesWhole) {
    Surface* above = MakeSurface({MakeRectZ(pool, planeTable, 0, 0, 1, 1, 10)});
    Surface* below = MakeSurface({MakeRectZ(pool, planeTable, 0, 0, 1, 1, -10)});
    const Plane plane = MakePlane(Z, 0);
    Surface *front, *back;
    DivideSurface(pool, planeTable, above, plane, &front, &back);
    EXPECT_EQ(front, above);
    EXPECT_EQ(back, nullptr);
    EXPECT_FALSE(above->planeused);
    DivideSurface(pool, planeTable, below, plane, &front, &back);
    EXPECT_EQ(front, nullptr);
    EXPECT_EQ(back, below);
    FreeSurfaces(above);
    FreeSurfaces(below);
}

TEST_F(SolidBspTest, DivideSurfaceCutsFacesAndRecomputesBounds) {
    // The hint flag goes with the hint face.
    Face* hint = MakeRectZ(pool, planeTable, 2, 0, 6, 4);
    hint->role = FACE_HINT;
    Surface* s = MakeSurface({MakeRectZ(pool, planeTable, -10, 0, 10, 4), hint});
    Surface *front, *back;
    DivideSurface(pool, planeTable, s, MakePlane(X, 0), &front, &back);
    ASSERT_EQ(front, s);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(CountFaces(front->faces), 2);
    EXPECT_EQ(CountFaces(back->faces), 1);
    EXPECT_EQ(front->mins.x, 0);
    EXPECT_EQ(front->maxs.x, 10);
    EXPECT_EQ(back->mins.x, -10);
    EXPECT_EQ(back->maxs.x, 0);
    EXPECT_FALSE(back->planeused);
    EXPECT_TRUE(front->hint);
    EXPECT_FALSE(back->hint);
    FreeSurfaces(front);
    FreeSurfaces(back);

    // Wholly on one side: the same record, faces kept.
    s = MakeSurface({MakeRectZ(pool, planeTable, 2, 0, 6, 4)});
    DivideSurface(pool, planeTable, s, MakePlane(X, 0), &front, &back);
    EXPECT_EQ(front, s);
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(CountFaces(s->faces), 1);
    FreeSurfaces(s);
}

// Faces on the plane x = 0 against the partition z = 0: slivers within the 0.05 slack go to
// the side their farthest point is on, the same face record and not a copy.
// A surface wholly on one side of an axial plane by its box goes there with its faces in the
// order the face-by-face walk leaves them (reversed), whether they have bounds or not; a face
// the walk sends elsewhere (no points, or points at infinity, which classify as on the plane)
// still goes there. Faces on z = 0: 0 x 0..2, 1 x 3..5, 2 x 6..8, and 3 when added.
TEST_F(SolidBspTest, DivideSurfaceWholeSideKeepsTheWalksOrder) {
    enum Odd { NONE, NO_POINTS, INFINITE_POINT };
    struct Case {
        const char* name;
        float dist;  // of the plane x = dist
        bool bounds;
        Odd odd;
        std::vector<int> front, back;
    } cases[] = {
        {"in front, with bounds", -5, true, NONE, {2, 1, 0}, {}},
        {"in front, without bounds", -5, false, NONE, {2, 1, 0}, {}},
        {"behind", 20, true, NONE, {}, {2, 1, 0}},
        {"within the slack of the lowest face", -0.04f, true, NONE, {2, 1, 0}, {}},
        {"a face without points goes behind", -5, false, NO_POINTS, {2, 1, 0}, {3}},
        {"a face with points at infinity goes behind", -5, false, INFINITE_POINT, {2, 1, 0}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Face*> faces;
        for (int k = 0; k < 3; k++)
            faces.push_back(MakeRectZ(pool, planeTable, 3 * k, 0, 3 * k + 2, 4));
        if (c.odd != NONE) {
            Face* odd = MakeRectZ(pool, planeTable, 1, 0, 2, 4);
            if (c.odd == NO_POINTS) odd->numpoints = 0;
            if (c.odd == INFINITE_POINT) {
                for (int i = 0; i < odd->numpoints; i++) odd->points[i].y = INFINITY;
            }
            faces.push_back(odd);
        }
        for (Face* f : faces) {
            if (c.bounds) SetFaceBounds(f);
        }
        Surface* s = MakeSurface(faces);
        Surface *front, *back;
        DivideSurface(pool, planeTable, s, MakePlane(X, c.dist), &front, &back);
        auto order = [&](const Surface* side) {
            std::vector<int> indices;
            for (const Face* f = side ? side->faces : nullptr; f; f = f->next)
                indices.push_back((int)(std::find(faces.begin(), faces.end(), f) - faces.begin()));
            return indices;
        };
        EXPECT_EQ(order(front), c.front);
        EXPECT_EQ(order(back), c.back);
        FreeSurfaces(front);
        FreeSurfaces(back);
    }
}

TEST_F(SolidBspTest, DivideSurfaceSliverWithinTheSlackGoesWhereItLies) {
    const struct {
        const char* name;
        std::vector<Vector3> points;
        bool front, back;
    } cases[] = {
        {"just in front", {{0, 0, 0}, {0, 10, 0}, {0, 10, 0.04f}}, true, false},
        {"just behind", {{0, 0, 0}, {0, 10, -0.04f}, {0, 10, 0}}, false, true},
        {"farther in front", {{0, 0, 0}, {0, 10, 0.04f}, {0, 20, 0}, {0, 10, -0.02f}}, true, false},
        {"farther behind", {{0, 0, 0}, {0, 10, 0.02f}, {0, 20, 0}, {0, 10, -0.04f}}, false, true},
        {"on the plane", {{0, 0, 0}, {0, 10, 0}, {0, 20, 0}}, false, true},
        {"across", {{0, 0, -1}, {0, 10, 1}, {0, 20, -1}}, true, true},
    };
    // With the face's own bounds the side comes from them where they can tell it.
    for (bool bounds : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(bounds ? "with bounds" : "without bounds");
            Face* f = MakeFace(pool, planeTable, c.points, X, 0);
            if (bounds) SetFaceBounds(f);
            Surface* s = MakeSurface({f});
            Surface *front, *back;
            DivideSurface(pool, planeTable, s, MakePlane(Z, 0), &front, &back);
            EXPECT_EQ(front != nullptr, c.front) << c.name;
            EXPECT_EQ(back != nullptr, c.back) << c.name;
            if (c.front != c.back) {
                Surface* whole = c.front ? front : back;
                ASSERT_EQ(whole, s) << c.name;
                EXPECT_EQ(whole->faces, f) << c.name;
                EXPECT_EQ(f->next, nullptr) << c.name;
                EXPECT_EQ(f->numpoints, (int)c.points.size()) << c.name;
            }
            FreeSurfaces(front);
            FreeSurfaces(back);
        }
    }
}

TEST_F(SolidBspTest, SplitNodeBounds) {
    struct Case {
        const char* name;
        Plane plane;
        Vector3 frontmins, backmaxs;
    } cases[] = {
        {"axial y", MakePlane(Y, 16), {-64, 16, 0}, {64, 16, 32}},
        {"sloped", MakePlane({0.6f, 0.8f, 0}, 16), {-64, -64, 0}, {64, 64, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node node;
        node.mins = {-64, -64, 0};
        node.maxs = {64, 64, 32};
        Node front, back;
        node.children[0] = &front;
        node.children[1] = &back;
        SplitNodeBounds(&node, c.plane);
        EXPECT_TRUE(NearlyEqual3(front.mins, c.frontmins));
        EXPECT_TRUE(NearlyEqual3(front.maxs, node.maxs));
        EXPECT_TRUE(NearlyEqual3(back.mins, node.mins));
        EXPECT_TRUE(NearlyEqual3(back.maxs, c.backmaxs));
    }
}

// ---- Node faces and leafs ----

TEST_F(SolidBspTest, CopyFacesToNodeSubdividesAndLinks) {
    Face* wide = MakeRectZ(pool, planeTable, 0, 0, 300, 10);
    Face* small = MakeRectZ(pool, planeTable, 0, 20, 10, 30);
    Surface* s = MakeSurface({wide, small});
    Face* copies = CopyFacesToNode(pool, solidBspState, mapData, s, options.subdivide);
    ASSERT_EQ(CountFaces(s->faces), 3);
    ASSERT_EQ(CountFaces(copies), 3);
    EXPECT_EQ(solidBspState.nodefaces, 3);
    // Copies come in reverse order, each the twin of a working face.
    std::vector<Face*> working;
    for (Face* f = s->faces; f; f = f->next) working.push_back(f);
    Face* c = copies;
    for (int i = 2; i >= 0; i--, c = c->next) {
        EXPECT_EQ(working[i]->nodeface, c);
        ASSERT_EQ(c->numpoints, working[i]->numpoints);
        for (int k = 0; k < c->numpoints; k++)
            EXPECT_TRUE(NearlyEqual3(c->points[k], working[i]->points[k]));
    }
    EXPECT_EQ(working[2], small);
    FreeFaces(copies);
    owned = s;
}

TEST_F(SolidBspTest, LinkConvexFacesRecordsNodeFaces) {
    Face node1, node2;
    Face* f1 = MakeRectZ(pool, planeTable, 0, 0, 1, 1);
    Face* f2 = MakeRectZ(pool, planeTable, 0, 0, 1, 1, 5);
    f1->contents[0] = f2->contents[0] = CONTENTS_WATER;
    f1->nodeface = &node1;
    f2->nodeface = &node2;
    Surface* s1 = MakeSurface({f1});
    Surface* s2 = MakeSurface({f2});
    s1->next = s2;
    Node leaf;
    LinkConvexFaces(solidBspState, s1, &leaf);
    EXPECT_EQ(leaf.planenum, -1);
    EXPECT_EQ(leaf.contents, CONTENTS_WATER);
    ASSERT_NE(leaf.markfaces, nullptr);
    EXPECT_EQ(leaf.markfaces[0], &node1);
    EXPECT_EQ(leaf.markfaces[1], &node2);
    EXPECT_EQ(leaf.markfaces[2], nullptr);
    EXPECT_EQ(solidBspState.waterleafs, 1);
    EXPECT_EQ(solidBspState.leaffaces, 2);
    delete[] leaf.markfaces;

    Node solid;
    LinkConvexFaces(solidBspState, nullptr, &solid);
    EXPECT_EQ(solid.contents, CONTENTS_SOLID);
    EXPECT_EQ(solid.markfaces[0], nullptr);
    EXPECT_EQ(solidBspState.solidleafs, 1);
    delete[] solid.markfaces;
}

TEST_F(SolidBspTest, LinkConvexFacesErrors) {
    Face* empty = MakeRectZ(pool, planeTable, 0, 0, 1, 1);
    Face* water = MakeRectZ(pool, planeTable, 2, 0, 3, 1);
    water->contents[0] = CONTENTS_WATER;
    Surface* mixed = List({MakeSurface({empty, water})});
    Node leaf;
    EXPECT_FATAL(LinkConvexFaces(solidBspState, mixed, &leaf), "Mixed face contents in leafnode");

    FreeSurfaces(owned);
    Face* odd = MakeRectZ(pool, planeTable, 0, 0, 1, 1);
    odd->contents[0] = -7;
    Surface* bad = List({MakeSurface({odd})});
    EXPECT_FATAL(LinkConvexFaces(solidBspState, bad, &leaf),
                 "LinkConvexFaces: bad contents number");
}

// ---- Whole tree ----

struct TreeCounts {
    int nodes = 0, solid = 0, empty = 0, markfaces = 0;
};

void CountTree(const Node* node, TreeCounts& counts) {
    if (node->planenum == -1) {
        if (node->contents == CONTENTS_SOLID) counts.solid++;
        if (node->contents == CONTENTS_EMPTY) counts.empty++;
        for (Face** m = node->markfaces; *m; m++) counts.markfaces++;
        return;
    }
    counts.nodes++;
    EXPECT_NE(node->faces, nullptr);
    CountTree(node->children[0], counts);
    CountTree(node->children[1], counts);
}

// The CSG surfaces of one box, with the box as the entity being compiled.
Surface* SurfacesOfBox(RecordPool& pool, const PlaneTable& planeTable, Brush* box, BrushSet& set) {
    set.brushes = box;
    set.mins = box->mins;
    set.maxs = box->maxs;
    CsgState csgState;
    testing::internal::CaptureStdout();
    Surface* surfaces = CSGFaces(pool, csgState, planeTable, &set);
    testing::internal::GetCapturedStdout();
    return surfaces;
}

TEST_F(SolidBspTest, SolidBoxMakesSixEmptyLeafsAroundOneSolid) {
    for (bool midsplit : {true, false}) {
        SCOPED_TRACE(midsplit);
        Brush* box = MakeBox(pool, planeTable, {0, 0, 0}, {64, 64, 64});
        BrushSet set;
        Surface* surfaces = SurfacesOfBox(pool, planeTable, box, set);
        testing::internal::CaptureStdout();
        messageState.verbose = true;
        Node* head =
            SolidBSP(pool, solidBspState, planeTable, mapData, &set, surfaces, midsplit, options);
        messageState.verbose = false;
        std::string out = testing::internal::GetCapturedStdout();

        EXPECT_TRUE(NearlyEqual3(head->mins, {-24, -24, -24}));
        EXPECT_TRUE(NearlyEqual3(head->maxs, {88, 88, 88}));
        TreeCounts counts;
        CountTree(head, counts);
        EXPECT_EQ(counts.nodes, 6);
        EXPECT_EQ(counts.solid, 1);
        EXPECT_EQ(counts.empty, 6);
        EXPECT_EQ(counts.markfaces, 6);
        EXPECT_EQ(solidBspState.midsplit, midsplit);
        EXPECT_NE(out.find("----- SolidBSP -----\nDepth:\rDepth:  2"), std::string::npos);
        EXPECT_NE(out.find("\rDepth:  7... done\n"
                           "    6 split nodes\n    1 solid leafs\n    6 empty leafs\n"
                           "    0 water leafs\n    6 leaffaces\n    6 nodefaces\n"
                           "    7 maximum tree depth\n"),
                  std::string::npos)
            << out;
        FreeTree(head);
        FreeBrush(box);
    }
}

TEST_F(SolidBspTest, StatisticsOnlyWhenVerbose) {
    Brush* box = MakeBox(pool, planeTable, {0, 0, 0}, {64, 64, 64});
    BrushSet set;
    Surface* surfaces = SurfacesOfBox(pool, planeTable, box, set);
    testing::internal::CaptureStdout();
    Node* head = SolidBSP(pool, solidBspState, planeTable, mapData, &set, surfaces, false, options);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(solidBspState.splitnodes, 6);
    EXPECT_EQ(solidBspState.maxdepth, 7);
    FreeTree(head);
    FreeBrush(box);
}

TEST_F(SolidBspTest, SplitsZeroPartitionsOnTheFirstSurface) {
    // Every side of a box splits nothing, so the full search would take the last one.
    Brush* box = MakeBox(pool, planeTable, {0, 0, 0}, {64, 64, 64});
    BrushSet set;
    Surface* surfaces = SurfacesOfBox(pool, planeTable, box, set);
    options.splitcandidates = 0;
    const int first = surfaces->planenum;
    Node* head = SolidBSP(pool, solidBspState, planeTable, mapData, &set, surfaces, false, options);
    EXPECT_EQ(head->planenum, first);
    FreeTree(head);
    FreeBrush(box);
}

}  // namespace
