/*
 * Checks how wad files named in the world's keys become the texture lump. A typical test writes
 * small WAD2 files with WadBytes and Wad, names them through SetWorldKey, lists the map's textures
 * with SetTextures, then runs OpenTextureWads before BuildLump and reads the bytes in bsp.texdata.
 * The lump starts with a count, then one 4-byte offset per texture, -1 when missing, and the data
 * follows; so n textures put the first data at 4 + 4n. Map data, lump arrays and texture state are
 * global, and ResetTables gives a test a fresh set.
 */
#include "bspfile/textures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bspfile/bspfile.h"
#include "common/messages.h"
#include "mapfile/entities.h"
#include "mapfile/mapfile.h"
#include "testsupport/testsupport.h"

namespace {

// Bytes in the host's order, which matches the little-endian wad format on a little-endian
// machine.
std::string Int32(int32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

struct WadEntry {
    std::string name;  // up to 16 characters, stored as written
    std::string data;
};

// A WAD2 file: header, the entries' data, then the directory.
std::string WadBytes(const std::vector<WadEntry>& entries) {
    std::string data, directory;
    for (const WadEntry& e : entries) {
        // Data starts after the 12-byte header, and the offset is taken before this entry's data
        // is added: with 4 bytes already stored the next entry is at 16.
        int32_t offset = 12 + (int32_t)data.size();
        data += e.data;
        std::string name = e.name;
        // Pads with zeros or cuts to 16, so a name of 16 characters has no terminator.
        name.resize(16, '\0');
        // An entry is 32 bytes: offset, stored size, size, four bytes with the type, and the name.
        // The explicit length 4 keeps the zero bytes, at which a plain literal would end.
        directory += Int32(offset) + Int32((int32_t)e.data.size()) + Int32((int32_t)e.data.size()) +
                     std::string("D\0\0\0", 4) + name;
    }
    return "WAD2" + Int32((int32_t)entries.size()) + Int32(12 + (int32_t)data.size()) + data +
           directory;
}

void Patch(std::string& bytes, size_t at, int32_t v) {
    bytes.replace(at, 4, Int32(v));
}

int32_t LumpInt(int at) {
    int32_t v;
    std::memcpy(&v, bsp.texdata.data() + at, 4);
    return v;
}

std::string LumpBytes(int at, int count) {
    return std::string(reinterpret_cast<const char*>(bsp.texdata.data()) + at, (size_t)count);
}

class TextureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = MakeTempDir("textures");
        ResetTables();
    }
    void TearDown() override { ResetTextureState(); }

    // ResetMapData comes before the world entity is made, since it clears the map data. A test
    // that loops over cases calls this again between them.
    void ResetTables() {
        ResetMessageState();
        ResetTextureState();
        AllocateLumpArrays();
        ResetMapData();
        mapData.entities.resize(1);
        mapData.num_entities = 1;
    }

    std::string Wad(const std::string& name, const std::string& bytes) {
        std::string path = dir + "/" + name;
        WriteFileText(path, bytes);
        return path;
    }
    void SetWorldKey(const std::string& key, const std::string& value) {
        StoreKeyValue(mapData.entities[0], key, value);
    }
    // Registers the names in order; the position of a name is its index in the lump.
    void SetTextures(const std::vector<std::string>& names) {
        for (const std::string& n : names) LookupMiptexName(n);
    }
    // Only one stdout capture can be active in googletest, so a caller must end its own before
    // calling this.
    std::string BuildLump() {
        testing::internal::CaptureStdout();
        BuildTextureLump();
        return testing::internal::GetCapturedStdout();
    }

    std::string dir;
};

TEST_F(TextureTest, UndrawnTexturesLeaveTexinfoAndTheTextureList) {
    // texinfo: 0 wall, 1 skip, 2 hint, 3 *water, 4 Hintskip, 5 *lavaskip (used by a face),
    // 6 wall again; names in that order, and "clip" with no texinfo at all.
    SetTextures({"wall", "skip", "hint", "*water", "Hintskip", "*lavaskip", "clip"});
    const int miptex[] = {0, 1, 2, 3, 4, 5, 0};
    for (int m : miptex) {
        bsp.texinfo[bsp.numtexinfo] = TexInfo{};
        bsp.texinfo[bsp.numtexinfo].vecs[0][3] = (float)bsp.numtexinfo;  // tells them apart
        bsp.texinfo[bsp.numtexinfo++].miptex = m;
    }
    const int faceTexinfo[] = {6, 3, 0, 5, 3};
    // Record 5 would go by its name, but a face uses it.
    for (int t : faceTexinfo) bsp.faces[bsp.numfaces++].texinfo = t;

    DropUndrawnTextures();
    // Whatever a face uses stays, and so do ordinary names nothing uses.
    EXPECT_EQ(mapData.miptex,
              (std::vector<std::string>{"wall", "*water", "*lavaskip", "clip"}));
    EXPECT_EQ(mapData.nummiptex, 4);
    ASSERT_EQ(bsp.numtexinfo, 4);
    const struct {
        float offset;
        int miptex;
    } kept[] = {{0, 0}, {3, 1}, {5, 2}, {6, 0}};
    // Records 1, 2 and 4 go, so old 0, 3, 5, 6 become 0, 1, 2, 3, and the face values 6, 3, 0, 5,
    // 3 become 3, 1, 0, 2, 1.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(bsp.texinfo[i].vecs[0][3], kept[i].offset) << i;
        EXPECT_EQ(bsp.texinfo[i].miptex, kept[i].miptex) << i;
    }
    std::vector<int> faces;
    for (int i = 0; i < bsp.numfaces; i++) faces.push_back(bsp.faces[i].texinfo);
    EXPECT_EQ(faces, (std::vector<int>{3, 1, 0, 2, 1}));

    // Without those names nothing moves.
    DropUndrawnTextures();
    EXPECT_EQ(bsp.numtexinfo, 4);
    EXPECT_EQ(mapData.nummiptex, 4);
}

TEST_F(TextureTest, NamesAreUpperCasedAndPaddedToSixteen) {
    struct Case {
        const char* in;
        std::string out;
    };
    const Case cases[] = {
        {"brick", std::string("BRICK\0\0\0\0\0\0\0\0\0\0\0", 16)},
        {"+0lava_1", std::string("+0LAVA_1\0\0\0\0\0\0\0\0", 16)},
        {"abcdefghijklmnopqrs", "ABCDEFGHIJKLMNOP"},
    };
    for (const Case& c : cases) {
        char out[16];
        NormalizeTextureName(c.in, out);
        EXPECT_EQ(std::string(out, 16), c.out) << c.in;
    }
}

TEST_F(TextureTest, UnderscoreWadKeyWinsUnlessEmpty) {
    std::string first = Wad("first.wad", WadBytes({{"BRICK", "first"}}));
    std::string second = Wad("second.wad", WadBytes({{"BRICK", "second"}}));
    struct Case {
        const char* underscoreWad;
        const char* wad;
        std::string data;
    };
    const Case cases[] = {{"first", "second", "first"}, {"", "second", "second"}};
    for (const Case& c : cases) {
        ResetTables();
        if (*c.underscoreWad)
            SetWorldKey("_wad", dir + "/" + c.underscoreWad + ".wad");
        else
            SetWorldKey("_wad", "");
        SetWorldKey("wad", dir + "/" + c.wad + ".wad");
        SetTextures({"brick"});
        OpenTextureWads();
        BuildLump();
        EXPECT_EQ(LumpBytes(8, (int)c.data.size()), c.data);
        // Four bytes of count and four of offset precede the data: 13 bytes in all for "first", 14
        // for "second".
        EXPECT_EQ(bsp.texdatasize, 8 + (int)c.data.size());
    }
}

TEST_F(TextureTest, NoWadKeyListsEveryTextureAsMissing) {
    SetTextures({"brick", "+0lava"});
    testing::internal::CaptureStdout();
    OpenTextureWads();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: no wadfile specified\n");
    EXPECT_EQ(BuildLump(), "") << "no frame search, no warning per texture";
    EXPECT_EQ(bsp.texdatasize, 12);
    EXPECT_EQ(LumpInt(0), 2);
    EXPECT_EQ(LumpInt(4), -1);
    EXPECT_EQ(LumpInt(8), -1);
}

TEST_F(TextureTest, NoWadAndNoTextureLeavesTheLumpEmpty) {
    SetTextures({});
    testing::internal::CaptureStdout();
    OpenTextureWads();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(BuildLump(), "");
    EXPECT_EQ(bsp.texdatasize, 0);
}

TEST_F(TextureTest, EarlierWadOverridesALaterOne) {
    std::string a = Wad("a.wad", WadBytes({{"BRICK", "aaaa"}, {"ABCDEFGHIJKLMNOP", "long"}}));
    std::string b = Wad("b.wad", WadBytes({{"BRICK", "bbbbbb"}, {"STONE", "ss"}}));
    SetWorldKey("wad", a + ";" + b);
    // A map name longer than a directory name is compared over 16 characters.
    SetTextures({"brick", "STONE", "missing", "abcdefghijklmnopqrs"});
    OpenTextureWads();
    std::string out = BuildLump();

    EXPECT_EQ(out, "added 0 texture frames\nWARNING: texture missing not found\n");
    // Four textures take 4 + 4 * 4 = 20 bytes, so the 4 bytes of BRICK from the first wad end at
    // 24, STONE's 2 bytes end at 26, and the long name's 4 at 30. The missing texture takes no
    // room. Had the later wad won, STONE would start at 26.
    EXPECT_EQ(LumpInt(0), 4);
    EXPECT_EQ(LumpInt(4), 20);
    EXPECT_EQ(LumpInt(8), 24);
    EXPECT_EQ(LumpInt(12), -1);
    EXPECT_EQ(LumpInt(16), 26);
    EXPECT_EQ(LumpBytes(20, 10), "aaaasslong");
    EXPECT_EQ(bsp.texdatasize, 30);
}

TEST_F(TextureTest, EmptySegmentsNameNoFile) {
    std::string a = Wad("a.wad", WadBytes({{"BRICK", "aaaa"}}));
    SetWorldKey("wad", ";" + a + ";;");
    SetTextures({"brick"});
    testing::internal::CaptureStdout();
    OpenTextureWads();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    BuildLump();
    EXPECT_EQ(LumpBytes(8, 4), "aaaa");
}

TEST_F(TextureTest, LongFileNamesAndKeysAreKeptWhole) {
    // A path past 255 characters, listed five times: a key past 1023 characters.
    std::string deep = dir;
    // Six parts of 51 characters plus 65 for the file name add 371 to the directory, while no
    // single part added here nears the usual 255-character limit on a name.
    for (int i = 0; i < 6; i++) deep += "/" + std::string(50, 'a' + i);
    std::filesystem::create_directories(deep);
    std::string path = deep + "/" + std::string(60, 'w') + ".wad";
    WriteFileText(path, WadBytes({{"BRICK", "deep"}}));
    ASSERT_GT(path.size(), 255u);
    std::string list = path;
    for (int i = 0; i < 4; i++) list += ";" + path;
    ASSERT_GT(list.size(), 1023u);

    SetWorldKey("_wad", list);
    SetTextures({"brick"});
    OpenTextureWads();
    BuildLump();
    EXPECT_EQ(LumpBytes(8, 4), "deep");
}

TEST_F(TextureTest, AnimationFramesFollowTheMapsNames) {
    std::string a = Wad("a.wad", WadBytes({{"+0LAVA", "0"},
                                           {"+ALAVA", "A"},
                                           {"+2LAVA", "2"},
                                           {"+KLAVA", "K"},  // past the last frame, J
                                           {"+1LAVA", "1"}}));
    std::string b = Wad("b.wad", WadBytes({{"+1LAVA", "one"}, {"WALL", "w"}}));
    SetWorldKey("wad", a + ";" + b);
    SetTextures({"+0LAVA", "wall"});
    OpenTextureWads();
    std::string out = BuildLump();

    // Frames are added in the order 1, 2, A, not in the wad's order. +1LAVA comes from the first
    // wad, so its data is "1" and not "one".
    EXPECT_EQ(out, "added 3 texture frames\n");
    EXPECT_EQ(mapData.miptex,
              (std::vector<std::string>{"+0LAVA", "wall", "+1LAVA", "+2LAVA", "+ALAVA"}));
    EXPECT_EQ(LumpInt(0), 5);
    EXPECT_EQ(LumpBytes(24, 5), "0w12A");
}

TEST_F(TextureTest, LowerCaseAnimatedNameFindsItselfButNoFrames) {
    std::string a = Wad("a.wad", WadBytes({{"+0LAVA", "zero"}, {"+1LAVA", "one"}}));
    SetWorldKey("wad", a);
    SetTextures({"+0lava"});
    OpenTextureWads();
    // The name still matches +0LAVA, but the frame search adds nothing for a lower-case name, even
    // though +1LAVA is in the wad.
    EXPECT_EQ(BuildLump(), "added 0 texture frames\n");
    EXPECT_EQ(mapData.nummiptex, 1);
    EXPECT_EQ(LumpInt(4), 8);
    EXPECT_EQ(LumpBytes(8, 4), "zero");
}

TEST_F(TextureTest, TextureNoWadHoldsGivesAnEightByteLump) {
    SetWorldKey("wad", Wad("a.wad", WadBytes({{"BRICK", "aaaa"}})));
    SetTextures({"sky1"});
    OpenTextureWads();
    EXPECT_EQ(BuildLump(), "added 0 texture frames\nWARNING: texture sky1 not found\n");
    // A missing texture keeps its slot with offset -1, so the lump isn't empty as it is with no
    // textures at all.
    EXPECT_EQ(bsp.texdatasize, 8);
    EXPECT_EQ(LumpInt(0), 1);
    EXPECT_EQ(LumpInt(4), -1);
}

TEST_F(TextureTest, LumpMustStayBelowTwoMebibytes) {
    // One texture: 8 bytes of count and offset, then the data.
    std::string fits = Wad("fits.wad", WadBytes({{"BIG", std::string(MAX_MAP_MIPTEX - 9, 'x')}}));
    SetWorldKey("wad", fits);
    SetTextures({"big"});
    OpenTextureWads();
    BuildLump();
    // 8 + (MAX_MAP_MIPTEX - 9) is one byte below the limit; the next wad has one byte more and
    // reaches it, which is already too much.
    EXPECT_EQ(bsp.texdatasize, MAX_MAP_MIPTEX - 1);

    std::string reaches =
        Wad("reaches.wad", WadBytes({{"BIG", std::string(MAX_MAP_MIPTEX - 8, 'x')}}));
    // The new list has to replace the earlier one: added behind it, the smaller BIG would win and
    // fit.
    TEX_InitFromWad(reaches);
    EXPECT_FATAL(BuildTextureLump(), "Textures exceeded MAX_MAP_MIPTEX");
}

TEST_F(TextureTest, MalformedWadFilesAreFatal) {
    const std::string good = WadBytes({{"BRICK", "aaaa"}});
    // The header is 12 bytes and the data 4, so the directory entry starts at 16 and the file is
    // 48 bytes long.
    const size_t dirAt = 12 + 4;
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    std::vector<Case> cases = {
        {"magic", "WAD3" + good.substr(4), "isn't a wadfile"},
        {"short", "WAD2\1", "isn't a wadfile"},
        {"negcount", good, "has a negative number of entries"},
        {"hugecount", good, "has a directory outside the file"},
        {"dirpast", good, "has a directory outside the file"},
        {"dirneg", good, "has a directory outside the file"},
        {"datapast", good, "BRICK in .*datapast.wad lies outside the file"},
        {"negsize", good, "BRICK in .*negsize.wad lies outside the file"},
        {"negoffset", good, "BRICK in .*negoffset.wad lies outside the file"},
    };
    // The indexes follow the order of the rows above, so a new row must go at the end or shift
    // them. Bytes 4 and 8 hold the count and the directory offset; in the entry, byte 0 starts the
    // data offset and byte 4 the size. 1 << 26 entries of 32 bytes make 2^31, which overflows
    // 32-bit arithmetic, and a directory at 32 would end at 64, past 48.
    Patch(cases[2].bytes, 4, -1);
    Patch(cases[3].bytes, 4, 1 << 26);
    Patch(cases[4].bytes, 8, (int32_t)good.size() - 16);
    Patch(cases[5].bytes, 8, -32);
    Patch(cases[6].bytes, dirAt + 4, 1000);
    Patch(cases[7].bytes, dirAt + 4, -4);
    Patch(cases[8].bytes, dirAt, -1);

    SetTextures({"brick"});
    for (const Case& c : cases) {
        std::string path = Wad(std::string(c.name) + ".wad", c.bytes);
        EXPECT_FATAL(
            {
                TEX_InitFromWad(path);
                BuildTextureLump();
            },
            c.message)
            << c.name;
    }
}

}  // namespace
