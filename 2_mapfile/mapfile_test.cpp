/*
 * Feeds short level texts to the parser and compares what comes out (tables, linked lists, console
 * output, fatal messages) with exact expected values. The fixture holds one MapData and one set of
 * options. Parse runs a text through ParseMapText into that MapData and hands back what was
 * printed, while the fatal cases call the loading functions directly. Helpers outside the fixture
 * build the texts: whole boxes, or long runs of face lines that fill one table. Since lists are
 * linked at the head, expected lists are written from the last item of the text to the first.
 */
#include "2_mapfile/mapfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "0_common/messages.h"
#include "2_mapfile/entities.h"
#include "testsupport/testsupport.h"

namespace {

// The six face lines of an axial box, outward normals, in the order +z -z +x -x +y -y.
std::string BoxBrush(const Vector3& lo, const Vector3& hi, const std::string& texture = "stone") {
    // The blanks around each parenthesis matter: the parser wants "(" and ")" as tokens of their
    // own and stops on "(0". Three %g numbers take at most 12 characters each, so 96 bytes hold
    // any finite point.
    auto point = [](float x, float y, float z) {
        char text[96];
        snprintf(text, sizeof(text), "( %g %g %g ) ", x, y, z);
        return std::string(text);
    };
    // Texture, x and y offset, rotation, x and y scale. The line break at the end gives every face
    // its own source line, which the tests of brace line numbers count on.
    const std::string tail = texture + " 0 0 0 1 1\n";
    std::string s = "{\n";
    // The order of the points sets the side the face looks to: the normal is (third - first) x
    // (second - first). For a 64 x 32 box this line gives (64,0,0) x (0,32,0) = (0,0,2048), so +z.
    // Swapping the last two points of a line would turn its normal inward.
    s += point(lo.x, lo.y, hi.z) + point(lo.x, hi.y, hi.z) + point(hi.x, lo.y, hi.z) + tail;
    s += point(lo.x, lo.y, lo.z) + point(hi.x, lo.y, lo.z) + point(lo.x, hi.y, lo.z) + tail;
    s += point(hi.x, lo.y, lo.z) + point(hi.x, lo.y, hi.z) + point(hi.x, hi.y, lo.z) + tail;
    s += point(lo.x, lo.y, lo.z) + point(lo.x, hi.y, lo.z) + point(lo.x, lo.y, hi.z) + tail;
    s += point(lo.x, hi.y, lo.z) + point(hi.x, hi.y, lo.z) + point(lo.x, hi.y, hi.z) + tail;
    s += point(lo.x, lo.y, lo.z) + point(lo.x, lo.y, hi.z) + point(hi.x, lo.y, lo.z) + tail;
    return s + "}\n";
}

// Googletest builds a new fixture for each test, so tables and options never carry over from one
// test to the next. Within a test they do.
class MapFileTest : public ::testing::Test {
  protected:
    // Several tests parse into this more than once and expect the counts of the latest text alone,
    // so they also rely on ParseMapText starting from empty tables.
    MapData mapData;
    // The message state lives outside the fixture, so a new fixture object alone would not reset
    // it.
    void SetUp() override { ResetMessageState(); }

    // Parses and returns the console output of the parse.
    std::string Parse(const std::string& text) {
        // Googletest allows one stdout capture at a time; GetCapturedStdout below ends this one,
        // so Parse can be called again in the same test.
        testing::internal::CaptureStdout();
        ParseMapText(text.c_str(), options, mapData);
        return testing::internal::GetCapturedStdout();
    }

    // Read at each parse, so a test sets the fields it needs before calling Parse.
    MapOptions options;

    // Gives the pairs as "key=value" in list order. Repeated keys stay visible, which a lookup by
    // key would hide.
    std::vector<std::string> Keys(const Entity& entity) {
        std::vector<std::string> pairs;
        for (const Epair* p = entity.epairs; p; p = p->next)
            pairs.push_back(p->key + "=" + p->value);
        return pairs;
    }

    // The texinfo record of the newest face of the newest brush.
    const TexInfo& NewestFaceTexInfo() {
        // Both lists are taken at their head, which is the last brush and the last face line of
        // the text. The first entity must have a brush with at least one face. The returned
        // reference points into the texinfo table, so it must not be used after another parse.
        const MapFace* face = mapData.entities[0].brushes->faces;
        EXPECT_NE(face, nullptr);
        return mapData.texinfo[face->texinfo];
    }
};

TEST_F(MapFileTest, EntitiesPairsAndBrushesAreListedLastFirst) {
    Parse("{\n\"classname\" \"worldspawn\"\n\"wad\" \"a.wad\"\n\"wad\" \"b.wad\"\n" +
          BoxBrush({0, 0, 0}, {64, 32, 16}) + BoxBrush({100, 0, 0}, {101, 1, 1}) +
          "}\n{ \"classname\" \"info_player_start\" \"origin\" \"16 -32 8.5\" }\n{ }\n");

    // ASSERT rather than EXPECT: the lines below index both tables, so a wrong count has to end
    // the test here.
    ASSERT_EQ(mapData.num_entities, 3);
    ASSERT_EQ(mapData.mapBrushCount, 2);
    const Entity& world = mapData.entities[0];
    EXPECT_EQ(Keys(world),
              (std::vector<std::string>{"wad=b.wad", "wad=a.wad", "classname=worldspawn"}));
    // A repeated key is stored twice, and the lookup returns the value written last, as that pair
    // stands nearer the head.
    EXPECT_EQ(FindKeyValue(world, "wad"), "b.wad");
    // The table keeps file order while the entity's list runs backwards through it: the head is
    // entry 1, then entry 0.
    EXPECT_EQ(world.brushes, &mapData.mapBrushes[1]);
    EXPECT_EQ(world.brushes->next, &mapData.mapBrushes[0]);
    EXPECT_EQ(world.brushes->next->next, nullptr);
    EXPECT_TRUE(NearlyEqual3(world.origin, ZeroVector));

    const Entity& player = mapData.entities[1];
    EXPECT_EQ(player.origin.x, 16);
    EXPECT_EQ(player.origin.y, -32);
    EXPECT_EQ(player.origin.z, 8.5f);
    EXPECT_EQ(player.brushes, nullptr);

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
    // The distance is the normal times a point of the face: the +x face at x = 64 has 64, the +y
    // face 32, the +z face 16. The low corner is the origin, so the three faces through it have 0.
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
    // Six faces and no more: the list must end right after the last expected one.
    EXPECT_EQ(face, nullptr);
}

// A line break is allowed before a brace, a key or the "(" of a point. It is not allowed inside a
// point, between key and value, or between the third point and the texture fields;
// MalformedSourcesStopWithTheirMessage covers those.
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

// The longest key accepted; one character more is a fatal error, tested among the malformed
// sources.
TEST_F(MapFileTest, KeyOf30CharactersIsKept) {
    const std::string key(30, 'k');
    Parse("{ \"" + key + "\" \"v\" }");
    EXPECT_EQ(FindKeyValue(mapData.entities[0], key), "v");
}

// The pattern is a regular expression, hence the escaped braces and parentheses. Those ending in
// "$" also fix where the message ends. The name only labels a failure.
struct MapErrorCase {
    const char* name;
    std::string text;
    const char* pattern;
};

// A face at height 0 looking up: (1,0,0) x (0,1,0) = (0,0,1).
const char* const kFloor = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 )";

TEST_F(MapFileTest, MalformedSourcesStopWithTheirMessage) {
    // A std::string copy, because the cases join it to literals with "+", which two character
    // pointers do not support.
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
        {"no opening brace", "\n\"classname\" \"worldspawn\"",
         "ParseEntity: \\{ not found on line 2\n$"},
        {"end of text in an entity", "\n{ \"a\" \"b\"\n",
         "ParseEntity: EOF without closing brace on line 2\n$"},
        {"end of text in a brush", "{\n{ " + floor + " s 0 0 0 1 1",
         "ParseEntity: EOF without closing brace on line 1\n$"},
        {"key of 31 characters", "{\n\"" + std::string(31, 'k') + "\" \"v\" }",
         "ParseEpar: token too long on line 2\n$"},
        {"missing opening parenthesis", "{ {\n0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) s 0 0 0 1 1 } }",
         "parsing brush on line 2: expected \"\\(\" but found \"0\"\n$"},
        {"missing closing parenthesis", "{ {\n( 0 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) s 0 0 0 1 1 } }",
         "parsing brush on line 2: expected \"\\)\" but found \"0\"\n$"},
        {"parenthesis glued to a number", "{ { (0 0 0) ( 0 1 0 ) ( 1 0 0 ) s 0 0 0 1 1 } }",
         "parsing brush on line 1: expected \"\\(\" but found \"\\(0\"\n$"},
        {"text ends after the first point", "{ {\n\n( 0 0 0 )\n",
         "parsing brush on line 4: expected \"\\(\" but found the end of the text\n$"},
        {"second point without parenthesis", "{ { ( 0 0 0 ) 0 1 0 ) ( 1 0 0 ) s 0 0 0 1 1 } }",
         "parsing brush on line 1: expected \"\\(\" but found \"0\"\n$"},
        {"a texture name where a face line is due", "{ {\n" + floor + " s 0 0 0 1 1\nwall1\n} }",
         "parsing brush on line 3: expected \"\\(\" but found \"wall1\"\n$"},
        {"text ends in a quoted value", "{\n\"a\" \"b }\n\n",
         "EOF inside quoted token on line 2\n$"},
        {"bracketed axis without its \"]\"",
         "{ {\n" + floor + " s [ 1 0 0 0 [ 0 -1 0 0 ] 0 1 1\n} }",
         "parsing brush on line 2: expected \"\\]\" but found \"\\[\"\n$"},
        {"second bracket missing", "{ {\n" + floor + " s [ 1 0 0 0 ] 0 -1 0 0 ] 0 1 1\n} }",
         "parsing brush on line 2: expected \"\\[\" but found \"0\"\n$"},
        {"bracketed value on the next line",
         "{ {\n" + floor + " s [ 1 0 0\n0 ] [ 0 -1 0 0 ] 0 1 1\n} }", "Line 2 is incomplete\n$"},
        {"bracketed scale missing", "{ {\n" + floor + " s [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1\n} }",
         "Line 2 is incomplete\n$"},
    };
    for (const auto& c : cases) {
        // Calls ParseMapText itself: Parse would leave its stdout capture open if the call did not
        // return.
        EXPECT_FATAL(ParseMapText(c.text.c_str(), options, mapData), c.pattern) << c.name;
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
    std::string text = "{ {\n";
    // Each face gets a height of its own, since a second face on the same plane would be dropped
    // as a duplicate.
    for (int i = 0; i < count; i++) {
        std::string n = std::to_string(i);
        std::string texture = numberedTextures ? "t" : "stone ";
        texture += n;
        // Both forms must end up with five numbers. For i = 5 the numbered texture gives "t5 0 0 0
        // 1 1", and the single texture gives "stone 5 0 0 1 1", where the 5 is the x-offset.
        text += "( 0 0 " + n + " ) ( 0 1 " + n + " ) ( 1 0 " + n + " ) " + texture +
                (numberedTextures ? " 0" : "") + " 0 0 1 1\n";
    }
    return text + "} }";
}

TEST_F(MapFileTest, TableLimitsAreEnforced) {
    // Each limit is tested from both sides: a table filled to exactly the limit is accepted, one
    // more entry is fatal. Entities and brushes may be empty, so "{ }" is enough to fill those two
    // tables.
    Parse(Repeat("{ } ", MAX_MAP_ENTITIES));
    EXPECT_EQ(mapData.num_entities, MAX_MAP_ENTITIES);
    EXPECT_FATAL(ParseMapText(Repeat("{ } ", MAX_MAP_ENTITIES + 1).c_str(), options, mapData),
                 "num_entities == MAX_MAP_ENTITIES");

    Parse("{ " + Repeat("{ } ", MAX_MAP_BRUSHES) + "}");
    EXPECT_EQ(mapData.mapBrushCount, MAX_MAP_BRUSHES);
    EXPECT_FATAL(
        ParseMapText(("{ " + Repeat("{ } ", MAX_MAP_BRUSHES + 1) + "}").c_str(), options, mapData),
        LIFTED_LIMIT("mapBrushCount == MAX_MAP_BRUSHES"));

    // Every new name also makes a new projection, because the record holds the name's index, so
    // both tables are full here. The extra line must stop at the name table, which is filled
    // first.
    Parse(FloorLines(MAX_MAP_TEXINFO, true));
    EXPECT_EQ(mapData.nummiptex, MAX_MAP_TEXINFO);
    EXPECT_FATAL(ParseMapText(FloorLines(MAX_MAP_TEXINFO + 1, true).c_str(), options, mapData),
                 LIFTED_LIMIT("nummiptex == MAX_MAP_TEXINFO"));

    // One name with 4096 different x-offsets, so that only the projection table reaches its limit.
    Parse(FloorLines(MAX_MAP_TEXINFO, false));
    EXPECT_EQ(mapData.numtexinfo, MAX_MAP_TEXINFO);
    EXPECT_FATAL(ParseMapText(FloorLines(MAX_MAP_TEXINFO + 1, false).c_str(), options, mapData),
                 LIFTED_LIMIT("numtexinfo == MAX_MAP_TEXINFO"));
}

// With "-bsp2" the brush, texture name and texture projection tables grow past the classic
// limits; brushes stay linked where they were parsed.
TEST_F(MapFileTest, ExtendedTablesGrowPastTheClassicLimits) {
    options.extended = true;
    Parse("{ " + Repeat("{ } ", MAX_MAP_BRUSHES + 1) + "}");
    EXPECT_EQ(mapData.mapBrushCount, MAX_MAP_BRUSHES + 1);
    // Walks the links as well as reading the count: brushes point at each other inside the table,
    // so growth that moved them would break the chain.
    int linked = 0;
    for (const MapBrush* b = mapData.entities[0].brushes; b; b = b->next) linked++;
    EXPECT_EQ(linked, MAX_MAP_BRUSHES + 1);

    Parse(FloorLines(MAX_MAP_TEXINFO + 1, true));
    EXPECT_EQ(mapData.nummiptex, MAX_MAP_TEXINFO + 1);
    Parse(FloorLines(MAX_MAP_TEXINFO + 1, false));
    EXPECT_EQ(mapData.numtexinfo, MAX_MAP_TEXINFO + 1);
}

// Row 0 of vecs is the s axis, row 1 the t axis; the fourth number of each row is the offset.
struct ProjectionCase {
    const char* name;
    const char* points;
    const char* fields;  // x-offset y-offset rotation x-scale y-scale
    bool alt45;
    float vecs[2][4];
};

// On a classic line the face normal picks a pair of axes, the rotation turns them, each is divided
// by its scale, and the offset is stored beside them undivided. For the wall with y-scale 0.5, t
// goes from (0,0,-1) to (0,0,-2) while its offset stays -8.
TEST_F(MapFileTest, TextureProjection) {
    const char* wall = "( 0 0 0 ) ( 0 0 1 ) ( 0 1 0 )";  // normal +x
    // Third minus first is (-1,-1,1), second minus first is (0,-1,0), and their cross product is
    // (1,0,1). The normal thus leans equally towards z and x, which is the tie that alt45 decides.
    const char* slope =
        "( 0 1 0 ) ( 0 0 0 ) ( -1 0 1 )";  // normal (1,0,1)/sqrt 2: rows 0 and 2 tie
    // The values are compared exactly, so this has to be the very float the rotation by 45 degrees
    // produces, not a rounded decimal.
    const float c45 = 0.707106769f;
    // Classic offsets and rotations lose their fraction towards zero: 16.75 becomes 16, -3.5
    // becomes -3, 90.9 becomes 90. A scale of 0 counts as 1, as the axes are divided by it. Turns
    // by 90, 180 and 270 give exact zeros, but -90, though the same turn as 270, goes through
    // computed sine and cosine and leaves about 4.4e-08.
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
        // Set on every pass, so that alt45 from one case does not reach the next.
        options.alt45 = c.alt45;
        Parse(std::string("{ { ") + c.points + " stone " + c.fields + " } }");
        const TexInfo& info = NewestFaceTexInfo();
        for (int i = 0; i < 2; i++) {
            // Exact comparison, in which -0 equals 0; the cases can therefore write a plain 0
            // where a turn or a negative scale yields -0.
            for (int j = 0; j < 4; j++) EXPECT_EQ(info.vecs[i][j], c.vecs[i][j]) << i << "," << j;
        }
        // Each pass has a single texture name, so its index is 0 again only because the parse
        // begins with an empty name table.
        EXPECT_EQ(info.miptex, 0);
        EXPECT_EQ(info.flags, 0);
    }
}

// The angle is not reduced to a single turn first. The sine of 360 degrees in float arithmetic is
// about 1.7e-07, and it lands in the y part of s. Reducing the angle would change the stored
// projection.
TEST_F(MapFileTest, Rotation360IsNotTreatedAsZero) {
    Parse(std::string("{ { ") + kFloor + " stone 0 0 360 1 1 } }");
    EXPECT_EQ(NewestFaceTexInfo().vecs[0][1], 1.74845553e-07f);
}

TEST_F(MapFileTest, EqualProjectionsShareOneRecord) {
    Parse("{ " + BoxBrush({0, 0, 0}, {64, 64, 64}) + BoxBrush({0, 0, 128}, {64, 64, 192}) + "}");
    std::vector<int> first, second;
    for (const MapFace* f = mapData.mapBrushes[0].faces; f; f = f->next)
        first.push_back(f->texinfo);
    for (const MapFace* f = mapData.mapBrushes[1].faces; f; f = f->next)
        second.push_back(f->texinfo);
    // Compares face by face. The boxes differ only in height, and a classic projection depends on
    // the normal, not the position, so matching sides get the same index.
    EXPECT_EQ(first, second);
    // Floor and ceiling share (1,0,0)/(0,-1,0); the x walls share one, the y walls another.
    EXPECT_EQ(mapData.numtexinfo, 3);
    EXPECT_EQ(mapData.nummiptex, 1);
}

TEST_F(MapFileTest, SpecialBitAndExactTextureNames) {
    const char* names[] = {"skyblue", "SKYBLUE", "*pond", "skin", "sk", "sky"};
    // The bit is set for a name starting with "*" or with "sky" in either case; "skin" and the
    // shorter "sk" miss it. Names themselves are compared with case, so "skyblue" and "SKYBLUE"
    // take separate entries.
    const bool special[] = {true, true, true, false, false, true};
    std::string text = "{ {\n";
    for (int i = 0; i < 6; i++) {
        std::string z = std::to_string(i);
        text +=
            "( 0 0 " + z + " ) ( 0 1 " + z + " ) ( 1 0 " + z + " ) " + names[i] + " 0 0 0 1 1\n";
    }
    Parse(text + "} }");
    ASSERT_EQ(mapData.nummiptex, 6);
    ASSERT_EQ(mapData.numtexinfo, 6);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(mapData.miptex[i], names[i]);
        // Names and projections are both appended in file order, one of each per line here, so the
        // two indexes agree.
        EXPECT_EQ(mapData.texinfo[i].miptex, i);
        EXPECT_EQ(mapData.texinfo[i].flags, special[i] ? TEX_SPECIAL : 0) << names[i];
    }
}

TEST_F(MapFileTest, DroppedFaceLinesWarn) {
    std::string out = Parse(std::string("{ {\n") + kFloor + " first 0 0 0 1 1\n" + kFloor +
                            " second 0 0 0 1 1\n( 0 0 0 ) ( 1 1 1 ) ( 2 2 2 ) third 0 0 0 1 1\n"
                            "( 0 0 5 ) ( 0 1 5 ) ( 1e999 0 5 ) fourth 0 0 0 1 1\n} }");
    EXPECT_EQ(out,
              "WARNING: brush with duplicate plane (entity 0, brush 0, line 3)\n"
              "WARNING: brush plane with no normal (entity 0, brush 0, line 4)\n"
              "WARNING: brush plane with no normal (entity 0, brush 0, line 5)\n");
    const MapFace* face = mapData.mapBrushes[0].faces;
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->next, nullptr);
    // The first copy stays, yet every name entered the table.
    EXPECT_EQ(mapData.texinfo[face->texinfo].miptex, 0);
    // Shows that a name is looked up before its face line can be dropped. Turning that order round
    // would shift the indexes of later names.
    EXPECT_EQ(mapData.miptex, (std::vector<std::string>{"first", "second", "third", "fourth"}));
}

// The second and third points are swapped, so the normal is (0,0,-1) with distance 0: the same
// plane seen from behind. The duplicate check must compare both facings.
TEST_F(MapFileTest, FlippedFaceLineIsADuplicatePlane) {
    std::string out = Parse(std::string("{ {\n") + kFloor +
                            " a 0 0 0 1 1\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) a 0 0 0 1 1\n} }");
    EXPECT_EQ(out, "WARNING: brush with duplicate plane (entity 0, brush 0, line 3)\n");
}

TEST_F(MapFileTest, LongTextureNamesAreKeptWholeAndWarnedOnce) {
    const std::string name = "TEXTURES/B1TEXTURES/CAPT0039";
    std::string out = Parse("{ {\n" + std::string(kFloor) + " " + name + " 0 0 0 1 1\n" +
                            "( 0 0 8 ) ( 0 1 8 ) ( 1 0 8 ) " + name + " 0 0 0 1 1\n" +
                            "( 0 0 9 ) ( 0 1 9 ) ( 1 0 9 ) fifteen_chars__ 0 0 0 1 1\n} }");
    EXPECT_EQ(out, "WARNING: texture name " + name +
                       " on line 2 is longer than 15 characters (entity 0, brush 0, line 2)\n");
    EXPECT_EQ(mapData.miptex, (std::vector<std::string>{name, "fifteen_chars__"}));
}

// The written axes divided by the scales, as written: no normalising, no rotation.
TEST_F(MapFileTest, BracketedAxesAreTheWrittenVectorsOverTheScales) {
    struct Case {
        const char* name;
        const char* line;
        float s[4], t[4];
    };
    // Halving a float loses nothing, so this is exactly half of 0.7f and fit for an exact
    // comparison.
    const float h = (float)((double)0.7f / 2);
    // Bracketed offsets keep their fraction, unlike classic ones, and are not divided either. A
    // scale of 0 again counts as 1. In the last case s = (3,4,0) / -0.5 = (-6,-8,0) and t =
    // (0,0,-5) / -2 = (0,0,2.5).
    const Case cases[] = {
        {"axial floor", "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) s [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1",
         {1, 0, 0, 0}, {0, -1, 0, 0}},
        {"sloped face, scale 2 and 0, fractional offsets",
         "( 0 0 0 ) ( 0 1 0 ) ( 1 0 1 ) s [ 0.7 0 0.7 3.5 ] [ 0 -1 0 -0.25 ] 15 2 0",
         {h, 0, h, 3.5f}, {0, -1, 0, -0.25f}},
        {"the rotation is not applied",
         "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) s [ 1 0 0 0 ] [ 0 -1 0 0 ] 90 1 1",
         {1, 0, 0, 0}, {0, -1, 0, 0}},
        {"long axes and negative scales are kept",
         "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) s [ 3 4 0 -16 ] [ 0 0 -5 1e1 ] 0 -0.5 -2",
         {-6, -8, 0, -16}, {0, 0, 2.5f, 10}},
    };
    for (const Case& c : cases) {
        // MapData cannot be copied, so this is the move assignment, and the parse below also shows
        // that a table filled that way is usable.
        mapData = MapData{};
        mapData.numtexinfo = 0;
        Parse(std::string("{ {\n") + c.line + "\n} }");
        const TexInfo& record = NewestFaceTexInfo();
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(record.vecs[0][k], c.s[k]) << c.name << " s " << k;
            EXPECT_EQ(record.vecs[1][k], c.t[k]) << c.name << " t " << k;
        }
    }
}

// Both kinds in one brush: a bracketed line equal to a classic projection shares its texinfo,
// and the plane rules (a duplicate is dropped) hold for bracketed lines too.
TEST_F(MapFileTest, BracketedAndClassicLinesMix) {
    // The floor turned by 90 degrees, scales 2 and 0.5: s = (0 1 0) / 2, t = (1 0 0) / 0.5.
    std::string out = Parse(
        "{ {\n( 0 0 16 ) ( 0 1 16 ) ( 1 0 16 ) s 16 8 90 2 0.5\n"
        "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) s [ 0 1 0 16 ] [ 1 0 0 8 ] 0 2 0.5\n"
        "( 0 0 16 ) ( 0 1 16 ) ( 1 0 16 ) s [ 0 1 0 16 ] [ 1 0 0 8 ] 0 2 0.5\n"
        "( 0 0 0 ) ( 0 0 1 ) ( 0 1 0 ) s 0 0 0 1 1\n} }");
    EXPECT_EQ(out, "WARNING: brush with duplicate plane (entity 0, brush 0, line 4)\n");
    const MapFace* side = mapData.mapBrushes[0].faces;
    ASSERT_NE(side, nullptr);
    const MapFace* bottom = side->next;
    ASSERT_NE(bottom, nullptr);
    const MapFace* top = bottom->next;
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->next, nullptr);
    // The planes differ but the projections are equal, and only the projection decides which
    // record is shared.
    EXPECT_EQ(bottom->texinfo, top->texinfo);
    EXPECT_NE(side->texinfo, top->texinfo);
    const TexInfo& shared = mapData.texinfo[top->texinfo];
    EXPECT_EQ(shared.vecs[0][1], 0.5f);
    EXPECT_EQ(shared.vecs[1][0], 2);
    EXPECT_EQ(shared.vecs[0][3], 16);
    EXPECT_EQ(shared.vecs[1][3], 8);
}

TEST_F(MapFileTest, EditorGroupsJoinTheWorldInFileOrder) {
    const std::string box = BoxBrush({0, 0, 0}, {8, 8, 8});
    std::string out = Parse("{ \"classname\" \"worldspawn\"\n" + box + box + "}\n" +
                            "{ \"classname\" \"func_group\" \"_tb_type\" \"_tb_group\"\n" + box +
                            box + "}\n{ \"classname\" \"light\" }\n" +
                            "{ \"classname\" \"func_detail\"\n" + box + "}\n" +
                            "{ \"classname\" \"func_door\"\n" + box + "}\n" +
                            "{ \"classname\" \"func_group\" }\n");
    EXPECT_EQ(out, "");
    ASSERT_EQ(mapData.num_entities, 3);
    // The entities leave the vector itself; lowering the count alone would not be enough.
    ASSERT_EQ(mapData.entities.size(), 3u);
    EXPECT_EQ(FindKeyValue(mapData.entities[1], "classname"), "light");
    EXPECT_EQ(FindKeyValue(mapData.entities[2], "classname"), "func_door");
    // Brushes keep their place in the table when entities are folded away, so the door's brush is
    // still entry 5.
    EXPECT_EQ(mapData.entities[2].brushes, &mapData.mapBrushes[5]);
    EXPECT_EQ(mapData.entities[2].brushes->next, nullptr);

    // The list holds the last brush first: detail, group, then the world's own.
    std::vector<const MapBrush*> world;
    for (const MapBrush* b = mapData.entities[0].brushes; b; b = b->next) world.push_back(b);
    const std::vector<const MapBrush*> expected = {&mapData.mapBrushes[4], &mapData.mapBrushes[3],
                                                   &mapData.mapBrushes[2], &mapData.mapBrushes[1],
                                                   &mapData.mapBrushes[0]};
    EXPECT_EQ(world, expected);
    // Warnings still name the brush where the file has it.
    EXPECT_EQ(BrushLocation(mapData.mapBrushes[3], 7), "(entity 1, brush 1, line 7)");
    EXPECT_EQ(BrushLocation(mapData.mapBrushes[4], 9), "(entity 3, brush 0, line 9)");
}

// Omission passes along a chain: group 12 names group 11, which names layer 3, which is omitted.
// As 12 is written first, its fate is only known once the later entities have been read.
TEST_F(MapFileTest, OmittedLayerGoesWithEverythingInIt) {
    const std::string box = BoxBrush({0, 0, 0}, {8, 8, 8});
    Parse("{ \"classname\" \"worldspawn\"\n" + box + "}\n" +
          // A group of a nested group, written before the group that holds it.
          "{ \"classname\" \"func_group\" \"_tb_type\" \"_tb_group\" \"_tb_id\" \"12\" "
          "\"_tb_group\" \"11\"\n" + BoxBrush({0, 0, 0}, {8, 8, 8}, "nested") + "}\n" +
          "{ \"classname\" \"func_group\" \"_tb_type\" \"_tb_layer\" \"_tb_id\" \"3\" "
          "\"_tb_layer_omit_from_export\" \"1\"\n" + box + "}\n" +
          "{ \"classname\" \"func_group\" \"_tb_type\" \"_tb_group\" \"_tb_id\" \"11\" "
          "\"_tb_layer\" \"3\"\n" + box + "}\n" +
          "{ \"classname\" \"light\" \"_tb_layer\" \"3\" }\n" +
          "{ \"classname\" \"func_group\" \"_tb_type\" \"_tb_layer\" \"_tb_id\" \"4\" "
          "\"_tb_layer_omit_from_export\" \"0\"\n" + BoxBrush({0, 0, 0}, {8, 8, 8}, "kept") +
          "}\n" +
          // Taken back after a brush was read as omitted: the entity goes all the same.
          "{ \"classname\" \"func_group\" \"_tb_layer\" \"3\"\n" + box +
          "\"_tb_layer\" \"4\"\n" + box + "}\n" +
          "{ \"classname\" \"info_null\" \"_tb_layer\" \"4\" }\n" +
          "{ \"classname\" \"light\" \"_tb_group\" \"99\" }\n");
    // The world, the "info_null" of layer 4 and the light of group 99 remain. An omit value of "0"
    // does not drop a layer, and a group id that no dropped entity carries changes nothing.
    ASSERT_EQ(mapData.num_entities, 3);
    // Textures of omitted brushes stay out of the tables, but for the group written before
    // the group holding it: when it was read, nothing said it was omitted.
    EXPECT_EQ(mapData.miptex, (std::vector<std::string>{"stone", "nested", "kept"}));
    EXPECT_EQ(FindKeyValue(mapData.entities[1], "classname"), "info_null");
    EXPECT_EQ(FindKeyValue(mapData.entities[2], "_tb_group"), "99");
    const MapBrush* world = mapData.entities[0].brushes;
    ASSERT_NE(world, nullptr);
    // Brushes of dropped entities still occupy their places: entry 1 is the nested group's, 2 the
    // omitted layer's, 3 that of group 11. The kept layer is a "func_group", so its brush joins
    // the world ahead of the world's own.
    EXPECT_EQ(world, &mapData.mapBrushes[4]);  // the layer that is kept
    ASSERT_NE(world->next, nullptr);
    EXPECT_EQ(world->next, &mapData.mapBrushes[0]);
    EXPECT_EQ(world->next->next, nullptr);
}

TEST_F(MapFileTest, LoadMapFilePrintsItsStatistics) {
    std::string dir = MakeTempDir("mapfile");
    std::string path = dir + "/room.map";
    WriteFileText(path, "{ \"classname\" \"worldspawn\"\n" + BoxBrush({0, 0, 0}, {8, 8, 8}) +
                            "}\n{ \"classname\" \"light\" }\n");
    testing::internal::CaptureStdout();
    LoadMapFile(path, options, mapData);
    // Six faces give three projections, because opposite sides of the box share one.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "--- LoadMapFile ---\n" + path +
                  "\n    1 brushes\n    2 entities\n    1 miptex\n    3 texinfo\n");

    // The pattern stops after the colon, leaving the reason for the failed opening unchecked.
    EXPECT_FATAL(LoadMapFile(dir + "/missing.map", options, mapData),
                 "Error opening .*missing.map: ");
}

TEST_F(MapFileTest, PrintEntityKeysInListOrder) {
    Parse("{ \"classname\" \"worldspawn\" \"message\" \"The Hall\" }");
    testing::internal::CaptureStdout();
    PrintEntityKeys(mapData.entities[0]);
    // Keys are right-aligned in 20 columns: 13 blanks before "message", 11 before "classname".
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "             message : The Hall\n           classname : worldspawn\n");
}

}  // namespace
