#include "1_geometry/csg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "0_common/messages.h"
#include "testsupport/geometryfixtures.h"

namespace {

// Releases the faces of a working list and empties it.
void ReleaseFaces(CsgFaceList& list) {
    for (Face* f : list) ReleaseFace(f);
    list.clear();
}

class CsgTest : public ::testing::Test {
  protected:
    RecordPool pool;  // first: the records outlive every table below
    CsgState csgState;
    PlaneTable planeTable;
    void SetUp() override {
        ResetMessageState();
        messageState.verbose = false;
    }
    void TearDown() override {
        for (Brush* b : brushes) FreeBrush(b);
        FreeSurfaces(surfaces);
    }

    // Brushes in set order.
    BrushSet MakeSet(std::vector<Brush*> list) {
        BrushSet set;
        Brush** tail = &set.brushes;
        for (Brush* b : list) {
            *tail = b;
            tail = &b->next;
            brushes.push_back(b);
        }
        return set;
    }

    Surface* FindSurface(const Vector3& normal, float dist) {
        int planenum = PlaneIndex(planeTable, normal, dist);
        for (Surface* s = surfaces; s; s = s->next) {
            if (s->planenum == planenum) return s;
        }
        return nullptr;
    }

    // Total area of the faces on the plane that look along `facing` and match the contents.
    double AreaOn(const Vector3& normal, float dist, const Vector3& facing, int contents0,
                  int contents1) {
        Surface* s = FindSurface(normal, dist);
        double area = 0;
        if (!s) return 0;
        for (const Face* f = s->faces; f; f = f->next) {
            Vector3 n = FaceNormal(planeTable, f);
            if (Dot3(n, facing) <= 0) continue;
            if (f->contents[0] != contents0 || f->contents[1] != contents1) continue;
            area += FaceArea(f, n);
        }
        return area;
    }

    std::vector<Brush*> brushes;
    Surface* surfaces = nullptr;
};

const Vector3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
const Vector3 NX{-1, 0, 0}, NY{0, -1, 0}, NZ{0, 0, -1};

// ---- Face division ----

TEST_F(CsgTest, SplitFaceByPlaneCutsAndKeepsHeader) {
    Face* f = MakeRectZ(pool, planeTable, 0, 0, 64, 32, 0, 7);
    f->contents[0] = CONTENTS_WATER;
    Face node;
    f->nodeface = &node;
    Plane cut;
    cut.normal = X;
    cut.dist = 16;
    Face *front, *back;
    SplitFaceByPlane(pool, f, cut, &front, &back);
    ASSERT_NE(front, nullptr);
    ASSERT_NE(back, nullptr);
    for (Face* piece : {front, back}) {
        EXPECT_EQ(piece->texturenum, 7);
        EXPECT_EQ(piece->contents[0], CONTENTS_WATER);
        EXPECT_EQ(piece->contents[1], CONTENTS_SOLID);
        EXPECT_EQ(piece->nodeface, &node);
        EXPECT_EQ(piece->numpoints, 4);
        EXPECT_EQ(piece->next, nullptr);
        for (int i = 0; i < 4; i++) {
            if (piece == front) {
                EXPECT_GE(piece->points[i].x, 16);
            } else {
                EXPECT_LE(piece->points[i].x, 16);
            }
        }
    }
    EXPECT_DOUBLE_EQ(FaceArea(front, Z), 48 * 32);
    EXPECT_DOUBLE_EQ(FaceArea(back, Z), 16 * 32);
    ReleaseFace(front);
    ReleaseFace(back);
}

TEST_F(CsgTest, SplitFaceByPlaneWholeFaces) {
    struct Case {
        const char* name;
        float dist;
        bool toFront;
    } cases[] = {
        {"wholly in front", -10, true},
        {"wholly behind", 100, false},
        {"on the plane edge, front", 0, true},
        {"within 0.05 counts as on", 64.04f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Face* f = MakeRectZ(pool, planeTable, 0, 0, 64, 64);
        Face other;
        f->next = &other;  // a stale link must not leak out
        Plane cut;
        cut.normal = X;
        cut.dist = c.dist;
        Face *front, *back;
        SplitFaceByPlane(pool, f, cut, &front, &back);
        EXPECT_EQ(c.toFront ? front : back, f);
        EXPECT_EQ(c.toFront ? back : front, nullptr);
        EXPECT_EQ(f->next, nullptr);
        EXPECT_EQ(f->numpoints, 4);
        ReleaseFace(f);
    }
}

TEST_F(CsgTest, SplitFaceLyingOnThePlaneGoesBack) {
    Face* f = MakeRectZ(pool, planeTable, 0, 0, 64, 64, 8);
    Plane cut;
    cut.normal = Z;
    cut.dist = 8.03f;
    Face *front, *back;
    SplitFaceByPlane(pool, f, cut, &front, &back);
    EXPECT_EQ(front, nullptr);
    EXPECT_EQ(back, f);
    ReleaseFace(f);
}

TEST_F(CsgTest, SplitThroughCornersSharesOnPoints) {
    // Diagonal (0,0)-(64,64): both corners are ON and go to both triangles.
    Face* f = MakeRectZ(pool, planeTable, 0, 0, 64, 64);
    Plane cut;
    cut.normal = {(float)std::sqrt(0.5), (float)-std::sqrt(0.5), 0};
    cut.dist = 0;
    Face *front, *back;
    SplitFaceByPlane(pool, f, cut, &front, &back);
    ASSERT_NE(front, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(front->numpoints, 3);
    EXPECT_EQ(back->numpoints, 3);
    EXPECT_NEAR(FaceArea(front, Z) + FaceArea(back, Z), 64 * 64, 1e-6);
    ReleaseFace(front);
    ReleaseFace(back);
}

// A regular polygon of n points on z = 0, clockwise seen from above.
Face* MakeRegularPolygon(RecordPool& pool, PlaneTable& planeTable, int n, double radius) {
    std::vector<Vector3> points;
    for (int i = 0; i < n; i++) {
        double a = -2 * M_PI * i / n;
        points.push_back({(float)(radius * std::cos(a)), (float)(radius * std::sin(a)), 0});
    }
    return MakeFace(pool, planeTable, points, Z, 0);
}

TEST_F(CsgTest, SplitOfAFullFaceNeverExceedsMaxEdges) {
    // Cutting one corner off a 32-point face gives a 33-point front piece; it must come
    // back as faces that fit, covering the same area.
    Face* f = MakeRegularPolygon(pool, planeTable, MAXEDGES, 1000);
    double area = FaceArea(f, Z);
    Plane cut;
    cut.normal = {-1, 0, 0};
    cut.dist = -990;  // keeps everything left of x = 990; point 0 at x = 1000 is cut off
    Face *front, *back;
    SplitFaceByPlane(pool, f, cut, &front, &back);
    ASSERT_NE(front, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->numpoints, 3);
    EXPECT_EQ(back->next, nullptr);

    int pieces = 0, points = 0;
    double total = FaceArea(back, Z);
    for (const Face* p = front; p; p = p->next) {
        pieces++;
        EXPECT_LE(p->numpoints, MAXEDGES);
        EXPECT_GE(p->numpoints, 3);
        EXPECT_GT(FaceArea(p, Z), 0);  // still clockwise
        points += p->numpoints;
        total += FaceArea(p, Z);
        for (int i = 0; i < p->numpoints; i++) EXPECT_LE(p->points[i].x, 990.05f);
    }
    EXPECT_EQ(pieces, 2);
    EXPECT_EQ(points, 33 + 2);  // the chord's two ends appear in both pieces
    EXPECT_NEAR(total, area, area * 1e-6);
    FreeFaces(front);
    ReleaseFace(back);
}

TEST_F(CsgTest, CloneFaceHeaderCopiesHeaderOnly) {
    Face* f = MakeRectZ(pool, planeTable, 0, 0, 8, 8, 0, 3);
    f->planeside = 1;
    f->contents[0] = CONTENTS_LAVA;
    Face node;
    f->nodeface = &node;
    f->next = &node;
    f->outputnumber = 12;
    Face* c = CloneFaceHeader(pool, f);
    EXPECT_EQ(c->planenum, f->planenum);
    EXPECT_EQ(c->planeside, 1);
    EXPECT_EQ(c->texturenum, 3);
    EXPECT_EQ(c->contents[0], CONTENTS_LAVA);
    EXPECT_EQ(c->contents[1], CONTENTS_SOLID);
    EXPECT_EQ(c->nodeface, &node);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(c->numpoints, 0);
    EXPECT_EQ(c->outputnumber, 0);
    ReleaseFace(c);
    ReleaseFace(f);
}

TEST_F(CsgTest, ComputeSurfaceBoundsCoversAllFaces) {
    Surface s;
    s.faces = MakeRectZ(pool, planeTable, 0, 0, 8, 8, 4);
    s.faces->next = MakeRectZ(pool, planeTable, -3, 2, 1, 20, 4);
    ComputeSurfaceBounds(&s);
    EXPECT_EQ(s.mins.x, -3);
    EXPECT_EQ(s.mins.y, 0);
    EXPECT_EQ(s.mins.z, 4);
    EXPECT_EQ(s.maxs.x, 8);
    EXPECT_EQ(s.maxs.y, 20);
    EXPECT_EQ(s.maxs.z, 4);
    FreeFaces(s.faces);
}

// ---- Steps ----

TEST_F(CsgTest, ClipInsideFacesByPlaneCoplanarRules) {
    struct Case {
        const char* name;
        float coverdist;  // plane of the covering face (x = coverdist)
        int coverside;
        bool precedence;
        bool staysInside;
    } cases[] = {
        {"same plane, same facing, earlier cover", 64, 0, false, false},
        {"same plane, same facing, later cover", 64, 0, true, true},
        {"same plane, opposite facing", 64, 1, false, true},
        {"same plane, opposite facing, later cover", 64, 1, true, true},
        // Another plane index within 0.05: the face is divided and lands wholly behind.
        {"near plane, cover looks +x", 64.02f, 0, false, true},
        {"near plane, cover looks -x", 64.02f, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        planeTable = PlaneTable{};
        ResetCsgState(csgState);
        Face* f =
            MakeFace(pool, planeTable, {{64, 0, 0}, {64, 0, 64}, {64, 64, 64}, {64, 64, 0}}, X, 64);
        csgState.insidefaces = {f};
        int planenum = PlaneIndex(planeTable, X, c.coverdist);
        ClipInsideFacesByPlane(pool, csgState, planeTable, planenum, c.coverside, c.precedence);
        const CsgFaceList just{f}, none;
        EXPECT_EQ(csgState.insidefaces, c.staysInside ? just : none);
        EXPECT_EQ(csgState.outsidefaces, c.staysInside ? none : just);
        EXPECT_EQ(f->numpoints, 4);
        ReleaseFace(f);
    }
}

TEST_F(CsgTest, ClipInsideFacesByPlaneSendsCoveredSideOut) {
    // Cover face on x = 16 looking -x (side 1): the part at x < 16 goes outside.
    csgState.insidefaces = {MakeRectZ(pool, planeTable, 0, 0, 64, 64)};
    ClipInsideFacesByPlane(pool, csgState, planeTable, PlaneIndex(planeTable, X, 16), 1, false);
    ASSERT_EQ(csgState.outsidefaces.size(), 1u);
    ASSERT_EQ(csgState.insidefaces.size(), 1u);
    EXPECT_DOUBLE_EQ(FaceArea(csgState.outsidefaces[0], Z), 16 * 64);
    EXPECT_DOUBLE_EQ(FaceArea(csgState.insidefaces[0], Z), 48 * 64);
    ReleaseFaces(csgState.outsidefaces);
    ReleaseFaces(csgState.insidefaces);
}

// The faces of a working list as text, newest first, every point exactly.
std::string ListText(const CsgFaceList& list) {
    std::string text;
    char buffer[96];
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const Face* f = *it;
        text += "face";
        for (int i = 0; i < f->numpoints; i++) {
            snprintf(buffer, sizeof(buffer), " (%a %a %a)", f->points[i].x, f->points[i].y,
                     f->points[i].z);
            text += buffer;
        }
        text += "\n";
    }
    return text;
}

// Faces of the list with a box that is not, bit for bit, the one SetFaceBounds gives their
// points (a face without one is read by its points).
int StaleBoxes(const CsgFaceList& list) {
    int stale = 0;
    for (const Face* f : list) {
        if (!f->boundsKnown) continue;
        Face copy;
        copy.numpoints = f->numpoints;
        for (int i = 0; i < f->numpoints; i++) copy.points[i] = f->points[i];
        SetFaceBounds(&copy);
        if (!copy.boundsKnown || std::memcmp(&copy.mins, &f->mins, sizeof f->mins) != 0 ||
            std::memcmp(&copy.maxs, &f->maxs, sizeof f->maxs) != 0)
            stale++;
    }
    return stale;
}

TEST_F(CsgTest, PiecesOfAListCutAreThoseOfTheSplitter) {
    // A cut of the lists may write a piece over the face it cuts: both pieces must come out as
    // the splitter's own, header, bounds and points, with nothing of the old face left over.
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        Face* faces[2];
        for (Face*& f : faces) {
            f = MakeRectZ(pool, planeTable, 0, 0, 64, 64, 0, 3);
            f->role = FACE_SKIP;
            f->contents[0] = CONTENTS_WATER;
            f->outputnumber = 5;  // as a copy of a written face would carry
            f->edges = {1, 2, 3, 4};
            SetFaceBounds(f);
        }
        const int planenum = PlaneIndex(planeTable, X, 16);
        Face *front, *back;
        SplitFaceByPlane(pool, faces[0], planeTable.planes[planenum], &front, &back);
        csgState.insidefaces = {faces[1]};
        csgState.outsidefaces.clear();
        ClipInsideFacesByPlane(pool, csgState, planeTable, planenum, side, false);
        ASSERT_EQ(csgState.outsidefaces.size(), 1u);
        ASSERT_EQ(csgState.insidefaces.size(), 1u);
        const Face* cut[2] = {side == 0 ? csgState.outsidefaces[0] : csgState.insidefaces[0],
                              side == 0 ? csgState.insidefaces[0] : csgState.outsidefaces[0]};
        const Face* split[2] = {front, back};
        for (int k = 0; k < 2; k++) {
            const Face* a = cut[k];
            const Face* b = split[k];
            EXPECT_EQ(a->next, nullptr);
            EXPECT_EQ(a->planenum, b->planenum);
            EXPECT_EQ(a->planeside, b->planeside);
            EXPECT_EQ(a->texturenum, b->texturenum);
            EXPECT_EQ(a->role, b->role);
            EXPECT_EQ(a->contents[0], b->contents[0]);
            EXPECT_EQ(a->contents[1], b->contents[1]);
            EXPECT_EQ(a->outputnumber, 0);
            EXPECT_TRUE(a->edges.empty());
            EXPECT_TRUE(a->boundsKnown);
            EXPECT_EQ(ListText({const_cast<Face*>(a)}), ListText({const_cast<Face*>(b)}));
            for (int axis = 0; axis < 3; axis++) {
                EXPECT_EQ(a->mins[axis], b->mins[axis]);
                EXPECT_EQ(a->maxs[axis], b->maxs[axis]);
            }
        }
        ReleaseFace(front);
        ReleaseFace(back);
        ReleaseFaces(csgState.outsidefaces);
        ReleaseFaces(csgState.insidefaces);
    }
}

TEST_F(CsgTest, KnownBoundsDecideWholeFacesAsThePointsWould) {
    // Faces lying near planes (within a few roundings of the 0.05 slack, some at large
    // coordinates, some a few units in the last place from where a distance crosses it) are
    // cut without bounds, with bounds, and by a one-face brush (which decides axial planes
    // by coordinate thresholds): all three must give the same lists.
    const Vector3 normals[] = {X, Z, NX, {0.6f, 0.8f, 0}, {0.48f, 0.6f, 0.64f}};
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (double)(seed >> 8) / (1u << 24);
    };
    int decided = 0;
    for (const Vector3& n : normals) {
        for (float dist : {16.0f, -3000.25f, 7000.0f, 0.0f, -16.02f}) {
            ResetCsgState(csgState);  // forgets what it worked out of the plane replaced below
            int planenum = PlaneIndex(planeTable, n, dist);
            if (n.x < 0) {
                // The table keeps axial normals positive; the bounds test takes either sign.
                planenum = planeTable.numbrushplanes + 1;
                planeTable.planes[(size_t)planenum] = MakePlane(n, dist);
                planeTable.planes[(size_t)planenum].type = 0;
            }
            const Plane& plane = planeTable.planes[(size_t)planenum];
            Brush* covers[2];
            for (int side = 0; side < 2; side++) {
                covers[side] = pool.NewBrush();
                covers[side]->faces = pool.NewFace();
                covers[side]->faces->planenum = planenum;
                covers[side]->faces->planeside = side;
            }
            for (int trial = 0; trial < 1600; trial++) {
                // A triangle whose points sit at random distances of up to +-0.06, +-0.1 or
                // +-2 from the plane, or within 2 units in the last place of +-0.05, spread
                // over 50 units along it.
                const int mode = trial % 2 ? 3 : trial / 2 % 3;
                const double reach = mode == 0 ? 2 : (mode == 1 ? 0.1 : 0.06);
                Face* faces[3];
                for (Face*& f : faces) f = pool.NewFace();
                for (int i = 0; i < 3; i++) {
                    double along = mode == 3 ? (next() < 0.5 ? -ON_EPSILON : ON_EPSILON)
                                             : (next() - 0.5) * 2 * reach;
                    const int ulps = (int)(next() * 5) - 2;
                    Vector3 p;
                    for (int a = 0; a < 3; a++) {
                        double spread = plane.normal[a] == 0 ? (next() - 0.5) * 100 : 0;
                        p[a] = (float)(plane.normal[a] * (plane.dist + along) + spread);
                        const bool nudge = mode == 3 && plane.normal[a] != 0;
                        for (int u = 0; nudge && u < std::abs(ulps); u++)
                            p[a] = std::nextafter(p[a], ulps < 0 ? -INFINITY : INFINITY);
                    }
                    for (Face* f : faces) f->points[f->numpoints++] = p;
                }
                SetFaceBounds(faces[1]);
                SetFaceBounds(faces[2]);
                std::string results[3];
                for (int k = 0; k < 3; k++) {
                    csgState.insidefaces = {faces[k]};
                    csgState.outsidefaces.clear();
                    if (k < 2)
                        ClipInsideFacesByPlane(pool, csgState, planeTable, planenum, trial % 2,
                                               false);
                    else
                        ClipInsideFacesByBrush(pool, csgState, planeTable, covers[trial % 2],
                                               false);
                    results[k] = "out\n" + ListText(csgState.outsidefaces) + "in\n" +
                                 ListText(csgState.insidefaces);
                    EXPECT_EQ(StaleBoxes(csgState.outsidefaces) + StaleBoxes(csgState.insidefaces),
                              0);
                    // A face decided whole comes back as itself.
                    const CsgFaceList whole{faces[k]};
                    if (k == 2 && (csgState.outsidefaces == whole || csgState.insidefaces == whole))
                        decided++;
                    ReleaseFaces(csgState.outsidefaces);
                    ReleaseFaces(csgState.insidefaces);
                }
                for (int k = 1; k < 3; k++)
                    EXPECT_EQ(results[k], results[0])
                        << (k == 1 ? "by the plane" : "by the brush") << ", plane " << n.x << " "
                        << n.y << " " << n.z << " " << dist << ", trial " << trial;
            }
            for (Brush* b : covers) FreeBrush(b);
        }
    }
    EXPECT_GT(decided, 2000);
}

TEST_F(CsgTest, BrushCutGivesTheListsOfItsPlaneByPlaneCuts) {
    // One pass per covering face (the reference) and the whole brush at once must give the
    // same pieces in the same order, in both lists: faces wholly on either side, faces cut
    // several times, faces on the covering faces' planes (either facing, hint or not), faces
    // within the slack of a plane, a face without bounds, and a 32-point face whose pieces
    // need two records. Even and odd face counts flip the order differently.
    struct Cover {
        const char* name;
        std::vector<std::pair<Vector3, float>> planes;  // outward normal, dist
    };
    const Vector3 slant{0.6f, 0.8f, 0};
    const Cover covers[] = {
        {"box", {{X, 64}, {NX, 0}, {Y, 64}, {NY, 0}, {Z, 64}, {NZ, 0}}},
        {"box cut by a slanted face",
         {{X, 64}, {NX, 0}, {Y, 64}, {NY, 0}, {Z, 64}, {NZ, 0}, {slant, 70}}},
        {"slanted faces first", {{slant, 70}, {{-0.6f, 0.8f, 0}, 30}, {NY, 0}, {Z, 64}, {NZ, 0}}},
        {"one face", {{Z, 64}}},
        // Cut one point off the 32-point face (at x = 70): the rest needs two records, which
        // both go outside at the next face, or stay inside it and go at the one after.
        {"a corner off a full face", {{X, 69.6f}, {NZ, -40}, {Z, 100}}},
        {"a corner off a full face, then a face past it",
         {{X, 69.6f}, {Y, 200}, {NZ, -40}, {Z, 100}}},
    };
    uint32_t seed = 11;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (double)(seed >> 8) / (1u << 24);
    };
    // The faces of the inside list, each made twice.
    auto makeFaces = [&](const Cover& cover, CsgFaceList lists[2]) {
        for (int k = 0; k < 40; k++) {
            // Quads on random planes across and around the box, a few on or near its planes.
            Vector3 n, center{(float)(next() * 128 - 32), (float)(next() * 128 - 32),
                              (float)(next() * 128 - 32)};
            float dist;
            const int kind = k % 4;
            if (kind == 0) {
                const auto& [pn, pd] = cover.planes[(size_t)k / 4 % cover.planes.size()];
                n = next() < 0.5 ? pn : Vector3{-pn.x, -pn.y, -pn.z};
                const float off = k % 8 == 0 ? 0 : 0.03f;  // on the plane, or within its slack
                dist = (float)(Dot3(n, pn) > 0 ? pd + off : -pd + off);
            } else {
                n = {(float)(next() - 0.5), (float)(next() - 0.5), (float)(next() - 0.5)};
                if (kind == 1) n = {0, 0, 1};
                Normalize3(n);
                dist = (float)Dot3(center, n);
            }
            Plane plane = MakePlane(n, dist);
            Winding* w = PlaneBaseWinding(pool, plane, (float)(8 + next() * 60));
            for (int copy = 0; copy < 2; copy++) {
                Face* f = MakeFace(pool, planeTable, {}, n, dist);
                for (int i = 0; i < w->numpoints; i++) {
                    Vector3 p;
                    for (int a = 0; a < 3; a++)
                        p[a] =
                            (float)((double)w->points[i][a] + center[a] - Dot3(center, n) * n[a]);
                    f->points[f->numpoints++] = p;
                }
                if (k == 5 || k == 16) f->role = FACE_HINT;
                if (k != 7) SetFaceBounds(f);
                lists[copy].push_back(f);
            }
            ReleaseWinding(w);
        }
        for (int copy = 0; copy < 2; copy++) {
            Face* f = MakeRegularPolygon(pool, planeTable, MAXEDGES, 40);
            for (int i = 0; i < f->numpoints; i++) {
                f->points[i].x += 30;
                f->points[i].y += 30;
                f->points[i].z = 30;
            }
            f->planenum = PlaneIndex(planeTable, Z, 30, &f->planeside);
            SetFaceBounds(f);
            lists[copy].push_back(f);
        }
    };
    for (const Cover& cover : covers) {
        for (bool precedence : {false, true}) {
            SCOPED_TRACE(std::string(cover.name) + (precedence ? ", later brush" : ""));
            Brush* brush = pool.NewBrush();
            Face** tail = &brush->faces;
            for (const auto& [n, dist] : cover.planes) {
                Face* side = pool.NewFace();
                side->planenum = PlaneIndex(planeTable, n, dist, &side->planeside);
                *tail = side;
                tail = &side->next;
            }
            CsgFaceList lists[2];
            makeFaces(cover, lists);
            std::string results[2];
            for (int k = 0; k < 2; k++) {
                ResetCsgState(csgState);
                csgState.insidefaces = lists[k];
                if (k == 0) {
                    for (const Face* side = brush->faces; side; side = side->next)
                        ClipInsideFacesByPlane(pool, csgState, planeTable, side->planenum,
                                               side->planeside, precedence);
                } else {
                    ClipInsideFacesByBrush(pool, csgState, planeTable, brush, precedence);
                }
                results[k] = "out\n" + ListText(csgState.outsidefaces) + "in\n" +
                             ListText(csgState.insidefaces);
                // Pieces carry the box of their points, also those of the face without one.
                EXPECT_EQ(StaleBoxes(csgState.outsidefaces), 0);
                EXPECT_EQ(StaleBoxes(csgState.insidefaces), 0);
                // The fixture cuts faces into pieces and leaves some on either side.
                const size_t out = csgState.outsidefaces.size(), in = csgState.insidefaces.size();
                EXPECT_GT(out + in, lists[k].size());
                EXPECT_GT(in, 2u);
                ReleaseFaces(csgState.outsidefaces);
                ReleaseFaces(csgState.insidefaces);
            }
            EXPECT_EQ(results[1], results[0]);
            FreeBrush(brush);
        }
    }
}

TEST_F(CsgTest, FaceAtTheVeryEdgeOfTheSlackByBounds) {
    // On x = -8.01 the float coordinates just in front of the plane lie closer together than
    // those behind it, so a face can reach the slack's far edge behind and still lie more in
    // front: within the slack in front of the plane, it goes outside a brush behind it.
    const int planenum = PlaneIndex(planeTable, X, -8.01f);
    const Plane& plane = planeTable.planes[(size_t)planenum];
    auto distance = [&](float x) { return (float)((double)x - plane.dist); };
    float back = -8.06f, front = -7.96f;
    while (distance(back) < -ON_EPSILON) back = std::nextafter(back, INFINITY);
    while (distance(std::nextafter(back, -INFINITY)) >= -ON_EPSILON)
        back = std::nextafter(back, -INFINITY);
    while (distance(front) > ON_EPSILON) front = std::nextafter(front, -INFINITY);
    while (distance(std::nextafter(front, INFINITY)) <= ON_EPSILON)
        front = std::nextafter(front, INFINITY);
    ASSERT_GT(distance(front), -distance(back));
    Brush* cover = pool.NewBrush();
    cover->faces = pool.NewFace();
    cover->faces->planenum = planenum;
    cover->faces->planeside = 1;  // looks -x: a face within the slack in front stays inside
    Face* f = MakeFace(pool, planeTable, {{back, 0, 0}, {front, 0, 8}, {front, 0, 0}}, Y, 0);
    SetFaceBounds(f);
    csgState.insidefaces = {f};
    ClipInsideFacesByBrush(pool, csgState, planeTable, cover, false);
    EXPECT_EQ(csgState.insidefaces, CsgFaceList{f});
    EXPECT_TRUE(csgState.outsidefaces.empty());
    ReleaseFaces(csgState.insidefaces);
    ReleaseFaces(csgState.outsidefaces);
    FreeBrush(cover);
}

TEST_F(CsgTest, PiecesOnABrushSideLookingIntoIt) {
    // A 2-unit square over a side of the box 0..64, tilted along the side's next axis u (a
    // plane of its own, not the side's), its corners `lift` and lift + rise out from the
    // side; each of the six sides, as sides looking down and up their axes take the
    // distances with opposite signs.
    Brush* box = MakeBox(pool, planeTable, {0, 0, 0}, {64, 64, 64});
    struct Case {
        const char* name;
        float lift, rise, u0;
        bool in;  // looks into the box
        bool on;
    } cases[] = {
        {"within 0.01 out from the side, looking in", 0, 0.009f, 8, true, true},
        {"within 0.01 out from the side, looking out", 0, 0.009f, 8, false, false},
        {"within 0.01 in from the side, looking in", -0.009f, 0.009f, 8, true, true},
        {"0.02 out from the side: a gap of its own", 0.02f, 0.009f, 8, true, false},
        {"reaching 0.1 past the next side", 0, 0.009f, 62.1f, true, false},
        {"slanting from 5 in up to the side, looking in", -5, 5, 8, true, false},
    };
    for (int axis = 0; axis < 3; axis++) {
        for (float sign : {1.0f, -1.0f}) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const float at = sign > 0 ? 64 : 0;
            Vector3 outward;
            outward[axis] = sign;
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + ", side " + std::to_string(axis) +
                             (sign > 0 ? "+" : "-"));
                // Corners at (u, v, out from the side).
                const float u1 = c.u0 + 2, w0 = c.lift, w1 = w0 + c.rise;
                const float corners[4][3] = {
                    {c.u0, 8, w0}, {c.u0, 10, w0}, {u1, 10, w1}, {u1, 8, w1}};
                std::vector<Vector3> points;
                for (const auto& corner : corners) {
                    Vector3 p;
                    p[u] = corner[0];
                    p[v] = corner[1];
                    p[axis] = at + sign * corner[2];
                    points.push_back(p);
                }
                Vector3 n;
                n[axis] = sign;
                n[u] = (w0 - w1) / 2;
                Normalize3(n);
                if (c.in) {
                    Negate3(n);
                    points = {points[3], points[2], points[1], points[0]};
                }
                Face* f = MakeFace(pool, planeTable, points, n, (float)Dot3(points[0], n));
                SetFaceBounds(f);
                ASSERT_NE(f->planenum, PlaneIndex(planeTable, outward, sign * at));
                EXPECT_EQ(LiesOnBrushLookingIn(planeTable, f, box), c.on);
                ReleaseFace(f);
            }
        }
    }
    // On the top's own plane the coplanar rule decides, not this one.
    Face* top = MakeFace(pool, planeTable, {{16, 8, 64}, {8, 8, 64}, {8, 16, 64}, {16, 16, 64}},
                         {0, 0, -1}, -64);
    SetFaceBounds(top);
    EXPECT_FALSE(LiesOnBrushLookingIn(planeTable, top, box));
    ReleaseFace(top);
    FreeBrush(box);
}

TEST_F(CsgTest, SeedOutsideFacesCopiesTheBrushFaces) {
    // The copies start the outside list in face order: each face's header, points and edges,
    // looking out of the brush into empty space, with the box of its points.
    Brush* box = MakeBox(pool, planeTable, {0, 0, 0}, {64, 32, 16}, CONTENTS_WATER, 4);
    Face node;
    box->faces->next->role = FACE_SKIP;
    box->faces->next->nodeface = &node;
    box->faces->next->outputnumber = 9;
    box->faces->next->edges = {3, -4, 5, 6};
    SeedOutsideFaces(pool, csgState, box);
    size_t k = 0;
    for (const Face* f = box->faces; f; f = f->next, k++) {
        SCOPED_TRACE(k);
        ASSERT_LT(k, csgState.outsidefaces.size());
        const Face* copy = csgState.outsidefaces[k];
        EXPECT_NE(copy, f);
        EXPECT_EQ(copy->next, nullptr);
        EXPECT_EQ(copy->planenum, f->planenum);
        EXPECT_EQ(copy->planeside, f->planeside);
        EXPECT_EQ(copy->texturenum, 4);
        EXPECT_EQ(copy->role, f->role);
        EXPECT_EQ(copy->nodeface, f->nodeface);
        EXPECT_EQ(copy->outputnumber, f->outputnumber);
        EXPECT_EQ(copy->edges, f->edges);
        EXPECT_EQ(copy->contents[0], CONTENTS_EMPTY);
        EXPECT_EQ(copy->contents[1], CONTENTS_WATER);
        EXPECT_EQ(ListText({const_cast<Face*>(copy)}), ListText({const_cast<Face*>(f)}));
    }
    EXPECT_EQ(k, csgState.outsidefaces.size());
    EXPECT_EQ(csgState.brushfaces, 6);
    EXPECT_EQ(StaleBoxes(csgState.outsidefaces), 0);
    EXPECT_TRUE(csgState.outsidefaces[0]->boundsKnown);
    ReleaseFaces(csgState.outsidefaces);
    FreeBrush(box);
}

TEST_F(CsgTest, ResolveInsideFacesByContents) {
    // b arrived last, so it is visited first and lands outside first: outside, newest first,
    // reads a then b, as pushing a list b a onto another at the head gives.
    Face* a = MakeRectZ(pool, planeTable, 0, 0, 8, 8);
    Face* b = MakeRectZ(pool, planeTable, 8, 0, 16, 8);
    csgState.insidefaces = {a, b};
    ResolveInsideFaces(csgState, CONTENTS_SLIME);
    EXPECT_TRUE(csgState.insidefaces.empty());
    EXPECT_EQ(csgState.outsidefaces, (CsgFaceList{b, a}));
    for (const Face* f : csgState.outsidefaces) EXPECT_EQ(f->contents[0], CONTENTS_SLIME);
    ReleaseFaces(csgState.outsidefaces);

    csgState.insidefaces = {MakeRectZ(pool, planeTable, 0, 0, 8, 8)};
    ResolveInsideFaces(csgState, CONTENTS_SOLID);
    EXPECT_TRUE(csgState.insidefaces.empty());
    EXPECT_TRUE(csgState.outsidefaces.empty());
}

TEST_F(CsgTest, GroupFacesIntoSurfacesHighestPlaneFirst) {
    int p0 = PlaneIndex(planeTable, Z, 0);
    int p1 = PlaneIndex(planeTable, Z, 10);
    int p2 = PlaneIndex(planeTable, Z, 20);
    csgState.planefaces[p0] = MakeRectZ(pool, planeTable, 0, 0, 8, 8, 0);
    csgState.planefaces[p2] = MakeRectZ(pool, planeTable, 0, 0, 4, 4, 20);
    csgState.planefaces[p2]->next = MakeRectZ(pool, planeTable, 4, 0, 8, 2, 20);
    surfaces = GroupFacesIntoSurfaces(pool, csgState, planeTable);
    ASSERT_EQ(CountSurfaces(surfaces), 2);
    EXPECT_EQ(surfaces->planenum, p2);
    EXPECT_EQ(surfaces->next->planenum, p0);
    EXPECT_EQ(CountFaces(surfaces->faces), 2);
    EXPECT_EQ(surfaces->maxs.x, 8);
    EXPECT_EQ(surfaces->maxs.y, 4);
    EXPECT_FALSE(surfaces->planeused);
    EXPECT_EQ(csgState.mergedfaces, 3);
    EXPECT_EQ(csgState.planefaces[p0], nullptr);
    EXPECT_EQ(csgState.planefaces[p2], nullptr);
    (void)p1;
}

// The per-plane lists start empty for the next entity however the last use ended: grouped
// (which empties them), or only handed out and then cleared, also past the planes grouped.
TEST_F(CsgTest, PlaneListsStartEmptyAfterEachUse) {
    const int low = PlaneIndex(planeTable, Z, 0), high = PlaneIndex(planeTable, Z, 40);
    const struct {
        const char* name;
        bool group;
        void (*clear)(CsgState&);
    } cases[] = {
        {"reset", false, ResetCsgState},
        {"cleared", false, ClearPlaneFaces},
        {"grouped, then reset", true, ResetCsgState},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaneFaceList(csgState, planeTable, high) = MakeRectZ(pool, planeTable, 0, 0, 8, 8, 40);
        PlaneFaceList(csgState, planeTable, low) = MakeRectZ(pool, planeTable, 0, 0, 8, 8, 0);
        if (c.group) {
            Surface* grouped = GroupFacesIntoSurfaces(pool, csgState, planeTable);
            EXPECT_EQ(CountSurfaces(grouped), 2);
            FreeSurfaces(grouped);
        } else {
            for (int p : {low, high}) ReleaseFace(csgState.planefaces[(size_t)p]);
        }
        // A later use's lists, on the low plane only.
        c.clear(csgState);
        PlaneFaceList(csgState, planeTable, low) = MakeRectZ(pool, planeTable, 0, 0, 4, 4, 0);
        c.clear(csgState);
        EXPECT_EQ(std::count(csgState.planefaces.begin(), csgState.planefaces.end(), nullptr),
                  (ptrdiff_t)csgState.planefaces.size());
    }
}

// ---- Whole pass ----

TEST_F(CsgTest, SingleSolidBrushPassesUnchanged) {
    BrushSet set = MakeSet({MakeBox(pool, planeTable, {0, 0, 0}, {64, 64, 64})});
    messageState.verbose = true;
    testing::internal::CaptureStdout();
    surfaces = CSGFaces(pool, csgState, planeTable, &set);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "---- CSGFaces ----\n\rCSG Faces:  0     \nTotal:  0\nCSG: Building surfaces\n"
              "    6 brushfaces\n    6 csgfaces\n    6 mergedfaces\n");
    ASSERT_EQ(CountSurfaces(surfaces), 6);
    for (Surface* s = surfaces; s; s = s->next) {
        ASSERT_EQ(CountFaces(s->faces), 1);
        EXPECT_EQ(s->faces->contents[0], CONTENTS_EMPTY);
        EXPECT_EQ(s->faces->contents[1], CONTENTS_SOLID);
        EXPECT_DOUBLE_EQ(FaceArea(s->faces, FaceNormal(planeTable, s->faces)), 64 * 64);
        if (s->next) {
            EXPECT_GT(s->planenum, s->next->planenum);
        }
    }
    // The brush keeps its own faces.
    EXPECT_EQ(CountFaces(brushes[0]->faces), 6);
    EXPECT_EQ(brushes[0]->faces->contents[0], 0);
}

TEST_F(CsgTest, SingleWaterBrushGetsMirrors) {
    BrushSet set = MakeSet({MakeBox(pool, planeTable, {0, 0, 0}, {64, 64, 64}, CONTENTS_WATER)});
    surfaces = CSGFaces(pool, csgState, planeTable, &set);
    EXPECT_EQ(csgState.csgfaces, 6);
    EXPECT_EQ(csgState.mergedfaces, 12);
    ASSERT_EQ(CountSurfaces(surfaces), 6);
    for (Surface* s = surfaces; s; s = s->next) {
        ASSERT_EQ(CountFaces(s->faces), 2);
        const Face* a = s->faces;
        const Face* b = a->next;
        EXPECT_NE(a->planeside, b->planeside);
        EXPECT_EQ(a->contents[0], b->contents[1]);
        EXPECT_EQ(a->contents[1], b->contents[0]);
        ASSERT_EQ(a->numpoints, b->numpoints);
        for (int i = 0; i < a->numpoints; i++)
            EXPECT_TRUE(NearlyEqual3(a->points[i], b->points[a->numpoints - 1 - i]));
    }
    EXPECT_DOUBLE_EQ(AreaOn(Z, 64, Z, CONTENTS_EMPTY, CONTENTS_WATER), 64 * 64);
    EXPECT_DOUBLE_EQ(AreaOn(Z, 64, NZ, CONTENTS_WATER, CONTENTS_EMPTY), 64 * 64);
}

TEST_F(CsgTest, HintFacesAreKeptInOpenSpaceOnlyAndCutNothing) {
    // A hint sheet on z = 0 through a solid cube and a pool, and over a second pool whose
    // top lies on the sheet's plane; seen from above:
    //   -50 .. [-40 pool top -20] .. [-10 solid 10] .. [20 pool 40] .. 50
    Brush* hint = pool.NewBrush();
    hint->contents = CONTENTS_EMPTY;
    hint->faces = MakeRectZ(pool, planeTable, -50, -50, 50, 50);
    hint->faces->role = FACE_HINT;
    hint->faces->contents[1] = CONTENTS_EMPTY;
    hint->mins = {-50, -50, 0};
    hint->maxs = {50, 50, 0};
    BrushSet set =
        MakeSet({MakeBox(pool, planeTable, {-40, -10, -10}, {-20, 10, 0}, CONTENTS_WATER), hint,
                 MakeBox(pool, planeTable, {20, -10, -10}, {40, 10, 10}, CONTENTS_WATER),
                 MakeBox(pool, planeTable, {-10, -10, -10}, {10, 10, 10})});
    surfaces = CSGFaces(pool, csgState, planeTable, &set);

    // Open space on both sides; nothing inside the cube, the pool or on the pool's top.
    const double open = 100 * 100 - 3 * 20 * 20;
    EXPECT_DOUBLE_EQ(AreaOn(Z, 0, Z, CONTENTS_EMPTY, CONTENTS_EMPTY), open);
    EXPECT_DOUBLE_EQ(AreaOn(Z, 0, NZ, CONTENTS_EMPTY, CONTENTS_EMPTY), open);
    Surface* sheet = FindSurface(Z, 0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->hint);
    int hints = 0;
    for (const Face* f = sheet->faces; f; f = f->next) hints += f->role == FACE_HINT;
    EXPECT_EQ(AreaOn(Z, 0, Z, CONTENTS_EMPTY, CONTENTS_WATER), 20 * 20);  // the pool's top
    EXPECT_GT(hints, 0);
    // The cube's bottom and the pool's floor lie behind the sheet and stay whole.
    EXPECT_DOUBLE_EQ(AreaOn(Z, -10, NZ, CONTENTS_EMPTY, CONTENTS_SOLID), 20 * 20);
    EXPECT_DOUBLE_EQ(AreaOn(Z, -10, NZ, CONTENTS_EMPTY, CONTENTS_WATER), 2 * 20 * 20);
    EXPECT_FALSE(FindSurface(Z, 10)->hint);
}

TEST_F(CsgTest, StateReusedByTheNextEntityStartsClean) {
    // The next entity meets the planes in another order and some new ones: it gets the
    // surfaces a fresh state gives it.
    BrushSet first = MakeSet({MakeBox(pool, planeTable, {0, 0, 0}, {64, 64, 64}),
                              MakeBox(pool, planeTable, {32, 32, 32}, {96, 96, 96})});
    FreeSurfaces(CSGFaces(pool, csgState, planeTable, &first));
    Brush* water = MakeBox(pool, planeTable, {64, 16, 0}, {128, 48, 80});
    water->contents = CONTENTS_WATER;
    BrushSet second = MakeSet({MakeBox(pool, planeTable, {-32, 0, 0}, {64, 64, 64}), water});
    auto text = [&](const Surface* list) {
        std::string all;
        for (const Surface* s = list; s; s = s->next) {
            CsgFaceList faces;
            for (Face* f = s->faces; f; f = f->next) faces.push_back(f);
            all += "plane " + std::to_string(s->planenum) + "\n" + ListText(faces);
        }
        return all;
    };
    surfaces = CSGFaces(pool, csgState, planeTable, &second);
    CsgState fresh;
    Surface* again = CSGFaces(pool, fresh, planeTable, &second);
    EXPECT_EQ(text(surfaces), text(again));
    EXPECT_EQ(CountSurfaces(surfaces), 10);
    FreeSurfaces(again);
}

TEST_F(CsgTest, PieceOnACoveringSideIsTakenInByTheCoversInOrder) {
    // A solid 2-unit post on the top of the box 0..64, its bottom tilted 0.009 along y: a plane
    // of its own, lying on the top within the table's tolerance and looking into the box.
    auto post = [&] {
        Brush* b = MakeBox(pool, planeTable, {8, 8, 64}, {10, 10, 80});
        for (Face* f = b->faces; f; f = f->next) {
            if (FaceNormal(planeTable, f).z != -1) continue;
            Vector3 n{0, 0.0045f, -1};
            Normalize3(n);
            for (int i = 0; i < f->numpoints; i++)
                f->points[i].z += 0.0045f * (f->points[i].y - 8);
            f->planenum = PlaneIndex(planeTable, n, (float)Dot3(f->points[0], n), &f->planeside);
        }
        return b;
    };
    const struct {
        const char* name;
        std::vector<int> covers;  // the boxes' contents, in set order after the post
        bool kept;
        int contents0;  // of the post's bottom, when kept
    } cases[] = {
        {"alone", {}, true, CONTENTS_EMPTY},
        {"on solid", {CONTENTS_SOLID}, false, 0},
        {"on water", {CONTENTS_WATER}, true, CONTENTS_WATER},
        {"on water, then solid", {CONTENTS_WATER, CONTENTS_SOLID}, false, 0},
        {"on slime, then water", {CONTENTS_SLIME, CONTENTS_WATER}, true, CONTENTS_WATER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Brush* b1 = post();
        int bottom = -1;
        for (const Face* f = b1->faces; f; f = f->next) {
            if (FaceNormal(planeTable, f).z < -0.5) bottom = f->planenum;
        }
        ASSERT_NE(bottom, PlaneIndex(planeTable, Z, 64));
        std::vector<Brush*> list{b1};
        for (int contents : c.covers)
            list.push_back(MakeBox(pool, planeTable, {0, 0, 0}, {64, 64, 64}, contents));
        BrushSet set = MakeSet(list);
        FreeSurfaces(surfaces);
        surfaces = CSGFaces(pool, csgState, planeTable, &set);
        const Surface* s = surfaces;
        while (s && s->planenum != bottom) s = s->next;
        ASSERT_EQ(s != nullptr, c.kept);
        if (s) {
            ASSERT_EQ(CountFaces(s->faces), 1);
            EXPECT_EQ(s->faces->contents[0], c.contents0);
        }
    }
}

TEST_F(CsgTest, CubesSharingAFaceLoseIt) {
    // The boxes only touch at x = 64; touching counts as overlapping.
    BrushSet set = MakeSet({MakeBox(pool, planeTable, {0, 0, 0}, {64, 64, 64}),
                            MakeBox(pool, planeTable, {64, 0, 0}, {128, 64, 64})});
    surfaces = CSGFaces(pool, csgState, planeTable, &set);
    EXPECT_EQ(csgState.brushfaces, 12);
    EXPECT_EQ(csgState.csgfaces, 10);
    // Top, bottom and both sides merge across the seam.
    EXPECT_EQ(csgState.mergedfaces, 6);
    EXPECT_EQ(FindSurface(X, 64), nullptr);
    EXPECT_EQ(CountSurfaces(surfaces), 6);
    double area = 0;
    for (Surface* s = surfaces; s; s = s->next) {
        for (const Face* f = s->faces; f; f = f->next)
            area += FaceArea(f, FaceNormal(planeTable, f));
    }
    EXPECT_DOUBLE_EQ(area, 10 * 64 * 64);
    EXPECT_DOUBLE_EQ(AreaOn(Z, 64, Z, CONTENTS_EMPTY, CONTENTS_SOLID), 128 * 64);
}

TEST_F(CsgTest, TouchingBoxesAreCutWhereTheyMeet) {
    // B touches A's x = 64 face over half of it (y 32..64).
    BrushSet set = MakeSet({MakeBox(pool, planeTable, {0, 0, 0}, {64, 64, 64}),
                            MakeBox(pool, planeTable, {64, 32, 0}, {128, 96, 64})});
    surfaces = CSGFaces(pool, csgState, planeTable, &set);
    EXPECT_DOUBLE_EQ(AreaOn(X, 64, X, CONTENTS_EMPTY, CONTENTS_SOLID), 32 * 64);
    EXPECT_DOUBLE_EQ(AreaOn(X, 64, NX, CONTENTS_EMPTY, CONTENTS_SOLID), 32 * 64);
    Surface* s = FindSurface(X, 64);
    ASSERT_NE(s, nullptr);
    for (const Face* f = s->faces; f; f = f->next) {
        for (int i = 0; i < f->numpoints; i++) {
            if (f->planeside == 0) {
                EXPECT_LE(f->points[i].y, 32);
            } else {
                EXPECT_GE(f->points[i].y, 64);
            }
        }
    }
}

TEST_F(CsgTest, IdenticalBrushesKeepTheLaterOne) {
    BrushSet set = MakeSet({MakeBox(pool, planeTable, {0, 0, 0}, {64, 64, 64}, CONTENTS_SOLID, 1),
                            MakeBox(pool, planeTable, {0, 0, 0}, {64, 64, 64}, CONTENTS_SOLID, 2)});
    surfaces = CSGFaces(pool, csgState, planeTable, &set);
    EXPECT_EQ(csgState.csgfaces, 6);
    ASSERT_EQ(CountSurfaces(surfaces), 6);
    for (Surface* s = surfaces; s; s = s->next) {
        ASSERT_EQ(CountFaces(s->faces), 1);
        EXPECT_EQ(s->faces->texturenum, 2);
    }
}

TEST_F(CsgTest, FloorReachingIntoWater) {
    // Water brushes come first in a set. The floor's top (z = 16) reaches into the water box.
    BrushSet set =
        MakeSet({MakeBox(pool, planeTable, {0, 0, 0}, {64, 64, 64}, CONTENTS_WATER, 1),
                 MakeBox(pool, planeTable, {-64, -64, -16}, {128, 128, 16}, CONTENTS_SOLID, 2)});
    surfaces = CSGFaces(pool, csgState, planeTable, &set);

    // Floor top: the part under water looks into water, the rest into empty space.
    EXPECT_DOUBLE_EQ(AreaOn(Z, 16, Z, CONTENTS_WATER, CONTENTS_SOLID), 64 * 64);
    EXPECT_DOUBLE_EQ(AreaOn(Z, 16, Z, CONTENTS_EMPTY, CONTENTS_SOLID), 192 * 192 - 64 * 64);
    // The water's bottom lies inside the floor: gone, mirror and all.
    EXPECT_EQ(FindSurface(Z, 0), nullptr);
    // A water side: only the part above the floor, once each way.
    EXPECT_DOUBLE_EQ(AreaOn(X, 0, NX, CONTENTS_EMPTY, CONTENTS_WATER), 64 * 48);
    EXPECT_DOUBLE_EQ(AreaOn(X, 0, X, CONTENTS_WATER, CONTENTS_EMPTY), 64 * 48);
    Surface* side = FindSurface(X, 0);
    ASSERT_NE(side, nullptr);
    for (const Face* f = side->faces; f; f = f->next) {
        EXPECT_EQ(f->texturenum, 1);
        for (int i = 0; i < f->numpoints; i++) EXPECT_GE(f->points[i].z, 16);
    }
    // Water top with its mirror.
    EXPECT_DOUBLE_EQ(AreaOn(Z, 64, Z, CONTENTS_EMPTY, CONTENTS_WATER), 64 * 64);
    EXPECT_DOUBLE_EQ(AreaOn(Z, 64, NZ, CONTENTS_WATER, CONTENTS_EMPTY), 64 * 64);
}

TEST_F(CsgTest, ProgressLineEveryFiveBrushes) {
    std::vector<Brush*> list;
    for (int i = 0; i < 6; i++)
        list.push_back(
            MakeBox(pool, planeTable, {(float)(i * 100), 0, 0}, {(float)(i * 100 + 50), 50, 50}));
    BrushSet set = MakeSet(list);
    testing::internal::CaptureStdout();
    surfaces = CSGFaces(pool, csgState, planeTable, &set);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\rCSG Faces:  0     \rCSG Faces:  5     ");
    EXPECT_EQ(csgState.csgfaces, 36);
}

}  // namespace
