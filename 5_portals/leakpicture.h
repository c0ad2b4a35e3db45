// The leak picture ("NAME-leak.svg"): a top and a side view of the faces on the tree's
// nodes, filled by contents, with the leak path from the entity to the exit in red, the
// entity's classname, a scale bar and the level's bounds. Any web browser shows it.
#pragma once

#include <string>
#include <vector>

#include "1_geometry/records.h"

struct LeakPictureInput {
    std::vector<Vector3> corners;  // the path: the entity first, the point past the exit last
    std::string classname;         // of the entity, as it is to be shown
    Vector3 mins, maxs;            // the level's bounds (of the world's brushes)
};

// Beyond this many faces the rest are left out, with a note in the picture: the file stays
// at a few hundred kilobytes for the largest levels.
constexpr int kMaxPictureFaces = 6000;

// The picture's pixel position of a point in the top view (x right, y up) or the side view
// (x right, z up) of a picture of the given bounds.
struct PictureProjection {
    Vector3 viewMins, viewMaxs;  // the level's bounds widened by 32 units
    double scale = 1;            // pixels per unit
    double left[2] = {0, 0};     // x of each view's left edge: [0] top view, [1] side view
    double top = 0;              // y of both views' upper edge
    int width = 0, height = 0;   // of the whole picture
    void Project(int view, const Vector3& p, double* x, double* y) const;
};
PictureProjection ProjectionForBounds(const Vector3& mins, const Vector3& maxs);

// The SVG text. Faces on one plane with the same contents share one path element per view;
// faces are taken in tree order (front before back), node list order; past maxFaces only
// the largest maxFaces are drawn (equal areas in tree order).
std::string LeakPictureSvg(const Node* head, const LeakPictureInput& input,
                           int maxFaces = kMaxPictureFaces);
// Fatal when the file cannot be written.
void WriteLeakPicture(const std::string& path, const Node* head, const LeakPictureInput& input);
