// Portals between the leafs of a finished tree, inside a box of six portals that lead to
// one outside node. Portals are created and released here only.
#pragma once

#include "geometry/records.h"

struct PortalState {
    Node outsidenode;  // not part of any tree; reset by every MakeBoxPortals
};
extern PortalState portalState;

void PortalizeWorld(Node* headnode);
void MakeBoxPortals(Node* headnode);
void CutNodePortals_r(Node* node);
void LinkPortalToNodes(Portal* p, Node* front, Node* back);
void RemovePortalFromNode(Portal* portal, Node* node);  // fatal when not in the list
void FreeTreePortals(Node* node);
