#include "4_tree/subdivide.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "1_geometry/csg.h"
#include "2_mapfile/mapfile.h"

// Cuts stop this far short of a full subdivide span past the face's lowest coordinate.
static constexpr double SUBDIVIDE_MARGIN = 16;

static Face* LastOfChain(Face* f) {
    while (f->next) f = f->next;
    return f;
}

// True when the face's bounds show that its texture span along vec is within `subdivide`,
// so that the loop below would not cut it: the span over the box, widened by the float
// roundings of the two extreme coordinates (a few units in the 24th bit of the largest).
static bool SpanWithin(const Face* f, const float* vec, int subdivide) {
    double span = 0, scale = 0;
    for (int a = 0; a < 3; a++) {
        const double weight = std::fabs((double)vec[a]);
        span += weight * ((double)f->maxs[a] - f->mins[a]);
        scale += weight * std::max(std::fabs((double)f->mins[a]), std::fabs((double)f->maxs[a]));
    }
    return span + 1e-6 * scale < (double)subdivide;
}

void SubdivideFace(RecordPool& pool, const MapData& mapData, Face** link, Face* f, int subdivide) {
    // A face that is never written has no texture to fit.
    if (f->role != FACE_DRAWN) return;
    const TexInfo& tex = mapData.texinfo[f->texturenum];
    if (tex.flags & TEX_SPECIAL) return;

    for (int axis = 0; axis < 2; axis++) {
        const float* vec = tex.vecs[axis];
        if (f->boundsKnown && SpanWithin(f, vec, subdivide)) continue;
        while (true) {
            // The true extent: starting from +-9999 would leave maxs at -9999 for a face whose
            // texture coordinates all lie below it (and mins at 9999 above it), so such a
            // face was cut again and again at the same place, a sliver each time.
            float mins = FLT_MAX, maxs = -FLT_MAX;
            for (int i = 0; i < f->numpoints; i++) {
                const Vector3& p = f->points[i];
                float v =
                    (float)((double)p.x * vec[0] + (double)p.y * vec[1] + (double)p.z * vec[2]);
                if (v < mins) mins = v;
                if (v > maxs) maxs = v;
            }
            if ((double)subdivide >= (double)maxs - mins) break;

            Vector3 axisvec{vec[0], vec[1], vec[2]};
            float length = (float)Length3(axisvec);
            Plane plane;
            plane.normal = {(float)(vec[0] / (double)length), (float)(vec[1] / (double)length),
                            (float)(vec[2] / (double)length)};
            plane.dist = (float)(((double)subdivide + mins - SUBDIVIDE_MARGIN) / length);

            Face* rest = f->next;
            Face *front, *back;
            SplitFaceByPlane(pool, f, plane, &front, &back);
            if (!front || !back) {
                // With a huge texture scale the margin falls inside the splitter's on-plane
                // tolerance and nothing is cut: keep the face whole and give up on this axis
                // rather than cut at the same place forever.
                f->next = rest;
                break;
            }
            *link = back;
            LastOfChain(back)->next = front;
            LastOfChain(front)->next = rest;
            f = back;  // spans less than one subdivide size on this axis now
        }
    }
}

// Decision nodes give their surviving faces to the per-plane lists; every node is released.
static void GatherNodeFacesRecursive(RecordPool& pool, CsgState& csgState,
                                     const PlaneTable& planeTable, Node* node) {
    if (node->planenum != -1) {
        Face* next;
        for (Face* f = node->faces; f; f = next) {
            next = f->next;
            if (f->numpoints == 0) {
                ReleaseFace(f);
                continue;
            }
            Face*& list = PlaneFaceList(csgState, planeTable, f->planenum);
            f->next = list;
            list = f;
        }
        GatherNodeFacesRecursive(pool, csgState, planeTable, node->children[0]);
        GatherNodeFacesRecursive(pool, csgState, planeTable, node->children[1]);
    }
    ReleaseNode(node);
}

Surface* GatherNodeFaces(RecordPool& pool, CsgState& csgState, const PlaneTable& planeTable,
                         Node* root) {
    ClearPlaneFaces(csgState);
    GatherNodeFacesRecursive(pool, csgState, planeTable, root);
    return GroupFacesIntoSurfaces(pool, csgState, planeTable);
}
