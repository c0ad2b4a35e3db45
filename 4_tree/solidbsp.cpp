#include "4_tree/solidbsp.h"

#include <algorithm>
#include <bit>
#include <cmath>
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
// Finite bounds, none inverted: what SlantedPlane can take.
bool RegularBox(const float lo[3], const float hi[3]) {
    constexpr float largest = std::numeric_limits<float>::max();
    int regular = 1;
    // & rather than &&: no branch per bound, and NaN fails every comparison.
    for (int a = 0; a < 3; a++)
        regular &= int(lo[a] <= hi[a]) & int(std::fabs(lo[a]) <= largest) &
                   int(std::fabs(hi[a]) <= largest);
    return regular != 0;
}

// A box as SlantedPlane reads it: its centre and, per axis, its half width widened by the
// rounding slack's share of the bound's magnitude. An irregular box gets NaN, which
// SlantedPlane never finds clear. Returns whether the box is regular.
inline bool SlopedExtent(const float lo[3], const float hi[3], double centre[3],
                         double reach[3]) {
    for (int a = 0; a < 3; a++) {
        const double l = lo[a], h = hi[a];
        centre[a] = (l + h) * 0.5;
        reach[a] = (h - l) * 0.5 + 1e-6 * std::max(std::fabs(l), std::fabs(h));
    }
    if (RegularBox(lo, hi)) return true;
    centre[0] = centre[1] = centre[2] = NAN;
    return false;
}

// The available surfaces of a list, in list order, and their faces' bounds, kept side by side
// with what the split count reads of them: every candidate walks all of them.
struct SurfaceBox {
    const Surface* surface;
    size_t firstface, endface;  // its faces in AvailableSurfaces::faces, in list order
    bool slopedFaces;           // their SlopedExtent is in AvailableSurfaces::slopedFaces
};
struct FaceBox {
    const Face* face;
    float lo[3], hi[3];  // bounds of its points when known, NaN otherwise
    bool known;
};
// SlopedExtent of a face's bounds (NaN centre when not known), each axis's centre beside its
// reach, so that SlantedPlane::ClearPair takes both sums of an axis in one vector.
struct SlopedFace {
    double pairs[3][2];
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
    // For sloped candidates, made by the first (most lists have none): per axis the
    // SlopedExtent of every surface (centres, then reaches, in one allocation) and per
    // surface whether its box is a RegularBox; the faces' SlopedExtent, made for a surface
    // when a sloped candidate first reaches it (most are never reached).
    std::unique_ptr<double[]> slopedExtents;
    const double* centre[3] = {};
    const double* reach[3] = {};
    std::unique_ptr<uint8_t[]> regular;
    size_t numirregular = 0;
    std::unique_ptr<SlopedFace[]> slopedFaces;
    bool slopedReady = false;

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
        size_t k = 0;
        for (const Surface* s = list; s; s = s->next) {
            if (s->planeused) continue;
            SurfaceBox box{s, k, 0, false};
            for (const Face* f = s->faces; f; f = f->next) SetFaceBox(faces[k++], f);
            box.endface = k;
            surfaces.push_back(box);
            for (int a = 0; a < 3; a++) {
                extent[a][surfaces.size() - 1] = s->mins[a];
                extent[3 + a][surfaces.size() - 1] = s->maxs[a];
            }
        }
    }
    AvailableSurfaces(const AvailableSurfaces&) = delete;  // the pointers lead into the arrays
    AvailableSurfaces& operator=(const AvailableSurfaces&) = delete;
    void PrepareSloped() {
        if (slopedReady) return;
        slopedReady = true;
        const size_t count = surfaces.size();
        slopedExtents = std::make_unique_for_overwrite<double[]>(6 * count);
        double* out[6];
        for (int a = 0; a < 3; a++) {
            centre[a] = out[a] = slopedExtents.get() + a * count;
            reach[a] = out[3 + a] = slopedExtents.get() + (3 + a) * count;
        }
        regular = std::make_unique_for_overwrite<uint8_t[]>(count);
        for (size_t i = 0; i < count; i++) {
            const float boxlo[3] = {lo[0][i], lo[1][i], lo[2][i]};
            const float boxhi[3] = {hi[0][i], hi[1][i], hi[2][i]};
            double c[3], r[3];
            regular[i] = SlopedExtent(boxlo, boxhi, c, r);
            numirregular += !regular[i];
            for (int a = 0; a < 3; a++) {
                out[a][i] = c[a];
                out[3 + a][i] = r[a];
            }
        }
        slopedFaces = std::make_unique_for_overwrite<SlopedFace[]>(numfaces);
    }
    void PrepareSlopedFaces(SurfaceBox& box) {
        box.slopedFaces = true;
        for (size_t k = box.firstface; k < box.endface; k++) {
            double c[3], r[3];
            SlopedExtent(faces[k].lo, faces[k].hi, c, r);
            for (int a = 0; a < 3; a++) {
                slopedFaces[k].pairs[a][0] = c[a];
                slopedFaces[k].pairs[a][1] = r[a];
            }
        }
    }
};

// BoundsWhollyOnOneSide against a slanted plane, set up once for the thousands of boxes a
// candidate passes over, on a box's SlopedExtent: the box's distances from the plane lie
// within the centre's distance plus or minus the reach along the normal, which holds the
// slack of BoxDistanceRange too. A box is clear when that whole range keeps ON_EPSILON from
// the plane on one side: |centre's distance| >= reach - ON_EPSILON. The doubles round in
// the sixteenth digit, far inside the slack, so a box it finds clear is clear by
// BoxDistanceRange's measure.
struct SlantedPlane {
    double normal[3], absnormal[3];
    double dist;
    double slack;  // the share of the slack that does not depend on the box
    bool finite;   // otherwise only BoundsWhollyOnOneSide decides
#if defined(__SSE2__)
    __m128d pairNormal[3];  // per axis (normal, absnormal): the factors of a SlopedFace pair
#endif

    explicit SlantedPlane(const Plane& p)
        : dist(p.dist), slack(1e-6 * std::fabs((double)p.dist) + 1e-6),
          finite(std::isfinite(p.dist)) {
        for (int a = 0; a < 3; a++) {
            normal[a] = p.normal[a];
            absnormal[a] = std::fabs(normal[a]);
            finite = finite && std::isfinite(normal[a]);
#if defined(__SSE2__)
            pairNormal[a] = _mm_set_pd(absnormal[a], normal[a]);
#endif
        }
    }
    bool Clear(const double centre[3], const double reach[3]) const {
        const double d =
            normal[0] * centre[0] + normal[1] * centre[1] + normal[2] * centre[2] - dist;
        const double r = absnormal[0] * reach[0] + absnormal[1] * reach[1] +
                         absnormal[2] * reach[2] + slack;
        return std::fabs(d) + ON_EPSILON >= r;
    }
    // Clear on a SlopedFace: the distance's sum in one lane, the reach's in the other, the
    // same products added in the same order.
    bool ClearPair(const double pairs[3][2]) const {
#if defined(__SSE2__)
        __m128d sums = _mm_mul_pd(_mm_loadu_pd(pairs[0]), pairNormal[0]);
        sums = _mm_add_pd(sums, _mm_mul_pd(_mm_loadu_pd(pairs[1]), pairNormal[1]));
        sums = _mm_add_pd(sums, _mm_mul_pd(_mm_loadu_pd(pairs[2]), pairNormal[2]));
        const double d = _mm_cvtsd_f64(sums) - dist;
        const double r = _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums)) + slack;
        return std::fabs(d) + ON_EPSILON >= r;
#else
        const double centre[3] = {pairs[0][0], pairs[1][0], pairs[2][0]};
        const double reach[3] = {pairs[0][1], pairs[1][1], pairs[2][1]};
        return Clear(centre, reach);
#endif
    }
    // For the boxes start..end-1 (at most 64) of per-axis SlopedExtent arrays, a mask with
    // bit i - start set when box i reaches the plane (is not Clear): the same sums, two boxes
    // at a time where the machine has double vectors.
    uint64_t BlockReaching(const double* const centre[3], const double* const reach[3],
                           size_t start, size_t end) const {
        uint64_t mask = 0;
        size_t i = start;
#if defined(__SSE2__)
        const __m128d n0 = _mm_set1_pd(normal[0]), n1 = _mm_set1_pd(normal[1]),
                      n2 = _mm_set1_pd(normal[2]);
        const __m128d a0 = _mm_set1_pd(absnormal[0]), a1 = _mm_set1_pd(absnormal[1]),
                      a2 = _mm_set1_pd(absnormal[2]);
        const __m128d planedist = _mm_set1_pd(dist), planeslack = _mm_set1_pd(slack),
                      epsilon = _mm_set1_pd(ON_EPSILON);
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
        for (; i + 2 <= end; i += 2) {
            __m128d d = _mm_mul_pd(n0, _mm_loadu_pd(centre[0] + i));
            d = _mm_add_pd(d, _mm_mul_pd(n1, _mm_loadu_pd(centre[1] + i)));
            d = _mm_add_pd(d, _mm_mul_pd(n2, _mm_loadu_pd(centre[2] + i)));
            d = _mm_sub_pd(d, planedist);
            __m128d r = _mm_mul_pd(a0, _mm_loadu_pd(reach[0] + i));
            r = _mm_add_pd(r, _mm_mul_pd(a1, _mm_loadu_pd(reach[1] + i)));
            r = _mm_add_pd(r, _mm_mul_pd(a2, _mm_loadu_pd(reach[2] + i)));
            r = _mm_add_pd(r, planeslack);
            const __m128d clear = _mm_cmpge_pd(_mm_add_pd(_mm_and_pd(d, magnitude), epsilon), r);
            mask |= (uint64_t)(~_mm_movemask_pd(clear) & 3) << (i - start);
        }
#endif
        for (; i < end; i++) {
            const double c[3] = {centre[0][i], centre[1][i], centre[2][i]};
            const double r[3] = {reach[0][i], reach[1][i], reach[2][i]};
            mask |= (uint64_t)!Clear(c, r) << (i - start);
        }
        return mask;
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

// Surfaces are examined in blocks, so that the early exit still saves most of the scan; a
// block is one 64-bit mask.
constexpr size_t kScanBlock = 64;

// Whether a face counts as cut by the plane, after its surface's box reached the plane:
// against an axial plane the bounds decide exactly, as ClassifyFaceAgainstPlane would on its
// points; against a slanted one they can only show it clear.
enum class PlaneKind { Axial, Slanted, Other };
template <PlaneKind kind>
bool FaceAcross(const AvailableSurfaces& available, size_t k, const Plane& plane,
                const SlantedPlane& slanted, int t, float top, float bottom) {
    const FaceBox& f = available.faces[k];
    if (kind == PlaneKind::Axial) {
        // NaN bounds (not known) pass this test.
        if (f.hi[t] <= top || f.lo[t] >= bottom) return false;
        return f.known || ClassifyFaceAgainstPlane(f.face, plane) == FACE_ACROSS;
    }
    if (kind == PlaneKind::Slanted) {
        const SlopedFace& sloped = available.slopedFaces[k];
        if (slanted.ClearPair(sloped.pairs)) return false;
        // A regular box that is not clear has nothing more to tell.
        if (f.known && std::isnan(sloped.pairs[0][0]) &&
            BoundsWhollyOnOneSide(Vector3{f.lo[0], f.lo[1], f.lo[2]},
                                  Vector3{f.hi[0], f.hi[1], f.hi[2]}, plane))
            return false;
    } else if (f.known && BoundsWhollyOnOneSide(Vector3{f.lo[0], f.lo[1], f.lo[2]},
                                                Vector3{f.hi[0], f.hi[1], f.hi[2]}, plane)) {
        return false;
    }
    return ClassifyFaceAgainstPlane(f.face, plane) == FACE_ACROSS;
}

// The count of CountSplits for one kind of plane.
template <PlaneKind kind>
int CountSplitsOf(AvailableSurfaces& available, const Surface* candidate,
                  const Plane& plane, int bestsplits, bool fewerOnly) {
    const int t = kind == PlaneKind::Axial ? plane.type : 0;
    // Wholly on one side when hi <= top or lo >= bottom (the comparisons of
    // BoundsWhollyOnOneSide, made in float).
    const float top = FloatAtMost((double)plane.dist + ON_EPSILON);
    const float bottom = FloatAtLeast((double)plane.dist - ON_EPSILON);
    const size_t count = available.surfaces.size();
    const float* lo = available.lo[t];
    const float* hi = available.hi[t];
    const SlantedPlane slanted(plane);
    int splits = 0;
    for (size_t start = 0; start < count; start += kScanBlock) {
        const size_t end = std::min(count, start + kScanBlock);
        uint64_t reaching = 0;  // bit i - start: surface i's box reaches the plane
        if (kind == PlaneKind::Axial) {
            reaching = AxialBlockReaching(lo, hi, top, bottom, start, end);
        } else if (kind == PlaneKind::Slanted) {
            reaching = slanted.BlockReaching(available.centre, available.reach, start, end);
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
            if (kind == PlaneKind::Slanted && !box.slopedFaces) available.PrepareSlopedFaces(box);
            for (size_t k = box.firstface; k < box.endface; k++) {
                if (!FaceAcross<kind>(available, k, plane, slanted, t, top, bottom)) continue;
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
}  // namespace

// Faces of the other available surfaces that the plane would cut, counted only as far as it
// can still beat `bestsplits`. Surfaces and faces whose bounds keep clear of the plane count
// nothing, so they are passed over: the count and where it stops come out the same. Against
// an axial plane the bounds of a face decide exactly, as ClassifyFaceAgainstPlane would on
// its points. fewerOnly: the candidate can only win with fewer splits than bestsplits, so
// the count stops as soon as it reaches bestsplits (whatever it returns then is at least
// bestsplits, which loses as any count past it would).
static int CountSplits(AvailableSurfaces& available, const Surface* candidate,
                       const Plane& plane, int bestsplits, bool fewerOnly) {
    if (fewerOnly && bestsplits == 0) return 0;
    if (plane.type < 3)
        return CountSplitsOf<PlaneKind::Axial>(available, candidate, plane, bestsplits,
                                               fewerOnly);
    if (SlantedPlane(plane).finite)
        return CountSplitsOf<PlaneKind::Slanted>(available, candidate, plane, bestsplits,
                                                 fewerOnly);
    return CountSplitsOf<PlaneKind::Other>(available, candidate, plane, bestsplits, fewerOnly);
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
    auto widen = [](float& lo, float& hi, float a, float b) {
        lo = a < lo ? a : lo;
        hi = a > hi ? a : hi;
        lo = b < lo ? b : lo;
        hi = b > hi ? b : hi;
    };
    for (Surface* s = surfaces; s; s = s->next) {
        widen(mins.x, maxs.x, s->mins.x, s->maxs.x);
        widen(mins.y, maxs.y, s->mins.y, s->maxs.y);
        widen(mins.z, maxs.z, s->mins.z, s->maxs.z);
        if (s->planeused) continue;
        available++;
        last = s;
        hints = hints || s->hint;
    }
    if (available == 0) return nullptr;
    if (available == 1) return last;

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
