/*
 * Drives the plane table through its public calls and compares indexes, sides and stored values
 * with hand-worked cases, or with a plain scan in index order. Table tests share one fixture whose
 * table starts empty, so the expected indexes follow from the order in which a test adds its
 * planes. The face check tests build on that fixture: they put a square on a table plane, then
 * bend one property at a time and expect silence, a printed report or a fatal error. The bounds
 * helpers and the normal classification are tested without a table.
 */
#include "1_geometry/planes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "0_common/messages.h"
#include "1_geometry/records.h"
#include "testsupport/geometryfixtures.h"
#include "testsupport/testsupport.h"


namespace {

// Using one float for both components makes them equal in size to the last bit, so the tie cases
// below are true ties of the dominant axis.
const float s = (float)(1 / std::sqrt(2.0));  // nearest float to 1/sqrt(2)

class PlaneTableTest : public ::testing::Test {
  protected:
    PlaneTable planeTable;
    void SetUp() override { ResetMessageState(); }
};

// The plane as requested, then what entry 0 must hold and which side must be reported. Where side
// is 1, normal and dist are both negated: (0, 0, -1) at 64 is stored as (0, 0, 1) at -64.
struct CanonicalCase {
    Vector3 normal;
    float dist;
    Vector3 storedNormal;
    float storedDist;
    int type;
    int side;
};

TEST_F(PlaneTableTest, StoresCanonicalFormAndSide) {
    const CanonicalCase cases[] = {
        {{0, 0, -1}, 64, {0, 0, 1}, -64, 2, 1},
        {{0, 0, 1}, 64, {0, 0, 1}, 64, 2, 0},
        {{-1, 0, 0}, 5, {1, 0, 0}, -5, 0, 1},
        {{0, -1, 0}, -3, {0, 1, 0}, 3, 1, 1},
        {{-0.8f, 0.6f, 0}, 10, {0.8f, -0.6f, 0}, -10, 3, 1},
        {{-0.6f, 0.8f, 0}, 10, {-0.6f, 0.8f, 0}, 10, 4, 0},
        // Ties of the dominant axis go to X before Y and Y before Z.
        {{s, -s, 0}, 7, {s, -s, 0}, 7, 3, 0},
        {{0, s, s}, 7, {0, s, s}, 7, 4, 0},
        {{0, -s, -s}, 7, {0, s, s}, -7, 4, 1},
        {{-s, 0, -s}, 2, {s, 0, s}, -2, 3, 1},
        {{0.1f, 0.2f, -0.9747f}, 1, {-0.1f, -0.2f, 0.9747f}, -1, 5, 1},
    };
    for (const CanonicalCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.normal.x << " " << c.normal.y << " " << c.normal.z);
        // A fresh table for each case keeps the expected index at 0; otherwise a later case could
        // match or follow an earlier entry.
        planeTable = PlaneTable{};
        int side = -1;
        int index = FindOrAddPlane(planeTable, MakePlane(c.normal, c.dist), &side);
        ASSERT_EQ(index, 0);
        const Plane& stored = planeTable.planes[0];
        EXPECT_EQ(stored.normal.x, c.storedNormal.x);
        EXPECT_EQ(stored.normal.y, c.storedNormal.y);
        EXPECT_EQ(stored.normal.z, c.storedNormal.z);
        EXPECT_EQ(stored.dist, c.storedDist);
        EXPECT_EQ(stored.type, c.type);
        EXPECT_EQ(side, c.side);

        // Canonicalizing on its own must agree with what the lookup stored, since both have to
        // describe the same entry.
        Plane direct = MakePlane(c.normal, c.dist);
        CanonicalizePlane(direct);
        EXPECT_EQ(direct.type, c.type);
        EXPECT_EQ(direct.dist, c.storedDist);
    }
}

// Classification looks at the normal as given and does not flip it, so an exact -1 gets the
// dominant axis type 3..5. An axial type therefore also promises the sign of the normal.
TEST(ClassifyPlaneNormal, OnlyExactPlusOneIsAxial) {
    const struct {
        Vector3 normal;
        int type;
    } cases[] = {
        {{1, 0, 0}, 0},       {{0, 1, 0}, 1},        {{0, 0, 1}, 2}, {{-1, 0, 0}, 3},
        {{0, -1, 0}, 4},      {{0, 0, -1}, 5},       {{s, s, 0}, 3}, {{0, -s, s}, 4},
        {{0.6f, 0.8f, 0}, 4}, {{0.6f, 0, -0.8f}, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyPlaneNormal(c.normal), c.type)
            << c.normal.x << " " << c.normal.y << " " << c.normal.z;
    }
    // The canonical form of the same plane is axial.
    Plane p = MakePlane({-1, 0, 0}, 0);
    CanonicalizePlane(p);
    EXPECT_EQ(p.type, 0);
}

// Negating both normal and dist describes the same set of points, so the second call must find the
// first entry and report side 1 instead of adding one.
TEST_F(PlaneTableTest, OppositePlanesShareAnIndex) {
    int side = -1;
    int a = FindOrAddPlane(planeTable, MakePlane({0.6f, 0.8f, 0}, 12), &side);
    EXPECT_EQ(side, 0);
    int b = FindOrAddPlane(planeTable, MakePlane({-0.6f, -0.8f, 0}, -12), &side);
    EXPECT_EQ(side, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(planeTable.numbrushplanes, 1);
}

// The probes sit 0.0001 inside and outside the tolerance, far more than the float spacing near
// 100. The last one is 0.0101 from entry 0 and 0.0202 from entry 1, so it becomes entry 2.
TEST_F(PlaneTableTest, DistToleranceIsOneHundredth) {
    int side;
    ASSERT_EQ(FindOrAddPlane(planeTable, MakePlane({0, 1, 0}, 100), &side), 0);
    EXPECT_EQ(FindOrAddPlane(planeTable, MakePlane({0, 1, 0}, 100.0099f), &side), 0);
    EXPECT_EQ(FindOrAddPlane(planeTable, MakePlane({0, 1, 0}, 99.9901f), &side), 0);
    EXPECT_EQ(FindOrAddPlane(planeTable, MakePlane({0, 1, 0}, 100.0101f), &side), 1);
    EXPECT_EQ(FindOrAddPlane(planeTable, MakePlane({0, 1, 0}, 99.9899f), &side), 2);
    // A match hands back the stored plane, not the requested one.
    EXPECT_EQ(planeTable.planes[0].dist, 100);
}

TEST_F(PlaneTableTest, NormalToleranceIsOnDotProduct) {
    int side;
    ASSERT_EQ(FindOrAddPlane(planeTable, MakePlane({1, 0, 0}, 0), &side), 0);
    // Planes through the origin have dist 0, so the normals alone decide whether they match.
    auto tilted = [](double angle) {
        return MakePlane({(float)std::cos(angle), (float)std::sin(angle), 0}, 0);
    };
    // cos 0.003 = 0.9999955 matches; cos 0.0055 = 0.9999849 does not.
    EXPECT_EQ(FindOrAddPlane(planeTable, tilted(0.003), &side), 0);
    EXPECT_EQ(FindOrAddPlane(planeTable, tilted(0.0055), &side), 1);
}

TEST_F(PlaneTableTest, FirstMatchInIndexOrderWins) {
    int side;
    ASSERT_EQ(FindOrAddPlane(planeTable, MakePlane({0, 0, 1}, 0), &side), 0);
    // 0.015 is beyond 0.01 from entry 0 and so gets its own entry, yet the two tolerance ranges
    // overlap between 0.005 and 0.01.
    ASSERT_EQ(FindOrAddPlane(planeTable, MakePlane({0, 0, 1}, 0.015f), &side), 1);
    // Within tolerance of both entries.
    EXPECT_EQ(FindOrAddPlane(planeTable, MakePlane({0, 0, 1}, 0.0075f), &side), 0);
    // 0.012 away from entry 0 is too far, while entry 1 is only 0.003 away, so the later entry is
    // the right answer here.
    EXPECT_EQ(FindOrAddPlane(planeTable, MakePlane({0, 0, 1}, 0.012f), &side), 1);
}

TEST_F(PlaneTableTest, LookupFindsTheFirstMatchAsAScanWould) {
    // Planes crowded around unit boundaries of dist (where the lookup's buckets part),
    // nearly equal normals, negative, huge and non-finite dists: every call must give the
    // index a scan over the table in index order gives.
    const Vector3 normals[] = {{1, 0, 0}, {0, 0, 1}, {0.6f, 0.8f, 0}, {0.6f, 0.8000001f, 0},
                               {-0.6f, -0.8f, 0}, {0.48f, 0.6f, 0.64f}};
    const double dists[] = {0, 0.004, -0.004, 0.995, 1.004, 0.9999, 1.0, -1.0, -0.995,
                            -1.006, 2.009, 1.999, 64, 64.008, -63.995, 4e9, -4e9, 1e30};
    // The reference answer: canonicalize, then take the first entry within both tolerances. With
    // no match it returns the count, which is the index an added plane gets.
    auto scan = [this](const Plane& plane) {
        Plane c = plane;
        CanonicalizePlane(c);
        for (int i = 0; i < planeTable.numbrushplanes; i++) {
            const Plane& e = planeTable.planes[i];
            // The dot is rounded to float before the comparison while dist is subtracted in
            // double; changing either could move borderline pairs across the tolerance.
            if ((float)Dot3(e.normal, c.normal) > 0.99999 && std::fabs((double)e.dist - c.dist) < 0.01)
                return i;
        }
        return planeTable.numbrushplanes;  // a new entry
    };
    int found = 0;  // lookups that met an existing entry
    // The table is kept between rounds, so in the second round each of these planes meets an entry
    // made or matched in the first.
    for (int round = 0; round < 2; round++) {
        for (const Vector3& n : normals) {
            for (double d : dists) {
                for (double nudge : {0.0, 0.006, -0.006}) {
                    Plane p = MakePlane(n, (float)(d + nudge)), entry;
                    // The count and the expected index must be taken before FindOrAddPlane runs,
                    // because it may grow the table.
                    int entries = planeTable.numbrushplanes, expected = scan(p), side;
                    int index = -1, entrySide = -1;
                    // Called ahead of FindOrAddPlane, which would otherwise add the plane and make
                    // it known. The count compared below also shows that this call adds nothing.
                    const bool known = FindTablePlane(planeTable, p, &entry, &index, &entrySide);
                    EXPECT_EQ(FindOrAddPlane(planeTable, p, &side), expected)
                        << n.x << " " << n.y << " " << n.z << " dist " << p.dist;
                    EXPECT_EQ(known, expected < entries);
                    if (known) {
                        EXPECT_EQ(index, expected);
                        EXPECT_EQ(entrySide, side);
                    }
                    found += expected < entries;
                }
            }
        }
    }
    Plane nan = MakePlane({0, 1, 0}, std::numeric_limits<float>::quiet_NaN());
    int side, before = planeTable.numbrushplanes;
    EXPECT_EQ(FindOrAddPlane(planeTable, nan, &side), before);  // never matches, not even itself
    EXPECT_EQ(FindOrAddPlane(planeTable, nan, &side), before + 1);
    // One round makes 6 * 18 * 3 = 324 lookups, and the second round finds an entry for each, so a
    // lower count means that matching has broken down.
    EXPECT_GT(found, 300);
}

// Entries written into the table directly are found at the next lookup, also when the
// table was cut back below entries it had already indexed and written over.
TEST_F(PlaneTableTest, EntriesWrittenIntoTheTableAreFound) {
    int side;
    EXPECT_EQ(FindOrAddPlane(planeTable, MakePlane({1, 0, 0}, 10), &side), 0);
    EXPECT_EQ(FindOrAddPlane(planeTable, MakePlane({0, 1, 0}, 20), &side), 1);
    // Writes the entry past the count and then raises the count, bypassing FindOrAddPlane; the
    // lookup has to index it by itself.
    planeTable.planes[2] = MakePlane({0, 0, 1}, 30);
    planeTable.numbrushplanes = 3;
    EXPECT_EQ(FindOrAddPlane(planeTable, MakePlane({0, 0, 1}, 30.004f), &side), 2);

    // Slot 1 was already indexed as the Y plane at 20. Cutting back, overwriting and raising the
    // count to 2 leaves fewer entries than were indexed, so the old links must not be used for the
    // new contents.
    planeTable.numbrushplanes = 1;
    planeTable.planes[1] = MakePlane({0, 0, 1}, 40);
    planeTable.numbrushplanes = 2;
    EXPECT_EQ(FindOrAddPlane(planeTable, MakePlane({0, 0, 1}, 40), &side), 1);
    EXPECT_EQ(FindOrAddPlane(planeTable, MakePlane({0, 1, 0}, 20), &side), 2);  // gone: new
    EXPECT_EQ(FindOrAddPlane(planeTable, MakePlane({1, 0, 0}, 10), &side), 0);
}

// Fills 8191 of the 8192 slots with X planes at dist 0 to 8190, leaving room for exactly one more.
TEST_F(PlaneTableTest, FullTableIsFatalOnlyForANewPlane) {
    for (int i = 0; i < MAX_MAP_PLANES - 1; i++) {
        planeTable.planes[i] = MakePlane({1, 0, 0}, (float)i);
        planeTable.planes[i].type = 0;
    }
    planeTable.numbrushplanes = MAX_MAP_PLANES - 1;
    int side;
    EXPECT_EQ(FindOrAddPlane(planeTable, MakePlane({0, 1, 0}, 0), &side), MAX_MAP_PLANES - 1);
    EXPECT_EQ(planeTable.numbrushplanes, MAX_MAP_PLANES);
    // The canonical form is (1, 0, 0) at 20, which is entry 20: a full table still answers for
    // planes it holds.
    EXPECT_EQ(FindOrAddPlane(planeTable, MakePlane({-1, 0, 0}, -20), &side), 20);
    EXPECT_FATAL(FindOrAddPlane(planeTable, MakePlane({0, 0, 1}, 0), &side),
                 LIFTED_LIMIT("numbrushplanes == MAX_MAP_PLANES"));
    planeTable.extended = true;
    // The index equals MAX_MAP_PLANES, one past the initial size of the vector, so the table had
    // to grow; it also shows that the fatal call added nothing.
    EXPECT_EQ(FindOrAddPlane(planeTable, MakePlane({0, 0, 1}, 0), &side), MAX_MAP_PLANES);
    EXPECT_EQ(planeTable.planes[MAX_MAP_PLANES].type, 2);
    planeTable.extended = false;
}

TEST(Bounds, FirstPointSetsBothEnds) {
    Vector3 mins, maxs;
    ResetBounds(mins, maxs);
    EXPECT_EQ(mins.x, 99999);
    EXPECT_EQ(maxs.z, -99999);
    // The reset box is inside out, so the first point has to move mins and maxs on each axis,
    // which needs two independent comparisons.
    ExpandBounds(mins, maxs, {3, -4, 5});
    for (int i = 0; i < 3; i++) EXPECT_EQ(mins[i], maxs[i]);
    ExpandBounds(mins, maxs, {-1, 10, 5});
    EXPECT_EQ(mins.x, -1);
    EXPECT_EQ(mins.y, -4);
    EXPECT_EQ(maxs.x, 3);
    EXPECT_EQ(maxs.y, 10);
    EXPECT_EQ(mins.z, 5);
    EXPECT_EQ(maxs.z, 5);
}

// A 64-unit square on z = 0, clockwise seen from above (+z).
class CheckFaceTest : public PlaneTableTest {
  protected:
    Face face;
    void SetUp() override {
        PlaneTableTest::SetUp();
        // The lookup writes planeside directly; the normal is already canonical, so it becomes 0
        // and the face looks up along +z.
        face.planenum = FindOrAddPlane(planeTable, MakePlane({0, 0, 1}, 0), &face.planeside);
        const Vector3 square[] = {{0, 0, 0}, {0, 64, 0}, {64, 64, 0}, {64, 0, 0}};
        face.numpoints = 4;
        for (int i = 0; i < 4; i++) face.points[i] = square[i];
    }
};

TEST_F(CheckFaceTest, GoodFacePassesSilently) {
    ::testing::internal::CaptureStdout();
    CheckFace(planeTable, &face);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(CheckFaceTest, ViewedFromBehindTheWindingMustReverse) {
    // The same plane looked at from below: clockwise from below is the reverse order.
    face.planeside = 1;
    // Swapping the second and fourth corners reverses the winding while keeping the same first
    // point.
    std::swap(face.points[1], face.points[3]);
    CheckFace(planeTable, &face);
    std::swap(face.points[1], face.points[3]);
    EXPECT_FATAL(CheckFace(planeTable, &face), "CheckFace: non-convex");
}

// Exactly 18000 on either side still passes; the fatal cases below start at 18000.5.
TEST_F(CheckFaceTest, RangeLimitsAreInclusive) {
    face.points[0] = {-18000, -18000, 0};
    face.points[1] = {-18000, 18000, 0};
    face.points[2] = {18000, 18000, 0};
    face.points[3] = {18000, -18000, 0};
    CheckFace(planeTable, &face);
}

TEST_F(CheckFaceTest, OffPlanePointIsOnlyReported) {
    face.points[2].z = 0.06f;
    ::testing::internal::CaptureStdout();
    CheckFace(planeTable, &face);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "CheckFace: point off plane\n");

    // The message state is not a member of the fixture, so this setting would outlast the test
    // without the reset in SetUp.
    messageState.verbose = false;
    ::testing::internal::CaptureStdout();
    CheckFace(planeTable, &face);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(CheckFaceTest, BadFacesAreFatal) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row spoils one point of the good square. The dent moves corner (64, 64) to (16, 16),
    // which lies on the inner side of the diagonal from (0, 64) to (64, 0), since 16 + 16 is below
    // 64, and so turns that corner inward.
    const struct {
        const char* name;
        int point;  // -1: cut the face down to two points
        Vector3 value;
        const char* message;
    } cases[] = {
        {"two points", -1, {}, "CheckFace: 2 points"},
        {"above range", 2, {18000.5f, 64, 0}, "CheckFace: BUGUS_RANGE: 18000.500000"},
        {"below range", 0, {0, 0, -18001}, "CheckFace: BUGUS_RANGE: -18001.000000"},
        {"nan", 1, {0, nan, 0}, "CheckFace: BUGUS_RANGE: nan"},
        {"degenerate edge", 1, {0, 0.04f, 0}, "CheckFace: degenerate edge"},
        {"dent", 2, {16, 16, 0}, "CheckFace: non-convex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, so one row's damage does not reach the next.
        Face bad = face;
        if (c.point < 0)
            bad.numpoints = 2;
        else
            bad.points[c.point] = c.value;
        EXPECT_FATAL(CheckFace(planeTable, &bad), c.message);
    }
}

TEST_F(CheckFaceTest, ConvexityAllowsFiveHundredths) {
    // A fifth point dents the edge x = 64; the next corner then lies outside the dented edge
    // by about twice the dent.
    face.numpoints = 5;
    // The corner (64, 0) moves from slot 3 to slot 4, so that the dent falls between it and (64,
    // 64).
    face.points[4] = {64, 0, 0};
    // The edge from (64, 64) to (63.98, 32) reaches x = 63.96 at y = 0, so the corner at 64 is
    // about 0.04 outside, within 0.05.
    face.points[3] = {63.98f, 32, 0};
    CheckFace(planeTable, &face);
    // Now the extended edge reaches x = 63.94 and the corner is about 0.06 outside, past the
    // allowance.
    face.points[3] = {63.97f, 32, 0};
    EXPECT_FATAL(CheckFace(planeTable, &face), "CheckFace: non-convex");
}

}  // namespace
