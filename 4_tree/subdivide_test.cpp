#include "4_tree/subdivide.h"

#include <gtest/gtest.h>

#include "1_geometry/csg.h"
#include "2_mapfile/mapfile.h"
#include "testsupport/geometryfixtures.h"
#include "4_tree/solidbsp.h"

namespace {

enum { TEX_PLAIN, TEX_SKY, TEX_SCALE2, TEX_EXTREME, TEX_DENSE };

class SubdivideTest : public ::testing::Test {
  protected:
    RecordPool pool;  // first: the records outlive every table below
    CsgState csgState;
    PlaneTable planeTable;
    MapData mapData;
    void SetUp() override {
        mapData.texinfo.assign(5, TexInfo{});
        SetAxes(TEX_PLAIN, 1, 1);
        SetAxes(TEX_SKY, 1, 1);
        mapData.texinfo[TEX_SKY].flags = TEX_SPECIAL;
        SetAxes(TEX_SCALE2, 0.5f, 0.5f);
        SetAxes(TEX_EXTREME, 5000, 1);
        SetAxes(TEX_DENSE, 2, 2);
    }

    int subdivide = TreeOptions{}.subdivide;  // "-subdivide"

    void SetAxes(int texinfo, float s, float t) {
        mapData.texinfo[texinfo].vecs[0][0] = s;
        mapData.texinfo[texinfo].vecs[1][1] = t;
    }
};

// Texture span of a face along one axis of its texinfo.
void Span(const MapData& mapData, const Face* f, int axis, float* mins, float* maxs) {
    const float* v = mapData.texinfo[f->texturenum].vecs[axis];
    *mins = 1e30f;
    *maxs = -1e30f;
    for (int i = 0; i < f->numpoints; i++) {
        float c = (float)((double)f->points[i].x * v[0] + (double)f->points[i].y * v[1] +
                          (double)f->points[i].z * v[2]);
        if (c < *mins) *mins = c;
        if (c > *maxs) *maxs = c;
    }
}

// What the tree builder does with a surface's list.
void SubdivideList(RecordPool& pool, const MapData& mapData, Face** head, int subdivide) {
    for (Face** link = head; *link; link = &(*link)->next)
        SubdivideFace(pool, mapData, link, *link, subdivide);
}

TEST_F(SubdivideTest, CutsSixteenTexelsShortOfTheSize) {
    // 300 x 100 texels, starting at s = 100: one cut at s = 100 + 224.
    Face* f = MakeRectZ(pool, planeTable, 100, 0, 400, 100);
    Face* rest = MakeRectZ(pool, planeTable, 0, 500, 1, 501);
    f->next = rest;
    Face* head = f;
    SubdivideFace(pool, mapData, &head, f, subdivide);

    ASSERT_EQ(CountFaces(head), 3);
    Face* back = head;
    Face* front = head->next;
    EXPECT_EQ(front->next, rest);
    float mins, maxs;
    Span(mapData, back, 0, &mins, &maxs);
    EXPECT_EQ(mins, 100);
    EXPECT_EQ(maxs, 324);
    Span(mapData, front, 0, &mins, &maxs);
    EXPECT_EQ(mins, 324);
    EXPECT_EQ(maxs, 400);
    Span(mapData, back, 1, &mins, &maxs);
    EXPECT_EQ(maxs - mins, 100);
    FreeFaces(head);
}

TEST_F(SubdivideTest, FacesThatAreNotCut) {
    struct Case {
        const char* name;
        float width;
        int texinfo;
    } cases[] = {
        {"exactly the size", 240, TEX_PLAIN},
        {"special texture", 5000, TEX_SKY},
        {"scale 2, 240 texels", 480, TEX_SCALE2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Face* f = MakeRectZ(pool, planeTable, 0, 0, c.width, c.width, 0, c.texinfo);
        Face* rest = MakeRectZ(pool, planeTable, 0, 0, 1, 1);
        f->next = rest;
        Face* head = f;
        SubdivideFace(pool, mapData, &head, f, subdivide);
        EXPECT_EQ(head, f);
        EXPECT_EQ(f->next, rest);
        EXPECT_EQ(f->numpoints, 4);
        FreeFaces(head);
    }
}

// A face with its own bounds is cut exactly as one without: widths a hair either side of the
// size, near the origin and 16000 units out (where the float texture coordinates round
// most), on a plain and a skewed texture axis.
TEST_F(SubdivideTest, FacesWithBoundsAreCutAsTheirPoints) {
    mapData.texinfo[TEX_DENSE].vecs[0][1] = -0.37f;  // s falls a little along y
    int cut = 0, whole = 0;
    for (float offset : {0.0f, 16000.0f}) {
        for (double width : {239.0, 239.999, 240.0, 240.001, 241.0, 119.99, 120.0, 120.01, 110.749,
                             110.75, 110.751}) {
            for (int texinfo : {TEX_PLAIN, TEX_DENSE}) {
                SCOPED_TRACE(testing::Message() << "offset " << offset << " width " << width
                                                << " texinfo " << texinfo);
                int pieces[2];
                for (bool bounds : {false, true}) {
                    Face* f = MakeRectZ(pool, planeTable, offset, 0, (float)(offset + width), 50,
                                        0, texinfo);
                    if (bounds) SetFaceBounds(f);
                    Face* head = f;
                    SubdivideList(pool, mapData, &head, subdivide);
                    pieces[bounds] = CountFaces(head);
                    FreeFaces(head);
                }
                EXPECT_EQ(pieces[true], pieces[false]);
                (pieces[false] > 1 ? cut : whole)++;
            }
        }
    }
    EXPECT_GT(cut, 4);
    EXPECT_GT(whole, 4);
}

TEST_F(SubdivideTest, TextureScaleMovesTheCutInWorldUnits) {
    // Axis length 0.5: a 1000-unit wall is 500 texels, cut at (240 - 16) / 0.5 = 448.
    Face* f = MakeRectZ(pool, planeTable, 0, 0, 1000, 100, 0, TEX_SCALE2);
    Face* head = f;
    SubdivideFace(pool, mapData, &head, f, subdivide);
    ASSERT_EQ(CountFaces(head), 2);
    for (int i = 0; i < head->numpoints; i++) EXPECT_LE(head->points[i].x, 448);
    for (int i = 0; i < head->next->numpoints; i++) EXPECT_GE(head->next->points[i].x, 448);
    EXPECT_DOUBLE_EQ(FaceArea(head, {0, 0, 1}), 448 * 100);
    FreeFaces(head);
}

TEST_F(SubdivideTest, CutThatLeavesOnePieceKeepsTheFace) {
    // 5000 texels per unit: the cut lies 0.0448 units past the edge, inside the on-plane
    // tolerance, so the splitter hands the face back whole.
    Face* f = MakeRectZ(pool, planeTable, 0, 0, 1, 1, 0, TEX_EXTREME);
    Face* rest = MakeRectZ(pool, planeTable, 0, 0, 1, 1);
    f->next = rest;
    Face* head = f;
    SubdivideList(pool, mapData, &head, subdivide);
    EXPECT_EQ(head, f);
    EXPECT_EQ(f->next, rest);
    EXPECT_EQ(f->numpoints, 4);
    EXPECT_DOUBLE_EQ(FaceArea(f, {0, 0, 1}), 1);
    FreeFaces(head);
}

TEST_F(SubdivideTest, ListEndsWithEveryPieceWithinTheSize) {
    // 1000 x 600 texels: columns of 224, 224, 224, 224, 104 and rows of 224, 224, 152.
    Face* head = MakeRectZ(pool, planeTable, 0, 0, 1000, 600);
    SubdivideList(pool, mapData, &head, subdivide);
    EXPECT_EQ(CountFaces(head), 15);
    double area = 0;
    for (const Face* f = head; f; f = f->next) {
        float mins, maxs;
        for (int axis = 0; axis < 2; axis++) {
            Span(mapData, f, axis, &mins, &maxs);
            EXPECT_LE(maxs - mins, 240);
        }
        area += FaceArea(f, {0, 0, 1});
    }
    EXPECT_DOUBLE_EQ(area, 1000 * 600);
    FreeFaces(head);
}

// Found by fuzzing: texture coordinates wholly beyond +-9999 texels. Below, the span was
// measured up to -9999 and a face whose edges lean off the texture axis was cut into
// slivers without end; above, it was measured from 9999 and the face was never cut.
TEST_F(SubdivideTest, FacesBeyondTenThousandTexelsAreCutToTheSize) {
    // Two texels per unit: 1000 units are 2000 texels, 100 units 200.
    const struct {
        const char* name;
        Face* face;
        int pieces;  // 0: not counted
    } cases[] = {
        {"below", MakeRectZ(pool, planeTable, -8000, 0, -7000, 100, 0, TEX_DENSE), 9},
        {"above", MakeRectZ(pool, planeTable, 7000, 0, 8000, 100, 0, TEX_DENSE), 9},
        {"below, leaning",
         MakeFace(pool, planeTable,
                  {{-8000, 0, 0}, {-7900, 100, 0}, {-6900, 100, 0}, {-7000, 0, 0}}, {0, 0, 1}, 0,
                  TEX_DENSE),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double area = FaceArea(c.face, {0, 0, 1});
        Face* head = c.face;
        SubdivideList(pool, mapData, &head, subdivide);
        if (c.pieces) {
            EXPECT_EQ(CountFaces(head), c.pieces);
        }
        EXPECT_LE(CountFaces(head), 12);
        double pieces = 0;
        for (const Face* f = head; f; f = f->next) {
            float mins, maxs;
            Span(mapData, f, 0, &mins, &maxs);
            EXPECT_LE(maxs - mins, 240);
            pieces += FaceArea(f, {0, 0, 1});
        }
        EXPECT_NEAR(pieces, area, 1e-3 * area);
        FreeFaces(head);
    }
}

TEST_F(SubdivideTest, SizeComesFromTheSetting) {
    subdivide = 100;
    Face* head = MakeRectZ(pool, planeTable, 0, 0, 200, 50);
    SubdivideList(pool, mapData, &head, subdivide);
    // Cuts at 84 and 168.
    ASSERT_EQ(CountFaces(head), 3);
    float mins, maxs;
    Span(mapData, head, 0, &mins, &maxs);
    EXPECT_EQ(maxs, 84);
    FreeFaces(head);
}

// ---- Gathering ----

Node* MakeLeaf(RecordPool& pool) {
    Node* leaf = pool.NewNode();
    leaf->planenum = -1;
    leaf->contents = CONTENTS_EMPTY;
    leaf->markfaces = new Face* [1] { nullptr };
    return leaf;
}

TEST_F(SubdivideTest, GatherNodeFacesGroupsByPlaneAndDropsEmptied) {
    // root (z = 0): faces a, emptied
    //   front: leaf
    //   back:  inner (x = 5): faces b, c (c lies on z = 0)
    //            front: leaf, back: leaf
    Face* a = MakeRectZ(pool, planeTable, 0, 0, 4, 4);
    Face* emptied = MakeRectZ(pool, planeTable, 4, 0, 8, 4);
    emptied->numpoints = 0;
    a->next = emptied;
    Face* b =
        MakeFace(pool, planeTable, {{5, 0, 0}, {5, 0, 4}, {5, 4, 4}, {5, 4, 0}}, {1, 0, 0}, 5);
    Face* c = MakeRectZ(pool, planeTable, 10, 0, 12, 2);
    b->next = c;

    Node* root = pool.NewNode();
    root->planenum = a->planenum;
    root->faces = a;
    root->children[0] = MakeLeaf(pool);
    Node* inner = pool.NewNode();
    inner->planenum = b->planenum;
    inner->faces = b;
    inner->children[0] = MakeLeaf(pool);
    inner->children[1] = MakeLeaf(pool);
    root->children[1] = inner;

    Surface* surfaces = GatherNodeFaces(pool, csgState, planeTable, root);
    ASSERT_EQ(CountSurfaces(surfaces), 2);
    // Highest plane index first; within a plane, the later node's face first.
    EXPECT_EQ(surfaces->planenum, b->planenum);
    EXPECT_EQ(surfaces->faces, b);
    EXPECT_EQ(b->next, nullptr);
    Surface* z = surfaces->next;
    EXPECT_EQ(z->planenum, a->planenum);
    EXPECT_EQ(z->faces, c);
    EXPECT_EQ(c->next, a);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(z->mins.x, 0);
    EXPECT_EQ(z->maxs.x, 12);
    FreeSurfaces(surfaces);
}

TEST_F(SubdivideTest, GatheringAFullyEmptiedTreeGivesNoSurfaces) {
    Face* f = MakeRectZ(pool, planeTable, 0, 0, 4, 4);
    f->numpoints = 0;
    Node* root = pool.NewNode();
    root->planenum = f->planenum;
    root->faces = f;
    root->children[0] = MakeLeaf(pool);
    root->children[1] = MakeLeaf(pool);
    EXPECT_EQ(GatherNodeFaces(pool, csgState, planeTable, root), nullptr);
}

}  // namespace
