// Hand-built trees for the portal stage's tests: axis-aligned cuts of a box into leafs whose
// contents come from the brushes that hold the leaf's center.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "3_brush/brush.h"
#include "0_common/messages.h"
#include "1_geometry/planes.h"
#include "1_geometry/records.h"
#include "2_mapfile/mapfile.h"
#include "5_portals/fill.h"
#include "5_portals/portalfile.h"
#include "5_portals/portals.h"
#include "testsupport/geometryfixtures.h"
#include "testsupport/testsupport.h"
#include "4_tree/solidbsp.h"

namespace testtrees {

struct TestBrush {
    Vector3 mins, maxs;
    int contents = CONTENTS_SOLID;
};

struct AxialCut {
    int axis;
    float dist;
};

// An empty leaf, and a node on plane 0 holding the faces in list order: the drawn trees the
// face-record and T-junction tests walk.
inline Node* EmptyLeaf(RecordPool& pool) {
    Node* n = pool.NewNode();
    n->planenum = -1;
    n->contents = CONTENTS_EMPTY;
    return n;
}
inline Node* FaceNode(RecordPool& pool, const std::vector<Face*>& faces, Node* front, Node* back,
                      int outputplanenum = 0) {
    Node* n = pool.NewNode();
    n->planenum = 0;
    n->outputplanenum = outputplanenum;
    for (size_t i = faces.size(); i-- > 0;) {
        faces[i]->next = n->faces;
        n->faces = faces[i];
    }
    n->children[0] = front;
    n->children[1] = back;
    return n;
}

inline Node* MakeLeaf(RecordPool& pool, int contents, const Vector3& mins, const Vector3& maxs) {
    Node* leaf = pool.NewNode();
    leaf->planenum = -1;
    leaf->contents = contents;
    leaf->mins = mins;
    leaf->maxs = maxs;
    return leaf;
}

inline int AxialPlane(PlaneTable& planeTable, int axis, float dist) {
    Plane plane;
    plane.normal[axis] = 1;
    plane.dist = dist;
    int side;
    return FindOrAddPlane(planeTable, plane, &side);
}

inline Node* MakeSplit(RecordPool& pool, int planenum, Node* front, Node* back) {
    Node* node = pool.NewNode();
    node->planenum = planenum;
    node->contents = CONTENTS_NODE;
    node->children[0] = front;
    node->children[1] = back;
    return node;
}

inline Vector3 Center(const Vector3& mins, const Vector3& maxs) {
    return {(mins.x + maxs.x) / 2, (mins.y + maxs.y) / 2, (mins.z + maxs.z) / 2};
}

inline bool Inside(const Vector3& p, const Vector3& mins, const Vector3& maxs) {
    for (int i = 0; i < 3; i++) {
        if (p[i] < mins[i] || p[i] > maxs[i]) return false;
    }
    return true;
}

// Splits the region by the first cut in the list that crosses it, until none does.
inline Node* BuildKdTree(RecordPool& pool, PlaneTable& planeTable, const Vector3& mins,
                         const Vector3& maxs, const std::vector<AxialCut>& cuts,
                         const std::function<int(const Vector3&)>& contentsAt) {
    for (const AxialCut& cut : cuts) {
        if (!(mins[cut.axis] < cut.dist && cut.dist < maxs[cut.axis])) continue;
        Vector3 frontMins = mins, backMaxs = maxs;
        frontMins[cut.axis] = cut.dist;
        backMaxs[cut.axis] = cut.dist;
        Node* node = MakeSplit(pool, AxialPlane(planeTable, cut.axis, cut.dist),
                               BuildKdTree(pool, planeTable, frontMins, maxs, cuts, contentsAt),
                               BuildKdTree(pool, planeTable, mins, backMaxs, cuts, contentsAt));
        node->mins = mins;
        node->maxs = maxs;
        return node;
    }
    return MakeLeaf(pool, contentsAt(Center(mins, maxs)), mins, maxs);
}

// Brushes in a world with one box around them, as the tree builder would see it: the head
// node's region is the brushes' bounds widened by HEAD_NODE_MARGIN.
struct TestWorld {
    std::vector<TestBrush> brushes;
    BrushSet set;
    Node* head = nullptr;

    void Build(RecordPool& pool, PlaneTable& planeTable,
               const std::vector<AxialCut>& extraCuts = {}) {
        ResetBounds(set.mins, set.maxs);
        std::vector<AxialCut> cuts = extraCuts;
        for (const TestBrush& b : brushes) {
            ExpandBounds(set.mins, set.maxs, b.mins);
            ExpandBounds(set.mins, set.maxs, b.maxs);
            for (int axis = 0; axis < 3; axis++) {
                cuts.push_back({axis, b.mins[axis]});
                cuts.push_back({axis, b.maxs[axis]});
            }
        }
        Vector3 mins, maxs;
        for (int i = 0; i < 3; i++) {
            mins[i] = set.mins[i] - HEAD_NODE_MARGIN;
            maxs[i] = set.maxs[i] + HEAD_NODE_MARGIN;
        }
        head = BuildKdTree(pool, planeTable, mins, maxs, cuts,
                           [this](const Vector3& p) { return ContentsAt(p); });
        head->mins = mins;
        head->maxs = maxs;
    }
    // The last brush holding the point decides, so later brushes can cut holes.
    int ContentsAt(const Vector3& p) const {
        int contents = CONTENTS_EMPTY;
        for (const TestBrush& b : brushes) {
            if (Inside(p, b.mins, b.maxs)) contents = b.contents;
        }
        return contents;
    }
    void Release() {
        if (!head) return;
        FreeTreePortals(head);
        FreeTree(head);
        head = nullptr;
    }
};

// Six walls of thickness t around the inside mins..maxs; `open` (0..5 = -x, +x, -y, +y, -z,
// +z) gets `openContents` instead of solid, or stays solid when -1.
inline std::vector<TestBrush> RoomWalls(const Vector3& mins, const Vector3& maxs, float t,
                                        int open = -1, int openContents = CONTENTS_EMPTY) {
    std::vector<TestBrush> walls;
    for (int axis = 0; axis < 3; axis++) {
        for (int side = 0; side < 2; side++) {
            TestBrush b;
            for (int i = 0; i < 3; i++) {
                b.mins[i] = mins[i] - t;
                b.maxs[i] = maxs[i] + t;
            }
            if (side == 0)
                b.maxs[axis] = mins[axis];
            else
                b.mins[axis] = maxs[axis];
            if (axis * 2 + side == open) b.contents = openContents;
            walls.push_back(b);
        }
    }
    return walls;
}

inline void ForEachNode(Node* node, const std::function<void(Node*)>& visit) {
    visit(node);
    if (node->contents == CONTENTS_NODE) {
        ForEachNode(node->children[0], visit);
        ForEachNode(node->children[1], visit);
    }
}

inline std::vector<Node*> Leafs(Node* head) {
    std::vector<Node*> leafs;
    ForEachNode(head, [&](Node* n) {
        if (n->contents != CONTENTS_NODE) leafs.push_back(n);
    });
    return leafs;
}

// A node's portals in list order.
inline std::vector<Portal*> PortalList(const Node* node) {
    std::vector<Portal*> list;
    for (Portal* p = node->portals; p; p = p->next[PortalSide(p, node)]) {
        list.push_back(p);
        if (list.size() > 100000) break;  // a cycle in the list
    }
    return list;
}

// Every portal in the node's list links back to the one before it.
inline void ExpectLinksBack(const Node* node) {
    const Portal* before = nullptr;
    for (const Portal* p : PortalList(node)) {
        EXPECT_EQ(p->prev[p->nodes[0] == node ? 0 : 1], before);
        before = p;
    }
}

inline Node* OtherNode(const Portal* p, const Node* node) {
    return p->nodes[0] == node ? p->nodes[1] : p->nodes[0];
}

// One entity table entry per origin, after the world.
inline void SetEntities(MapData& mapData, const std::vector<Vector3>& origins) {
    mapData.entities.assign(origins.size() + 1, Entity{});
    for (size_t i = 0; i < origins.size(); i++) mapData.entities[i + 1].origin = origins[i];
    mapData.num_entities = (int)origins.size() + 1;
}

inline std::string CapturedStdout() {
    return ::testing::internal::GetCapturedStdout();
}

// Clean state for every case; leak files go to a fresh directory.
class PortalStageTest : public ::testing::Test {
  protected:
    RecordPool pool;  // first: the records outlive every table below
    PlaneTable planeTable;
    MapData mapData;
    std::string dir;
    PortalState portalState;
    const BrushSet* brushes = nullptr;  // the entity's brushes the stages read bounds from
    FillState fillState;
    LeakSummary leakSummary;
    PortalCounts counts;         // of the last portal file written
    FillOptions options;         // the fill's options and leak files
    std::string portalFileName;  // where SavePortalFile writes
    bool transparent = false;    // "-transparent" for SavePortalFile

    void SetUp() override { ResetState(); }

    // Also for tests that run several cases in a loop.
    void ResetState() {
        planeTable = PlaneTable{};
        fillState = FillState{};
        leakSummary = LeakSummary{};
        messageState = MessageState{};
        messageState.verbose = false;
        mapData = MapData{};
        portalState = PortalState{};
        portalState.outsidenode.contents = CONTENTS_SOLID;  // as MakeBoxPortals leaves it
        // A world of an earlier case points it at its own, released, brush set.
        brushes = nullptr;
        counts = PortalCounts{};
        dir = MakeTempDir("portals");
        options = FillOptions{};
        options.pointFileName = dir + "/level.pts";
        options.leakPortalFileName = dir + "/level.por";
        options.leakPictureFileName = dir + "/level-leak.svg";
        portalFileName = dir + "/level.prt";
        transparent = false;
    }
};

}  // namespace testtrees
