/*
 * Draws a level as an SVG picture with a top and a side view, and the leak path over both.
 * ProjectionForBounds fixes one scale and the page layout; LeakPictureSvg then collects the faces
 * of the tree, cuts them down to the limit and merges them by plane and style into path elements.
 * SVG paints in document order, so the faces are written before the path, the markers and the
 * labels. WriteLeakPicture saves the finished text. The input needs at least one corner, as the
 * first is drawn as the entity.
 */
#include "5_portals/leakpicture.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>

#include "0_common/messages.h"
#include "0_common/paths.h"

namespace {

constexpr double kMargin = 40;
constexpr double kPanel = 480;  // the longest extent of the level in pixels
constexpr double kTitle = 24;   // room for each view's title above it

// The name serves both as the selector in the style sheet and as the class of the path elements,
// and it is written unescaped along with the css, so both must be valid as they stand.
struct ContentsStyle {
    int contents;
    const char* name;
    const char* css;
};
// Contents of the brush a face belongs to; anything else is drawn as solid.
const ContentsStyle kStyles[] = {
    {CONTENTS_SOLID, "solid", "fill:#b8b0a0;stroke:#5a5448"},
    {CONTENTS_WATER, "water", "fill:#5088e8;stroke:#2050a0"},
    {CONTENTS_SLIME, "slime", "fill:#60c050;stroke:#307020"},
    {CONTENTS_LAVA, "lava", "fill:#f0a040;stroke:#a06010"},
    {CONTENTS_SKY, "sky", "fill:#a0d0f0;stroke:#5090b0"},
};

int StyleIndex(const Face* f) {
    // A face between open space and a brush shows the brush; between two brushes, the one
    // behind it.
    int contents = f->contents[1] != CONTENTS_EMPTY ? f->contents[1] : f->contents[0];
    for (int i = 0; i < (int)(sizeof(kStyles) / sizeof(kStyles[0])); i++) {
        if (kStyles[i].contents == contents) return i;
    }
    // Unlisted contents fall back on index 0, so solid has to stay first in the table.
    return 0;
}

// The attribute lets the compiler check the arguments against the format: parameter 2 is the
// format, and the values start at 3.
void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...) {
    // A single call adds at most 511 characters and cuts the rest. Path data has no such limit, so
    // it is joined with += instead.
    char buffer[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    out += buffer;
}

// One pass over the input, so the ampersands it writes are not escaped again. Apostrophes stay as
// they are, so an attribute holding the result needs double quotes.
std::string EscapeXml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// One path element's subpaths for each view.
struct FaceGroup {
    // Index into kStyles.
    int style = 0;
    std::string d[2];
};

// Integer pixels: a subpath per face, repeated corners dropped, faces that shrink to a
// point left out.
void AppendFacePath(std::string& d, const PictureProjection& view, int v, const Face* f) {
    std::string sub;
    long lastX = 0, lastY = 0;
    int corners = 0;
    for (int i = 0; i < f->numpoints; i++) {
        double x, y;
        view.Project(v, f->points[i], &x, &y);
        long px = std::lround(x), py = std::lround(y);
        // Compares with the last corner kept, not the first: x of 10.2, 10.4 and 30.1 at the same
        // y round to 10, 10 and 30, and the second is dropped.
        if (corners > 0 && px == lastX && py == lastY) continue;
        Append(sub, "%s%ld %ld", corners == 0 ? "M" : "L", px, py);
        lastX = px;
        lastY = py;
        corners++;
    }
    // Two corners are enough because a wall seen from above shrinks to a line, which its stroke
    // still shows.
    if (corners >= 2) d += sub + "Z";
}

// Tree order, front before back: the picture is the same on every run.
void GatherFaces(const Node* node, std::vector<const Face*>& faces) {
    // Anything but CONTENTS_NODE is a leaf and ends the recursion; faces are taken from the inner
    // nodes.
    if (node->contents != CONTENTS_NODE) return;
    for (const Face* f = node->faces; f; f = f->next) {
        if (f->numpoints > 0) faces.push_back(f);
    }
    GatherFaces(node->children[0], faces);
    GatherFaces(node->children[1], faces);
}

// Fans out from the first point and adds the cross products as vectors, each twice a triangle's
// area. A 16 by 16 square sums to 512 and gives 256; fewer than three points give 0. The points
// must lie in one plane, since the vectors of a bent face would partly cancel.
double FaceArea(const Face* f) {
    Vector3 sum = ZeroVector;
    for (int i = 2; i < f->numpoints; i++) {
        Vector3 a, b, cross;
        Subtract3(f->points[i - 1], f->points[0], a);
        Subtract3(f->points[i], f->points[0], b);
        Cross3(a, b, cross);
        Add3(sum, cross, sum);
    }
    return Length3(sum) / 2;
}

// Path points of an entity far outside the level are drawn at the view's edge.
Vector3 ClampToView(const PictureProjection& view, const Vector3& p) {
    Vector3 out;
    for (int axis = 0; axis < 3; axis++) {
        double lo = view.viewMins[axis], hi = view.viewMaxs[axis];
        // NaN would pass through std::clamp unchanged, so a coordinate that is not finite goes to
        // the middle of the view first.
        double c = std::isfinite(p[axis]) ? p[axis] : (lo + hi) / 2;
        out[axis] = (float)std::clamp(c, lo, hi);
    }
    return out;
}

// The largest power of two units whose bar stays under 160 pixels.
double ScaleBarUnits(double scale) {
    // At scale 0.46875 the doubling stops at 256 units, a bar of 120 pixels, since 512 would take
    // 240. The scale must be above zero or the loop would not end this way.
    double units = 1;
    while (units * 2 * scale <= 160) units *= 2;
    return units;
}

}  // namespace

void PictureProjection::Project(int view, const Vector3& p, double* x, double* y) const {
    *x = left[view] + ((double)p.x - viewMins.x) * scale;
    // SVG's y grows downwards, so height is measured down from the upper edge of the view: a point
    // at viewMaxs lands on `top`.
    double up = view == 0 ? (double)viewMaxs.y - p.y : (double)viewMaxs.z - p.z;
    *y = top + up * scale;
}

// A cube from -64 to 64 is padded to 192 units, so the scale is 2.5 and each panel 480 pixels
// wide. The second view then starts at 560, and the page is 1080 by 664.
PictureProjection ProjectionForBounds(const Vector3& mins, const Vector3& maxs) {
    PictureProjection view;
    double extent = 1;
    for (int axis = 0; axis < 3; axis++) {
        // A level without brushes has no bounds: a box around the origin instead.
        bool valid =
            std::isfinite(mins[axis]) && std::isfinite(maxs[axis]) && mins[axis] <= maxs[axis];
        view.viewMins[axis] = (float)((valid ? mins[axis] : -64.0) - 32);
        view.viewMaxs[axis] = (float)((valid ? maxs[axis] : 64.0) + 32);
        // The longest of the three axes sets the scale for both views, so lengths can be compared
        // between them and neither outgrows kPanel.
        extent = std::max(extent, (double)view.viewMaxs[axis] - view.viewMins[axis]);
    }
    view.scale = kPanel / extent;
    view.left[0] = kMargin;
    view.left[1] = 2 * kMargin + ((double)view.viewMaxs.x - view.viewMins.x) * view.scale;
    view.top = kMargin + kTitle;
    double panelHeight = std::max((double)view.viewMaxs.y - view.viewMins.y,
                                  (double)view.viewMaxs.z - view.viewMins.z) *
                         view.scale;
    // Both views show x across, so the second panel is as wide as the first; left[1] less two
    // margins gives that width back.
    view.width = (int)std::ceil(view.left[1] + (view.left[1] - 2 * kMargin) + kMargin);
    // The three margins below the panels hold the scale bar and the bounds text.
    view.height = (int)std::ceil(view.top + panelHeight + 3 * kMargin);
    return view;
}

std::string LeakPictureSvg(const Node* head, const LeakPictureInput& input, int maxFaces) {
    const PictureProjection view = ProjectionForBounds(input.mins, input.maxs);
    std::vector<const Face*> faces;
    GatherFaces(head, faces);
    const int total = (int)faces.size();
    const int drawn = std::min(total, maxFaces);
    if (drawn < total) {
        // The largest faces outline the whole level; ties keep tree order.
        std::vector<double> area(faces.size());
        std::vector<size_t> order(faces.size());
        for (size_t i = 0; i < faces.size(); i++) {
            area[i] = FaceArea(faces[i]);
            order[i] = i;
        }
        // Sorts indices, so each area is computed once and not at every comparison. The faces kept
        // are then in falling order of size, which also becomes the order of the groups.
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return area[a] > area[b]; });
        std::vector<const Face*> largest;
        for (int i = 0; i < drawn; i++) largest.push_back(faces[order[i]]);
        faces.swap(largest);
    }

    // Groups in the order of their first face.
    std::vector<FaceGroup> groups;
    // Holds positions in `groups`, which stay right when the vector grows. Walking this map
    // instead would give key order, not the order of first faces.
    std::map<std::pair<int, int>, size_t> groupOf;
    for (int i = 0; i < drawn; i++) {
        const Face* f = faces[i];
        int style = StyleIndex(f);
        auto key = std::make_pair(f->planenum, style);
        auto found = groupOf.find(key);
        if (found == groupOf.end()) {
            // The size is read before the push_back below, so it is the index of the group about
            // to be added.
            found = groupOf.emplace(key, groups.size()).first;
            groups.push_back(FaceGroup{style, {}});
        }
        for (int v = 0; v < 2; v++) AppendFacePath(groups[found->second].d[v], view, v, f);
    }

    std::string svg;
    Append(svg,
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
           "viewBox=\"0 0 %d %d\">\n",
           view.width, view.height, view.width, view.height);
    svg += "<style>path{fill-opacity:.3;stroke-width:.7}";
    for (const ContentsStyle& s : kStyles) Append(svg, ".%s{%s}", s.name, s.css);
    svg +=
        ".leak{fill:none;stroke:#ff0000;stroke-width:3;stroke-linejoin:round}"
        "text{font:13px sans-serif;fill:#202020}</style>\n";
    Append(svg, "<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", view.width, view.height);

    const char* titles[2] = {"top view (x right, y up)", "side view (x right, z up)"};
    std::vector<Vector3> corners;
    for (const Vector3& c : input.corners) corners.push_back(ClampToView(view, c));
    // LeakPathCorners puts the point beyond the exit last and the exit's centre just before it.
    // With fewer than three corners there is no such pair, and the last one is marked.
    const Vector3 exit = corners.size() >= 3 ? corners[corners.size() - 2] : corners.back();
    for (int v = 0; v < 2; v++) {
        Append(svg, "<text x=\"%.0f\" y=\"%.0f\">%s</text>\n", view.left[v], view.top - 8,
               titles[v]);
        for (const FaceGroup& g : groups) {
            // A group can have shrunk to nothing in one view and still show in the other.
            if (g.d[v].empty()) continue;
            Append(svg, "<path class=\"%s\" d=\"", kStyles[g.style].name);
            svg += g.d[v] + "\"/>\n";
        }
        double x, y;
        view.Project(v, exit, &x, &y);
        // SVG places a rect by its upper left corner, so half of the 14 pixels is taken off to
        // centre it on the exit.
        Append(svg,
               "<rect id=\"exit-%d\" x=\"%.1f\" y=\"%.1f\" width=\"14\" height=\"14\" "
               "fill=\"none\" stroke=\"#000000\" stroke-width=\"2\"/>\n",
               v, x - 7, y - 7);
        svg += "<polyline class=\"leak\" points=\"";
        for (size_t i = 0; i < corners.size(); i++) {
            view.Project(v, corners[i], &x, &y);
            Append(svg, "%s%.1f,%.1f", i ? " " : "", x, y);
        }
        svg += "\"/>\n";
        view.Project(v, corners.front(), &x, &y);
        Append(svg, "<circle id=\"entity-%d\" cx=\"%.1f\" cy=\"%.1f\" r=\"5\" fill=\"#1030c0\"/>\n",
               v, x, y);
        Append(svg, "<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", x + 8, y - 8,
               EscapeXml(input.classname).c_str());
        // The loop over the corners and the entity marker have reused x and y, so the exit is
        // projected again.
        view.Project(v, exit, &x, &y);
        Append(svg, "<text x=\"%.1f\" y=\"%.1f\">exit</text>\n", x + 10, y + 16);
    }

    double units = ScaleBarUnits(view.scale);
    // On a page 664 high the bar lies at 594 and the bounds text at 618, below panels that end at
    // 544.
    double barY = view.height - 2 * kMargin + 10;
    Append(svg,
           "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\" stroke=\"#000000\" "
           "stroke-width=\"3\"/>\n",
           kMargin, barY, kMargin + units * view.scale, barY);
    Append(svg, "<text x=\"%.0f\" y=\"%.0f\">%.0f units</text>\n", kMargin + units * view.scale + 8,
           barY + 4, units);
    // Prints the bounds as given, without the padding of the view. The text element stays open so
    // that the note on dropped faces can join the same line.
    Append(svg, "<text x=\"%.0f\" y=\"%.0f\">bounds (%.0f %.0f %.0f) to (%.0f %.0f %.0f)", kMargin,
           barY + 24, (double)input.mins.x, (double)input.mins.y, (double)input.mins.z,
           (double)input.maxs.x, (double)input.maxs.y, (double)input.maxs.z);
    if (drawn < total) Append(svg, "; only the largest %d of %d faces are drawn", drawn, total);
    svg += "</text>\n</svg>\n";
    return svg;
}

void WriteLeakPicture(const std::string& path, const Node* head, const LeakPictureInput& input) {
    std::string svg = LeakPictureSvg(head, input);
    FILE* f = fopen(path.c_str(), "w");
    // The lines below use f unchecked, so they rely on FatalError not returning.
    if (!f) FatalError("Couldn't open %s", path.c_str());
    fwrite(svg.data(), 1, svg.size(), f);
    CloseWrittenFile(f, path);
}
