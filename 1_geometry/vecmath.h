// Points and directions in 3-space.
//
// Precision rule: every value stored into a Vector3 (or any float field) is rounded to single
// precision at that moment; arithmetic in between runs in double. Many later stages compare
// against small epsilons, so keep the evaluation order of each operation as written here.
#pragma once

#include <cmath>

struct Vector3 {
    float x = 0, y = 0, z = 0;

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};
static_assert(sizeof(Vector3) == 12, "Vector3 is the on-disk vertex layout");

inline constexpr Vector3 ZeroVector{0, 0, 0};

// Returned in double, never rounded to float.
inline double Dot3(const Vector3& a, const Vector3& b) {
    return (double)a.x * b.x + (double)a.y * b.y + (double)a.z * b.z;
}
inline void Add3(const Vector3& a, const Vector3& b, Vector3& out) {
    out.x = (float)((double)a.x + b.x);
    out.y = (float)((double)a.y + b.y);
    out.z = (float)((double)a.z + b.z);
}
inline void Subtract3(const Vector3& a, const Vector3& b, Vector3& out) {
    out.x = (float)((double)a.x - b.x);
    out.y = (float)((double)a.y - b.y);
    out.z = (float)((double)a.z - b.z);
}
inline void Scale3(const Vector3& v, float s, Vector3& out) {
    out.x = (float)((double)v.x * s);
    out.y = (float)((double)v.y * s);
    out.z = (float)((double)v.z * s);
}
// out = a + s*b
inline void AddScaled3(const Vector3& a, double s, const Vector3& b, Vector3& out) {
    out.x = (float)(a.x + s * b.x);
    out.y = (float)(a.y + s * b.y);
    out.z = (float)(a.z + s * b.z);
}
inline void Negate3(Vector3& v) {
    v.x = -v.x;
    v.y = -v.y;
    v.z = -v.z;
}
inline void Copy3(const Vector3& v, Vector3& out) { out = v; }
// out must not alias a or b: components are written while the inputs are still read.
// Inline, as are the two below: merging and brush building call them in their inner loops.
inline void Cross3(const Vector3& a, const Vector3& b, Vector3& out) {
    out.x = (float)((double)a.y * b.z - (double)a.z * b.y);
    out.y = (float)((double)a.z * b.x - (double)a.x * b.z);
    out.z = (float)((double)a.x * b.y - (double)a.y * b.x);
}
inline double Length3(const Vector3& v) {
    double sum = 0;
    sum += (double)v.x * v.x;
    sum += (double)v.y * v.y;
    sum += (double)v.z * v.z;
    return std::sqrt(sum);
}
// Returns the length before normalizing; a zero vector is left unchanged and 0 returned.
inline double Normalize3(Vector3& v) {
    double length = Length3(v);
    if (length == 0) return 0;
    v.x = (float)(v.x / length);
    v.y = (float)(v.y / length);
    v.z = (float)(v.z / length);
    return length;
}
// Equal within 0.001 per component (exactly 0.001 counts as equal).
inline bool NearlyEqual3(const Vector3& a, const Vector3& b) {
    for (int i = 0; i < 3; i++) {
        double d = (double)a[i] - (double)b[i];
        if (d > 0.001 || d < -0.001) return false;
    }
    return true;
}
// (int)std::floor(q) without the library call wherever an int holds the result: grid cells
// take millions of them.
inline int FloorToInt(double q) {
    if (q > -2147483648.0 && q < 2147483647.0) {
        const int i = (int)q;
        return i - (q < (double)i);
    }
    return (int)std::floor(q);
}
// floor(x + 0.5) in double; halves round upwards. Through FloorToInt wherever an int holds
// it: vertex snapping takes three a lookup.
inline double RoundToNearest(float x) {
    const double q = (double)x + 0.5;
    return q > -2147483648.0 && q < 2147483647.0 ? (double)FloorToInt(q) : std::floor(q);
}
// The greatest float at or below v, and the least at or above it: a float compared with
// them gives the same answer as compared with v in double.
inline float FloatAtMost(double v) {
    const float f = (float)v;
    return (double)f > v ? std::nextafter(f, -INFINITY) : f;
}
inline float FloatAtLeast(double v) {
    const float f = (float)v;
    return (double)f < v ? std::nextafter(f, INFINITY) : f;
}
// Room for N points that a step writes before it reads: a Vector3 array would zero every
// element on each call, and the cuts and repairs make hundreds of thousands of calls.
template <int N>
union PointScratch {
    PointScratch() {}
    Vector3 points[N];
};
