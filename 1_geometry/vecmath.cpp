/*
 * Rounds a float to the nearest whole number in double, halves upwards.
 */
#include "1_geometry/vecmath.h"

#include <cmath>

double RoundToNearest(float x) { return std::floor((double)x + 0.5); }
