// The working records every stage after map parsing hands to the next: windings, faces,
// surfaces, tree nodes, portals and brushes. Lists are singly linked and built by inserting
// at the head, so most stages reverse the order of what they receive.
//
// Ownership:
//   Winding  created by the winding operations; the clip operations release their input; a
//            portal owns its winding; brush face building releases it after copying points.
//   Face     created by brush building, CSG, tree building, merging, T-junction repair;
//            released by whoever consumes it (a split releases its input).
//   Surface  created by CSG / gathering / tree building; released when it reaches a leaf.
//   Portal   created and released by the portal stage only.
//   Node     created by the tree builder; released by node face gathering or clip node
//            emission (ReleaseNode).
//   Brush, BrushSet  created by brush loading; released with their faces by ReleaseBrushSet
//            once the entity's pass is done.
#pragma once

#include <cstdint>

#include "common/vecmath.h"

// Contents values of leafs and faces.
constexpr int CONTENTS_NODE = 0;  // a decision node, not a leaf
constexpr int CONTENTS_EMPTY = -1;
constexpr int CONTENTS_SOLID = -2;
constexpr int CONTENTS_WATER = -3;
constexpr int CONTENTS_SLIME = -4;
constexpr int CONTENTS_LAVA = -5;
constexpr int CONTENTS_SKY = -6;

constexpr int MAXEDGES = 32;  // most points a Face holds

// A convex polygon, clockwise seen from the front of its plane. One heap block; the capacity
// is fixed at creation and never grows.
struct Winding {
    int numpoints = 0;
    int capacity = 0;
    Vector3* points = nullptr;  // `capacity` entries, inside the same block
};
Winding* NewWinding(int capacity);
void ReleaseWinding(Winding* w);

struct Face {
    Face* next = nullptr;
    int planenum = -1;   // plane table index; -1 until set
    int planeside = 0;   // 0: looks along the plane normal; 1: against it
    int texturenum = 0;  // texinfo index; 0 in the clipping-hull passes
    int contents[2] = {0, 0};  // [0] what the face looks into, [1] what lies behind it
    // A face travelling down the tree: the node copy it belongs to. A face on a node: the
    // chain of pieces cut from it by T-junction repair (null when none).
    Face* nodeface = nullptr;
    int outputnumber = 0;  // index in the faces lump once written
    int numpoints = 0;     // -1: merged away; 0: to be dropped when node faces are gathered
    Vector3 points[MAXEDGES];
    int edges[MAXEDGES] = {};  // signed edge number per side (side i: point i to i+1)
};
Face* NewFace();
void ReleaseFace(Face* f);

// All faces of one entity on one plane.
struct Surface {
    Surface* next = nullptr;
    int planenum = 0;
    Vector3 mins, maxs;
    bool planeused = false;  // the plane already split a node above; never chosen again
    Face* faces = nullptr;
};
Surface* NewSurface();
void ReleaseSurface(Surface* s);  // the surface only, not its faces

struct Portal;

// A decision node (planenum >= 0, contents 0) or a leaf (planenum -1).
struct Node {
    Vector3 mins, maxs;
    int planenum = 0;
    int outputplanenum = 0;  // index in the planes lump
    int firstface = 0;       // range in the faces lump
    int numfaces = 0;
    Node* children[2] = {nullptr, nullptr};  // [0] front, [1] back
    Face* faces = nullptr;                   // node copies of the faces on its plane
    int contents = 0;
    Face** markfaces = nullptr;  // leafs: faces seen from the leaf, ended by a null entry
    Portal* portals = nullptr;
    int visleafnum = 0;  // -99 decision node, -1 solid leaf, else portal file leaf number
    int fillstamp = 0;   // last flood pass that entered the leaf
    int occupant = 0;    // entity placed in the leaf, 0 for none
};
Node* NewNode();
void ReleaseNode(Node* n);  // the record and its markfaces array; not faces or portals

struct Portal {
    int planenum = 0;
    Node* nodes[2] = {nullptr, nullptr};   // [0] on the plane's front, [1] on its back
    Portal* next[2] = {nullptr, nullptr};  // next[i]: next portal in nodes[i]'s list
    Winding* winding = nullptr;            // owned by the portal
};
Portal* NewPortal();
void ReleasePortal(Portal* p);  // the portal only; release the winding first

struct Brush {
    Brush* next = nullptr;
    Vector3 mins, maxs;
    Face* faces = nullptr;
    int contents = 0;
};
Brush* NewBrush();

struct BrushSet {
    Vector3 mins, maxs;
    Brush* brushes = nullptr;
};
void ReleaseBrushSet(BrushSet* set);  // the set, its brushes and their faces
