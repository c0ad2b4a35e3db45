#include <cmath>
#include <random>
#include <vector>

#include "1_geometry/winding.h"
#include "testsupport/testsupport.h"
#include "testsupport/testtrees.h"

using namespace testtrees;

namespace {

double WindingArea(const Winding* w) {
    double total[3] = {0, 0, 0};
    for (int i = 1; i + 1 < w->numpoints; i++) {
        double a[3], b[3];
        for (int k = 0; k < 3; k++) {
            a[k] = (double)w->points[i][k] - w->points[0][k];
            b[k] = (double)w->points[i + 1][k] - w->points[0][k];
        }
        total[0] += a[1] * b[2] - a[2] * b[1];
        total[1] += a[2] * b[0] - a[0] * b[2];
        total[2] += a[0] * b[1] - a[1] * b[0];
    }
    return std::sqrt(total[0] * total[0] + total[1] * total[1] + total[2] * total[2]) / 2;
}

double BoxSurfaceArea(const Vector3& mins, const Vector3& maxs) {
    double dx = (double)maxs.x - mins.x, dy = (double)maxs.y - mins.y, dz = (double)maxs.z - mins.z;
    return 2 * (dx * dy + dy * dz + dz * dx);
}

double SignedDistance(const Plane& plane, const Vector3& p) {
    return Dot3(p, plane.normal) - plane.dist;
}

// A portal on the plane with the given points, linked between front and back.
Portal* LinkedPortal(RecordPool& pool, int planenum, const std::vector<Vector3>& points,
                     Node* front, Node* back) {
    Portal* p = pool.NewPortal();
    p->planenum = planenum;
    p->winding = MakeWinding(pool, points);
    LinkPortalToNodes(p, front, back);
    return p;
}

class PortalizeTest : public PortalStageTest {
  protected:
    TestWorld world;
    void TearDown() override { world.Release(); }
};

// The six box portals of a single leaf, in head node list order (the last one made first).
TEST_F(PortalizeTest, SingleLeafGetsSixBoxPortals) {
    world.set.mins = {-64, -32, 0};
    world.set.maxs = {64, 32, 128};
    brushes = &world.set;
    Node* leaf = MakeLeaf(pool, CONTENTS_EMPTY, {-88, -56, -24}, {88, 56, 152});
    world.head = leaf;

    PortalizeWorld(pool, portalState, planeTable, brushes, leaf);

    const Node* outside = &portalState.outsidenode;
    EXPECT_EQ(outside->contents, CONTENTS_SOLID);
    std::vector<Portal*> list = PortalList(leaf);
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(PortalList(outside).size(), 6u);

    // Expected: axis, box coordinate; list order is z-max, z-min, y-max, y-min, x-max, x-min.
    const struct {
        int axis;
        float value;
        bool leafInFront;
    } expected[6] = {{2, 152, false}, {2, -24, true}, {1, 56, false},
                     {1, -56, true},  {0, 88, false}, {0, -88, true}};
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        const Portal* p = list[i];
        const Plane& plane = planeTable.planes[p->planenum];
        EXPECT_EQ(plane.type, expected[i].axis);
        EXPECT_EQ(plane.dist, expected[i].value);
        EXPECT_EQ(p->nodes[0], expected[i].leafInFront ? leaf : outside);
        EXPECT_EQ(p->nodes[1], expected[i].leafInFront ? outside : leaf);
        ASSERT_EQ(p->winding->numpoints, 4);
        // A rectangle covering the whole box face: every corner of the face appears.
        int a1 = (expected[i].axis + 1) % 3, a2 = (expected[i].axis + 2) % 3;
        int corners = 0;
        for (int k = 0; k < 4; k++) {
            const Vector3& pt = p->winding->points[k];
            EXPECT_EQ(pt[expected[i].axis], expected[i].value);
            bool c1 = pt[a1] == leaf->mins[a1] || pt[a1] == leaf->maxs[a1];
            bool c2 = pt[a2] == leaf->mins[a2] || pt[a2] == leaf->maxs[a2];
            if (c1 && c2)
                corners |= 1 << ((pt[a1] == leaf->maxs[a1]) * 2 + (pt[a2] == leaf->maxs[a2]));
        }
        EXPECT_EQ(corners, 15);
    }
}

// Found by fuzzing: a level wholly beyond 8192 units on one axis lies outside every base
// winding of the other axes, so a box portal was clipped away and then clipped again.
TEST_F(PortalizeTest, LevelBeyondTheWindingReachIsFatal) {
    world.set.mins = {-137, -12979, -1898};
    world.set.maxs = {149, -12693, -1612};
    brushes = &world.set;
    world.head = MakeLeaf(pool, CONTENTS_EMPTY, {-161, -13003, -1922}, {173, -12669, -1588});
    EXPECT_FATAL(PortalizeWorld(pool, portalState, planeTable, brushes, world.head),
                 "MakeBoxPortals: the level reaches beyond the 8192 units a portal can span "
                 "\\(bounds -137 -12979 -1898 to 149 -12693 -1612\\)");
}

// Up to the reach of the windings the box is whole.
TEST_F(PortalizeTest, LevelAtTheWindingReachGetsItsBox) {
    world.set.mins = {-8168, -8168, -8168};
    world.set.maxs = {8168, 8168, 8168};
    brushes = &world.set;
    world.head = MakeLeaf(pool, CONTENTS_EMPTY, {-8192, -8192, -8192}, {8192, 8192, 8192});
    PortalizeWorld(pool, portalState, planeTable, brushes, world.head);
    std::vector<Portal*> list = PortalList(world.head);
    ASSERT_EQ(list.size(), 6u);
    for (const Portal* p : list) {
        ASSERT_NE(p->winding, nullptr);
        EXPECT_NEAR(WindingArea(p->winding), 16384.0 * 16384.0, 1.0);
    }
}

// Random axial cuts of a box into leafs of random contents: after portalizing, the portals
// of every leaf tile its boundary exactly, and each names its nodes on the correct sides.
class PortalizeKdTreeTest : public PortalizeTest, public ::testing::WithParamInterface<int> {
  protected:
    void BuildRandomTree() {
        std::mt19937 rng(GetParam());
        world.brushes = {{{-100, -60, -40}, {100, 60, 80}}};
        std::vector<AxialCut> cuts;
        for (int i = 0; i < 24; i++) {
            int axis = (int)(rng() % 3);
            float lo = world.brushes[0].mins[axis] - 20, hi = world.brushes[0].maxs[axis] + 20;
            cuts.push_back({axis, lo + (float)(rng() % (unsigned)(hi - lo))});
        }
        world.Build(pool, planeTable, cuts);
        brushes = &world.set;
        // Contents by leaf order, so both equal and different neighbours occur.
        const int kinds[] = {CONTENTS_EMPTY, CONTENTS_SOLID, CONTENTS_WATER, CONTENTS_EMPTY};
        for (Node* leaf : Leafs(world.head)) leaf->contents = kinds[rng() % 4];
    }
};

TEST_P(PortalizeKdTreeTest, PortalsTileEveryLeafOnTheCorrectSides) {
    BuildRandomTree();
    PortalizeWorld(pool, portalState, planeTable, brushes, world.head);

    const Node* outside = &portalState.outsidenode;
    std::map<std::pair<const Portal*, const Node*>, int> seen;
    ForEachNode(world.head, [&](Node* node) {
        if (node->contents == CONTENTS_NODE) {
            EXPECT_EQ(node->portals, nullptr) << "decision nodes keep no portals";
            return;
        }
        ExpectLinksBack(node);
        double area = 0;
        for (Portal* p : PortalList(node)) {
            seen[{p, node}]++;
            ASSERT_TRUE(p->nodes[0] == node || p->nodes[1] == node);
            const Plane& plane = planeTable.planes[p->planenum];
            double d = SignedDistance(plane, Center(node->mins, node->maxs));
            if (p->nodes[0] == node)
                EXPECT_GT(d, 0) << "front node behind its portal";
            else
                EXPECT_LT(d, 0) << "back node in front of its portal";
            for (int k = 0; k < p->winding->numpoints; k++) {
                EXPECT_NEAR(SignedDistance(plane, p->winding->points[k]), 0, 0.01);
                for (int axis = 0; axis < 3; axis++) {
                    EXPECT_GE(p->winding->points[k][axis], node->mins[axis] - 0.01);
                    EXPECT_LE(p->winding->points[k][axis], node->maxs[axis] + 0.01);
                }
            }
            area += WindingArea(p->winding);
        }
        EXPECT_NEAR(area, BoxSurfaceArea(node->mins, node->maxs), 0.5);
    });
    for (const auto& [key, count] : seen) EXPECT_EQ(count, 1) << "portal twice in a list";

    ExpectLinksBack(outside);
    double outsideArea = 0;
    for (Portal* p : PortalList(outside)) {
        const Node* leaf = OtherNode(p, outside);
        EXPECT_EQ(seen.count({p, leaf}), 1u) << "outside portal missing from its leaf";
        outsideArea += WindingArea(p->winding);
    }
    EXPECT_NEAR(outsideArea, BoxSurfaceArea(world.head->mins, world.head->maxs), 0.5);
}

TEST_P(PortalizeKdTreeTest, FreeTreePortalsLeavesNoPortalAnywhere) {
    BuildRandomTree();
    PortalizeWorld(pool, portalState, planeTable, brushes, world.head);
    ASSERT_NE(portalState.outsidenode.portals, nullptr);

    // One subtree first: its portals leave the lists of the nodes beyond it, which keep the
    // rest in order and linked back.
    Node* front = world.head->children[0];
    std::map<const Node*, std::vector<Portal*>> kept;
    auto inFront = [&](const Node* n) {
        bool found = false;
        ForEachNode(front, [&](Node* m) { found = found || m == n; });
        return found;
    };
    const Node* outside = &portalState.outsidenode;
    ForEachNode(world.head->children[1], [&](Node* node) {
        for (Portal* p : PortalList(node)) {
            if (!inFront(OtherNode(p, node))) kept[node].push_back(p);
        }
    });
    for (Portal* p : PortalList(outside)) {
        if (!inFront(OtherNode(p, outside))) kept[outside].push_back(p);
    }
    FreeTreePortals(front);
    ForEachNode(front, [](Node* node) { EXPECT_EQ(node->portals, nullptr); });
    ForEachNode(world.head->children[1], [&](Node* node) {
        EXPECT_EQ(PortalList(node), kept[node]);
        ExpectLinksBack(node);
    });
    EXPECT_EQ(PortalList(outside), kept[outside]);
    ExpectLinksBack(outside);

    FreeTreePortals(world.head);
    ForEachNode(world.head, [](Node* node) { EXPECT_EQ(node->portals, nullptr); });
    EXPECT_EQ(portalState.outsidenode.portals, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Seeds, PortalizeKdTreeTest, ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8));

// A slanted partition: the new portal lies on it, and every portal of each child lies on
// that child's side of it.
TEST_F(PortalizeTest, SlantedPartitionKeepsChildrenOnTheirSides) {
    BrushSet set;
    set.mins = {-40, -40, -40};
    set.maxs = {40, 40, 40};
    brushes = &set;
    Plane slant;
    slant.normal = {0.6f, 0.8f, 0};
    slant.dist = 10;
    int side;
    int planenum = FindOrAddPlane(planeTable, slant, &side);
    ASSERT_EQ(side, 0);
    Node* front = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
    Node* back = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
    world.head = MakeSplit(pool, planenum, front, back);

    PortalizeWorld(pool, portalState, planeTable, brushes, world.head);

    const Plane& plane = planeTable.planes[planenum];
    Portal* between = nullptr;
    for (Node* child : {front, back}) {
        for (Portal* p : PortalList(child)) {
            if (OtherNode(p, child) != &portalState.outsidenode) between = p;
            for (int k = 0; k < p->winding->numpoints; k++) {
                double d = SignedDistance(plane, p->winding->points[k]);
                if (child == front)
                    EXPECT_GT(d, -0.06);
                else
                    EXPECT_LT(d, 0.06);
            }
        }
    }
    ASSERT_NE(between, nullptr);
    EXPECT_EQ(between->planenum, planenum);
    EXPECT_EQ(between->nodes[0], front);
    EXPECT_EQ(between->nodes[1], back);
    // The slant crosses both x faces and both z faces of the box, which are split; the
    // y faces lie wholly on one side. Ten box pieces, and the new portal in both lists.
    EXPECT_EQ(between->winding->numpoints, 4);
    EXPECT_EQ(PortalList(front).size() + PortalList(back).size(), 10u + 2);
}

// A node split again on its parent's plane: the parent's portal lies on the plane and goes
// to the back child as it is, winding record and all.
TEST_F(PortalizeTest, PortalOnPartitionPlaneGoesToBackChildUnchanged) {
    int x0 = AxialPlane(planeTable, 0, 0);
    Node* frontFront = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
    Node* frontBack = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
    Node* back = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
    Node* front = MakeSplit(pool, x0, frontFront, frontBack);
    Portal* onPlane =
        LinkedPortal(pool, x0, {{0, -8, -8}, {0, 8, -8}, {0, 8, 8}, {0, -8, 8}}, front, back);
    const Winding* before = onPlane->winding;

    CutNodePortals_r(pool, planeTable, front);

    EXPECT_EQ(onPlane->winding, before);
    EXPECT_EQ(onPlane->nodes[0], frontBack);
    EXPECT_EQ(onPlane->nodes[1], back);
    EXPECT_EQ(PortalList(back), std::vector<Portal*>{onPlane});
    // The node's own portal, kept whole on the plane by keepon, joins the two children.
    std::vector<Portal*> ffList = PortalList(frontFront);
    ASSERT_EQ(ffList.size(), 1u);
    EXPECT_EQ(ffList[0]->nodes[1], frontBack);
    EXPECT_NEAR(WindingArea(ffList[0]->winding), 16384.0 * 16384.0, 1.0);
    EXPECT_EQ(PortalList(frontBack), (std::vector<Portal*>{onPlane, ffList[0]}));
    EXPECT_EQ(front->portals, nullptr);

    FreeTreePortals(front);
    FreeTreePortals(back);
    FreeTree(front);
    ReleaseNode(back);
}

// A point with an infinite coordinate lies on every plane (infinity times the normal's 0 is
// NaN): a portal otherwise within the slack behind z = 0 goes to the back child whole, though
// that point's z lies far above. (Another portal crosses the region, which is no sliver.)
TEST_F(PortalizeTest, InfiniteCoordinatePutsThePointOnThePlane) {
    Node* above = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
    Node* below = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
    Node* beside = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
    Node* node = MakeSplit(pool, AxialPlane(planeTable, 2, 0), above, below);
    LinkedPortal(pool, AxialPlane(planeTable, 1, 5), {{0, 5, -10}, {0, 5, 10}, {10, 5, 10}}, node,
                 beside);
    Portal* odd = LinkedPortal(pool, AxialPlane(planeTable, 1, 0),
                               {{0, 0, -0.005f}, {INFINITY, 0, 1}, {10, 0, -0.005f}}, node, beside);
    const Winding* before = odd->winding;

    CutNodePortals_r(pool, planeTable, node);

    EXPECT_EQ(odd->winding, before);
    EXPECT_EQ(odd->nodes[0], below);
    EXPECT_EQ(odd->nodes[1], beside);
    EXPECT_EQ(PortalList(above).size(), 2u) << "the new portal and the top of the one across";

    FreeTreePortals(node);
    FreeTreePortals(beside);
    FreeTree(node);
    ReleaseNode(beside);
}

// A partition outside the node's region: no portal of its own, a verbose warning, and every
// old portal still reaches a child.
TEST_F(PortalizeTest, ClippedAwayPortalWarnsAndStillMovesOldPortals) {
    BrushSet set;
    set.mins = {-40, -40, -40};
    set.maxs = {40, 40, 40};
    brushes = &set;
    Node* inner = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
    Node* beyond = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
    Node* back = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
    // The front region is x > 0; its node splits at x = -10, which misses it.
    Node* front = MakeSplit(pool, AxialPlane(planeTable, 0, -10), inner, beyond);
    world.head = MakeSplit(pool, AxialPlane(planeTable, 0, 0), front, back);

    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose);
        messageState.verbose = verbose;
        ::testing::internal::CaptureStdout();
        PortalizeWorld(pool, portalState, planeTable, brushes, world.head);
        std::string out = CapturedStdout();
        const char* warning = "WARNING: CutNodePortals_r:  new portal was clipped away\n";
        EXPECT_EQ(out.find(warning) != std::string::npos, verbose) << out;

        EXPECT_EQ(front->portals, nullptr);
        EXPECT_EQ(beyond->portals, nullptr);
        std::vector<Portal*> list = PortalList(inner);
        EXPECT_EQ(list.size(), 6u) << "five box faces and the x=0 portal";
        FreeTreePortals(world.head);
    }
}

TEST_F(PortalizeTest, RemovePortalFromNodeUnlinksOneSide) {
    Node* a = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
    Node* b = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
    Node* c = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
    Portal* ab = pool.NewPortal();
    Portal* ca = pool.NewPortal();
    Portal* ab2 = pool.NewPortal();
    LinkPortalToNodes(ab, a, b);
    LinkPortalToNodes(ca, c, a);
    LinkPortalToNodes(ab2, a, b);
    ASSERT_EQ(PortalList(a), (std::vector<Portal*>{ab2, ca, ab}));

    RemovePortalFromNode(ca, a);  // in the middle, named as nodes[1]
    EXPECT_EQ(PortalList(a), (std::vector<Portal*>{ab2, ab}));
    ExpectLinksBack(a);
    EXPECT_EQ(ca->nodes[1], nullptr);
    EXPECT_EQ(ca->nodes[0], c);
    EXPECT_EQ(PortalList(c), (std::vector<Portal*>{ca}));

    RemovePortalFromNode(ab, b);  // the tail of b's list
    EXPECT_EQ(PortalList(b), (std::vector<Portal*>{ab2}));
    ExpectLinksBack(b);

    for (Portal* p : {ab, ca, ab2}) ReleasePortal(p);
    for (Node* n : {a, b, c}) ReleaseNode(n);
}

TEST_F(PortalizeTest, RemovePortalFromNodeFailures) {
    Node* a = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
    Node* b = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
    Portal* ab = pool.NewPortal();
    Portal* stray = pool.NewPortal();
    LinkPortalToNodes(ab, a, b);
    EXPECT_FATAL(RemovePortalFromNode(stray, a), "RemovePortalFromNode: portal not in leaf");

    // A list entry that names neither side of the node, before the one sought.
    Portal* alien = pool.NewPortal();
    alien->nodes[0] = b;
    alien->nodes[1] = b;
    alien->next[0] = ab;
    a->portals = alien;
    EXPECT_FATAL(RemovePortalFromNode(ab, a), "RemovePortalFromNode: portal not bounding leaf");
    for (Portal* p : {ab, stray, alien}) ReleasePortal(p);
    for (Node* n : {a, b}) ReleaseNode(n);
}

// A node whose list holds a portal that does not name it fails in either walk.
TEST_F(PortalizeTest, MislinkedPortalIsFatal) {
    BrushSet set;
    set.mins = {-40, -40, -40};
    set.maxs = {40, 40, 40};
    brushes = &set;
    Node* other = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
    Node* stranger = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});

    auto mislinkedNode = [&](int firstPlane) {
        Node* node =
            MakeSplit(pool, AxialPlane(planeTable, 0, 0), MakeLeaf(pool, CONTENTS_EMPTY, {}, {}),
                      MakeLeaf(pool, CONTENTS_EMPTY, {}, {}));
        Portal* first = pool.NewPortal();
        first->planenum = firstPlane;
        first->winding =
            MakeWinding(pool, {{100, -8, -8}, {100, 8, -8}, {100, 8, 8}, {100, -8, 8}});
        Portal* alien = pool.NewPortal();
        alien->planenum = AxialPlane(planeTable, 1, 0);
        LinkPortalToNodes(alien, other, stranger);
        LinkPortalToNodes(first, node, other);
        first->next[0] = alien;  // alien sits in node's list but names other nodes
        return node;
    };
    // The first portal's plane leaves the base winding alive: the clipping walk meets the
    // stranger.
    EXPECT_FATAL(CutNodePortals_r(pool, planeTable, mislinkedNode(AxialPlane(planeTable, 0, -100))),
                 "CutNodePortals_r:  mislinked portal");
    // The node is in front of x = 100, so the new portal at x = 0 is clipped away at once and
    // only the walk that moves the old portals meets the stranger.
    EXPECT_FATAL(CutNodePortals_r(pool, planeTable, mislinkedNode(AxialPlane(planeTable, 0, 100))),
                 "CutNodePortals_r: mislinked portal");
    ReleaseNode(other);
    ReleaseNode(stranger);
}

}  // namespace
