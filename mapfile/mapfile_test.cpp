/*
 * Checks the level-source parser by building small sources as text, parsing them through the
 * fixture and reading the results back from the global mapData and bsp tables. List order, table
 * order, float results and console text are compared exactly, so a change in any of these shows
 * up. The tables outlive a single parse, so the fixture clears them before each test, and tests
 * that parse repeatedly and then look at texinfo records empty the lump arrays between parses.
 * Malformed input and overfull tables are checked by the fatal message they end with.
 */
#include "mapfile/mapfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bspfile/bspfile.h"
#include "common/messages.h"
#include "common/settings.h"
#include "mapfile/entities.h"
#include "testsupport/testsupport.h"

namespace {

// The six face lines of an axial box, outward normals, in the order +z -z +x -x +y -y.
std::string BoxBrush(const Vector3& lo, const Vector3& hi, const std::string& texture = "stone") {
    auto point = [](float x, float y, float z) {
        char text[96];
        snprintf(text, sizeof(text), "( %g %g %g ) ", x, y, z);
        return std::string(text);
    };
    // The five numbers are x-offset, y-offset, rotation, x-scale and y-scale.
    const std::string tail = texture + " 0 0 0 1 1\n";
    std::string s = "{\n";
    // With lo (0,0,0) and hi (64,32,16) this line starts ( 0 0 16 ) ( 0 32 16 ) ( 64 0 16 ), which
    // runs clockwise seen from above and so gives the normal +z. Swapping two points of a line
    // would turn its plane round.
    s += point(lo.x, lo.y, hi.z) + point(lo.x, hi.y, hi.z) + point(hi.x, lo.y, hi.z) + tail;
    s += point(lo.x, lo.y, lo.z) + point(hi.x, lo.y, lo.z) + point(lo.x, hi.y, lo.z) + tail;
    s += point(hi.x, lo.y, lo.z) + point(hi.x, lo.y, hi.z) + point(hi.x, hi.y, lo.z) + tail;
    s += point(lo.x, lo.y, lo.z) + point(lo.x, hi.y, lo.z) + point(lo.x, lo.y, hi.z) + tail;
    s += point(lo.x, hi.y, lo.z) + point(hi.x, hi.y, lo.z) + point(lo.x, hi.y, hi.z) + tail;
    s += point(lo.x, lo.y, lo.z) + point(lo.x, lo.y, hi.z) + point(hi.x, lo.y, lo.z) + tail;
    return s + "}\n";
}

// Starts each test from default settings, fresh lump arrays and empty map tables, and adds helpers
// for parsing text and reading results back.
class MapFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetSettings();
        ResetMessageState();
        // Swallows whatever the allocation prints. The capture is closed before the test body
        // runs, because Google Test allows one stdout capture at a time and Parse opens its own.
        testing::internal::CaptureStdout();
        AllocateLumpArrays();
        testing::internal::GetCapturedStdout();
        ResetMapData();
    }
    // The settings are shared by the whole process, so a change made by a test, such as alt45,
    // must not reach tests outside this fixture.
    void TearDown() override { ResetSettings(); }

    // Parses and returns the console output of the parse.
    std::string Parse(const std::string& text) {
        testing::internal::CaptureStdout();
        ParseMapText(text.c_str());
        return testing::internal::GetCapturedStdout();
    }

    // Flattens the pair list into key=value strings in list order, so one vector comparison checks
    // content, order and count together.
    std::vector<std::string> Keys(const Entity& entity) {
        std::vector<std::string> pairs;
        for (const Epair* p = entity.epairs; p; p = p->next)
            pairs.push_back(p->key + "=" + p->value);
        return pairs;
    }

    // The texinfo record of the newest face of the newest brush.
    const TexInfo& NewestFaceTexInfo() {
        // Takes the list heads of entity 0, so the parsed source must give that entity a brush,
        // and the brush at least one face that was not dropped.
        const MapFace* face = mapData.entities[0].brushes->faces;
        EXPECT_NE(face, nullptr);
        return bsp.texinfo[face->texinfo];
    }
};

TEST_F(MapFileTest, EntitiesPairsAndBrushesAreListedLastFirst) {
    Parse("{\n\"classname\" \"worldspawn\"\n\"wad\" \"a.wad\"\n\"wad\" \"b.wad\"\n" +
          BoxBrush({0, 0, 0}, {64, 32, 16}) + BoxBrush({100, 0, 0}, {101, 1, 1}) +
          "}\n{ \"classname\" \"info_player_start\" \"origin\" \"16 -32 8.5\" }\n{ }\n");

    // These two stop the test on failure, since the lines below index both tables.
    ASSERT_EQ(mapData.num_entities, 3);
    ASSERT_EQ(mapData.mapBrushCount, 2);
    const Entity& world = mapData.entities[0];
    EXPECT_EQ(Keys(world),
              (std::vector<std::string>{"wad=b.wad", "wad=a.wad", "classname=worldspawn"}));
    // Of two pairs with the same key the later one in the source is found, as it stands nearer the
    // list head.
    EXPECT_EQ(FindKeyValue(world, "wad"), "b.wad");
    // The brushes lie in the mapBrushes array in source order, and only the links run backwards:
    // the second box is the head and points to the first.
    EXPECT_EQ(world.brushes, &mapData.mapBrushes[1]);
    EXPECT_EQ(world.brushes->next, &mapData.mapBrushes[0]);
    EXPECT_EQ(world.brushes->next->next, nullptr);
    EXPECT_TRUE(NearlyEqual3(world.origin, ZeroVector));

    const Entity& player = mapData.entities[1];
    // Exact comparison works here because 16, -32 and 8.5 have exact float values.
    EXPECT_EQ(player.origin.x, 16);
    EXPECT_EQ(player.origin.y, -32);
    EXPECT_EQ(player.origin.z, 8.5f);
    EXPECT_EQ(player.brushes, nullptr);

    // An entity without pairs or brushes is valid and still takes a table slot.
    EXPECT_EQ(mapData.entities[2].epairs, nullptr);
    EXPECT_EQ(mapData.entities[2].brushes, nullptr);
    // The line of each opening brace: four key lines and two brushes of eight lines first.
    EXPECT_EQ(world.line, 1);
    EXPECT_EQ(player.line, 22);
    EXPECT_EQ(mapData.entities[2].line, 23);
    EXPECT_EQ(mapData.mapBrushes[0].line, 5);
    EXPECT_EQ(mapData.mapBrushes[1].line, 13);

    // Face lines were +z -z +x -x +y -y: the list holds them the other way round.
    struct Expected {
        Vector3 normal;
        float dist;
    };
    // Distances are measured along each outward normal of the 64 x 32 x 16 box: the +y face at y =
    // 32 gives 32, while the three faces through the origin give 0.
    const Expected faces[] = {{{0, -1, 0}, 0}, {{0, 1, 0}, 32}, {{-1, 0, 0}, 0},
                              {{1, 0, 0}, 64}, {{0, 0, -1}, 0}, {{0, 0, 1}, 16}};
    const MapFace* face = mapData.mapBrushes[0].faces;
    for (const Expected& e : faces) {
        ASSERT_NE(face, nullptr);
        EXPECT_TRUE(NearlyEqual3(face->plane.normal, e.normal))
            << face->plane.normal.x << " " << face->plane.normal.y << " " << face->plane.normal.z;
        EXPECT_EQ(face->plane.dist + 0.0f, e.dist);
        face = face->next;
    }
    // The list must end after the six expected faces; the loop alone would not notice an extra
    // one.
    EXPECT_EQ(face, nullptr);
}

// Line breaks between whole points are accepted, as is a brush brace on the line of a key pair.
// The error cases further down show that a break inside a point is not. The lone face also shows
// that a brush need not enclose a volume to be parsed.
TEST_F(MapFileTest, BracesKeysAndPointsMayStandOnTheirOwnLines) {
    Parse(
        "{ \"classname\" \"worldspawn\" {\n\n  ( 0 0 0 )\n( 0 1 0 )\n( 1 0 0 ) stone 0 0 0 1 1 }\n"
        "}\n{\n}\n");
    ASSERT_EQ(mapData.num_entities, 2);
    ASSERT_EQ(mapData.mapBrushCount, 1);
    const MapFace* face = mapData.mapBrushes[0].faces;
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->next, nullptr);
    EXPECT_TRUE(NearlyEqual3(face->plane.normal, {0, 0, 1}));
    EXPECT_EQ(Keys(mapData.entities[0]), (std::vector<std::string>{"classname=worldspawn"}));
    EXPECT_EQ(mapData.entities[1].line, 7);  // the brace after the blank line is counted
}

TEST_F(MapFileTest, KeyOf30CharactersIsKept) {
    // The longest key accepted; the error cases include one of 31 characters.
    const std::string key(30, 'k');
    Parse("{ \"" + key + "\" \"v\" }");
    EXPECT_EQ(FindKeyValue(mapData.entities[0], key), "v");
}

// One malformed source. The name is printed when the case fails, and the pattern is a regular
// expression, hence the escaped brace in one of them.
struct MapErrorCase {
    const char* name;
    std::string text;
    const char* pattern;
};

// Three points of the plane z = 0, in the order that gives the normal +z: (0,-1,0) x (1,-1,0),
// taken from the middle point, is (0,0,1). Texture and numbers are left for the user to append.
const char* const kFloor = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 )";

TEST_F(MapFileTest, MalformedSourcesStopWithTheirMessage) {
    const std::string floor = kFloor;
    const MapErrorCase cases[] = {
        {"value on the next line", "{\n\"classname\"\n\"worldspawn\"\n}",
         "Line 2 is incomplete\n$"},
        {"point split over two lines", "{\n{\n( 0 0\n0 ) ( 0 1 0 ) ( 1 0 0 ) s 0 0 0 1 1\n}\n}",
         "Line 3 is incomplete\n$"},
        {"numbers after a lone parenthesis", "{\n{\n(\n0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) s 0 0 0 1 1 } }",
         "Line 3 is incomplete\n$"},
        {"texture on the next line", "{ {\n" + floor + "\nstone 0 0 0 1 1\n} }",
         "Line 2 is incomplete\n$"},
        {"scale missing", "{ {\n" + floor + " stone 0 0 0 1\n} }", "Line 2 is incomplete\n$"},
        {"comment where a value is due", "{ \"a\" // c\n\"b\" }", "Line 1 is incomplete\n\n$"},
        {"no opening brace", "\"classname\" \"worldspawn\"", "ParseEntity: \\{ not found"},
        {"end of text in an entity", "{ \"a\" \"b\"", "ParseEntity: EOF without closing brace"},
        {"end of text in a brush", "{ { " + floor + " s 0 0 0 1 1",
         "ParseEntity: EOF without closing brace"},
        {"key of 31 characters", "{ \"" + std::string(31, 'k') + "\" \"v\" }",
         "ParseEpar: token too long"},
        {"missing opening parenthesis", "{ { 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) s 0 0 0 1 1 } }",
         "parsing brush"},
        {"missing closing parenthesis", "{ { ( 0 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) s 0 0 0 1 1 } }",
         "parsing brush"},
        {"parenthesis glued to a number", "{ { (0 0 0) ( 0 1 0 ) ( 1 0 0 ) s 0 0 0 1 1 } }",
         "parsing brush"},
        {"text ends after the first point", "{ { ( 0 0 0 )", "parsing brush"},
        {"second point without parenthesis", "{ { ( 0 0 0 ) 0 1 0 ) ( 1 0 0 ) s 0 0 0 1 1 } }",
         "parsing brush"},
        {"text ends in a quoted value", "{ \"a\" \"b }", "EOF inside quoted token"},
    };
    for (const auto& c : cases) {
        EXPECT_FATAL(ParseMapText(c.text.c_str()), c.pattern) << c.name;
    }
}

std::string Repeat(const std::string& item, int count) {
    std::string text;
    for (int i = 0; i < count; i++) text += item;
    return text;
}

// One brush of parallel floor lines at heights 0, 1, 2, ...: with numbered textures
// ("t0", "t1", ...) or one texture with numbered x-offsets.
std::string FloorLines(int count, bool numberedTextures) {
    // For i = 5 the line ends in "t5 0 0 0 1 1" with numbered textures and in "stone 5 0 0 1 1"
    // without. The heights differ so that no line is dropped as a duplicate plane.
    std::string text = "{ {\n";
    for (int i = 0; i < count; i++) {
        std::string n = std::to_string(i);
        std::string texture = numberedTextures ? "t" : "stone ";
        texture += n;
        text += "( 0 0 " + n + " ) ( 0 1 " + n + " ) ( 1 0 " + n + " ) " + texture +
                (numberedTextures ? " 0" : "") + " 0 0 1 1\n";
    }
    return text + "} }";
}

// Fills each table to exactly its limit, which must succeed, and then parses a source with one
// item more, which must stop with that table's message. The repeated calls count on each parse
// starting with empty map tables.
TEST_F(MapFileTest, TableLimitsAreEnforced) {
    Parse(Repeat("{ } ", MAX_MAP_ENTITIES));
    EXPECT_EQ(mapData.num_entities, MAX_MAP_ENTITIES);
    EXPECT_FATAL(ParseMapText(Repeat("{ } ", MAX_MAP_ENTITIES + 1).c_str()),
                 "num_entities == MAX_MAP_ENTITIES");

    // Brushes without faces are enough to fill this table, and they add no textures or texinfo
    // records.
    Parse("{ " + Repeat("{ } ", MAX_MAP_BRUSHES) + "}");
    EXPECT_EQ(mapData.mapBrushCount, MAX_MAP_BRUSHES);
    EXPECT_FATAL(ParseMapText(("{ " + Repeat("{ } ", MAX_MAP_BRUSHES + 1) + "}").c_str()),
                 "mapBrushCount == MAX_MAP_BRUSHES");

    // Each texture name also makes its own texinfo record, so this parse fills both tables. One
    // name more must stop at the name table, the limit named in the expected message.
    Parse(FloorLines(MAX_MAP_TEXINFO, true));
    EXPECT_EQ(mapData.nummiptex, MAX_MAP_TEXINFO);
    EXPECT_FATAL(ParseMapText(FloorLines(MAX_MAP_TEXINFO + 1, true).c_str()),
                 "nummiptex == MAX_MAP_TEXINFO");

    // The texinfo records of the numbered textures are still there and fill the table. Without
    // this reset only offset 0 could share one of them, and offset 1 would already overflow.
    AllocateLumpArrays();
    Parse(FloorLines(MAX_MAP_TEXINFO, false));
    EXPECT_EQ(bsp.numtexinfo, MAX_MAP_TEXINFO);
    AllocateLumpArrays();
    EXPECT_FATAL(ParseMapText(FloorLines(MAX_MAP_TEXINFO + 1, false).c_str()),
                 "numtexinfo == MAX_MAP_TEXINFO");
}

// One face line and the projection expected from it. Each row of vecs is an axis, s then t, with
// its offset as the fourth number.
struct ProjectionCase {
    const char* name;
    const char* points;
    const char* fields;  // x-offset y-offset rotation x-scale y-scale
    bool alt45;
    float vecs[2][4];
};

TEST_F(MapFileTest, TextureProjection) {
    const char* wall = "( 0 0 0 ) ( 0 0 1 ) ( 0 1 0 )";  // normal +x
    const char* slope =
        "( 0 1 0 ) ( 0 0 0 ) ( -1 0 1 )";  // normal (1,0,1)/sqrt 2: rows 0 and 2 tie
    const float c45 = 0.707106769f;
    // On a floor the unrotated axes are s = (1,0,0) and t = (0,-1,0). A rotation by 90 turns s
    // into (0,1,0) and t into (1,0,0). Angles 90, 180 and 270 must come out exact, while -90 goes
    // through float sine and cosine and keeps a residue of about 4.4e-8. A scale divides its axis
    // but not its offset: y-scale 0.5 turns the wall's -1 into -2 and leaves -8 as it is.
    const ProjectionCase cases[] = {
        {"floor", kFloor, "0 0 0 1 1", false, {{1, 0, 0, 0}, {0, -1, 0, 0}}},
        {"scales 0 become 1", kFloor, "0 0 0 0 0", false, {{1, 0, 0, 0}, {0, -1, 0, 0}}},
        {"rotation 90 on a floor", kFloor, "0 0 90 1 1", false, {{0, 1, 0, 0}, {1, 0, 0, 0}}},
        {"rotation 180", kFloor, "0 0 180 1 1", false, {{-1, 0, 0, 0}, {0, 1, 0, 0}}},
        {"rotation 270 is exact", kFloor, "0 0 270 1 1", false, {{0, -1, 0, 0}, {-1, 0, 0, 0}}},
        {"rotation -90 is computed",
         kFloor,
         "0 0 -90 1 1",
         false,
         {{-4.37113883e-08f, -1, 0, 0}, {-1, 4.37113883e-08f, 0, 0}}},
        {"rotation 45", kFloor, "0 0 45 1 1", false, {{c45, c45, 0, 0}, {c45, -c45, 0, 0}}},
        {"x-scale 2", kFloor, "0 0 0 2 1", false, {{0.5f, 0, 0, 0}, {0, -1, 0, 0}}},
        {"fractional offsets are cut",
         kFloor,
         "16.75 -3.5 0 1 1",
         false,
         {{1, 0, 0, 16}, {0, -1, 0, -3}}},
        {"fractional rotation is cut", kFloor, "0 0 90.9 1 1", false, {{0, 1, 0, 0}, {1, 0, 0, 0}}},
        {"wall with y-scale 0.5", wall, "8 -8 0 1 0.5", false, {{0, 1, 0, 8}, {0, 0, -2, -8}}},
        {"45 degree tie keeps the floor row",
         slope,
         "0 0 0 1 1",
         false,
         {{1, 0, 0, 0}, {0, -1, 0, 0}}},
        {"45 degree tie moves to the wall row with -alt45",
         slope,
         "0 0 0 1 1",
         true,
         {{0, 1, 0, 0}, {0, 0, -1, 0}}},
        {"-alt45 leaves an axial floor alone",
         kFloor,
         "0 0 0 1 1",
         true,
         {{1, 0, 0, 0}, {0, -1, 0, 0}}},
        {"text that is not a number reads as 0",
         kFloor,
         "x 0x10 y 1 1",
         false,
         {{1, 0, 0, 0}, {0, -1, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without texinfo records, so the one read below comes from this parse.
        AllocateLumpArrays();
        settings.alt45 = c.alt45;
        Parse(std::string("{ { ") + c.points + " stone " + c.fields + " } }");
        const TexInfo& info = NewestFaceTexInfo();
        for (int i = 0; i < 2; i++) {
            // The floats must match exactly, with no tolerance, though a computed -0 still equals
            // an expected 0.
            for (int j = 0; j < 4; j++) EXPECT_EQ(info.vecs[i][j], c.vecs[i][j]) << i << "," << j;
        }
        EXPECT_EQ(info.miptex, 0);
        EXPECT_EQ(info.flags, 0);
    }
}

// A full turn goes through sine and cosine as well. The float nearest to two pi is slightly too
// large, so its sine is about 1.7e-7 instead of 0, and that value lands in the y part of the s
// axis.
TEST_F(MapFileTest, Rotation360IsNotTreatedAsZero) {
    Parse(std::string("{ { ") + kFloor + " stone 0 0 360 1 1 } }");
    EXPECT_EQ(NewestFaceTexInfo().vecs[0][1], 1.74845553e-07f);
}

// The boxes differ only in height, and a projection does not depend on where the plane lies, so
// their face lists must hold the same indexes in the same order.
TEST_F(MapFileTest, EqualProjectionsShareOneRecord) {
    Parse("{ " + BoxBrush({0, 0, 0}, {64, 64, 64}) + BoxBrush({0, 0, 128}, {64, 64, 192}) + "}");
    std::vector<int> first, second;
    for (const MapFace* f = mapData.mapBrushes[0].faces; f; f = f->next)
        first.push_back(f->texinfo);
    for (const MapFace* f = mapData.mapBrushes[1].faces; f; f = f->next)
        second.push_back(f->texinfo);
    EXPECT_EQ(first, second);
    // Floor and ceiling share (1,0,0)/(0,-1,0); the x walls share one, the y walls another.
    EXPECT_EQ(bsp.numtexinfo, 3);
    EXPECT_EQ(mapData.nummiptex, 1);
}

TEST_F(MapFileTest, SpecialBitAndExactTextureNames) {
    // The sky prefix counts in either case and also as the whole name, and a leading * marks a
    // liquid. "skin" and "sk" come close to the prefix without matching. "skyblue" and "SKYBLUE"
    // must keep separate entries, as names are compared exactly.
    const char* names[] = {"skyblue", "SKYBLUE", "*pond", "skin", "sk", "sky"};
    const bool special[] = {true, true, true, false, false, true};
    std::string text = "{ {\n";
    for (int i = 0; i < 6; i++) {
        std::string z = std::to_string(i);
        text +=
            "( 0 0 " + z + " ) ( 0 1 " + z + " ) ( 1 0 " + z + " ) " + names[i] + " 0 0 0 1 1\n";
    }
    Parse(text + "} }");
    ASSERT_EQ(mapData.nummiptex, 6);
    ASSERT_EQ(bsp.numtexinfo, 6);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(mapData.miptex[i], names[i]);
        // Each line brings a new name, so name index, texinfo index and line order coincide.
        EXPECT_EQ(bsp.texinfo[i].miptex, i);
        EXPECT_EQ(bsp.texinfo[i].flags, special[i] ? TEX_SPECIAL : 0) << names[i];
    }
}

// Of four lines only the first survives. The second repeats its plane, the third has its points on
// one line, and in the fourth 1e999 is too large for a double, so neither of the last two gives a
// usable normal. Each dropped line warns, in source order.
TEST_F(MapFileTest, DroppedFaceLinesWarn) {
    std::string out = Parse(std::string("{ {\n") + kFloor + " first 0 0 0 1 1\n" + kFloor +
                            " second 0 0 0 1 1\n( 0 0 0 ) ( 1 1 1 ) ( 2 2 2 ) third 0 0 0 1 1\n"
                            "( 0 0 5 ) ( 0 1 5 ) ( 1e999 0 5 ) fourth 0 0 0 1 1\n} }");
    EXPECT_EQ(out,
              "WARNING: brush with duplicate plane\n"
              "WARNING: brush plane with no normal\n"
              "WARNING: brush plane with no normal\n");
    const MapFace* face = mapData.mapBrushes[0].faces;
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->next, nullptr);
    // The first copy stays, yet every name entered the table.
    EXPECT_EQ(bsp.texinfo[face->texinfo].miptex, 0);
    EXPECT_EQ(mapData.miptex, (std::vector<std::string>{"first", "second", "third", "fourth"}));
}

// The second line swaps two points, so its normal is -z where the first has +z. Both lie in z = 0,
// and facing the other way does not make it a different plane.
TEST_F(MapFileTest, FlippedFaceLineIsADuplicatePlane) {
    std::string out = Parse(std::string("{ {\n") + kFloor +
                            " a 0 0 0 1 1\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) a 0 0 0 1 1\n} }");
    EXPECT_EQ(out, "WARNING: brush with duplicate plane\n");
}

TEST_F(MapFileTest, LongTextureNamesAreKeptWholeAndWarnedOnce) {
    const std::string name = "TEXTURES/B1TEXTURES/CAPT0039";
    std::string out = Parse("{ {\n" + std::string(kFloor) + " " + name + " 0 0 0 1 1\n" +
                            "( 0 0 8 ) ( 0 1 8 ) ( 1 0 8 ) " + name + " 0 0 0 1 1\n" +
                            "( 0 0 9 ) ( 0 1 9 ) ( 1 0 9 ) fifteen_chars__ 0 0 0 1 1\n} }");
    EXPECT_EQ(out, "WARNING: texture name " + name + " on line 2 is longer than 15 characters\n");
    EXPECT_EQ(mapData.miptex, (std::vector<std::string>{name, "fifteen_chars__"}));
}

TEST_F(MapFileTest, LoadMapFilePrintsItsStatistics) {
    std::string dir = MakeTempDir("mapfile");
    std::string path = dir + "/room.map";
    // A single box with one texture gives 1 miptex and 3 texinfo, as opposite faces share a
    // projection. The light adds the second entity.
    WriteFileText(path, "{ \"classname\" \"worldspawn\"\n" + BoxBrush({0, 0, 0}, {8, 8, 8}) +
                            "}\n{ \"classname\" \"light\" }\n");
    testing::internal::CaptureStdout();
    LoadMapFile(path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "--- LoadMapFile ---\n" + path +
                  "\n    1 brushes\n    2 entities\n    1 miptex\n    3 texinfo\n");

    // The pattern stops after the colon, so the reason that follows it is not checked.
    EXPECT_FATAL(LoadMapFile(dir + "/missing.map"), "Error opening .*missing.map: ");
}

// The newest pair is printed first, with keys right-aligned to 20 columns: 13 spaces before
// "message" and 11 before "classname".
TEST_F(MapFileTest, PrintEntityKeysInListOrder) {
    Parse("{ \"classname\" \"worldspawn\" \"message\" \"The Hall\" }");
    testing::internal::CaptureStdout();
    PrintEntityKeys(mapData.entities[0]);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "             message : The Hall\n           classname : worldspawn\n");
}

}  // namespace
