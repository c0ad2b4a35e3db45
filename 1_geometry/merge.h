// Merging of coplanar faces that share an edge into larger convex faces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "1_geometry/planes.h"
#include "1_geometry/records.h"

// A new merged face, or null; neither input is changed.
Face* TryMergeFaces(RecordPool& pool, const PlaneTable& planeTable, const Face* f1, const Face* f2);

// Faces of one plane being merged, as a list whose order decides which merges happen. Each
// face's bounds are kept beside it, so that a scan passes over faces far away without reading
// them; a long list also keeps its faces by the cells of a grid, so that a face is tried only
// against the faces near it, still in list order. Owns its faces until Take.
class MergeList {
  public:
    // The bounds of a face's points; nan: some coordinate may not be a number (set whenever
    // one is; the bounds then need not hold it).
    struct PointBox {
        Vector3 mins, maxs;
        bool nan;
    };
    // The box of f's points, each bound the first of the smallest (largest) coordinates as
    // std::min (std::max) keeps it, so a NaN coordinate is passed over unless it comes first;
    // nan is set when one may be there (the sum of the coordinates is not a number).
    static PointBox Bounds(const Face* f);
    // Merges face into the first face of the list it merges with (both released, the grown
    // face tried again from the front) or pushes it at the front.
    void Merge(RecordPool& pool, const PlaneTable& planeTable, Face* face);
    // Reverses the order of the faces.
    void Reverse() { front_ ^= 1; }
    // The faces in list order, linked through next; the list is left empty.
    Face* Take();
    bool Empty() const { return sides_[0].empty() && sides_[1].empty(); }

  private:
    struct Entry {
        Face* face;  // null: merged away (and the box then empty)
        PointBox box;
        uint32_t seen = 0;  // the last grid query that met it
    };
    struct Ref {
        uint32_t side, index;  // sides_[side][index]
    };
    // The list is sides_[front_] from its end to its start, then the other side from its
    // start: pushing at the front and reversing both take constant time.
    std::vector<Entry> sides_[2];
    uint32_t front_ = 0;
    size_t dead_ = 0;  // entries whose face was merged away
    // From kIndexFrom entries on: per grid cell the entries whose box reaches into it; wide_
    // holds those reaching into too many cells (or none finite), tried by every query.
    bool indexed_ = false;
    // The cells as an open-addressed table of chains into links_; both keep their storage
    // when the index is rebuilt, so re-indexing allocates nothing once they have grown.
    struct Slot {
        uint64_t key;   // kFreeSlot: unused
        uint32_t head;  // first link of the cell's chain
    };
    struct Link {
        Ref ref;
        uint32_t next;  // kEndOfChain: last of its cell
    };
    static constexpr uint64_t kFreeSlot = ~(uint64_t)0;
    static constexpr uint32_t kEndOfChain = ~(uint32_t)0;
    std::vector<Slot> slots_;  // size a power of two, at most half used
    size_t usedSlots_ = 0;
    std::vector<Link> links_;
    std::vector<Ref> wide_;
    uint32_t query_ = 0;
    std::vector<Ref> found_;

    // Position in list order: smaller comes first.
    int64_t ListPosition(Ref r) const {
        return r.side == front_ ? -(int64_t)r.index - 1 : (int64_t)r.index;
    }
    void AddToCell(uint64_t key, Ref r);
    void Index(Ref r);
    void Rebuild();
    Face* FirstMergeByScan(RecordPool& pool, const PlaneTable& planeTable, const Face* face,
                           const PointBox& box, Entry** partner);
    Face* FirstMergeByGrid(RecordPool& pool, const PlaneTable& planeTable, const Face* face,
                           const PointBox& box, Entry** partner);
};

// Merges the surface's faces, in list order, and keeps the survivors in reverse order.
void MergeSurfaceFaces(RecordPool& pool, const PlaneTable& planeTable, Surface* surface);
void MergeAll(RecordPool& pool, const PlaneTable& planeTable, Surface* surfaces);
