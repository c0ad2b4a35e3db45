// Portals between the leafs of a finished tree, inside a box of six portals that lead to
// one outside node. Portals are created and released here only.
// Reads the entity's brush bounds; adds the box planes to the plane table.
#pragma once

#include "1_geometry/planes.h"
#include "1_geometry/records.h"

struct PortalState {
    // Not part of any tree; solid, and bounds exactly the leafs that touch the box. Reset
    // by every MakeBoxPortals.
    Node outsidenode;
};

// Every leaf's list ends up holding exactly the portals on its boundary; decision nodes
// keep none. nodes[0] of a portal is on its plane's front, nodes[1] on its back.
// set: the entity's brushes, whose bounds the box is made from.
void PortalizeWorld(RecordPool& pool, PortalState& portalState, PlaneTable& planeTable,
                    const BrushSet* set, Node* headnode);
// Six portals on the faces of the brush bounds widened by HEAD_NODE_MARGIN, between head
// and outside.
void MakeBoxPortals(RecordPool& pool, PortalState& portalState, PlaneTable& planeTable,
                    const BrushSet* set, Node* headnode);
// The node's own portal, clipped by its region's boundary, and its old portals handed to
// the children; then the children. Fatal on a portal in the list that does not name the node.
void CutNodePortals_r(RecordPool& pool, const PlaneTable& planeTable, Node* node);
// Pushes the portal on the front of both nodes' lists.
void LinkPortalToNodes(Portal* p, Node* front, Node* back);
// Unlinks the portal from the node's list and clears that side's node. Fatal when the portal
// is not in the list, or when the walk meets a portal that does not name the node.
void RemovePortalFromNode(Portal* portal, Node* node);
// Unlinks and releases every portal of the subtree (and with it outsidenode's pieces).
void FreeTreePortals(Node* node);
