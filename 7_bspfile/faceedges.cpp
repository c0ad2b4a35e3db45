/*
 * Turns the drawn faces of a node tree into vertexes, edges, surfedges and face records. A first
 * walk gives each face's corners vertex numbers and its sides edge numbers, and a second walk
 * writes the face records from those stored numbers. The vertex hash is reset for each entity, and
 * edges are shared only from firstmodeledge on, so entities do not share geometry. MakeFaceEdges
 * moves the two start marks to the lump ends last, because the edge search and the statistics
 * depend on them until then.
 */
#include "7_bspfile/faceedges.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "7_bspfile/bspfile.h"
#include "0_common/keyslots.h"
#include "0_common/messages.h"

namespace {

// Sizes the tables only while they are empty, so any entry point may be the first one called and
// later calls keep what the tables hold.
void AllocateTablesOnce(FaceEdgeState& faceEdgeState) {
    VertexEdgeTables& tables = faceEdgeState.tables;
    if (tables.pool.empty()) tables.pool.resize(MAX_MAP_VERTS);
    if (tables.edgeFaces.empty()) tables.edgeFaces.resize(MAX_MAP_EDGES);
}

// Direction is part of the key: an edge from 3 to 7 and one from 7 to 3 get different keys.
uint64_t EdgeKey(uint32_t v0, uint32_t v1) {
    return ((uint64_t)v0 << 32) | v1;
}

// Takes in the edges in rising order, so the links of one key run from the lowest edge up and the
// index finds the same first match as the linear scan.
void RebuildEdgeIndex(FaceEdgeState& faceEdgeState, const BspData& bsp) {
    VertexEdgeTables& tables = faceEdgeState.tables;
    EdgeIndex& index = tables.index;
    index.Clear();
    index.first = faceEdgeState.firstmodeledge;
    index.count = bsp.numedges;
    for (int i = index.first; i < index.count; i++)
        index.Add(EdgeKey(bsp.edges[i].v[0], bsp.edges[i].v[1]), i);
}

// An edge serves two faces at most, which walk it in opposite directions. The second place must
// still be free, the edge must have an owner, and both faces must agree in contents[0].
bool EdgeMatches(const FaceEdgeState& faceEdgeState, const BspData& bsp, int i, int a, int b,
                 const Face* face) {
    const VertexEdgeTables& tables = faceEdgeState.tables;
    const BspEdge& e = bsp.edges[i];
    const Face* owner = tables.edgeFaces[i][0];
    return (int)e.v[1] == a && (int)e.v[0] == b && tables.edgeFaces[i][1] == nullptr && owner &&
           owner->contents[0] == face->contents[0];
}

// The first edge of the entity walked b -> a that is free for a second face; 0 when none.
int FindSharedEdge(FaceEdgeState& faceEdgeState, const BspData& bsp, int a, int b,
                   const Face* face) {
    VertexEdgeTables& tables = faceEdgeState.tables;
    if (faceEdgeState.linearEdgeSearch) {
        for (int i = faceEdgeState.firstmodeledge; i < bsp.numedges; i++)
            if (EdgeMatches(faceEdgeState, bsp, i, a, b, face)) return i;
        // Zero can mean none because edge 0 is reserved; it would also have no negative form to
        // mark a reversed use.
        return 0;
    }
    // The index holds good for one start mark and one edge count. A new entity, or edges added
    // without the index, makes it stale and it is built again.
    if (tables.index.first != faceEdgeState.firstmodeledge || tables.index.count != bsp.numedges)
        RebuildEdgeIndex(faceEdgeState, bsp);
    const std::vector<EdgeIndex::Link>& links = tables.index.links;
    for (int l = tables.index.Head(EdgeKey(b, a)); l >= 0; l = links[(size_t)l].next)
        if (EdgeMatches(faceEdgeState, bsp, links[(size_t)l].edge, a, b, face))
            return links[(size_t)l].edge;
    return 0;
}

// Twice the area of the polygon, from a fan of cross products in double.
double DoubleArea(const Face* f) {
    // The cross products are summed as vectors before the length is taken, so the fan is also
    // right for a concave outline. A 4 by 4 square gives two triangles of 16 each, 32 in all,
    // twice its area. Fewer than three points give 0.
    double sum[3] = {0, 0, 0};
    const Vector3& p0 = f->points[0];
    for (int i = 1; i + 1 < f->numpoints; i++) {
        double a[3], b[3];
        for (int k = 0; k < 3; k++) {
            a[k] = (double)f->points[i][k] - p0[k];
            b[k] = (double)f->points[i + 1][k] - p0[k];
        }
        sum[0] += a[1] * b[2] - a[2] * b[1];
        sum[1] += a[2] * b[0] - a[0] * b[2];
        sum[2] += a[0] * b[1] - a[1] * b[0];
    }
    return std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
}

// Visits a node before its children, which fixes the order in which vertexes and edges are
// numbered.
void WalkFaceEdges(FaceEdgeState& faceEdgeState, BspData& bsp, Node* node) {
    if (node->planenum == -1) return;
    for (Face* f = node->faces; f; f = f->next) {
        f->outputnumber = -1;
        // A sliver where brushes meet almost but not quite is invisible, and engines and
        // tools treat a polygon without area as broken: it is not written at all.
        if (f->role != FACE_DRAWN || DoubleArea(f) < 2 * MIN_FACE_AREA) {
            f->outputnumber = FACE_NOT_WRITTEN;
            continue;
        }
        const int n = f->numpoints;
        f->edges.resize((size_t)n);
        // A corner's vertex serves both sides at it, as the tables stand still between the
        // two lookups; the first corner's, looked up again for the closing side, is reused
        // only if no vertex came in meanwhile (a newer one nearby could be its match then).
        const int first = GetVertex(faceEdgeState, bsp, f->points[0]);
        const int verticesAtFirst = faceEdgeState.tables.poolUsed;
        int a = first;
        for (int i = 0; i < n; i++) {
            int b;
            if (i + 1 < n)
                b = GetVertex(faceEdgeState, bsp, f->points[i + 1]);
            else if (faceEdgeState.tables.poolUsed == verticesAtFirst)
                b = first;
            else
                b = GetVertex(faceEdgeState, bsp, f->points[0]);
            // The last round joins the final corner to the first and closes the outline.
            f->edges[(size_t)i] = FindOrAddEdgeOfVertexes(faceEdgeState, bsp, a, b, f);
            a = b;
        }
    }
    WalkFaceEdges(faceEdgeState, bsp, node->children[0]);
    WalkFaceEdges(faceEdgeState, bsp, node->children[1]);
}

}  // namespace

// Resets just the slots in use, so clearing a large table after a small entity stays cheap and the
// table keeps its size.
void EdgeIndex::Clear() {
    for (size_t k : usedAt) slots[k] = Slot{kFreeSlot, -1, -1};
    usedAt.clear();
    usedSlots = 0;
    links.clear();
}

void EdgeIndex::Add(uint64_t key, int edge) {
    const size_t size = slots.size();
    Slot& slot = SlotForKey(slots, usedSlots, key, Slot{kFreeSlot, -1, -1}, 1024);
    if (slots.size() != size) {
        // The table grew and its keys moved.
        usedAt.clear();
        for (size_t k = 0; k < slots.size(); k++) {
            if (slots[k].key != kFreeSlot) usedAt.push_back(k);
        }
    }
    // Links refer to each other by index and not by pointer, as the vector may move when it grows.
    const int l = (int)links.size();
    links.push_back({edge, -1});
    if (slot.key == kFreeSlot) {
        slot = {key, l, l};
        usedSlots++;
        usedAt.push_back((size_t)(&slot - slots.data()));
    } else {
        // Appending at the tail keeps the order of adding: edges 4 and 9 under one key are found
        // as 4, then 9.
        links[(size_t)slot.tail].next = l;
        slot.tail = l;
    }
}

int EdgeIndex::Head(uint64_t key) const {
    // Before the first Add there may be no slots at all to probe.
    if (!usedSlots) return -1;
    const Slot& slot = slots[FindKeySlot(slots, key, kFreeSlot)];
    return slot.key == kFreeSlot ? -1 : slot.head;
}

// Emptying the buckets is enough: pool entries from the last entity can no longer be reached and
// are overwritten from the start.
void ResetVertexHash(FaceEdgeState& faceEdgeState) {
    VertexEdgeTables& tables = faceEdgeState.tables;
    AllocateTablesOnce(faceEdgeState);
    std::memset(tables.buckets, 0, sizeof(tables.buckets));
    tables.poolUsed = 0;
}

// Uses x and y only, so points above one another share a bucket. The sum is cut to a whole number
// once, at the end: the origin gives 32 * 64 + 32 = 2080.
int HashVertex(const Vector3& point) {
    const float scale = 64.0f / 16000.0f;
    // Extended precision: with double the sum can round up onto a cell boundary.
    long double h =
        (((long double)point.x + 8000) * scale) * 64 + ((long double)point.y + 8000) * scale;
    // Negative sums, sums past the table and NaN all share the last bucket.
    if (!(h > -1.0 && h < NUM_VERTEX_HASH)) return NUM_VERTEX_HASH - 1;
    // A sum between -1 and 0 is cut toward zero and lands in bucket 0.
    return (int)h;
}

int GetVertex(FaceEdgeState& faceEdgeState, BspData& bsp, const Vector3& point) {
    VertexEdgeTables& tables = faceEdgeState.tables;
    AllocateTablesOnce(faceEdgeState);
    Vector3 snapped = point;
    for (int i = 0; i < 3; i++) {
        double rounded = RoundToNearest(snapped[i]);
        if (std::fabs(snapped[i] - rounded) < 0.001) snapped[i] = (float)rounded;
    }

    int bucket = HashVertex(snapped);
    for (HashVert* hv = tables.buckets[bucket]; hv; hv = hv->next) {
        if (std::fabs((double)hv->point.x - snapped.x) < 0.01 &&
            std::fabs((double)hv->point.y - snapped.y) < 0.01 &&
            std::fabs((double)hv->point.z - snapped.z) < 0.01)
            return hv->vertexnum;
    }

    MakeRoom(bsp.vertexes, bsp.numvertexes, VERTS_LIMIT, bsp.extended, "GetVertex: MAX_MAP_VERTS");
    // Needs its own check, because the pool restarts with each entity while the lump's counter
    // runs on. Buckets and chains point into the pool, so its entries must stay in place when it
    // grows.
    MakeRoom(tables.pool, tables.poolUsed, VERTS_LIMIT, bsp.extended, "GetVertex: MAX_MAP_VERTS");
    HashVert* hv = &tables.pool[tables.poolUsed++];
    hv->point = snapped;
    hv->vertexnum = bsp.numvertexes;
    hv->next = tables.buckets[bucket];
    tables.buckets[bucket] = hv;

    bsp.vertexes[bsp.numvertexes] = snapped;
    return bsp.numvertexes++;
}

int FindOrAddEdge(FaceEdgeState& faceEdgeState, BspData& bsp, const Vector3& p1, const Vector3& p2,
                  Face* face) {
    const int a = GetVertex(faceEdgeState, bsp, p1);
    const int b = GetVertex(faceEdgeState, bsp, p2);
    return FindOrAddEdgeOfVertexes(faceEdgeState, bsp, a, b, face);
}

// Returns a positive number for a new edge and a negative one for an existing edge walked
// backward. If edge 5 runs from 2 to 7, a face going from 7 to 2 with the same contents[0] gets
// -5; a third face going that way finds both places taken and gets a new edge.
int FindOrAddEdgeOfVertexes(FaceEdgeState& faceEdgeState, BspData& bsp, int a, int b, Face* face) {
    VertexEdgeTables& tables = faceEdgeState.tables;
    AllocateTablesOnce(faceEdgeState);
    int shared = FindSharedEdge(faceEdgeState, bsp, a, b, face);
    if (shared) {
        tables.edgeFaces[shared][1] = face;
        return -shared;
    }

    MakeRoom(bsp.edges, bsp.numedges, EDGES_LIMIT, bsp.extended, "numedges == MAX_MAP_EDGES");
    MakeRoom(tables.edgeFaces, bsp.numedges, EDGES_LIMIT, bsp.extended,
             "numedges == MAX_MAP_EDGES");
    int i = bsp.numedges;
    bsp.edges[i].v[0] = (uint32_t)a;
    bsp.edges[i].v[1] = (uint32_t)b;
    tables.edgeFaces[i] = {face, nullptr};
    bsp.numedges++;
    // Extends the index only if it covered every edge up to this one. Otherwise it is left stale,
    // and the next indexed lookup rebuilds it.
    if (tables.index.first == faceEdgeState.firstmodeledge && tables.index.count == i) {
        tables.index.Add(EdgeKey(a, b), i);
        tables.index.count++;
    }
    return i;
}

void MakeFaceEdges(FaceEdgeState& faceEdgeState, BspData& bsp, Node* headnode) {
    VerboseMessage("----- MakeFaceEdges -----\n");
    ResetVertexHash(faceEdgeState);
    WalkFaceEdges(faceEdgeState, bsp, headnode);
    GrowRegions(faceEdgeState, bsp, headnode);
    faceEdgeState.firstmodeledge = bsp.numedges;
    faceEdgeState.firstmodelface = bsp.numfaces;
}

// Writes a node's faces in one run before going to its children, so firstface and numfaces
// describe them fully. Planes must have been numbered before, as each record copies the node's
// outputplanenum.
void EmitNodeFaces(BspData& bsp, Node* node) {
    if (node->planenum == -1) return;
    node->firstface = bsp.numfaces;
    for (Face* f = node->faces; f; f = f->next) {
        if (f->outputnumber == FACE_NOT_WRITTEN) continue;
        MakeRoom(bsp.faces, bsp.numfaces, FACES_LIMIT, bsp.extended, "MAX_MAP_FACES");
        f->outputnumber = bsp.numfaces;
        BspFace& d = bsp.faces[bsp.numfaces];
        d.planenum = node->outputplanenum;
        d.side = f->planeside;
        d.texinfo = f->texturenum;
        for (int i = 0; i < 4; i++) d.styles[i] = 255;
        d.lightofs = -1;
        d.firstedge = bsp.numsurfedges;
        for (int i = 0; i < f->numpoints; i++) {
            MakeRoom(bsp.surfedges, bsp.numsurfedges, SURFEDGES_LIMIT, bsp.extended,
                     "numsurfedges == MAX_MAP_SURFEDGES");
            bsp.surfedges[bsp.numsurfedges++] = f->edges[(size_t)i];
        }
        d.numedges = bsp.numsurfedges - d.firstedge;
        bsp.numfaces++;
    }
    // Taken before the children are visited, since their faces go into the same lump.
    node->numfaces = bsp.numfaces - node->firstface;
    EmitNodeFaces(bsp, node->children[0]);
    EmitNodeFaces(bsp, node->children[1]);
}

// Counts from the entity's start marks, so it must run before they are moved on. Two squares
// sharing a side give 2 regions, 8 marksurfaces and 7 edges.
void PrintRegionStatistics(const FaceEdgeState& faceEdgeState, const BspData& bsp) {
    const VertexEdgeTables& tables = faceEdgeState.tables;
    int surfedges = 0;
    for (int i = faceEdgeState.firstmodelface; i < bsp.numfaces; i++)
        surfedges += bsp.faces[i].numedges;
    int edges = 0;
    for (int i = faceEdgeState.firstmodeledge; i < bsp.numedges; i++)
        if (tables.edgeFaces[i][0]) edges++;
    VerboseMessage("%5i regions\n", bsp.numfaces - faceEdgeState.firstmodelface);
    VerboseMessage("%5i real marksurfaces\n", surfedges);
    VerboseMessage("%5i real edges\n", edges);
}

// Merges nothing: each face that is not left out becomes one region.
void GrowRegions(const FaceEdgeState& faceEdgeState, BspData& bsp, Node* headnode) {
    VerboseMessage("---- GrowRegions ----\n");
    EmitNodeFaces(bsp, headnode);
    PrintRegionStatistics(faceEdgeState, bsp);
}
