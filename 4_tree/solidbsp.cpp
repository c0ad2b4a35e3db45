#include "4_tree/solidbsp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "3_brush/brush.h"
#include "0_common/messages.h"
#include "1_geometry/csg.h"
#include "1_geometry/winding.h"
#include "4_tree/subdivide.h"

FaceSide ClassifyFaceAgainstPlane(const Face* face, const Plane& plane) {
    bool front = false, back = false;
    for (int i = 0; i < face->numpoints; i++) {
        const Vector3& p = face->points[i];
        if (plane.type < 3) {
            double v = p[plane.type];
            if (v > (double)plane.dist + ON_EPSILON)
                front = true;
            else if (v < (double)plane.dist - ON_EPSILON)
                back = true;
        } else {
            float d = (float)((double)(float)Dot3(p, plane.normal) - plane.dist);
            if (d > ON_EPSILON)
                front = true;
            else if (d < -ON_EPSILON)
                back = true;
        }
        if (front && back) return FACE_ACROSS;
    }
    return front ? FACE_FRONT : FACE_BACK;
}

float SplitDistribution(const Plane& plane, const Vector3& mins, const Vector3& maxs) {
    const int t = plane.type;
    float d = (float)((double)plane.dist * plane.normal[t]);
    float value = 0;
    for (int j = 0; j < 3; j++) {
        if (j == t) {
            double above = (double)maxs[t] - d;
            value = (float)(value + above * above);
            double below = (double)d - mins[t];
            value = (float)(value + below * below);
        } else {
            double span = (double)maxs[j] - mins[j];
            value = (float)(value + 2 * span * span);
        }
    }
    return value;
}

Surface* ChooseMidPlaneFromList(const PlaneTable& planeTable, Surface* surfaces,
                                const Vector3& mins, const Vector3& maxs) {
    float bestvalue = 6.0f * 8192 * 8192;
    Surface* best = nullptr;
    for (Surface* s = surfaces; s; s = s->next) {
        if (s->planeused) continue;
        const Plane& plane = planeTable.planes[s->planenum];
        if (plane.type >= 3) continue;
        float value = SplitDistribution(plane, mins, maxs);
        // <=: on equal values the later surface wins.
        if (value <= bestvalue) {
            bestvalue = value;
            best = s;
        }
    }
    if (best) return best;
    for (Surface* s = surfaces; s; s = s->next) {
        if (!s->planeused) return s;
    }
    FatalError("ChooseMidPlaneFromList: no valid planes");
}

bool BoundsWhollyOnOneSide(const Vector3& mins, const Vector3& maxs, const Plane& plane) {
    if (plane.type < 3) {
        // The same comparisons ClassifyFaceAgainstPlane makes, on the extreme coordinates.
        const double lo = mins[plane.type], hi = maxs[plane.type];
        return hi <= (double)plane.dist + ON_EPSILON || lo >= (double)plane.dist - ON_EPSILON;
    }
    double lo, hi;
    BoxDistanceRange(mins, maxs, plane, &lo, &hi);
    return hi <= ON_EPSILON || lo >= -ON_EPSILON;
}

namespace {
// Finite bounds, none inverted: what SlantedPlane can take.
bool RegularBox(const Vector3& mins, const Vector3& maxs) {
    for (int a = 0; a < 3; a++) {
        if (!std::isfinite(mins[a]) || !std::isfinite(maxs[a]) || mins[a] > maxs[a]) return false;
    }
    return true;
}

// The available surfaces of a list, in list order, and their faces' bounds, kept side by side
// with what the split count reads of them: every candidate walks all of them.
struct SurfaceBox {
    const Surface* surface;
    Vector3 mins, maxs;
    size_t firstface, endface;  // its faces in AvailableSurfaces::faces, in list order
};
struct FaceBox {
    const Face* face;
    Vector3 mins, maxs;
    bool known;    // mins and maxs bound its points
    bool regular;  // and make a RegularBox
    float mag[3];  // per axis the larger magnitude of the two bounds, when regular
};

// A face without bounds of its own (merged, or gathered from a tree) gets the box of its
// points here when they are all finite: the box decides as the points would, without
// reading them for every candidate.
FaceBox FaceBoxOf(const Face* f) {
    FaceBox box{f, f->mins, f->maxs, f->boundsKnown, false, {0, 0, 0}};
    if (!box.known) {
        ResetBounds(box.mins, box.maxs);
        for (int i = 0; i < f->numpoints; i++) {
            const Vector3& p = f->points[i];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return box;
            ExpandBounds(box.mins, box.maxs, p);
        }
        box.known = true;
    }
    box.regular = RegularBox(box.mins, box.maxs);
    for (int a = 0; a < 3; a++)
        box.mag[a] = std::max(std::fabs(box.mins[a]), std::fabs(box.maxs[a]));
    return box;
}

struct AvailableSurfaces {
    std::vector<SurfaceBox> surfaces;
    std::vector<FaceBox> faces;
    // Per axis, the surfaces' extent on it, so an axial candidate scans floats only; the six
    // arrays share one allocation.
    std::vector<float> extents;
    const float* lo[3];
    const float* hi[3];
    // For sloped candidates, made by the first (most lists have none): per axis the larger
    // magnitude of the two bounds, and per surface whether its box is a RegularBox.
    std::vector<float> mag[3];
    std::vector<uint8_t> regular;
    size_t numirregular = 0;

    explicit AvailableSurfaces(const Surface* list) {
        // Sized first: a tree build makes one of these per node, and growing the vectors
        // step by step cost more allocations than anything else in the pass.
        size_t numsurfaces = 0, numfaces = 0;
        for (const Surface* s = list; s; s = s->next) {
            if (s->planeused) continue;
            numsurfaces++;
            for (const Face* f = s->faces; f; f = f->next) numfaces++;
        }
        surfaces.reserve(numsurfaces);
        faces.reserve(numfaces);
        extents.resize(6 * numsurfaces);
        float* extent[6];
        for (int a = 0; a < 3; a++) {
            lo[a] = extent[a] = extents.data() + a * numsurfaces;
            hi[a] = extent[3 + a] = extents.data() + (3 + a) * numsurfaces;
        }
        for (const Surface* s = list; s; s = s->next) {
            if (s->planeused) continue;
            SurfaceBox box{s, s->mins, s->maxs, faces.size(), 0};
            for (const Face* f = s->faces; f; f = f->next) faces.push_back(FaceBoxOf(f));
            box.endface = faces.size();
            surfaces.push_back(box);
            for (int a = 0; a < 3; a++) {
                extent[a][surfaces.size() - 1] = s->mins[a];
                extent[3 + a][surfaces.size() - 1] = s->maxs[a];
            }
        }
    }
    AvailableSurfaces(const AvailableSurfaces&) = delete;  // lo and hi point into extents
    AvailableSurfaces& operator=(const AvailableSurfaces&) = delete;
    void PrepareSloped() {
        if (regular.size() == surfaces.size()) return;
        const size_t count = surfaces.size();
        for (int a = 0; a < 3; a++) {
            mag[a].resize(count);
            for (size_t i = 0; i < count; i++)
                mag[a][i] = std::max(std::fabs(lo[a][i]), std::fabs(hi[a][i]));
        }
        regular.resize(count);
        for (size_t i = 0; i < count; i++) {
            regular[i] = RegularBox(surfaces[i].mins, surfaces[i].maxs);
            numirregular += !regular[i];
        }
    }
};

// BoundsWhollyOnOneSide against a slanted plane, set up once for the thousands of boxes a
// candidate passes over. On a regular box the lesser of a normal component's two products
// is the one with the bound on the component's side, and the larger magnitude is the
// component's magnitude times the bound's: the same doubles as BoxDistanceRange sums, in
// its order, without the comparisons between them.
struct SlantedPlane {
    double normal[3], absnormal[3];
    double dist;
    bool positive[3];  // the component is not negative: its lesser product takes the mins
    bool finite;       // otherwise only BoundsWhollyOnOneSide decides

    explicit SlantedPlane(const Plane& p) : dist(p.dist), finite(std::isfinite(p.dist)) {
        for (int a = 0; a < 3; a++) {
            normal[a] = p.normal[a];
            absnormal[a] = std::fabs(normal[a]);
            positive[a] = normal[a] >= 0;
            finite = finite && std::isfinite(normal[a]);
        }
    }
    // lower[a]/upper[a]: the bound on the component's side and the other one.
    bool WhollyOnOneSide(const float lower[3], const float upper[3], const float mag[3]) const {
        double low = -dist, high = -dist, scale = std::fabs(dist);
        for (int a = 0; a < 3; a++) {
            low += normal[a] * lower[a];
            high += normal[a] * upper[a];
            scale += absnormal[a] * mag[a];
        }
        const double slack = 1e-6 * scale + 1e-6;
        return high + slack <= ON_EPSILON || low - slack >= -ON_EPSILON;
    }
    // WhollyOnOneSide for the boxes start..end-1 of per-axis bound arrays (lower[a]/upper[a]:
    // the bounds on and off the component's side), into clear[0..] as 0 (reaches the plane)
    // or not: the same sums, laid out so that the compiler takes two boxes at once (a double
    // result keeps the loop in one vector width).
    void BlockWhollyOnOneSide(const float* const lower[3], const float* const upper[3],
                              const float* const mag[3], size_t start, size_t end,
                              double* __restrict clear) const {
        const float *lower0 = lower[0] + start, *lower1 = lower[1] + start,
                    *lower2 = lower[2] + start;
        const float *upper0 = upper[0] + start, *upper1 = upper[1] + start,
                    *upper2 = upper[2] + start;
        const float *mag0 = mag[0] + start, *mag1 = mag[1] + start, *mag2 = mag[2] + start;
        const size_t count = end - start;
        const double n0 = normal[0], n1 = normal[1], n2 = normal[2];
        const double a0 = absnormal[0], a1 = absnormal[1], a2 = absnormal[2];
        const double start0 = -dist, scale0 = std::fabs(dist);
        for (size_t i = 0; i < count; i++) {
            double low = start0, high = start0, scale = scale0;
            low += n0 * lower0[i];
            high += n0 * upper0[i];
            scale += a0 * mag0[i];
            low += n1 * lower1[i];
            high += n1 * upper1[i];
            scale += a1 * mag1[i];
            low += n2 * lower2[i];
            high += n2 * upper2[i];
            scale += a2 * mag2[i];
            const double slack = 1e-6 * scale + 1e-6;
            const double front = high + slack <= ON_EPSILON ? 1.0 : 0.0;
            const double back = low - slack >= -ON_EPSILON ? 1.0 : 0.0;
            clear[i] = front + back;
        }
    }
    bool BoxWhollyOnOneSide(const Vector3& mins, const Vector3& maxs, const float mag[3]) const {
        float lower[3], upper[3];
        for (int a = 0; a < 3; a++) {
            lower[a] = positive[a] ? mins[a] : maxs[a];
            upper[a] = positive[a] ? maxs[a] : mins[a];
        }
        return WhollyOnOneSide(lower, upper, mag);
    }
};

// The largest float not above v, and the smallest not below: a float compared with them
// gives the same answer as compared with v in double.
float FloatAtMost(double v) {
    float f = (float)v;
    return (double)f > v ? std::nextafter(f, -INFINITY) : f;
}
float FloatAtLeast(double v) {
    float f = (float)v;
    return (double)f < v ? std::nextafter(f, INFINITY) : f;
}

// Surfaces are examined in blocks, so that the early exit still saves most of the scan.
constexpr size_t kScanBlock = 64;
}  // namespace

// Faces of the other available surfaces that the plane would cut, counted only as far as it
// can still beat `bestsplits`. Surfaces and faces whose bounds keep clear of the plane count
// nothing, so they are passed over: the count and where it stops come out the same. Against
// an axial plane the bounds of a face decide exactly, as ClassifyFaceAgainstPlane would on
// its points. fewerOnly: the candidate can only win with fewer splits than bestsplits, so
// the count stops as soon as it reaches bestsplits (whatever it returns then is at least
// bestsplits, which loses as any count past it would).
static int CountSplits(const AvailableSurfaces& available, const Surface* candidate,
                       const Plane& plane, int bestsplits, bool fewerOnly) {
    if (fewerOnly && bestsplits == 0) return 0;
    const bool axial = plane.type < 3;
    const int t = axial ? plane.type : 0;
    // Wholly on one side when hi <= top or lo >= bottom (the comparisons of
    // BoundsWhollyOnOneSide, made in float).
    const float top = FloatAtMost((double)plane.dist + ON_EPSILON);
    const float bottom = FloatAtLeast((double)plane.dist - ON_EPSILON);
    const size_t count = available.surfaces.size();
    const float* lo = available.lo[t];
    const float* hi = available.hi[t];
    const SlantedPlane slanted(plane);
    const float* lowerBound[3];
    const float* upperBound[3];
    const float* mag[3];
    for (int a = 0; a < 3; a++) {
        lowerBound[a] = slanted.positive[a] ? available.lo[a] : available.hi[a];
        upperBound[a] = slanted.positive[a] ? available.hi[a] : available.lo[a];
        mag[a] = available.mag[a].data();
    }
    size_t reaching[kScanBlock];
    int splits = 0;
    for (size_t start = 0; start < count; start += kScanBlock) {
        const size_t end = std::min(count, start + kScanBlock);
        size_t numreaching = 0;
        if (axial) {
            for (size_t i = start; i < end; i++) {
                reaching[numreaching] = i;
                numreaching += !(hi[i] <= top || lo[i] >= bottom);
            }
        } else if (slanted.finite) {
            double clear[kScanBlock];
            slanted.BlockWhollyOnOneSide(lowerBound, upperBound, mag, start, end, clear);
            for (size_t i = start; i < end; i++) {
                if (available.numirregular && !available.regular[i]) {
                    const SurfaceBox& box = available.surfaces[i];
                    clear[i - start] = BoundsWhollyOnOneSide(box.mins, box.maxs, plane);
                }
                reaching[numreaching] = i;
                numreaching += clear[i - start] == 0;
            }
        } else {
            for (size_t i = start; i < end; i++) {
                const SurfaceBox& box = available.surfaces[i];
                if (!BoundsWhollyOnOneSide(box.mins, box.maxs, plane)) reaching[numreaching++] = i;
            }
        }
        for (size_t r = 0; r < numreaching; r++) {
            const SurfaceBox& box = available.surfaces[reaching[r]];
            if (box.surface == candidate) continue;
            for (size_t k = box.firstface; k < box.endface; k++) {
                const FaceBox& f = available.faces[k];
                if (axial && f.known) {
                    if (f.maxs[t] <= top || f.mins[t] >= bottom) continue;
                } else {
                    if (f.regular && slanted.finite) {
                        if (slanted.BoxWhollyOnOneSide(f.mins, f.maxs, f.mag)) continue;
                    } else if (f.known && BoundsWhollyOnOneSide(f.mins, f.maxs, plane)) {
                        continue;
                    }
                    if (ClassifyFaceAgainstPlane(f.face, plane) != FACE_ACROSS) continue;
                }
                splits++;
                if (splits >= bestsplits) {
                    if (fewerOnly) return splits;
                    break;
                }
            }
            if (splits > bestsplits) return splits;
        }
    }
    return splits;
}

Surface* ChooseBestPlaneFromList(const PlaneTable& planeTable, Surface* surfaces,
                                 const Vector3& mins, const Vector3& maxs, int splitcandidates,
                                 bool hintsOnly) {
    AvailableSurfaces available(surfaces);
    int bestsplits = 99999;
    float bestdistribution = 9e30f;
    Surface* best = nullptr;
    int accepted = 0;
    // List order decides ties: only an axial candidate can replace an equal best.
    for (Surface* s = surfaces; s && accepted <= splitcandidates; s = s->next) {
        if (s->planeused || (hintsOnly && !s->hint)) continue;
        const Plane& plane = planeTable.planes[s->planenum];
        if (plane.type >= 3) available.PrepareSloped();
        const float distribution = plane.type < 3 ? SplitDistribution(plane, mins, maxs) : 0;
        // Equal splits keep the best unless the candidate is axial and no worse distributed.
        const bool fewerOnly = plane.type >= 3 || distribution > bestdistribution;
        int splits = CountSplits(available, s, plane, bestsplits, fewerOnly);
        if (splits > bestsplits) continue;
        if (splits == bestsplits && fewerOnly) continue;
        if (plane.type < 3) bestdistribution = distribution;
        bestsplits = splits;
        best = s;
        accepted++;
    }
    return best;
}

Surface* SelectSplitSurface(const SolidBspState& solidBspState, const PlaneTable& planeTable,
                            Surface* surfaces, int splitcandidates) {
    int available = 0;
    bool hints = false;
    Surface* last = nullptr;
    for (Surface* s = surfaces; s; s = s->next) {
        if (s->planeused) continue;
        available++;
        last = s;
        hints = hints || s->hint;
    }
    if (available == 0) return nullptr;
    if (available == 1) return last;

    // Used surfaces still widen the box.
    Vector3 mins, maxs;
    ResetBounds(mins, maxs);
    for (const Surface* s = surfaces; s; s = s->next) {
        ExpandBounds(mins, maxs, s->mins);
        ExpandBounds(mins, maxs, s->maxs);
    }
    // Wherever a hint face reaches, its plane is taken before any other, so that designers
    // decide where the leafs part; the usual measure only orders several hints.
    if (hints)
        return ChooseBestPlaneFromList(planeTable, surfaces, mins, maxs, splitcandidates, true);
    if (solidBspState.midsplit) return ChooseMidPlaneFromList(planeTable, surfaces, mins, maxs);
    return ChooseBestPlaneFromList(planeTable, surfaces, mins, maxs, splitcandidates);
}

void DivideSurface(RecordPool& pool, const PlaneTable& planeTable, Surface* surface,
                   const Plane& plane, Surface** front, Surface** back) {
    *front = *back = nullptr;
    const Plane& inplane = planeTable.planes[surface->planenum];

    if (NearlyEqual3(inplane.normal, plane.normal)) {
        if (inplane.dist == plane.dist) {
            // On the partition plane: faces looking against the normal belong to the back.
            Surface* backside = pool.NewSurface();
            *backside = *surface;
            Face* faces = surface->faces;
            surface->faces = backside->faces = nullptr;
            surface->planeused = backside->planeused = true;
            Face* next;
            for (Face* f = faces; f; f = next) {
                next = f->next;
                Surface* owner = f->planeside == 1 ? backside : surface;
                f->next = owner->faces;
                owner->faces = f;
            }
            if (surface->faces)
                *front = surface;
            else
                ReleaseSurface(surface);
            if (backside->faces)
                *back = backside;
            else
                ReleaseSurface(backside);
            return;
        }
        if (inplane.dist > plane.dist)
            *front = surface;
        else
            *back = surface;
        return;
    }

    Face* frontlist = nullptr;
    Face* backlist = nullptr;
    Face* next;
    for (Face* f = surface->faces; f; f = next) {
        next = f->next;
        Face *frontpiece = nullptr, *backpiece = nullptr;
        // Most faces lie clear of the plane, which their bounds show without the points.
        bool behind;
        const int whole = WholeFaceSide(f, plane, &behind);
        if (whole == SIDE_FRONT) {
            f->next = nullptr;
            frontpiece = f;
        } else if (whole == SIDE_BACK && behind) {
            f->next = nullptr;
            backpiece = f;
        } else {
            SplitFaceOutsideSlack(pool, f, plane, &frontpiece, &backpiece);
        }
        PushFaces(frontpiece, &frontlist);
        PushFaces(backpiece, &backlist);
    }
    if (!frontlist) {
        surface->faces = backlist;
        *back = surface;
        return;
    }
    if (!backlist) {
        surface->faces = frontlist;
        *front = surface;
        return;
    }
    Surface* backside = pool.NewSurface();
    *backside = *surface;
    backside->faces = backlist;
    surface->faces = frontlist;
    ComputeSurfaceBounds(backside);
    ComputeSurfaceBounds(surface);
    *front = surface;
    *back = backside;
}

void SplitNodeBounds(Node* node, const Plane& plane) {
    for (Node* child : node->children) {
        child->mins = node->mins;
        child->maxs = node->maxs;
    }
    if (plane.type < 3) {
        node->children[0]->mins[plane.type] = plane.dist;
        node->children[1]->maxs[plane.type] = plane.dist;
    }
}

Face* CopyFacesToNode(RecordPool& pool, SolidBspState& solidBspState, const MapData& mapData,
                      Surface* surface, int subdivide) {
    // Pieces that subdivision puts in the list are visited (and subdivided) in turn.
    for (Face** link = &surface->faces; *link; link = &(*link)->next)
        SubdivideFace(pool, mapData, link, *link, subdivide);

    Face* list = nullptr;
    for (Face* f = surface->faces; f; f = f->next) {
        solidBspState.nodefaces++;
        Face* copy = pool.NewFace();
        *copy = *f;
        f->nodeface = copy;
        copy->next = list;
        list = copy;
    }
    return list;
}

void LinkConvexFaces(SolidBspState& solidBspState, Surface* surfaces, Node* leaf) {
    leaf->faces = nullptr;
    leaf->contents = 0;
    leaf->planenum = -1;

    int count = 0;
    for (const Surface* s = surfaces; s; s = s->next) {
        for (const Face* f = s->faces; f; f = f->next) {
            count++;
            if (leaf->contents == 0)
                leaf->contents = f->contents[0];
            else if (f->contents[0] != leaf->contents)
                FatalError("Mixed face contents in leafnode");
        }
    }
    if (leaf->contents == 0) leaf->contents = CONTENTS_SOLID;

    switch (leaf->contents) {
        case CONTENTS_SOLID:
            solidBspState.solidleafs++;
            break;
        case CONTENTS_EMPTY:
            solidBspState.emptyleafs++;
            break;
        case CONTENTS_WATER:
        case CONTENTS_SLIME:
        case CONTENTS_LAVA:
        case CONTENTS_SKY:
            solidBspState.waterleafs++;
            break;
        default:
            FatalError("LinkConvexFaces: bad contents number");
    }

    solidBspState.leaffaces += count;
    leaf->markfaces = new Face*[count + 1];
    int i = 0;
    Surface* nextsurface;
    for (Surface* s = surfaces; s; s = nextsurface) {
        nextsurface = s->next;
        Face* next;
        for (Face* f = s->faces; f; f = next) {
            next = f->next;
            leaf->markfaces[i++] = f->nodeface;
            ReleaseFace(f);
        }
        ReleaseSurface(s);
    }
    leaf->markfaces[i] = nullptr;
}

static void BuildSubtree(RecordPool& pool, SolidBspState& solidBspState,
                         const PlaneTable& planeTable, const MapData& mapData, Surface* surfaces,
                         Node* node, int depth, const TreeOptions& options) {
    if (depth > solidBspState.maxdepth) {
        solidBspState.maxdepth = depth;
        VerboseMessage("\rDepth:  %i", depth);
    }

    Surface* split =
        SelectSplitSurface(solidBspState, planeTable, surfaces, options.splitcandidates);
    if (!split) {
        node->planenum = -1;
        LinkConvexFaces(solidBspState, surfaces, node);
        return;
    }

    solidBspState.splitnodes++;
    node->faces = CopyFacesToNode(pool, solidBspState, mapData, split, options.subdivide);
    node->children[0] = pool.NewNode();
    node->children[1] = pool.NewNode();
    node->planenum = split->planenum;
    const Plane plane = planeTable.planes[split->planenum];
    SplitNodeBounds(node, plane);

    // Each child's list comes out in reverse order, which the tie-breaks below depend on.
    Surface* frontlist = nullptr;
    Surface* backlist = nullptr;
    Surface* next;
    for (Surface* s = surfaces; s; s = next) {
        next = s->next;
        Surface *front, *back;
        DivideSurface(pool, planeTable, s, plane, &front, &back);
        if (front) {
            front->next = frontlist;
            frontlist = front;
        }
        if (back) {
            back->next = backlist;
            backlist = back;
        }
    }
    BuildSubtree(pool, solidBspState, planeTable, mapData, frontlist, node->children[0], depth + 1,
                 options);
    BuildSubtree(pool, solidBspState, planeTable, mapData, backlist, node->children[1], depth + 1,
                 options);
}

Node* SolidBSP(RecordPool& pool, SolidBspState& solidBspState, const PlaneTable& planeTable,
               const MapData& mapData, const BrushSet* set, Surface* surfaces, bool midsplit,
               const TreeOptions& options) {
    VerboseMessage("----- SolidBSP -----\n");
    Node* head = pool.NewNode();
    for (int i = 0; i < 3; i++) {
        head->mins[i] = (float)((double)set->mins[i] - HEAD_NODE_MARGIN);
        head->maxs[i] = (float)((double)set->maxs[i] + HEAD_NODE_MARGIN);
    }

    solidBspState = SolidBspState{};
    solidBspState.midsplit = midsplit;
    solidBspState.maxdepth = 1;

    VerboseMessage("Depth:");
    BuildSubtree(pool, solidBspState, planeTable, mapData, surfaces, head, 1, options);
    VerboseMessage("... done\n");

    VerboseMessage("%5i split nodes\n", solidBspState.splitnodes);
    VerboseMessage("%5i solid leafs\n", solidBspState.solidleafs);
    VerboseMessage("%5i empty leafs\n", solidBspState.emptyleafs);
    VerboseMessage("%5i water leafs\n", solidBspState.waterleafs);
    VerboseMessage("%5i leaffaces\n", solidBspState.leaffaces);
    VerboseMessage("%5i nodefaces\n", solidBspState.nodefaces);
    VerboseMessage("%5i maximum tree depth\n", solidBspState.maxdepth);
    return head;
}

Node* OpenSpaceTree(RecordPool& pool, PlaneTable& planeTable, const Vector3& mins,
                    const Vector3& maxs) {
    Node* head = pool.NewNode();
    for (int i = 0; i < 3; i++) {
        head->mins[i] = (float)((double)mins[i] - HEAD_NODE_MARGIN);
        head->maxs[i] = (float)((double)maxs[i] + HEAD_NODE_MARGIN);
    }
    // Engines expect a model's drawing head to be a node, so one splits the box in two.
    Plane plane;
    plane.normal = {1, 0, 0};
    plane.dist = (float)(((double)mins.x + maxs.x) / 2);
    int side;
    head->planenum = FindOrAddPlane(planeTable, plane, &side);
    head->contents = 0;
    for (Node*& child : head->children) {
        child = pool.NewNode();
        child->planenum = -1;
        child->contents = CONTENTS_EMPTY;
    }
    SplitNodeBounds(head, planeTable.planes[head->planenum]);
    return head;
}
