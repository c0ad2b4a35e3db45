// Merging of coplanar faces that share an edge into larger convex faces.
#pragma once

#include <cstddef>
#include <vector>

#include "geometry/records.h"

// A new merged face, or null; neither input is changed.
Face* TryMergeFaces(const Face* f1, const Face* f2);

// Faces of one plane being merged, as a list whose order decides which merges happen. Each
// face's bounds are kept beside it, so that a scan passes over faces far away without reading
// them. Owns its faces until Take.
class MergeList {
  public:
    // Merges face into the first face of the list it merges with (both released, the grown
    // face tried again from the front) or pushes it at the front.
    void Merge(Face* face);
    // Reverses the order of the faces.
    void Reverse();
    // The faces in list order, linked through next; the list is left empty.
    Face* Take();
    bool Empty() const { return front_.empty() && back_.empty(); }

  private:
    struct Entry {
        Face* face;  // null: merged away
        Vector3 mins, maxs;
    };
    // The list is front_ from its end to its start, then back_ from its start: pushing at
    // the front and reversing both take constant time.
    std::vector<Entry> front_, back_;
    size_t dead_ = 0;  // entries whose face was merged away
};

// Merges the surface's faces, in list order, and keeps the survivors in reverse order.
void MergeSurfaceFaces(Surface* surface);
void MergeAll(Surface* surfaces);
