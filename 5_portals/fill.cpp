#include "5_portals/fill.h"

#include <cmath>
#include <utility>
#include <vector>

#include "3_brush/brush.h"
#include "0_common/messages.h"
#include "0_common/numbers.h"
#include "0_common/paths.h"
#include "2_mapfile/entities.h"
#include "2_mapfile/mapfile.h"
#include "5_portals/leakpath.h"
#include "5_portals/leakpicture.h"
#include "5_portals/portals.h"

FillState::~FillState() {
    if (trailFile) fclose(trailFile);
    if (portalListFile) fclose(portalListFile);
}

FillState& FillState::operator=(FillState&& other) noexcept {
    if (this == &other) return *this;
    if (trailFile) fclose(trailFile);
    if (portalListFile) fclose(portalListFile);
    fillpass = other.fillpass;
    outleafs = other.outleafs;
    firstTrace = other.firstTrace;
    portalLineCount = other.portalLineCount;
    traceCountdown = other.traceCountdown;
    leakEntity = other.leakEntity;
    leakLeaf = other.leakLeaf;
    lastTraced = other.lastTraced;
    trailFile = std::exchange(other.trailFile, nullptr);
    portalListFile = std::exchange(other.portalListFile, nullptr);
    return *this;
}

static const char kExclamations[] = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n";

Node* FindLeafForPoint(const PlaneTable& planeTable, Node* node, const Vector3& point) {
    while (node->contents == CONTENTS_NODE) {
        const Plane& plane = planeTable.planes[node->planenum];
        float d = (float)(Dot3(point, plane.normal) - plane.dist);
        // A point on the plane goes to the back.
        node = d > 0 ? node->children[0] : node->children[1];
    }
    return node;
}

bool PlaceEntityInLeaf(const PlaneTable& planeTable, int entnum, const Vector3& origin,
                       Node* headnode) {
    Node* leaf = FindLeafForPoint(planeTable, headnode, origin);
    if (leaf->contents == CONTENTS_SOLID) return false;
    // A later entity in the same leaf replaces an earlier one.
    leaf->occupant = entnum;
    return true;
}

// "%f %f %f" of the point, then `end` (a line end, or a space before more on the line).
static void WritePoint(FILE* f, const Vector3& p, char end) {
    char text[3 * (kFixed6Chars + 1)];
    char* out = text;
    for (float v : {p.x, p.y, p.z}) {
        out = FormatFixed6(out, v);
        *out++ = ' ';
    }
    out[-1] = end;
    fwrite(text, 1, (size_t)(out - text), f);
}

void WriteTrailPoint(FILE* trail, const Vector3& p) {
    WritePoint(trail, p, '\n');
}

void WriteTrailSegment(FILE* trail, const Vector3& a, const Vector3& b, float spacing) {
    // The depth-first trace runs without a trail file when the shortest path replaces it.
    if (!trail) return;
    Vector3 dir;
    Subtract3(b, a, dir);
    float remaining = (float)Length3(dir);
    // From an entity origin beyond the float range there is no length to mark.
    if (!std::isfinite(remaining)) return;
    Normalize3(dir);
    const float step = spacing;
    Vector3 p = a;
    while (remaining > step) {
        WriteTrailPoint(trail, p);
        // A spacing that is not positive cannot advance along the segment: the start point
        // alone marks it.
        if (!(step > 0)) break;
        AddScaled3(p, step, dir, p);
        // Far enough from its end (an entity millions of units away) a float length no
        // longer shrinks by the spacing: stop rather than write points forever.
        float next = (float)((double)remaining - step);
        if (!(next < remaining)) break;
        remaining = next;
    }
}

// Each edge from its point toward the previous point (the first point's previous is the last).
static void WriteWindingEdges(const FillState& fillState, const Winding* w, float spacing) {
    for (int i = 0; i < w->numpoints; i++) {
        int prev = i == 0 ? w->numpoints - 1 : i - 1;
        WriteTrailSegment(fillState.trailFile, w->points[i], w->points[prev], spacing);
    }
}

static bool LeadsIntoOpenLeaf(const Portal* p, const Node* leaf) {
    int contents = p->nodes[!PortalSide(p, leaf)]->contents;
    return contents != CONTENTS_SOLID && contents != CONTENTS_SKY;
}

void WriteLeakLeafPortals(const FillState& fillState, const Node* leaf,
                          const FillOptions& options) {
    if (!leaf) FatalError("No leak node!!! aborting...");
    FILE* por = fillState.portalListFile;

    int count = 0;
    for (const Portal* p = leaf->portals; p; p = p->next[PortalSide(p, leaf)]) {
        if (LeadsIntoOpenLeaf(p, leaf)) count++;
    }
    if (options.bspleak) fprintf(por, "%i\n", count);

    for (const Portal* p = leaf->portals; p; p = p->next[PortalSide(p, leaf)]) {
        if (!LeadsIntoOpenLeaf(p, leaf)) continue;
        const Winding* w = p->winding;
        if (options.bspleak) {
            fprintf(por, "%i ", w->numpoints);
            for (int i = 0; i < w->numpoints; i++) WritePoint(por, w->points[i], ' ');
            fprintf(por, "\n");
        }
        WriteWindingEdges(fillState, w, options.pointdistance);
    }
}

void TraceLeakPortal(FillState& fillState, const MapData& mapData, const Portal* portal,
                     const FillOptions& options) {
    if (options.hullnum != 0) return;

    const Portal* previous = fillState.lastTraced;
    fillState.lastTraced = portal;
    const Winding* w = portal->winding;
    Vector3 center = PortalCenter(w);
    const Vector3& leakOrigin = mapData.entities[fillState.leakEntity].origin;
    FILE* trail = fillState.trailFile;

    if (options.bspleak) {
        FILE* por = fillState.portalListFile;
        if (fillState.firstTrace) {
            fillState.firstTrace = false;
            WritePoint(por, leakOrigin, '\n');
            WriteLeakLeafPortals(fillState, fillState.leakLeaf, options);
            WriteTrailSegment(trail, leakOrigin, center, options.pointdistance);
        }
        fillState.portalLineCount++;
        WritePoint(por, center, ' ');
        fprintf(por, "%i ", w->numpoints);
        for (int i = 0; i < w->numpoints; i++) {
            int prev = i == 0 ? w->numpoints - 1 : i - 1;
            WriteTrailSegment(trail, w->points[i], w->points[prev], options.pointdistance);
            WritePoint(por, w->points[i], ' ');
        }
        fprintf(por, "\n");
    } else if (fillState.firstTrace) {
        fillState.firstTrace = false;
        WriteLeakLeafPortals(fillState, fillState.leakLeaf, options);
        WriteTrailSegment(trail, leakOrigin, center, options.pointdistance);
    }

    if (previous)
        WriteTrailSegment(trail, center, PortalCenter(previous->winding), options.pointdistance);
}

namespace {

enum class Entry { Blocked, Occupied, Entered };

// The checks and marks of one leaf the flood arrives at.
Entry EnterLeaf(FillState& fillState, Node* leaf, int backdraw) {
    if (leaf->contents == CONTENTS_SOLID || leaf->contents == CONTENTS_SKY) return Entry::Blocked;
    if (leaf->fillstamp == fillState.fillpass) return Entry::Blocked;
    if (leaf->occupant) {
        // The occupied leaf itself is never stamped.
        fillState.traceCountdown = backdraw;
        fillState.leakEntity = leaf->occupant;
        fillState.leakLeaf = leaf;
        return Entry::Occupied;
    }
    leaf->fillstamp = fillState.fillpass;
    fillState.outleafs++;
    return Entry::Entered;
}

// A leaf whose portals are being walked, and the portal it is at.
struct FloodFrame {
    Node* leaf;
    Portal* portal;
};

}  // namespace

// Depth first over the portal graph. A chain of leafs can be tens of thousands long, so the
// recursion is kept on an explicit stack: each frame is a leaf with the portal it has reached,
// and a leak unwinds the frames innermost first, just as the returns of a recursion would.
bool FloodFromOutside(FillState& fillState, const MapData& mapData, Node* leaf,
                      const FillOptions& options, std::vector<Node*>& entered) {
    Entry first = EnterLeaf(fillState, leaf, options.backdraw);
    if (first != Entry::Entered) return first == Entry::Occupied;
    entered.push_back(leaf);

    std::vector<FloodFrame> stack;
    stack.push_back({leaf, leaf->portals});
    while (!stack.empty()) {
        FloodFrame& top = stack.back();
        Portal* p = top.portal;
        if (!p) {
            stack.pop_back();
            if (!stack.empty()) {
                FloodFrame& parent = stack.back();
                parent.portal = parent.portal->next[PortalSide(parent.portal, parent.leaf)];
            }
            continue;
        }
        int side = PortalSide(p, top.leaf);
        Node* other = p->nodes[!side];
        Entry entry = EnterLeaf(fillState, other, options.backdraw);
        if (entry == Entry::Entered) {
            entered.push_back(other);
            stack.push_back({other, other->portals});  // invalidates `top`
            continue;
        }
        if (entry == Entry::Occupied) {
            // From the occupied leaf outward: the innermost frame's portal comes first.
            for (size_t i = stack.size(); i-- > 0;) {
                int noted = fillState.traceCountdown--;
                if (noted > 0) TraceLeakPortal(fillState, mapData, stack[i].portal, options);
            }
            return true;
        }
        top.portal = p->next[side];
    }
    return false;
}

void EmptySolidLeafFaces(Node* node) {
    if (node->planenum != -1) {
        EmptySolidLeafFaces(node->children[0]);
        EmptySolidLeafFaces(node->children[1]);
        return;
    }
    if (node->contents != CONTENTS_SOLID) return;
    for (Face** mark = node->markfaces; mark && *mark; mark++) (*mark)->numpoints = 0;
    node->faces = nullptr;
}

static FILE* OpenLeakFile(const std::string& name) {
    FILE* f = fopen(name.c_str(), "w");
    if (!f) FatalError("Couldn't open %s\n", name.c_str());
    return f;
}

// The count overwrites the "PLACEHOLDER" of the first line; its line end stays.
static void FinishPortalListFile(FillState& fillState, const std::string& path) {
    FILE* por = fillState.portalListFile;
    fseek(por, 0, SEEK_SET);
    fprintf(por, "%11i", fillState.portalLineCount);
    fillState.portalListFile = nullptr;
    CloseWrittenFile(por, path);
}

static void CloseTrailFile(FillState& fillState, const std::string& path) {
    FILE* trail = fillState.trailFile;
    fillState.trailFile = nullptr;
    CloseWrittenFile(trail, path);
}

// " by the brushes on lines 12, 20", the most a designer needs to find the hole; empty when
// no brush touches the exit.
static std::string BrushesAroundText(const BrushSet* set, const LeakPath& path) {
    if (!set || !path.exitPortal) return "";
    std::vector<int> lines = BrushLinesAround(*set, path.exitPortal->winding);
    if (lines.empty()) return "";
    constexpr size_t kMostNamed = 8;
    std::string text = lines.size() == 1 ? " by the brush on line " : " by the brushes on lines ";
    for (size_t i = 0; i < lines.size() && i < kMostNamed; i++)
        text += (i ? ", " : "") + std::to_string(lines[i]);
    if (lines.size() > kMostNamed) text += ", ...";
    return text;
}

// The report, the trail of "-leakpath shortest" and the picture of a leak; the leak files
// are closed here.
static void ReportLeak(FillState& fillState, const PlaneTable& planeTable, const MapData& mapData,
                       LeakSummary& leakSummary, const BrushSet* brushes, Node* headnode,
                       const Node* outside, bool drawingHull, const FillOptions& options) {
    const Entity& entity = mapData.entities[fillState.leakEntity];
    const Vector3& origin = entity.origin;
    ReportMessage("%s", kExclamations);
    ReportMessage("A leak occurred and reached occupant at: (%4.0f,%4.0f,%4.0f)\n",
                  (double)origin.x, (double)origin.y, (double)origin.z);
    ReportMessage("\tNo filling performed\n");
    leakSummary.leakFound = true;
    leakSummary.leakOrigin = origin;
    LeakPath path = FindShortestLeakPath(planeTable, headnode, fillState.leakLeaf, outside);
    std::vector<Vector3> corners = LeakPathCorners(path, origin);
    std::string classname = FindKeyValue(entity, "classname");
    if (classname.empty()) classname = "an entity without classname";
    if (drawingHull) {
        if (options.shortestLeakPath)
            WriteCornersTrail(fillState.trailFile, corners, options.pointdistance);
        CloseTrailFile(fillState, options.pointFileName);
        if (options.bspleak) FinishPortalListFile(fillState, options.leakPortalFileName);
        // The level's bounds are those of its brushes; a tree built without them (tests)
        // shows its own region.
        LeakPictureInput picture{corners, classname, brushes ? brushes->mins : headnode->mins,
                                 brushes ? brushes->maxs : headnode->maxs};
        WriteLeakPicture(options.leakPictureFileName, headnode, picture);
    }
    ReportMessage("Leak .pts file written to %s\n", options.pointFileName.c_str());
    if (options.bspleak)
        ReportMessage("Leak .por file written to %s\n", options.leakPortalFileName.c_str());
    const Vector3& exit = path.portals.empty() ? origin : path.exit;
    std::string around = BrushesAroundText(brushes, path);
    ReportMessage("Leak from %s (source line %i), out of the level at (%4.0f,%4.0f,%4.0f)%s\n",
                  classname.c_str(), entity.line, (double)exit.x, (double)exit.y, (double)exit.z,
                  around.c_str());
    if (drawingHull)
        ReportMessage("Leak picture written to %s\n", options.leakPictureFileName.c_str());
    ReportMessage("%s", kExclamations);
}

bool FillOutside(FillState& fillState, const PortalState& portalState, const PlaneTable& planeTable,
                 const MapData& mapData, LeakSummary& leakSummary, const BrushSet* brushes,
                 Node* headnode, const FillOptions& options) {
    Message("\n----- FillOutside ----\n");

    bool inside = false;
    for (int i = 1; i < mapData.num_entities; i++) {
        const Vector3& origin = mapData.entities[i].origin;
        if (!NearlyEqual3(origin, ZeroVector)) {
            if (PlaceEntityInLeaf(planeTable, i, origin, headnode)) inside = true;
        }
    }
    if (!inside) {
        Message("Hullnum %i: No entities in empty space -- no filling performed\n",
                options.hullnum);
        return false;
    }

    const Node* outside = &portalState.outsidenode;
    const Portal* firstOutside = outside->portals;
    Node* start = firstOutside->nodes[1] == outside ? firstOutside->nodes[0] : firstOutside->nodes[1];
    fillState.outleafs = 0;
    fillState.fillpass++;
    fillState.lastTraced = nullptr;

    const bool drawingHull = options.hullnum == 0;
    if (drawingHull) {
        fillState.trailFile = OpenLeakFile(options.pointFileName);
        if (options.bspleak) {
            fillState.portalListFile = OpenLeakFile(options.leakPortalFileName);
            fprintf(fillState.portalListFile, "PLACEHOLDER\r\n");
        }
    }

    // With "-leakpath shortest" the trace still writes the portal list, but not the trail.
    FILE* trail = fillState.trailFile;
    if (options.shortestLeakPath) fillState.trailFile = nullptr;
    std::vector<Node*> entered;
    bool leaked = FloodFromOutside(fillState, mapData, start, options, entered);
    fillState.trailFile = trail;

    if (leaked) {
        ReportLeak(fillState, planeTable, mapData, leakSummary, brushes, headnode, outside,
                   drawingHull, options);
        return false;
    }

    if (drawingHull) {
        CloseTrailFile(fillState, options.pointFileName);
        if (options.bspleak) FinishPortalListFile(fillState, options.leakPortalFileName);
    }

    // A second flood would enter the same leafs, the first having changed none and met no
    // occupied leaf: each turns solid and counts again, as entered by the filling pass.
    fillState.fillpass++;
    for (Node* leaf : entered) {
        leaf->fillstamp = fillState.fillpass;
        leaf->contents = CONTENTS_SOLID;
    }
    fillState.outleafs += (int)entered.size();
    EmptySolidLeafFaces(headnode);
    VerboseMessage("%4i outleafs\n", fillState.outleafs);
    return true;
}
