/*
 * Tests the path from wad files to texture lump with small WAD2 files built in memory and written
 * to a temporary directory. WadBytes and Miptex produce well-formed input, and Patch then breaks
 * single integers in it. A typical case sets a world key and texture names, calls OpenTextureWads,
 * runs BuildLump and reads the lump back with LumpInt and LumpBytes. The fixture starts each case
 * from empty tables, and table-driven cases call ResetTables themselves. Captured output is
 * compared as well, since warnings are part of the expected result.
 */
#include "7_bspfile/textures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "7_bspfile/bspfile.h"
#include "0_common/messages.h"
#include "2_mapfile/entities.h"
#include "2_mapfile/mapfile.h"
#include "testsupport/testsupport.h"

namespace {

// The value's four bytes in host order, used to assemble binary files as strings.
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
        // Offsets count from the start of the file, so the 12 header bytes are added to the data
        // gathered so far.
        int32_t offset = 12 + (int32_t)data.size();
        data += e.data;
        std::string name = e.name;
        // Pads a short name with NULs to the field's fixed 16 bytes; a 16-character name is left
        // without a NUL.
        name.resize(16, '\0');
        // The data size goes in twice, for the storedsize and size fields. The explicit length 4
        // keeps the NULs in the literal, which would otherwise end the string at "D".
        directory += Int32(offset) + Int32((int32_t)e.data.size()) + Int32((int32_t)e.data.size()) +
                     std::string("D\0\0\0", 4) + name;
    }
    // The directory comes last, so its offset is the header plus all the data.
    return "WAD2" + Int32((int32_t)entries.size()) + Int32(12 + (int32_t)data.size()) + data +
           directory;
}

// A well-formed texture entry whose first bytes (its name field) are `tag`: header, then four
// mip levels of width x height pixels, then `extra` bytes.
std::string Miptex(const std::string& tag, int32_t width = 16, int32_t height = 16,
                   size_t extra = 0) {
    std::string name = tag;
    name.resize(16, '\0');
    std::string header = name + Int32(width) + Int32(height);
    // Level offsets start right after the 40-byte header; for 16 x 16 they are 40, 296, 360 and
    // 376.
    int32_t at = 40;
    for (int i = 0; i < 4; i++) {
        header += Int32(at);
        at += (width >> i) * (height >> i);
    }
    // By now at is the end of the last level, so at - 40 is the number of pixel bytes, 340 for 16
    // x 16.
    return header + std::string((size_t)at - 40, 'p') + std::string(extra, 'x');
}
// Comes to 380, the size the expected messages below quote.
const int kMiptexBytes = 40 + 256 + 64 + 16 + 4;  // of Miptex(tag)

// Overwrites four bytes without changing the length, so offsets elsewhere in the file remain
// right.
void Patch(std::string& bytes, size_t at, int32_t v) {
    bytes.replace(at, 4, Int32(v));
}

// Byte 0 holds the texture count and byte 4 + 4 * i the offset of texture i.
int32_t LumpInt(const BspData& bsp, int at) {
    int32_t v;
    std::memcpy(&v, bsp.texdata.data() + at, 4);
    return v;
}

std::string LumpBytes(const BspData& bsp, int at, int count) {
    return std::string(reinterpret_cast<const char*>(bsp.texdata.data()) + at, (size_t)count);
}

// Holds the state a compile would pass along: lumps, open wads and map data, plus the directory
// for test files.
class TextureTest : public ::testing::Test {
  protected:
    BspData bsp;                        // the lumps under test
    std::unique_ptr<TextureWads> wads;  // made anew per case; closes what a case left open
    void SetUp() override {
        dir = MakeTempDir("textures");
        ResetTables();
    }
    // The throwing mode outlasts a test, so it is switched off here even when a case fails
    // halfway.
    void TearDown() override { SetFatalErrorThrows(false); }

    void ResetTables() {
        ResetMessageState();
        // Replacing the old object destroys it, which closes wad files left open by the previous
        // case.
        wads = std::make_unique<TextureWads>();
        AllocateLumpArrays(bsp);
        mapData = MapData{};
        // Entity 0 must exist because the wad list is read from it and SetWorldKey writes to it.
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
    // Goes through LookupMiptexName, so for distinct names the table index is the position in the
    // list.
    void SetTextures(const std::vector<std::string>& names) {
        for (const std::string& n : names) LookupMiptexName(mapData, n);
    }
    // Returns what was printed while building; the lump itself is left in bsp.
    std::string BuildLump() {
        testing::internal::CaptureStdout();
        BuildTextureLump(bsp, *wads, mapData);
        return testing::internal::GetCapturedStdout();
    }

    std::string dir;
    MapData mapData;
};

TEST_F(TextureTest, UndrawnTexturesLeaveTexinfoAndTheTextureList) {
    // texinfo: 0 wall, 1 skip, 2 hint, 3 *water, 4 Hintskip, 5 *lavaskip (used by a face),
    // 6 wall again; names in that order, and "clip" with no texinfo at all.
    SetTextures({"wall", "skip", "hint", "*water", "Hintskip", "*lavaskip", "clip"});
    // The last entry points back to name 0, so two texinfo records share "wall".
    const int miptex[] = {0, 1, 2, 3, 4, 5, 0};
    for (int m : miptex) {
        TexInfo& t = bsp.texinfo.emplace_back();
        // numtexinfo is not yet incremented, so this stores the record's original index, 0 to 6.
        t.vecs[0][3] = (float)bsp.numtexinfo;  // tells them apart
        t.miptex = m;
        bsp.numtexinfo++;
    }
    // Uses records 0, 3, 5 and 6. Records 1, 2 and 4 are unused and carry undrawn names, so those
    // three go.
    const int faceTexinfo[] = {6, 3, 0, 5, 3};
    for (int t : faceTexinfo) {
        bsp.faces.emplace_back().texinfo = t;
        bsp.numfaces++;
    }

    DropUndrawnTextures(bsp, mapData);
    // Whatever a face uses stays, and so do ordinary names nothing uses.
    EXPECT_EQ(mapData.miptex,
              (std::vector<std::string>{"wall", "*water", "*lavaskip", "clip"}));
    EXPECT_EQ(mapData.nummiptex, 4);
    ASSERT_EQ(bsp.numtexinfo, 4);
    // Original record and new name index: records 0, 3, 5 and 6 move to 0 to 3, while "*water"
    // goes from name 3 to 1 and "*lavaskip" from 5 to 2.
    const struct {
        float offset;
        int miptex;
    } kept[] = {{0, 0}, {3, 1}, {5, 2}, {6, 0}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(bsp.texinfo[i].vecs[0][3], kept[i].offset) << i;
        EXPECT_EQ(bsp.texinfo[i].miptex, kept[i].miptex) << i;
    }
    std::vector<int> faces;
    for (int i = 0; i < bsp.numfaces; i++) faces.push_back(bsp.faces[i].texinfo);
    // The faces' 6, 3, 0, 5, 3 mapped through the new numbering.
    EXPECT_EQ(faces, (std::vector<int>{3, 1, 0, 2, 1}));

    // Without those names nothing moves.
    DropUndrawnTextures(bsp, mapData);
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
        // Built with an explicit length so that the padding is compared too, and so that a result
        // without a NUL is not read past its end.
        EXPECT_EQ(std::string(out, 16), c.out) << c.in;
    }
}

TEST_F(TextureTest, UnderscoreWadKeyWinsUnlessEmpty) {
    std::string first = Wad("first.wad", WadBytes({{"BRICK", Miptex("first")}}));
    std::string second = Wad("second.wad", WadBytes({{"BRICK", Miptex("second")}}));
    struct Case {
        const char* underscoreWad;
        const char* wad;
        std::string data;
    };
    // The second case stores "_wad" with an empty value, which must act like an absent key.
    const Case cases[] = {{"first", "second", "first"}, {"", "second", "second"}};
    for (const Case& c : cases) {
        ResetTables();
        if (*c.underscoreWad)
            SetWorldKey("_wad", dir + "/" + c.underscoreWad + ".wad");
        else
            SetWorldKey("_wad", "");
        SetWorldKey("wad", dir + "/" + c.wad + ".wad");
        SetTextures({"brick"});
        OpenTextureWads(bsp, *wads, mapData);
        BuildLump();
        // With one texture the data starts at byte 8, after the count and a single offset. The tag
        // in the name field tells which wad it came from.
        EXPECT_EQ(LumpBytes(bsp, 8, kMiptexBytes), Miptex(c.data));
        EXPECT_EQ(bsp.texdatasize, 8 + kMiptexBytes);
    }
}

TEST_F(TextureTest, NoWadKeyListsEveryTextureAsMissing) {
    SetTextures({"brick", "+0lava"});
    testing::internal::CaptureStdout();
    OpenTextureWads(bsp, *wads, mapData);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: no wadfile specified\n");
    EXPECT_EQ(BuildLump(), "") << "no frame search, no warning per texture";
    // 4 bytes of count plus two 4-byte offsets, with no texture data behind them.
    EXPECT_EQ(bsp.texdatasize, 12);
    EXPECT_EQ(LumpInt(bsp, 0), 2);
    EXPECT_EQ(LumpInt(bsp, 4), -1);
    EXPECT_EQ(LumpInt(bsp, 8), -1);
}

TEST_F(TextureTest, NoWadAndNoTextureLeavesTheLumpEmpty) {
    SetTextures({});
    testing::internal::CaptureStdout();
    OpenTextureWads(bsp, *wads, mapData);
    testing::internal::GetCapturedStdout();
    // No names and no wads means an early return, so not even a count is written.
    EXPECT_EQ(BuildLump(), "");
    EXPECT_EQ(bsp.texdatasize, 0);
}

TEST_F(TextureTest, EarlierWadOverridesALaterOne) {
    std::string a =
        Wad("a.wad", WadBytes({{"BRICK", Miptex("aaaa")}, {"ABCDEFGHIJKLMNOP", Miptex("long")}}));
    std::string b = Wad("b.wad", WadBytes({{"BRICK", Miptex("bbbbbb")}, {"STONE", Miptex("ss")}}));
    // Both files hold BRICK, with different tags, so the copied bytes show which one won.
    SetWorldKey("wad", a + ";" + b);
    // A map name longer than a directory name is compared over 16 characters.
    SetTextures({"brick", "STONE", "missing", "abcdefghijklmnopqrs"});
    OpenTextureWads(bsp, *wads, mapData);
    std::string out = BuildLump();

    EXPECT_EQ(out, "added 0 texture frames\nWARNING: texture missing not found\n");
    // Four names make 4 + 4 * 4 = 20 bytes of table, where the first texture begins.
    EXPECT_EQ(LumpInt(bsp, 0), 4);
    EXPECT_EQ(LumpInt(bsp, 4), 20);
    EXPECT_EQ(LumpInt(bsp, 8), 20 + kMiptexBytes);
    EXPECT_EQ(LumpInt(bsp, 12), -1);
    // The missing third texture takes no space, so the fourth follows the second directly.
    EXPECT_EQ(LumpInt(bsp, 16), 20 + 2 * kMiptexBytes);
    // Includes the NUL after the tag, so a longer tag with the same beginning would not pass.
    EXPECT_EQ(LumpBytes(bsp, 20, 5), std::string("aaaa\0", 5));
    EXPECT_EQ(LumpBytes(bsp, 20 + kMiptexBytes, 3), std::string("ss\0", 3));
    EXPECT_EQ(LumpBytes(bsp, 20 + 2 * kMiptexBytes, 5), std::string("long\0", 5));
    EXPECT_EQ(bsp.texdatasize, 20 + 3 * kMiptexBytes);
}

TEST_F(TextureTest, EmptySegmentsNameNoFile) {
    std::string a = Wad("a.wad", WadBytes({{"BRICK", Miptex("aaaa")}}));
    // Covers an empty segment at the front, in the middle and at the end.
    SetWorldKey("wad", ";" + a + ";;");
    SetTextures({"brick"});
    testing::internal::CaptureStdout();
    OpenTextureWads(bsp, *wads, mapData);
    // Silence shows that empty segments are skipped and not reported as files that were not found.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    BuildLump();
    EXPECT_EQ(LumpBytes(bsp, 8, 5), std::string("aaaa\0", 5));
}

// Open descriptors of this process.
int OpenFiles() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        count++;
    return count;
}

// The lump closes the wads once built; wads a run never got that far with (a fatal error
// unwinding it) close with their owner.
TEST_F(TextureTest, WadFilesCloseWithTheLumpOrWithTheirOwner) {
    std::string a = Wad("a.wad", WadBytes({{"BRICK", Miptex("aaaa")}}));
    SetTextures({"brick"});
    const int before = OpenFiles();
    // Listing one file twice opens it twice. OpenTextureWads is bypassed, which works because
    // nowadfiles starts out false.
    TEX_InitFromWad(*wads, a + ";" + a);
    EXPECT_EQ(OpenFiles(), before + 2);
    BuildLump();
    EXPECT_EQ(OpenFiles(), before);

    {
        // No lump is built from this one, so leaving the block has to close the file.
        TextureWads unfinished;
        TEX_InitFromWad(unfinished, a);
        EXPECT_EQ(OpenFiles(), before + 1);
    }
    EXPECT_EQ(OpenFiles(), before);

    // With fatal errors thrown (the fuzz targets), a wad rejected at once closes too: one
    // past the 2 GB its offsets reach (sparse, so it costs no space).
    const std::string huge = Wad("huge.wad", "WAD2");
    // 3 GiB is beyond 2147483647, the largest size an int32_t can hold.
    std::filesystem::resize_file(huge, 3ull << 30);
    // Fatal errors must unwind as exceptions here, or the destructor under test would not run.
    SetFatalErrorThrows(true);
    testing::internal::CaptureStdout();
    {
        TextureWads rejected;
        EXPECT_THROW(TEX_InitFromWad(rejected, huge), FatalErrorExit);
    }
    EXPECT_NE(testing::internal::GetCapturedStdout().find("File read failure"), std::string::npos);
    // The file was registered in the list before it was rejected, so destroying rejected closed
    // it.
    EXPECT_EQ(OpenFiles(), before);
    std::filesystem::remove(huge);
}

TEST_F(TextureTest, LongFileNamesAndKeysAreKeptWhole) {
    // A path past 255 characters, listed five times: a key past 1023 characters.
    std::string deep = dir;
    // Six directories of 50 characters add 306 to the path while each single name stays short
    // enough for common file systems.
    for (int i = 0; i < 6; i++) deep += "/" + std::string(50, 'a' + i);
    std::filesystem::create_directories(deep);
    std::string path = deep + "/" + std::string(60, 'w') + ".wad";
    WriteFileText(path, WadBytes({{"BRICK", Miptex("deep")}}));
    ASSERT_GT(path.size(), 255u);
    std::string list = path;
    // Five copies in total; the first supplies the texture, and the rest just lengthen the key.
    for (int i = 0; i < 4; i++) list += ";" + path;
    ASSERT_GT(list.size(), 1023u);

    SetWorldKey("_wad", list);
    SetTextures({"brick"});
    OpenTextureWads(bsp, *wads, mapData);
    BuildLump();
    EXPECT_EQ(LumpInt(bsp, 4), 8);
    EXPECT_EQ(LumpBytes(bsp, 8, 5), std::string("deep\0", 5));
}

TEST_F(TextureTest, AnimationFramesFollowTheMapsNames) {
    std::string a = Wad("a.wad", WadBytes({{"+0LAVA", Miptex("0")},
                                           {"+ALAVA", Miptex("A")},
                                           {"+2LAVA", Miptex("2")},
                                           {"+KLAVA", Miptex("K")},  // past the last frame, J
                                           {"+1LAVA", Miptex("1")}}));
    std::string b = Wad("b.wad", WadBytes({{"+1LAVA", Miptex("one")}, {"WALL", Miptex("w")}}));
    SetWorldKey("wad", a + ";" + b);
    // Of the two names only "+0LAVA" starts with "+", so "wall" brings in no frames.
    SetTextures({"+0LAVA", "wall"});
    OpenTextureWads(bsp, *wads, mapData);
    std::string out = BuildLump();

    // Frames 1, 2 and A are new. Frame 0 is already in the table, K is not a frame, and "+1LAVA"
    // is added once although both wads hold it.
    EXPECT_EQ(out, "added 3 texture frames\n");
    // New names follow the map's own in frame order, digits before letters, not in the order of
    // the wad's directory.
    EXPECT_EQ(mapData.miptex,
              (std::vector<std::string>{"+0LAVA", "wall", "+1LAVA", "+2LAVA", "+ALAVA"}));
    EXPECT_EQ(LumpInt(bsp, 0), 5);
    std::string firstBytes;
    // Five names make a 24-byte table. The third texture's first byte is "1" and not "o", so the
    // frame came from the earlier wad.
    for (int i = 0; i < 5; i++) firstBytes += LumpBytes(bsp, 24 + i * kMiptexBytes, 1);
    EXPECT_EQ(firstBytes, "0w12A");
    EXPECT_EQ(bsp.texdatasize, 24 + 5 * kMiptexBytes);
}

TEST_F(TextureTest, LowerCaseAnimatedNameFindsItselfButNoFrames) {
    std::string a = Wad("a.wad", WadBytes({{"+0LAVA", Miptex("zero")}, {"+1LAVA", Miptex("one")}}));
    SetWorldKey("wad", a);
    SetTextures({"+0lava"});
    OpenTextureWads(bsp, *wads, mapData);
    // Candidates such as "+1lava" do not equal the directory's "+1LAVA", because the frame search
    // does not normalize names.
    EXPECT_EQ(BuildLump(), "added 0 texture frames\n");
    EXPECT_EQ(mapData.nummiptex, 1);
    // The copy does normalize the name, so the texture itself is still found.
    EXPECT_EQ(LumpInt(bsp, 4), 8);
    EXPECT_EQ(LumpBytes(bsp, 8, 5), std::string("zero\0", 5));
}

TEST_F(TextureTest, TextureNoWadHoldsGivesAnEightByteLump) {
    SetWorldKey("wad", Wad("a.wad", WadBytes({{"BRICK", Miptex("aaaa")}})));
    SetTextures({"sky1"});
    OpenTextureWads(bsp, *wads, mapData);
    EXPECT_EQ(BuildLump(), "added 0 texture frames\nWARNING: texture sky1 not found\n");
    // The lump still lists the name, with 4 bytes of count and one offset of -1.
    EXPECT_EQ(bsp.texdatasize, 8);
    EXPECT_EQ(LumpInt(bsp, 0), 1);
    EXPECT_EQ(LumpInt(bsp, 4), -1);
}

TEST_F(TextureTest, LumpMustStayBelowTwoMebibytes) {
    // One texture: 8 bytes of count and offset, then the data.
    std::string fits = Wad(
        "fits.wad", WadBytes({{"BIG", Miptex("BIG", 16, 16, MAX_MAP_MIPTEX - 9 - kMiptexBytes)}}));
    SetWorldKey("wad", fits);
    SetTextures({"big"});
    OpenTextureWads(bsp, *wads, mapData);
    BuildLump();
    // The entry is MAX_MAP_MIPTEX - 9 bytes long and starts at 8, which makes this the largest
    // lump accepted.
    EXPECT_EQ(bsp.texdatasize, MAX_MAP_MIPTEX - 1);

    std::string reaches = Wad(
        "reaches.wad", WadBytes({{"BIG", Miptex("BIG", 16, 16, MAX_MAP_MIPTEX - 8 - kMiptexBytes)}}));
    // Building the first lump closed fits.wad, so this file is the only one searched. Its entry is
    // one byte longer and would end exactly at the limit.
    TEX_InitFromWad(*wads, reaches);
    EXPECT_FATAL(BuildTextureLump(bsp, *wads, mapData), "Textures exceeded MAX_MAP_MIPTEX");
}

TEST_F(TextureTest, MalformedWadFilesAreFatal) {
    const std::string good = WadBytes({{"BRICK", Miptex("aaaa")}});
    // Start of the single directory record, 12 + 380 = 392; the whole file is 424 bytes long.
    const size_t dirAt = 12 + kMiptexBytes;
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
    // Byte 4 of the header is the entry count and byte 8 the directory offset.
    Patch(cases[2].bytes, 4, -1);
    // 1 << 26 records of 32 bytes are 2^31 bytes, so this needs the 64-bit sum to be caught.
    Patch(cases[3].bytes, 4, 1 << 26);
    // The directory would run from 408 to 440 in a file of 424 bytes.
    Patch(cases[4].bytes, 8, (int32_t)good.size() - 16);
    // -32 plus one record ends at 0, which is within the file, so only the test for a negative
    // offset catches it.
    Patch(cases[5].bytes, 8, -32);
    // dirAt + 4 is the record's storedsize; 12 + 1000 lies past the end of the file.
    Patch(cases[6].bytes, dirAt + 4, 1000);
    // 12 - 4 is still within the file, so the sign of the size must be checked on its own.
    Patch(cases[7].bytes, dirAt + 4, -4);
    Patch(cases[8].bytes, dirAt, -1);

    SetTextures({"brick"});
    for (const Case& c : cases) {
        std::string path = Wad(std::string(c.name) + ".wad", c.bytes);
        // Both steps belong in the statement: the first six files fail on opening, the last three
        // only when the texture is copied.
        EXPECT_FATAL(
            {
                TEX_InitFromWad(*wads, path);
                BuildTextureLump(bsp, *wads, mapData);
            },
            c.message)
            << c.name;
    }
}

// Entries an engine would reject the level for: each is a warning naming it and its wad, and
// the texture is listed as missing. The textures after it are copied as usual.
TEST_F(TextureTest, DamagedTexturesAreWrittenAsMissing) {
    struct Case {
        const char* name;
        std::string data;
        const char* reason;
    };
    std::string offsetPast = Miptex("w");
    // Byte 24 starts the four offsets, so + 12 is the last level's; 377 + 4 = 381, against 380
    // bytes.
    Patch(offsetPast, 24 + 12, kMiptexBytes - 3);  // the 2x2 level runs 1 byte past the end
    std::string offsetInHeader = Miptex("w");
    // 36 lies within the 40-byte header.
    Patch(offsetInHeader, 24, 36);
    std::string negativeOffset = Miptex("w");
    Patch(negativeOffset, 24 + 4, -8);
    // Changes just the dimensions in the header, leaving the pixel data at its 16 x 16 size.
    auto sized = [](int32_t width, int32_t height) {
        std::string data = Miptex("w");
        Patch(data, 16, width);
        Patch(data, 20, height);
        return data;
    };
    // The huge case needs 64-bit arithmetic: 2^60 cut to 32 bits would be 0 and seem to fit. The
    // cut case loses one byte, so the last level, 376 to 380, no longer fits in 379.
    const Case cases[] = {
        {"width0", sized(0, 16), "size 0 x 16, not a multiple of 16"},
        {"height0", sized(16, 0), "size 16 x 0, not a multiple of 16"},
        {"negative", sized(-16, 16), "size -16 x 16, not a multiple of 16"},
        {"odd", Miptex("w", 24, 16), "size 24 x 16, not a multiple of 16"},
        {"huge", sized(1 << 30, 1 << 30),
         "mip level 0 of 1073741824x1073741824 lies outside its 380 bytes"},
        {"cut", Miptex("w").substr(0, kMiptexBytes - 1),
         "mip level 3 of 2x2 lies outside its 379 bytes"},
        {"header", Miptex("w").substr(0, 39), "shorter than a texture header"},
        {"empty", "", "shorter than a texture header"},
        {"offsetpast", offsetPast, "mip level 3 of 2x2 lies outside its 380 bytes"},
        {"offsetinheader", offsetInHeader, "mip level 0 of 16x16 lies outside its 380 bytes"},
        {"negativeoffset", negativeOffset, "mip level 1 of 8x8 lies outside its 380 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetTables();
        std::string path = Wad(std::string(c.name) + ".wad",
                               WadBytes({{"WALL", c.data}, {"STONE", Miptex("stone")}}));
        SetWorldKey("wad", path);
        SetTextures({"wall", "stone"});
        OpenTextureWads(bsp, *wads, mapData);
        // Compares the complete output, so a second warning, for instance about "stone", would
        // fail the case.
        EXPECT_EQ(BuildLump(), "added 0 texture frames\nWARNING: texture wall in " + path +
                                   " is damaged (" + c.reason + "); it is written as missing\n");
        EXPECT_EQ(LumpInt(bsp, 4), -1);
        // The damaged texture did not advance the position, so the good one starts right behind
        // the 12-byte table.
        EXPECT_EQ(LumpInt(bsp, 8), 12);
        // Checks the whole entry, because damaged bytes may have been read into the same place
        // before it.
        EXPECT_EQ(LumpBytes(bsp, 12, kMiptexBytes), Miptex("stone"));
        EXPECT_EQ(bsp.texdatasize, 12 + kMiptexBytes);
    }
}

}  // namespace
