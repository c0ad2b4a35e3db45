// The shortest leak path against the depth-first trace, on a room with a 16-unit hole.
#include "5_portals/leakpath.h"

#include <cmath>

#include "testsupport/testsupport.h"
#include "testsupport/testtrees.h"
#include "testsupport/trailcheck.h"

using namespace testtrees;

namespace {

double PolylineLength(const std::vector<Vector3>& points) {
    double length = 0;
    for (size_t i = 1; i < points.size(); i++) {
        Vector3 d;
        Subtract3(points[i], points[i - 1], d);
        length += Length3(d);
    }
    return length;
}

// The inside is -48..48 with walls 16 thick; the +x wall has a hole at y 0..16, z 0..16.
// The entity sits in the far corner, so the depth-first trace wanders and the direct way
// crosses the room.
class LeakPathTest : public PortalStageTest {
  protected:
    TestWorld world;
    const Vector3 entity = {-40, -30, -30};

    void TearDown() override { world.Release(); }

    struct Run {
        std::string console, trail, portalList;
    };
    Run Leak(bool shortest) {
        world.Release();  // before the reset: its portals link to the old outside node
        ResetState();
        options.shortestLeakPath = shortest;
        options.bspleak = true;
        world.brushes = RoomWalls({-48, -48, -48}, {48, 48, 48}, 16);
        world.brushes.push_back({{48, 0, 0}, {64, 16, 16}, CONTENTS_EMPTY});
        world.Build(pool, planeTable);
        brushes = &world.set;
        PortalizeWorld(pool, portalState, planeTable, brushes, world.head);
        SetEntities(mapData, {entity});
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(FillOutside(fillState, portalState, planeTable, mapData, leakSummary, brushes,
                                 world.head, options));
        Run run;
        run.console = CapturedStdout();
        run.trail = ReadFileText(options.pointFileName);
        run.portalList = ReadFileText(options.leakPortalFileName);
        return run;
    }
};

TEST_F(LeakPathTest, ShortestTrailRunsFromTheEntityThroughTheHoleToJustOutside) {
    Run trace = Leak(false);
    Run shortest = Leak(true);
    std::vector<Vector3> points = ParsePoints(shortest.trail);
    ASSERT_GE(points.size(), 2u);

    EXPECT_TRUE(Near(points.front(), entity));
    // Past the wall's outer face at x = 64, inside the hole's opening, no farther than 32
    // units from the exit.
    const Vector3& end = points.back();
    EXPECT_GT(end.x, 64);
    EXPECT_LE(end.x, 64 + 32);
    EXPECT_TRUE(end.y > 0 && end.y < 16 && end.z > 0 && end.z < 16);
    Node* endLeaf = FindLeafForPoint(planeTable, world.head, end);
    bool bordersOutside = false;
    for (Portal* p : PortalList(endLeaf))
        bordersOutside |= OtherNode(p, endLeaf) == &portalState.outsidenode;
    EXPECT_TRUE(bordersOutside) << "the trail ends in a leaf next to the outside";

    for (size_t i = 1; i < points.size(); i++) {
        Vector3 step;
        Subtract3(points[i], points[i - 1], step);
        // The spacing of the default trail: a segment's last point is less than two steps
        // from the next corner.
        EXPECT_LE(Length3(step), 2 * options.pointdistance + 1e-3) << "gap before point " << i;
    }
    double direct = PolylineLength(points);
    double traced = PolylineLength(ParsePoints(trace.trail));
    EXPECT_LE(direct, traced);
    EXPECT_LT(direct, 2 * (64 + 40 + 8 + 8 + 30 + 30));  // no detour around the room

    EXPECT_NE(shortest.console.find("out of the level at (  64,   8,   8)\n"), std::string::npos)
        << shortest.console;
    // The portal list is the trace's in either mode.
    EXPECT_EQ(shortest.portalList, trace.portalList);
}

// The report names the exit in both modes; only the trail differs.
TEST_F(LeakPathTest, ReportIsTheSameWithEitherTrail) {
    auto exitLine = [](const std::string& console) {
        size_t at = console.find("Leak from ");
        return at == std::string::npos ? "" : console.substr(at, console.find('\n', at) - at);
    };
    std::string traced = exitLine(Leak(false).console);
    EXPECT_NE(traced, "");
    EXPECT_EQ(traced, exitLine(Leak(true).console));
}

// Breadth first, and the same path on every run: the corners are the entity, the portal
// centres up to the exit, and the point beyond; each portal joins the leafs on either side.
TEST_F(LeakPathTest, PathIsAChainOfOpenLeafsEndingAtTheOutside) {
    Leak(true);
    Node* start = FindLeafForPoint(planeTable, world.head, entity);
    LeakPath path = FindShortestLeakPath(planeTable, world.head, start, &portalState.outsidenode);
    ASSERT_GE(path.portals.size(), 2u);
    const Node* at = start;
    for (const Portal* p : path.portals) {
        ASSERT_TRUE(p->nodes[0] == at || p->nodes[1] == at);
        at = OtherNode(p, at);
        if (at != &portalState.outsidenode) {
            EXPECT_EQ(at->contents, CONTENTS_EMPTY);
        }
    }
    EXPECT_EQ(at, &portalState.outsidenode);
    std::vector<Vector3> corners = LeakPathCorners(path, entity);
    ASSERT_EQ(corners.size(), path.portals.size() + 1);
    EXPECT_TRUE(Near(corners[corners.size() - 2], path.exit));
    EXPECT_TRUE(Near(corners.back(), path.beyond));

    LeakPath again = FindShortestLeakPath(planeTable, world.head, start, &portalState.outsidenode);
    EXPECT_EQ(again.portals, path.portals);
}

// Two ways out of B of two portals each, through C1 (y > 0) or C2 (y < 0): the one whose
// portal comes first in B's list is taken, whichever way round they were linked.
//
//   outside -q1 (x=-10)- C1 -p1 (x=0)- B (entity at 8 0 0)
//   outside -q2 (x=-10)- C2 -p2 (x=0)- B
TEST_F(PortalStageTest, TiesGoToThePortalFirstInTheList) {
    for (bool c1First : {true, false}) {
        SCOPED_TRACE(c1First);
        Node* b = MakeLeaf(pool, CONTENTS_EMPTY, {0, -8, -8}, {16, 8, 8});
        Node* c1 = MakeLeaf(pool, CONTENTS_EMPTY, {-10, 0, -8}, {0, 8, 8});
        Node* c2 = MakeLeaf(pool, CONTENTS_EMPTY, {-10, -8, -8}, {0, 0, 8});
        Node* head = MakeSplit(pool, AxialPlane(planeTable, 0, 0), b,
                               MakeSplit(pool, AxialPlane(planeTable, 1, 0), c1, c2));
        std::vector<Portal*> portals;
        auto link = [&](Node* front, Node* back, float x, float y0, float y1) {
            Portal* p = pool.NewPortal();
            p->planenum = AxialPlane(planeTable, 0, x);
            p->winding = MakeWinding(pool, {{x, y0, -8}, {x, y1, -8}, {x, y1, 8}, {x, y0, 8}});
            LinkPortalToNodes(p, front, back);
            portals.push_back(p);
            return p;
        };
        link(c1, &portalState.outsidenode, -10, 0, 8);
        link(c2, &portalState.outsidenode, -10, -8, 0);
        // Linked last is first in the list.
        Portal* p2 = c1First ? link(b, c2, 0, -8, 0) : nullptr;
        Portal* p1 = link(b, c1, 0, 0, 8);
        if (!c1First) p2 = link(b, c2, 0, -8, 0);

        LeakPath path = FindShortestLeakPath(planeTable, head, b, &portalState.outsidenode);
        ASSERT_EQ(path.portals.size(), 2u);
        EXPECT_EQ(path.portals[0], c1First ? p1 : p2);
        EXPECT_TRUE(Near(path.exit, {0, c1First ? 4.0f : -4.0f, 0}));
        // No plane bounds the next leaf on -x (as at a real tree's box): the full 32 units.
        EXPECT_TRUE(Near(path.beyond, {-32, c1First ? 4.0f : -4.0f, 0}));

        for (Portal* p : portals) {
            ReleaseWinding(p->winding);
            ReleasePortal(p);
        }
        FreeTree(head);
        portalState.outsidenode.portals = nullptr;
    }
}

// The hole's mouth at x = 64, y 0..16, z 0..16; brushes listed out of line order.
TEST(BrushLinesAround, BrushesTouchingTheWindingWithinOneUnit) {
    RecordPool pool;
    const struct {
        Vector3 mins, maxs;
        int line;
    } brushes[] = {
        {{64, 16, -16}, {80, 64, 64}, 40},       // shares the edge at y = 16
        {{64.5f, -64, 16.5f}, {80, 0, 64}, 30},  // half a unit from the corner
        {{66, -64, -64}, {80, 0, 0}, 20},        // two units away
        {{48, -16, -16}, {64, 0, 0}, 40},        // a second brush of the same source line
        {{-64, -64, -64}, {-48, 64, 64}, 10},    // across the room
    };
    BrushSet set;
    for (const auto& b : brushes) {
        Brush* brush = pool.NewBrush();
        brush->mins = b.mins;
        brush->maxs = b.maxs;
        brush->sourceLine = b.line;
        brush->next = set.brushes;
        set.brushes = brush;
    }
    Winding* w = MakeWinding(pool, {{64, 0, 0}, {64, 16, 0}, {64, 16, 16}, {64, 0, 16}});
    EXPECT_EQ(BrushLinesAround(set, w), (std::vector<int>{30, 40}));
    ReleaseWinding(w);
    ReleaseBrushList(set.brushes);
}

}  // namespace
