#include <algorithm>
#include <cmath>
#include <vector>

#include "3_brush/brush.h"
#include "0_common/messages.h"
#include "1_geometry/planes.h"
#include "1_geometry/winding.h"
#include "5_portals/portals.h"

// Makes `before` the portal ahead of p (if any) in node's list.
static void SetPrevious(Portal* p, const Node* node, Portal* before) {
    if (!p) return;
    int side = PortalSide(p, node);
    if (side >= 0) p->prev[side] = before;
}

void LinkPortalToNodes(Portal* p, Node* front, Node* back) {
    Node* nodes[2] = {front, back};
    for (int side = 0; side < 2; side++) {
        Node* node = nodes[side];
        p->nodes[side] = node;
        p->next[side] = node->portals;
        p->prev[side] = nullptr;
        SetPrevious(node->portals, node, p);
        node->portals = p;
    }
}

void RemovePortalFromNode(Portal* portal, Node* node) {
    Portal** link = &node->portals;
    Portal* before = nullptr;
    while (*link != portal) {
        Portal* t = *link;
        if (!t) FatalError("RemovePortalFromNode: portal not in leaf");
        if (t->nodes[0] == node)
            link = &t->next[0];
        else if (t->nodes[1] == node)
            link = &t->next[1];
        else
            FatalError("RemovePortalFromNode: portal not bounding leaf");
        before = t;
    }
    int side = PortalSide(portal, node);
    if (side < 0) return;
    *link = portal->next[side];
    SetPrevious(portal->next[side], node, before);
    portal->nodes[side] = nullptr;
}

// RemovePortalFromNode for the node on the given side, by the portal's own links.
static void UnlinkPortalSide(Portal* p, int side) {
    Node* node = p->nodes[side];
    Portal* before = p->prev[side];
    Portal* after = p->next[side];
    if (before) {
        int beforeSide = PortalSide(before, node);
        if (beforeSide < 0) FatalError("RemovePortalFromNode: portal not bounding leaf");
        before->next[beforeSide] = after;
    } else {
        node->portals = after;
    }
    SetPrevious(after, node, before);
    p->nodes[side] = nullptr;
}

void MakeBoxPortals(RecordPool& pool, PortalState& portalState, PlaneTable& planeTable,
                    const BrushSet* set, Node* headnode) {
    // The same box as the head node's.
    Vector3 bounds[2];
    for (int i = 0; i < 3; i++) {
        bounds[0][i] = (float)((double)set->mins[i] - HEAD_NODE_MARGIN);
        bounds[1][i] = (float)((double)set->maxs[i] + HEAD_NODE_MARGIN);
    }

    Node* outside = &portalState.outsidenode;
    outside->contents = CONTENTS_SOLID;
    outside->portals = nullptr;

    // Indexed [side * 3 + axis]: x-min, y-min, z-min, x-max, y-max, z-max.
    Plane boxPlanes[6];
    Portal* boxPortals[6];
    for (int axis = 0; axis < 3; axis++) {
        for (int side = 0; side < 2; side++) {
            Plane& plane = boxPlanes[side * 3 + axis];
            plane = Plane{};
            // Every normal points into the box.
            if (side == 0) {
                plane.normal[axis] = 1;
                plane.dist = bounds[0][axis];
            } else {
                plane.normal[axis] = -1;
                plane.dist = -bounds[1][axis];
            }

            Portal* p = pool.NewPortal();
            int planeside = 0;
            p->planenum = FindOrAddPlane(planeTable, plane, &planeside);
            p->winding = PlaneBaseWinding(pool, plane);
            if (planeside)
                LinkPortalToNodes(p, outside, headnode);
            else
                LinkPortalToNodes(p, headnode, outside);
            boxPortals[side * 3 + axis] = p;
        }
    }

    for (int i = 0; i < 6; i++) {
        for (int j = 0; j < 6; j++) {
            if (j == i) continue;
            boxPortals[i]->winding =
                ClipWindingByPlane(pool, boxPortals[i]->winding, boxPlanes[j], true);
            // A box face lies wholly beyond the square a base winding spans: the level is
            // too far from the origin for its portals to enclose it.
            if (!boxPortals[i]->winding)
                FatalError("MakeBoxPortals: the level reaches beyond the 8192 units a portal can "
                           "span (bounds %.0f %.0f %.0f to %.0f %.0f %.0f)",
                           set->mins.x, set->mins.y, set->mins.z, set->maxs.x, set->maxs.y,
                           set->maxs.z);
        }
    }
}

// Planes (unit normals) and points within this reach of the origin keep every point a cut
// makes within it, a little beyond: a crossing lies on its edge (or, on a plane along an
// axis, at the plane's dist there), and a base winding's corners within 2^14 of its plane's
// dist. Every point is then finite and no distance overflows, so the extremes against a plane
// along an axis come from the one coordinate.
constexpr double kTameReach = 1e30;

static bool TamePlane(const Plane& plane) {
    // Written so that a NaN fails.
    return std::fabs(plane.normal.x) <= 1 && std::fabs(plane.normal.y) <= 1 &&
           std::fabs(plane.normal.z) <= 1 && std::fabs(plane.dist) <= kTameReach;
}

// ClipKeepsWinding, from the one coordinate along the plane's axis (PlaneAxis, or -1).
static bool KeepsWinding(const Winding* w, const Plane& plane, int axis) {
    if (axis < 0) return ClipKeepsWinding(w, plane);
    return ExtremesKeepWinding(AxialDistanceExtremes(w, plane, axis));
}

// tame: the starting windings, and the planes of the nodes above and of the starting
// portals, are (every winding of the node's region then is).
// extremes: scratch for every node of the walk, each node done with it before its children.
static void CutPortals_r(RecordPool& pool, const PlaneTable& planeTable, Node* node, bool tame,
                         std::vector<DistanceExtremes>& extremes) {
    if (node->contents != CONTENTS_NODE) return;

    const Plane& plane = planeTable.planes[node->planenum];
    Node* front = node->children[0];
    Node* back = node->children[1];
    // The new portal lies on this plane, and the children's portals are cut by it.
    tame = tame && TamePlane(plane);
    const int axis = tame ? PlaneAxis(plane) : -1;

    // One walk over the region's portals, which is exactly the node's own list, makes the new
    // portal (the partition plane clipped by each) and measures each against the partition,
    // to the first mislinked portal (fatal while the new portal lasts; the hand-down below
    // stops there otherwise).
    Portal* newPortal = pool.NewPortal();
    newPortal->planenum = node->planenum;
    // Room for the first cuts, which nearly every new portal takes: they are then made in
    // place.
    Winding* w = PlaneBaseWinding(pool, plane, 8192, 8);
    // The planes (planenum * 2 + side) found to keep w since it last changed: a boundary face
    // is often many portals on one plane, and that plane keeps the same winding again.
    constexpr int kMostKept = 16;
    int kept[kMostKept];
    int numKept = 0;
    extremes.clear();
    DistanceExtremes region;
    for (Portal* p = node->portals; p;) {
        int side = PortalSide(p, node);
        if (side < 0) {
            if (w) FatalError("CutNodePortals_r:  mislinked portal");
            break;
        }
        const DistanceExtremes& e = extremes.emplace_back(
            axis >= 0 ? AxialDistanceExtremes(p->winding, plane, axis)
                      : WindingDistanceExtremes(p->winding, plane));
        region.nearest = std::min(region.nearest, e.nearest);
        region.farthest = std::max(region.farthest, e.farthest);

        const int planeKey = p->planenum * 2 + side;
        const int planenum = p->planenum;
        p = p->next[side];
        if (!w || std::find(kept, kept + numKept, planeKey) != kept + numKept) continue;
        Plane clip = planeTable.planes[planenum];
        if (side == 1) {
            // Keep the node's inside in front.
            Negate3(clip.normal);
            clip.dist = -clip.dist;
        }
        // Most of the region's boundary misses the new portal, or only touches it.
        const int clipAxis = tame ? PlaneAxis(clip) : -1;
        if (KeepsWinding(w, clip, clipAxis)) {
            if (numKept < kMostKept) kept[numKept++] = planeKey;
            continue;
        }
        numKept = 0;
        w = ClipWindingByPlane(pool, w, clip, true, clipAxis);
        if (!w) VerboseMessage("WARNING: CutNodePortals_r:  new portal was clipped away\n");
    }
    if (w) {
        newPortal->winding = w;
        LinkPortalToNodes(newPortal, front, back);
    } else {
        ReleasePortal(newPortal);
    }

    // A partition that crosses the region within the slack of its side bounds a child thinner
    // than the slack (the region reaches past the plane by no more than the slack on that
    // side, and beyond it on the other): that child's portals are its slivers, cut at the
    // plane itself, or it is cut off from the fill and the faces it keeps empty a clipping
    // hull.
    const bool thinFront = region.farthest > 0 && region.farthest <= ON_EPSILON;
    const bool thinBack = region.nearest < 0 && region.nearest >= -ON_EPSILON;
    const bool sliverChild = (thinFront && region.nearest < -ON_EPSILON) ||
                             (thinBack && region.farthest > ON_EPSILON);

    // Hand the node's old portals down; each child takes the node's place on the same side.
    size_t index = 0;
    for (Portal* p = node->portals; p; index++) {
        int side = PortalSide(p, node);
        if (side < 0) FatalError("CutNodePortals_r: mislinked portal");
        Portal* next = p->next[side];
        Node* other = p->nodes[!side];
        // p heads the node's list (those before it went to the children), which is left
        // behind whole: only the other node's list needs the unlink.
        node->portals = next;
        UnlinkPortalSide(p, !side);

        // Most portals lie wholly on one side, or only touch the plane; only the rest are cut.
        Winding *frontw = nullptr, *backw = nullptr;
        const int whole = WholeSplitSide(extremes[index], sliverChild);
        if (whole == SIDE_FRONT)
            frontw = p->winding;
        else if (whole == SIDE_BACK)
            backw = p->winding;
        else
            CutWindingByPlane(pool, p->winding, plane, &frontw, &backw, sliverChild, axis);
        if (!frontw) {
            if (side == 0)
                LinkPortalToNodes(p, back, other);
            else
                LinkPortalToNodes(p, other, back);
        } else if (!backw) {
            if (side == 0)
                LinkPortalToNodes(p, front, other);
            else
                LinkPortalToNodes(p, other, front);
        } else {
            Portal* backPortal = pool.NewPortal();
            *backPortal = *p;
            backPortal->winding = backw;
            p->winding = frontw;
            if (side == 0) {
                LinkPortalToNodes(p, front, other);
                LinkPortalToNodes(backPortal, back, other);
            } else {
                LinkPortalToNodes(p, other, front);
                LinkPortalToNodes(backPortal, other, back);
            }
        }
        p = next;
    }

    CutPortals_r(pool, planeTable, front, tame, extremes);
    CutPortals_r(pool, planeTable, back, tame, extremes);
}

void CutNodePortals_r(RecordPool& pool, const PlaneTable& planeTable, Node* node) {
    // The portals the walk starts from (the box's).
    bool tame = true;
    for (const Portal* p = node->portals; p && tame;) {
        const int side = PortalSide(p, node);
        if (side < 0) break;
        tame = WindingWithinReach(p->winding, kTameReach) &&
               TamePlane(planeTable.planes[p->planenum]);
        p = p->next[side];
    }
    std::vector<DistanceExtremes> extremes;
    CutPortals_r(pool, planeTable, node, tame, extremes);
}

void PortalizeWorld(RecordPool& pool, PortalState& portalState, PlaneTable& planeTable,
                    const BrushSet* set, Node* headnode) {
    VerboseMessage("----- Portalizing World ----\n");
    MakeBoxPortals(pool, portalState, planeTable, set, headnode);
    CutNodePortals_r(pool, planeTable, headnode);
}

// Each portal leaves both lists the moment its first node meets it, so no list is walked
// twice and the outside node's thousands are never searched. Released in the order the
// walk first meets them.
static void FreeNodePortals_r(Node* node) {
    while (Portal* p = node->portals) {
        const int side = PortalSide(p, node);
        if (side < 0) FatalError("RemovePortalFromNode: portal not bounding leaf");
        UnlinkPortalSide(p, side);
        if (p->nodes[!side]) UnlinkPortalSide(p, !side);
        ReleaseWinding(p->winding);
        ReleasePortal(p);
    }
    if (node->contents != CONTENTS_NODE) return;
    FreeNodePortals_r(node->children[0]);
    FreeNodePortals_r(node->children[1]);
}

void FreeTreePortals(Node* node) {
    FreeNodePortals_r(node);
}
