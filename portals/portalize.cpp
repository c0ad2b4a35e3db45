#include <unordered_set>
#include <vector>

#include "brush/brush.h"
#include "common/messages.h"
#include "geometry/planes.h"
#include "geometry/winding.h"
#include "portals/portals.h"

PortalState portalState;

void LinkPortalToNodes(Portal* p, Node* front, Node* back) {
    p->nodes[0] = front;
    p->next[0] = front->portals;
    front->portals = p;

    p->nodes[1] = back;
    p->next[1] = back->portals;
    back->portals = p;
}

void RemovePortalFromNode(Portal* portal, Node* node) {
    Portal** link = &node->portals;
    while (*link != portal) {
        Portal* t = *link;
        if (!t) FatalError("RemovePortalFromNode: portal not in leaf");
        if (t->nodes[0] == node)
            link = &t->next[0];
        else if (t->nodes[1] == node)
            link = &t->next[1];
        else
            FatalError("RemovePortalFromNode: portal not bounding leaf");
    }
    if (portal->nodes[0] == node) {
        *link = portal->next[0];
        portal->nodes[0] = nullptr;
    } else if (portal->nodes[1] == node) {
        *link = portal->next[1];
        portal->nodes[1] = nullptr;
    }
}

void MakeBoxPortals(Node* headnode) {
    const BrushSet* set = brushState.currentBrushSet;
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

            Portal* p = NewPortal();
            int planeside = 0;
            p->planenum = FindOrAddPlane(plane, &planeside);
            p->winding = PlaneBaseWinding(plane);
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
            boxPortals[i]->winding = ClipWindingByPlane(boxPortals[i]->winding, boxPlanes[j], true);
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

void CutNodePortals_r(Node* node) {
    if (node->contents != CONTENTS_NODE) return;

    const Plane& plane = planeTable.planes[node->planenum];
    Node* front = node->children[0];
    Node* back = node->children[1];

    // The new portal: the partition plane clipped by the boundary of this node's region,
    // which is exactly the node's own portal list.
    Portal* newPortal = NewPortal();
    newPortal->planenum = node->planenum;
    Winding* w = PlaneBaseWinding(plane);
    for (Portal* p = node->portals; p;) {
        int side = PortalSide(p, node);
        if (side < 0) FatalError("CutNodePortals_r:  mislinked portal");
        Plane clip = planeTable.planes[p->planenum];
        if (side == 1) {
            // Keep the node's inside in front.
            Negate3(clip.normal);
            clip.dist = -clip.dist;
        }
        w = ClipWindingByPlane(w, clip, true);
        if (!w) {
            VerboseMessage("WARNING: CutNodePortals_r:  new portal was clipped away\n");
            break;
        }
        p = p->next[side];
    }
    if (w) {
        newPortal->winding = w;
        LinkPortalToNodes(newPortal, front, back);
    } else {
        ReleasePortal(newPortal);
    }

    // Hand the node's old portals down; each child takes the node's place on the same side.
    for (Portal* p = node->portals; p;) {
        int side = PortalSide(p, node);
        if (side < 0) FatalError("CutNodePortals_r: mislinked portal");
        Portal* next = p->next[side];
        Node* other = p->nodes[!side];
        RemovePortalFromNode(p, p->nodes[0]);
        RemovePortalFromNode(p, p->nodes[1]);

        Winding *frontw, *backw;
        SplitWindingByPlane(p->winding, plane, &frontw, &backw);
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
            Portal* backPortal = NewPortal();
            *backPortal = *p;
            backPortal->winding = backw;
            ReleaseWinding(p->winding);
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

    CutNodePortals_r(front);
    CutNodePortals_r(back);
}

void PortalizeWorld(Node* headnode) {
    VerboseMessage("----- Portalizing World ----\n");
    MakeBoxPortals(headnode);
    CutNodePortals_r(headnode);
}

namespace {
// The portals of one subtree, found in one walk of every list.
struct SubtreePortals {
    std::unordered_set<const Node*> tree;     // the subtree's nodes
    std::vector<Portal*> dying;               // every portal of the subtree, once
    std::unordered_set<const Portal*> seen;   // the same, for lookup
    std::vector<Node*> neighbours;            // nodes beyond the subtree that share a portal
    std::unordered_set<const Node*> listed;   // the same, for lookup

    void CollectNodes(const Node* node) {
        tree.insert(node);
        if (node->contents != CONTENTS_NODE) return;
        CollectNodes(node->children[0]);
        CollectNodes(node->children[1]);
    }
    // Empties the subtree's lists.
    void CollectPortals(Node* node) {
        for (Portal* p = node->portals; p;) {
            int side = PortalSide(p, node);
            if (side < 0) FatalError("RemovePortalFromNode: portal not bounding leaf");
            if (seen.insert(p).second) {
                dying.push_back(p);
                Node* other = p->nodes[!side];
                if (other && !tree.count(other) && listed.insert(other).second)
                    neighbours.push_back(other);
            }
            p = p->next[side];
        }
        node->portals = nullptr;
        if (node->contents != CONTENTS_NODE) return;
        CollectPortals(node->children[0]);
        CollectPortals(node->children[1]);
    }
    void UnlinkFromNeighbours() {
        for (Node* n : neighbours) {
            Portal** link = &n->portals;
            while (Portal* p = *link) {
                int side = PortalSide(p, n);
                if (side < 0) FatalError("RemovePortalFromNode: portal not bounding leaf");
                if (seen.count(p)) {
                    *link = p->next[side];
                    p->nodes[side] = nullptr;
                } else {
                    link = &p->next[side];
                }
            }
        }
    }
};
}  // namespace

void FreeTreePortals(Node* node) {
    // Unlinking portal by portal walks the other node's list each time, and the outside node
    // holds thousands: instead every list is walked once.
    SubtreePortals sub;
    sub.CollectNodes(node);
    sub.CollectPortals(node);
    sub.UnlinkFromNeighbours();
    for (Portal* p : sub.dying) {
        ReleaseWinding(p->winding);
        ReleasePortal(p);
    }
}
