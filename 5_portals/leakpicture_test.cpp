#include "5_portals/leakpicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

namespace {

// A node with faces on it and two empty leafs: only the node's faces are drawn.
class LeakPictureTest : public ::testing::Test {
  protected:
    RecordPool pool;  // first: the records outlive every table below
    Node* head = nullptr;
    LeakPictureInput input;

    void SetUp() override {
        head = pool.NewNode();
        head->planenum = 0;
        head->contents = CONTENTS_NODE;
        for (Node*& child : head->children) {
            child = pool.NewNode();
            child->planenum = -1;
            child->contents = CONTENTS_EMPTY;
        }
        input.classname = "info_player_start";
        input.mins = {-64, -32, 0};
        input.maxs = {64, 32, 128};
        input.corners = {{-32, 0, 40}, {0, 0, 40}, {64, 8, 56}, {80, 8, 56}};
    }
    void TearDown() override {
        for (Face* f = head->faces; f;) {
            Face* next = f->next;
            ReleaseFace(f);
            f = next;
        }
        ReleaseNode(head->children[0]);
        ReleaseNode(head->children[1]);
        ReleaseNode(head);
    }
    // A square of side 16 at height z, added to the front of the node's list.
    void AddFloor(int planenum, float x, float z, int behind) {
        Face* f = pool.NewFace();
        f->planenum = planenum;
        f->contents[0] = CONTENTS_EMPTY;
        f->contents[1] = behind;
        const Vector3 points[4] = {{x, 0, z}, {x + 16, 0, z}, {x + 16, 16, z}, {x, 16, z}};
        for (const Vector3& p : points) f->points[f->numpoints++] = p;
        f->next = head->faces;
        head->faces = f;
    }
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }
    // The "ATTR" value of the element with the id, as a number.
    static double Attribute(const std::string& svg, const std::string& id,
                            const std::string& attr) {
        std::smatch m;
        std::regex element("<[a-z]+ id=\"" + id + "\"[^>]*");
        if (!std::regex_search(svg, m, element)) return NAN;
        std::string tag = m.str();
        std::regex value(" " + attr + "=\"([-0-9.]+)\"");
        if (!std::regex_search(tag, m, value)) return NAN;
        return std::stod(m[1].str());
    }
};

TEST_F(LeakPictureTest, MarkersSitWhereTheEntityAndTheExitProject) {
    std::string svg = LeakPictureSvg(head, input);
    PictureProjection view = ProjectionForBounds(input.mins, input.maxs);
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    for (int v = 0; v < 2; v++) {
        SCOPED_TRACE(v);
        double x, y;
        view.Project(v, input.corners.front(), &x, &y);
        EXPECT_NEAR(Attribute(svg, "entity-" + std::to_string(v), "cx"), x, 0.05);
        EXPECT_NEAR(Attribute(svg, "entity-" + std::to_string(v), "cy"), y, 0.05);
        view.Project(v, input.corners[2], &x, &y);  // the exit: the corner before the last
        EXPECT_NEAR(Attribute(svg, "exit-" + std::to_string(v), "x"), x - 7, 0.05);
        EXPECT_NEAR(Attribute(svg, "exit-" + std::to_string(v), "y"), y - 7, 0.05);
    }
    EXPECT_EQ(Count(svg, "<polyline class=\"leak\""), 2);
    EXPECT_EQ(Count(svg, ">info_player_start</text>"), 2);
    EXPECT_NE(svg.find(">64 units</text>"), std::string::npos);  // 160 pixels at 2.5 per unit
    EXPECT_NE(svg.find(">bounds (-64 -32 0) to (64 32 128)</text>"), std::string::npos);
}

// Both views put the longest extent (128 + 2 * 32 units) into 480 pixels, up is up, and the
// side view starts right of the top view.
TEST_F(LeakPictureTest, ProjectionKeepsTheScaleAndTheDirections) {
    PictureProjection view = ProjectionForBounds(input.mins, input.maxs);
    EXPECT_DOUBLE_EQ(view.scale, 480.0 / 192);
    double x0, y0, x1, y1;
    view.Project(0, {0, 0, 0}, &x0, &y0);
    view.Project(0, {10, 10, 0}, &x1, &y1);
    EXPECT_DOUBLE_EQ(x1 - x0, 25);
    EXPECT_DOUBLE_EQ(y1 - y0, -25);
    view.Project(1, {0, 99, 0}, &x1, &y1);
    view.Project(1, {0, 0, 10}, &x0, &y0);
    EXPECT_DOUBLE_EQ(y0 - y1, -25);
    EXPECT_GT(x1, view.left[0] + (64 + 32 + 64 + 32) * view.scale);
    EXPECT_LE(x1, view.width);
    // A level without brushes still gets a picture around the origin.
    Vector3 mins = {INFINITY, INFINITY, INFINITY}, maxs = {-INFINITY, -INFINITY, -INFINITY};
    PictureProjection empty = ProjectionForBounds(mins, maxs);
    EXPECT_DOUBLE_EQ(empty.scale, 480.0 / 192);
}

// Faces of one plane and contents share a path per view; other contents get their own.
TEST_F(LeakPictureTest, FacesAreGroupedByPlaneAndContents) {
    AddFloor(3, 0, 0, CONTENTS_SOLID);
    AddFloor(3, 32, 0, CONTENTS_SOLID);
    AddFloor(3, -32, 0, CONTENTS_WATER);
    AddFloor(5, 0, 64, CONTENTS_LAVA);
    std::string svg = LeakPictureSvg(head, input);
    EXPECT_EQ(Count(svg, "<path class=\"solid\""), 2);
    EXPECT_EQ(Count(svg, "<path class=\"water\""), 2);
    EXPECT_EQ(Count(svg, "<path class=\"lava\""), 2);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, std::regex("<path class=\"solid\" d=\"([^\"]*)\"")));
    EXPECT_EQ(Count(m[1].str(), "M"), 2);
    EXPECT_EQ(Count(m[1].str(), "Z"), 2);
    EXPECT_EQ(svg.find("only the first"), std::string::npos);
}

// Past the limit the largest faces stay: they outline the level.
TEST_F(LeakPictureTest, FacesPastTheLimitAreLeftOutWithANote) {
    // The list: the 48 x 16 solid face, then two of 16 x 16: the solid one comes first.
    AddFloor(3, 32, 0, CONTENTS_WATER);
    AddFloor(3, 0, 0, CONTENTS_SOLID);
    AddFloor(3, 16, 0, CONTENTS_SOLID);
    head->faces->points[1].x = head->faces->points[2].x = 64;
    std::string svg = LeakPictureSvg(head, input, 2);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, std::regex("<path class=\"solid\" d=\"([^\"]*)\"")));
    EXPECT_EQ(Count(m[1].str(), "M"), 2);
    EXPECT_EQ(svg.find("class=\"water\""), std::string::npos);
    EXPECT_NE(svg.find("; only the largest 2 of 3 faces are drawn</text>"), std::string::npos);
}

// Text that would break the markup is escaped; a path point far outside the level or not a
// number is drawn at the edge of the view.
TEST_F(LeakPictureTest, OddInputStaysValidMarkup) {
    input.classname = "a<b&\"c\">";
    input.corners.front() = {1e30f, NAN, -1e30f};
    std::string svg = LeakPictureSvg(head, input);
    EXPECT_NE(svg.find(">a&lt;b&amp;&quot;c&quot;&gt;</text>"), std::string::npos);
    PictureProjection view = ProjectionForBounds(input.mins, input.maxs);
    double x, y;
    view.Project(0, {96, 0, -32}, &x, &y);  // the view's +x edge, halfway along y
    EXPECT_NEAR(Attribute(svg, "entity-0", "cx"), x, 0.05);
    EXPECT_NEAR(Attribute(svg, "entity-0", "cy"), y, 0.05);
    view.Project(1, {96, 0, -32}, &x, &y);  // the view's bottom edge
    EXPECT_NEAR(Attribute(svg, "entity-1", "cy"), y, 0.05);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
}

}  // namespace
