// The ".prt" portal file for the visibility tool, and the counts the driver prints.
// Reads the plane table and the tree's portal lists; sets every
// node's visleafnum.
#pragma once

#include <cstdio>
#include <string>

#include "0_common/numbers.h"
#include "1_geometry/planes.h"
#include "1_geometry/records.h"

// What the portal file holds, for the run's summary lines.
struct PortalCounts {
    int numvisleafs = 0;          // leafs numbered (every leaf that is not solid)
    int numvisportals = 0;        // portals that pass the portal test, each counted once
    int samecontentsportals = 0;  // of those, the ones whose two leafs have equal contents
};

// Writes `path` and returns its counts; fatal "Error opening %s" when it cannot be created.
// transparent: "-transparent".
PortalCounts SavePortalFile(const PlaneTable& planeTable, Node* headnode, const std::string& path,
                            bool transparent);
// visleafnum: -99 decision nodes, -1 solid leafs, else counted from 0 in tree order (front
// child first); counts the portals to be written.
void NumberVisLeafs(PortalCounts& counts, Node* node, bool transparent);
void WritePortalRecords(const PlaneTable& planeTable, FILE* file, Node* node, bool transparent);
// Written when both contents are equal, or with "-transparent" between water and empty.
bool PortalIsVisible(const Portal* p, bool transparent);
// The most WritePortalCoordinate writes.
constexpr size_t kPortalCoordinateChars = kFixed6Chars + 1;
// Writes the value and a blank at out and returns the end (no terminating null): within 0.001
// of an integer as that integer, anything else as "%f" writes it.
char* WritePortalCoordinate(char* out, float v);
// The plane of the winding's first three points; a zero normal when they are collinear.
Plane PlaneOfWinding(const Winding* w);
