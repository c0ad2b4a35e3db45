#include "1_geometry/vecmath.h"

#include <cmath>

void Cross3(const Vector3& a, const Vector3& b, Vector3& out) {
    out.x = (float)((double)a.y * b.z - (double)a.z * b.y);
    out.y = (float)((double)a.z * b.x - (double)a.x * b.z);
    out.z = (float)((double)a.x * b.y - (double)a.y * b.x);
}

double Length3(const Vector3& v) {
    double sum = 0;
    sum += (double)v.x * v.x;
    sum += (double)v.y * v.y;
    sum += (double)v.z * v.z;
    return std::sqrt(sum);
}

double Normalize3(Vector3& v) {
    double length = Length3(v);
    if (length == 0) return 0;
    v.x = (float)(v.x / length);
    v.y = (float)(v.y / length);
    v.z = (float)(v.z / length);
    return length;
}

double RoundToNearest(float x) { return std::floor((double)x + 0.5); }
