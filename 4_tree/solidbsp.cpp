#include "4_tree/solidbsp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// Sloped planes test boxes in float, four at a time. Past this magnitude (of a bound or of
// the plane's dist) the float sums could overflow, so such boxes count as irregular and
// such planes take the double test of BoundsWhollyOnOneSide.
constexpr float kSlopedLargest = 1e18f;
// The share of a bound's (and the dist's) magnitude that widens a box's reach (and the
// plane's slack). A point's own distance rounds within about 1.2e-7 of those magnitudes;
// the float centres, reaches and sums of the test below within about 1e-6 more (a unit in
// the 24th bit is 6e-8 of the value, and no sum has more than a few terms): this covers
// both three times.
constexpr float kSlopedShare = 4e-6f;
// ON_EPSILON rounded down to a float.
constexpr float kSlopedEpsilon = 0.0499999970f;
static_assert((double)kSlopedEpsilon <= ON_EPSILON && (double)kSlopedEpsilon > ON_EPSILON - 1e-8);

// A box as SlantedPlane reads it: its centre and, per axis, its half width widened by the
// rounding slack's share of the bound's magnitude, in float. A box that is not regular
// (inverted, NaN, or past kSlopedLargest) gets a NaN centre, which SlantedPlane never finds
// clear. Returns whether the box is regular.
inline bool SlopedExtent(const float lo[3], const float hi[3], float centre[3], float reach[3]) {
    int regular = 1;
    for (int a = 0; a < 3; a++) {
        const float l = lo[a], h = hi[a];
        const float magnitude = std::max(std::fabs(l), std::fabs(h));
        // & rather than &&: no branch per bound, and NaN fails every comparison.
        regular &= int(l <= h) & int(std::fabs(l) <= kSlopedLargest) &
                   int(std::fabs(h) <= kSlopedLargest);
        centre[a] = (l + h) * 0.5f;
        reach[a] = (h - l) * 0.5f + kSlopedShare * magnitude;
    }
    if (regular) return true;
    centre[0] = centre[1] = centre[2] = NAN;
    reach[0] = reach[1] = reach[2] = 0;
    return false;
}

// Arrays are read kLanes floats at a time from a multiple of kLanes; each range of them
// (the surfaces, or one surface's faces) is padded with set entries to such a multiple, so
// the last vector of a range stays in it; the bits past the range are masked off.
constexpr size_t kLanes = 4;
size_t Padded(size_t n) { return (n + kLanes - 1) / kLanes * kLanes; }
uint64_t LowBits(size_t n) { return n >= 64 ? ~(uint64_t)0 : ((uint64_t)1 << n) - 1; }

// Per axis, the SlopedExtent centres and reaches of a run of boxes.
struct SlopedArrays {
    float* centre[3];
    float* reach[3];
};

// BoundsWhollyOnOneSide against a slanted plane, set up once for the thousands of boxes a
// candidate passes over, on a box's SlopedExtent: the box's distances from the plane lie
// within the centre's distance plus or minus the reach along the normal, which holds the
// slack of BoxDistanceRange too. A box is clear when that whole range keeps ON_EPSILON from
// the plane on one side: |centre's distance| >= reach - ON_EPSILON.
struct SlantedPlane {
    float normal[3], absnormal[3];
    float dist;
    float slack;  // the share of the slack that does not depend on the box
    bool usable;  // finite and within kSlopedLargest; otherwise BoundsWhollyOnOneSide decides

    explicit SlantedPlane(const Plane& p)
        : dist(p.dist),
          slack(kSlopedShare * std::fabs(p.dist) + 1e-6f),
          usable(std::fabs(p.dist) <= kSlopedLargest) {
        for (int a = 0; a < 3; a++) {
            normal[a] = p.normal[a];
            absnormal[a] = std::fabs(normal[a]);
            usable = usable && std::isfinite(normal[a]);
        }
    }
    // For the boxes start..end-1 (at most 64), a mask with bit i - start set when box i
    // reaches the plane (is not clear).
    uint64_t Reaching(const SlopedArrays& boxes, size_t start, size_t end) const {
        uint64_t mask = 0;
#if defined(__SSE2__)
        const __m128 n0 = _mm_set1_ps(normal[0]), n1 = _mm_set1_ps(normal[1]),
                     n2 = _mm_set1_ps(normal[2]);
        const __m128 a0 = _mm_set1_ps(absnormal[0]), a1 = _mm_set1_ps(absnormal[1]),
                     a2 = _mm_set1_ps(absnormal[2]);
        const __m128 planedist = _mm_set1_ps(dist), planeslack = _mm_set1_ps(slack),
                     eps = _mm_set1_ps(kSlopedEpsilon);
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        for (size_t i = start; i < end; i += kLanes) {
            __m128 d = _mm_mul_ps(n0, _mm_load_ps(boxes.centre[0] + i));
            d = _mm_add_ps(d, _mm_mul_ps(n1, _mm_load_ps(boxes.centre[1] + i)));
            d = _mm_add_ps(d, _mm_mul_ps(n2, _mm_load_ps(boxes.centre[2] + i)));
            d = _mm_sub_ps(d, planedist);
            __m128 r = _mm_mul_ps(a0, _mm_load_ps(boxes.reach[0] + i));
            r = _mm_add_ps(r, _mm_mul_ps(a1, _mm_load_ps(boxes.reach[1] + i)));
            r = _mm_add_ps(r, _mm_mul_ps(a2, _mm_load_ps(boxes.reach[2] + i)));
            r = _mm_add_ps(r, planeslack);
            const __m128 clear = _mm_cmpge_ps(_mm_add_ps(_mm_and_ps(d, magnitude), eps), r);
            mask |= (uint64_t)(~_mm_movemask_ps(clear) & 15) << (i - start);
        }
#else
        for (size_t i = start; i < end; i++) {
            float d = normal[0] * boxes.centre[0][i];
            d = d + normal[1] * boxes.centre[1][i];
            d = d + normal[2] * boxes.centre[2][i];
            d = d - dist;
            float r = absnormal[0] * boxes.reach[0][i];
            r = r + absnormal[1] * boxes.reach[1][i];
            r = r + absnormal[2] * boxes.reach[2][i];
            r = r + slack;
            mask |= (uint64_t) !(std::fabs(d) + kSlopedEpsilon >= r) << (i - start);
        }
#endif
        return mask & LowBits(end - start);
    }
};

// Floats in one allocation, the first on a vector's alignment, left unset when made (a node
// makes these, and zeroing them cost as much as a memset per node): each entry is written
// before it is read.
struct FloatBlock {
    std::unique_ptr<float[]> data;
    float* first = nullptr;
    explicit FloatBlock(size_t count = 0) {
        if (!count) return;
        data = std::make_unique_for_overwrite<float[]>(count + kLanes - 1);
        const uintptr_t at = reinterpret_cast<uintptr_t>(data.get());
        const uintptr_t vector = kLanes * sizeof(float);
        first = data.get() + (vector - at % vector) % vector / sizeof(float);
    }
};

#if defined(__SSE2__)
// A surface's corner as four floats, the fourth (what follows it in the record) to be left
// out by the reader.
static_assert(offsetof(Surface, maxs) == offsetof(Surface, mins) + sizeof(Vector3) &&
              offsetof(Surface, maxs) + 4 * sizeof(float) <= sizeof(Surface));
inline __m128 CornerLanes(const Vector3& corner) { return _mm_loadu_ps(&corner.x); }
#endif

// The available surfaces of a list, in list order, and their faces' bounds, kept side by side
// with what the split count reads of them: every candidate walks all of them.
struct SurfaceBox {
    const Surface* surface;
    size_t firstface, endface;  // its faces in AvailableSurfaces::faces, in list order
    bool slopedFaces;           // their SlopedExtent is in AvailableSurfaces::slopedFaces
    size_t slopedfirst;  // where, a multiple of kLanes (set by PrepareSloped)
};
struct FaceBox {
    const Face* face;
    float lo[3], hi[3];  // bounds of its points when known, NaN otherwise
    bool known;
};
// A face without bounds of its own (merged, or gathered from a tree) gets the box of its
// points here when they are all finite: the box decides as the points would, without
// reading them for every candidate.
void SetFaceBox(FaceBox& box, const Face* f) {
    box.face = f;
    box.known = f->boundsKnown;
    Vector3 mins = f->mins, maxs = f->maxs;
    if (!box.known) {
        ResetBounds(mins, maxs);
        for (int i = 0; i < f->numpoints; i++) {
            const Vector3& p = f->points[i];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                for (int a = 0; a < 3; a++) box.lo[a] = box.hi[a] = NAN;
                return;
            }
            ExpandBounds(mins, maxs, p);
        }
        box.known = true;
    }
    box.lo[0] = mins.x, box.lo[1] = mins.y, box.lo[2] = mins.z;
    box.hi[0] = maxs.x, box.hi[1] = maxs.y, box.hi[2] = maxs.z;
}

struct AvailableSurfaces {
    std::vector<SurfaceBox> surfaces;
    std::unique_ptr<FaceBox[]> faces;  // every one is set before it is read
    size_t numfaces = 0;
    // Per axis, the surfaces' extent on it, so an axial candidate scans floats only; the six
    // arrays share one allocation. Like every array here it is left unset when made (a node
    // makes these, and zeroing them cost as much as a memset per node): each element is
    // written before it is read.
    std::unique_ptr<float[]> extents;
    const float* lo[3];
    const float* hi[3];
    // For sloped candidates, made by the first (most lists have none): the SlopedExtent of
    // every surface and whether its box is regular; the faces' SlopedExtent (NaN centre when
    // not known), made for a surface when a sloped candidate first reaches it (most are never
    // reached). Both in one allocation, each surface's faces padded as the surfaces are.
    SlopedArrays sloped{};
    SlopedArrays slopedFaces{};
    FloatBlock slopedBlock;
    std::unique_ptr<uint8_t[]> regular;
    size_t numirregular = 0;
    bool slopedReady = false;
    // Bounds grow from ResetBounds' start, which a face wholly past it on an axis never
    // replaces: its box then reaches further than its points. Only a surface reaching past
    // the start can hold such a face; when one does, axial candidates let the points decide.
    bool pastStart = false;

    explicit AvailableSurfaces(const Surface* list) {
        // Sized first: a tree build makes one of these per node, and growing the vectors
        // step by step cost more allocations than anything else in the pass.
        size_t numsurfaces = 0;
        for (const Surface* s = list; s; s = s->next) {
            if (s->planeused) continue;
            numsurfaces++;
            for (const Face* f = s->faces; f; f = f->next) numfaces++;
        }
        surfaces.reserve(numsurfaces);
        faces = std::make_unique_for_overwrite<FaceBox[]>(numfaces);
        extents = std::make_unique_for_overwrite<float[]>(6 * numsurfaces);
        float* extent[6];
        for (int a = 0; a < 3; a++) {
            lo[a] = extent[a] = extents.get() + a * numsurfaces;
            hi[a] = extent[3 + a] = extents.get() + (3 + a) * numsurfaces;
        }
        Vector3 start, end;
        ResetBounds(start, end);
#if defined(__SSE2__)
        const __m128 startv = _mm_setr_ps(start.x, start.y, start.z, 0);
        const __m128 endv = _mm_setr_ps(end.x, end.y, end.z, 0);
        __m128 past = _mm_setzero_ps();
#endif
        size_t k = 0;
        for (const Surface* s = list; s; s = s->next) {
            if (s->planeused) continue;
#if defined(__SSE2__)
            past = _mm_or_ps(past, _mm_or_ps(_mm_cmpgt_ps(CornerLanes(s->maxs), startv),
                                             _mm_cmplt_ps(CornerLanes(s->mins), endv)));
#else
            for (int a = 0; a < 3; a++)
                pastStart |= (s->maxs[a] > start[a]) | (s->mins[a] < end[a]);
#endif
            SurfaceBox box{s, k, 0, false, 0};
            for (const Face* f = s->faces; f; f = f->next) SetFaceBox(faces[k++], f);
            box.endface = k;
            surfaces.push_back(box);
            for (int a = 0; a < 3; a++) {
                extent[a][surfaces.size() - 1] = s->mins[a];
                extent[3 + a][surfaces.size() - 1] = s->maxs[a];
            }
        }
#if defined(__SSE2__)
        pastStart = _mm_movemask_ps(past) & 7;
#endif
    }
    AvailableSurfaces(const AvailableSurfaces&) = delete;  // the pointers lead into the arrays
    AvailableSurfaces& operator=(const AvailableSurfaces&) = delete;
    // The SlopedExtent of the box lo..hi into `to` at j; whether the box is regular.
    static bool SetSloped(const SlopedArrays& to, size_t j, const float lo[3], const float hi[3]) {
        float c[3], r[3];
        const bool regularbox = SlopedExtent(lo, hi, c, r);
        for (int a = 0; a < 3; a++) {
            to.centre[a][j] = c[a];
            to.reach[a][j] = r[a];
        }
        return regularbox;
    }
    // Entries i..end-1 of the arrays set to a box that the vector test reads harmlessly.
    static void Pad(const SlopedArrays& to, size_t i, size_t end) {
        for (int a = 0; a < 3; a++) {
            float* centre = to.centre[a];
            float* reach = to.reach[a];
            for (size_t j = i; j < end; j++) centre[j] = reach[j] = 0;
        }
    }
    void PrepareSloped() {
        if (slopedReady) return;
        slopedReady = true;
        const size_t count = surfaces.size(), stride = Padded(count);
        size_t slots = 0;
        for (SurfaceBox& box : surfaces) {
            box.slopedfirst = slots;
            slots += Padded(box.endface - box.firstface);
        }
        slopedBlock = FloatBlock(6 * (stride + slots));
        for (int a = 0; a < 3; a++) {
            sloped.centre[a] = slopedBlock.first + a * stride;
            sloped.reach[a] = slopedBlock.first + (3 + a) * stride;
            slopedFaces.centre[a] = slopedBlock.first + 6 * stride + a * slots;
            slopedFaces.reach[a] = slopedBlock.first + 6 * stride + (3 + a) * slots;
        }
        regular = std::make_unique_for_overwrite<uint8_t[]>(count);
        for (size_t i = 0; i < count; i++) {
            const float boxlo[3] = {lo[0][i], lo[1][i], lo[2][i]};
            const float boxhi[3] = {hi[0][i], hi[1][i], hi[2][i]};
            regular[i] = SetSloped(sloped, i, boxlo, boxhi);
            numirregular += !regular[i];
        }
        Pad(sloped, count, stride);
    }
    void PrepareSlopedFaces(SurfaceBox& box) {
        box.slopedFaces = true;
        size_t j = box.slopedfirst;
        for (size_t k = box.firstface; k < box.endface; k++, j++)
            SetSloped(slopedFaces, j, faces[k].lo, faces[k].hi);
        Pad(slopedFaces, j, box.slopedfirst + Padded(box.endface - box.firstface));
    }
};

// For the boxes start..end-1 (at most 64) of one axis's bound arrays, a mask with bit
// i - start set when box i reaches the plane (neither hi <= top nor lo >= bottom), four
// boxes at a time where the machine has float vectors.
uint64_t AxialBlockReaching(const float* lo, const float* hi, float top, float bottom,
                            size_t start, size_t end) {
    uint64_t mask = 0;
    size_t i = start;
#if defined(__SSE2__)
    const __m128 topv = _mm_set1_ps(top), bottomv = _mm_set1_ps(bottom);
    for (; i + 4 <= end; i += 4) {
        const __m128 clear = _mm_or_ps(_mm_cmple_ps(_mm_loadu_ps(hi + i), topv),
                                       _mm_cmpge_ps(_mm_loadu_ps(lo + i), bottomv));
        mask |= (uint64_t)(~_mm_movemask_ps(clear) & 15) << (i - start);
    }
#endif
    for (; i < end; i++) mask |= (uint64_t) !(hi[i] <= top || lo[i] >= bottom) << (i - start);
    return mask;
}

// Surfaces are examined in blocks, so that the early exit still saves most of the scan; a
// block is one 64-bit mask.
constexpr size_t kScanBlock = 64;

// Whether a face counts as cut by the plane, after its surface's box reached the plane:
// against an axial plane the bounds decide exactly, as ClassifyFaceAgainstPlane would on its
// points; against a slanted one they can only show it clear (for a slanted candidate, the
// face's SlopedExtent at j was found not clear already).
enum class PlaneKind { Axial, Slanted, Other };
template <PlaneKind kind>
bool FaceAcross(const AvailableSurfaces& available, size_t k, size_t j, const Plane& plane,
                int t, float top, float bottom) {
    const FaceBox& f = available.faces[k];
    if (kind == PlaneKind::Axial) {
        // NaN bounds (not known) pass this test.
        if (f.hi[t] <= top || f.lo[t] >= bottom) return false;
        return f.known || ClassifyFaceAgainstPlane(f.face, plane) == FACE_ACROSS;
    }
    if (kind == PlaneKind::Slanted) {
        // A regular box that is not clear has nothing more to tell.
        if (f.known && std::isnan(available.slopedFaces.centre[0][j]) &&
            BoundsWhollyOnOneSide(Vector3{f.lo[0], f.lo[1], f.lo[2]},
                                  Vector3{f.hi[0], f.hi[1], f.hi[2]}, plane))
            return false;
    } else if (f.known && BoundsWhollyOnOneSide(Vector3{f.lo[0], f.lo[1], f.lo[2]},
                                                Vector3{f.hi[0], f.hi[1], f.hi[2]}, plane)) {
        return false;
    }
    return ClassifyFaceAgainstPlane(f.face, plane) == FACE_ACROSS;
}

// The count of CountSplits for one kind of plane (slanted: the plane's form, for that kind).
template <PlaneKind kind>
int CountSplitsOf(AvailableSurfaces& available, const Surface* candidate, const Plane& plane,
                  const SlantedPlane* slanted, int bestsplits, bool fewerOnly) {
    const int t = kind == PlaneKind::Axial ? plane.type : 0;
    // Wholly on one side when hi <= top or lo >= bottom (the comparisons of
    // BoundsWhollyOnOneSide, made in float).
    const float top = FloatAtMost((double)plane.dist + ON_EPSILON);
    const float bottom = FloatAtLeast((double)plane.dist - ON_EPSILON);
    const size_t count = available.surfaces.size();
    const float* lo = available.lo[t];
    const float* hi = available.hi[t];
    int splits = 0;
    for (size_t start = 0; start < count; start += kScanBlock) {
        const size_t end = std::min(count, start + kScanBlock);
        uint64_t reaching = 0;  // bit i - start: surface i's box reaches the plane
        if (kind == PlaneKind::Axial) {
            reaching = AxialBlockReaching(lo, hi, top, bottom, start, end);
        } else if (kind == PlaneKind::Slanted) {
            reaching = slanted->Reaching(available.sloped, start, end);
            if (available.numirregular) {
                for (size_t i = start; i < end; i++) {
                    if (available.regular[i]) continue;
                    const uint64_t bit = (uint64_t)1 << (i - start);
                    const Vector3 mins{available.lo[0][i], available.lo[1][i], available.lo[2][i]};
                    const Vector3 maxs{available.hi[0][i], available.hi[1][i], available.hi[2][i]};
                    reaching = BoundsWhollyOnOneSide(mins, maxs, plane) ? reaching & ~bit
                                                                         : reaching | bit;
                }
            }
        } else {
            for (size_t i = start; i < end; i++) {
                const Vector3 mins{available.lo[0][i], available.lo[1][i], available.lo[2][i]};
                const Vector3 maxs{available.hi[0][i], available.hi[1][i], available.hi[2][i]};
                reaching |= (uint64_t)!BoundsWhollyOnOneSide(mins, maxs, plane) << (i - start);
            }
        }
        // In list order, lowest bit first.
        for (; reaching; reaching &= reaching - 1) {
            SurfaceBox& box = available.surfaces[start + std::countr_zero(reaching)];
            if (box.surface == candidate) continue;
            if (kind != PlaneKind::Slanted) {
                for (size_t k = box.firstface; k < box.endface; k++) {
                    if (!FaceAcross<kind>(available, k, 0, plane, t, top, bottom)) continue;
                    splits++;
                    if (splits >= bestsplits) {
                        if (fewerOnly) return splits;
                        break;
                    }
                }
                if (splits > bestsplits) return splits;
                continue;
            }
            // A slanted candidate tests the face boxes of a surface in vectors first, in
            // blocks (in list order, lowest bit first).
            if (!box.slopedFaces) available.PrepareSlopedFaces(box);
            bool reachedBest = false;
            for (size_t first = 0; first < box.endface - box.firstface && !reachedBest;
                 first += kScanBlock) {
                const size_t last = std::min(box.endface - box.firstface, first + kScanBlock);
                uint64_t faces = slanted->Reaching(available.slopedFaces, box.slopedfirst + first,
                                                   box.slopedfirst + last);
                for (; faces; faces &= faces - 1) {
                    const size_t n = first + std::countr_zero(faces);
                    if (!FaceAcross<kind>(available, box.firstface + n, box.slopedfirst + n,
                                          plane, t, top, bottom))
                        continue;
                    splits++;
                    if (splits >= bestsplits) {
                        if (fewerOnly) return splits;
                        reachedBest = true;
                        break;
                    }
                }
            }
            if (splits > bestsplits) return splits;
        }
    }
    return splits;
}
}  // namespace

// Faces of the other available surfaces that the plane would cut, counted only as far as it
// can still beat `bestsplits`. Surfaces and faces whose bounds keep clear of the plane count
// nothing, so they are passed over: the count and where it stops come out the same. Against
// an axial plane the bounds of a face decide exactly, as ClassifyFaceAgainstPlane would on
// its points, unless some surface reaches past the bounds' start (then they only show a face
// clear). fewerOnly: the candidate can only win with fewer splits than bestsplits, so
// the count stops as soon as it reaches bestsplits (whatever it returns then is at least
// bestsplits, which loses as any count past it would).
static int CountSplits(AvailableSurfaces& available, const Surface* candidate,
                       const Plane& plane, int bestsplits, bool fewerOnly) {
    if (fewerOnly && bestsplits == 0) return 0;
    if (plane.type < 3 && !available.pastStart)
        return CountSplitsOf<PlaneKind::Axial>(available, candidate, plane, nullptr, bestsplits,
                                               fewerOnly);
    const SlantedPlane slanted(plane);
    if (plane.type >= 3 && slanted.usable)
        return CountSplitsOf<PlaneKind::Slanted>(available, candidate, plane, &slanted,
                                                 bestsplits, fewerOnly);
    return CountSplitsOf<PlaneKind::Other>(available, candidate, plane, nullptr, bestsplits,
                                           fewerOnly);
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
    // Used surfaces still widen the box. ExpandBounds with both corners of every box, in one
    // walk: a coordinate replaces a bound only when it compares beyond it (never a NaN).
    Vector3 mins, maxs;
    ResetBounds(mins, maxs);
#if defined(__SSE2__)
    // minps and maxps take their first operand only when it compares below (above) the
    // second, as the comparisons below do; the fourth lane is left out.
    __m128 lo = _mm_setr_ps(mins.x, mins.y, mins.z, 0);
    __m128 hi = _mm_setr_ps(maxs.x, maxs.y, maxs.z, 0);
#else
    auto widen = [](float& lo, float& hi, float a, float b) {
        lo = a < lo ? a : lo;
        hi = a > hi ? a : hi;
        lo = b < lo ? b : lo;
        hi = b > hi ? b : hi;
    };
#endif
    for (Surface* s = surfaces; s; s = s->next) {
#if defined(__SSE2__)
        const __m128 a = CornerLanes(s->mins), b = CornerLanes(s->maxs);
        lo = _mm_min_ps(a, lo);
        hi = _mm_max_ps(a, hi);
        lo = _mm_min_ps(b, lo);
        hi = _mm_max_ps(b, hi);
#else
        widen(mins.x, maxs.x, s->mins.x, s->maxs.x);
        widen(mins.y, maxs.y, s->mins.y, s->maxs.y);
        widen(mins.z, maxs.z, s->mins.z, s->maxs.z);
#endif
        if (s->planeused) continue;
        available++;
        last = s;
        hints = hints || s->hint;
    }
    if (available == 0) return nullptr;
    if (available == 1) return last;
#if defined(__SSE2__)
    float lows[4], highs[4];
    _mm_storeu_ps(lows, lo);
    _mm_storeu_ps(highs, hi);
    mins = {lows[0], lows[1], lows[2]};
    maxs = {highs[0], highs[1], highs[2]};
#endif

    // Wherever a hint face reaches, its plane is taken before any other, so that designers
    // decide where the leafs part; the usual measure only orders several hints.
    if (hints)
        return ChooseBestPlaneFromList(planeTable, surfaces, mins, maxs, splitcandidates, true);
    if (solidBspState.midsplit) return ChooseMidPlaneFromList(planeTable, surfaces, mins, maxs);
    return ChooseBestPlaneFromList(planeTable, surfaces, mins, maxs, splitcandidates);
}

// Most surfaces of a node lie wholly on one side of an axial partition, which the surface's
// box shows at once: the distance of a coordinate from the plane rises with it, so a box
// clear of the slack puts every face on that side as the loop below would, by its bounds or
// its points (in front, or behind with a point behind), and reversed as it pushes them. A
// face without points, or without bounds and with a point not finite, is left to the loop.
static bool WholeSurfaceSide(Surface* surface, const Plane& plane, Surface** front,
                             Surface** back) {
    if (plane.type >= 3 || !surface->faces) return false;
    const int t = plane.type;
    const bool infront = (float)((double)surface->mins[t] - plane.dist) > ON_EPSILON;
    const bool behind = (float)((double)surface->maxs[t] - plane.dist) < -ON_EPSILON;
    if (!infront && !behind) return false;
    for (const Face* f = surface->faces; f; f = f->next) {
        if (f->numpoints <= 0) return false;
        if (f->boundsKnown) continue;
        for (int i = 0; i < f->numpoints; i++) {
            const Vector3& p = f->points[i];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
        }
    }
    Face* reversed = nullptr;
    PushFaces(surface->faces, &reversed);
    surface->faces = reversed;
    *(infront ? front : back) = surface;
    return true;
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

    if (WholeSurfaceSide(surface, plane, front, back)) return;

    // Against an axial plane the bounds give a face's side as WholeFaceSide does, without
    // its set-up for every face.
    const int t = plane.type;
    const bool axial = t < 3 && plane.normal[(t + 1) % 3] == 0 && plane.normal[(t + 2) % 3] == 0;
    Face* frontlist = nullptr;
    Face* backlist = nullptr;
    Face* next;
    for (Face* f = surface->faces; f; f = next) {
        next = f->next;
        Face *frontpiece = nullptr, *backpiece = nullptr;
        // Most faces lie clear of the plane, which their bounds show without the points.
        bool behind;
        int whole;
        if (axial && f->boundsKnown) {
            // The normal is 1 on its axis: a point's distance is its coordinate's.
            const float a = (float)((double)f->mins[t] - plane.dist);
            const float b = (float)((double)f->maxs[t] - plane.dist);
            const float lo = std::min(a, b), hi = std::max(a, b);
            behind = lo < -ON_EPSILON;
            whole = hi <= ON_EPSILON ? SIDE_BACK : lo >= -ON_EPSILON ? SIDE_FRONT : SIDE_ON;
        } else {
            whole = WholeFaceSide(f, plane, &behind);
        }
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
