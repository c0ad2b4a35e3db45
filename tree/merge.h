// Merging of coplanar faces that share an edge into larger convex faces.
#pragma once

#include "geometry/records.h"

// A new merged face, or null; neither input is changed.
Face* TryMergeFaces(const Face* f1, const Face* f2);
// Merges face into the list (face released, partner marked -1) or pushes it at the front.
Face* MergeFaceIntoList(Face* face, Face* list);
// Releases the faces marked -1; returns the others in reverse order.
Face* DropMergedFaces(Face* list);
void MergeSurfaceFaces(Surface* surface);
void MergeAll(Surface* surfaces);
