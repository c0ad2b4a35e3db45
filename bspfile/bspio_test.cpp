/*
 * Checks that the level file writer and loader agree with one another and with the expected layout
 * on disk. The tests share the global bsp arrays: FillLumps puts known bytes into them, Lumps
 * views them, Snapshot copies them, and WriteBSPFile and LoadBSPFile carry them through a file in
 * a temporary directory. The fixture allocates the arrays afresh before a test starts, and a test
 * that loads back what it wrote does so again in between, so that leftover memory can't pass for
 * loaded data. Failure tests look for the fatal message and for what remains on disk.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bspfile/bspfile.h"
#include "common/messages.h"
#include "testsupport/testsupport.h"

namespace {

// A view into the bsp arrays, not a copy: it goes stale when the arrays are allocated again or a
// count changes.
struct LumpView {
    const void* data;
    int bytes;
};

// Every lump as the bytes in use, in directory order.
std::vector<LumpView> Lumps() {
    // The position in this list must equal the LUMP_ number, since the layout test indexes it with
    // those. The factors are the record sizes in bytes, so 3 planes give 60 bytes.
    return {{bsp.entdata.data(), bsp.entdatasize},
            {bsp.planes.data(), bsp.numplanes * 20},
            {bsp.texdata.data(), bsp.texdatasize},
            {bsp.vertexes.data(), bsp.numvertexes * 12},
            {bsp.visdata.data(), bsp.visdatasize},
            {bsp.nodes.data(), bsp.numnodes * 24},
            {bsp.texinfo.data(), bsp.numtexinfo * 40},
            {bsp.faces.data(), bsp.numfaces * 20},
            {bsp.lightdata.data(), bsp.lightdatasize},
            {bsp.clipnodes.data(), bsp.numclipnodes * 8},
            {bsp.leafs.data(), bsp.numleafs * 28},
            {bsp.marksurfaces.data(), bsp.nummarksurfaces * 2},
            {bsp.edges.data(), bsp.numedges * 4},
            {bsp.surfedges.data(), bsp.numsurfedges * 4},
            {bsp.models.data(), bsp.nummodels * 64}};
}

// Copies the bytes, so the result can still be compared after Reallocate and a load have replaced
// the arrays.
std::vector<std::string> Snapshot() {
    std::vector<std::string> lumps;
    for (const LumpView& lump : Lumps()) {
        lumps.emplace_back(static_cast<const char*>(lump.data), lump.bytes);
    }
    return lumps;
}

// Fills every lump with a byte pattern; most sizes leave padding to write.
void FillLumps() {
    bsp.entdatasize = 99;
    bsp.numplanes = 3;
    bsp.texdatasize = 37;
    bsp.numvertexes = 5;
    bsp.visdatasize = 5;
    bsp.numnodes = 2;
    bsp.numtexinfo = 1;
    bsp.numfaces = 3;
    bsp.lightdatasize = 6;
    bsp.numclipnodes = 7;
    bsp.numleafs = 3;
    bsp.nummarksurfaces = 5;
    bsp.numedges = 3;
    bsp.numsurfedges = 4;
    bsp.nummodels = 2;
    uint32_t seed = 29;
    // The counts must be set before Lumps is called, because the views take their byte sizes from
    // them.
    for (const LumpView& lump : Lumps()) {
        auto* bytes = static_cast<unsigned char*>(const_cast<void*>(lump.data));
        for (int i = 0; i < lump.bytes; i++) {
            // A fixed seed gives the same bytes on each run; the higher bits are taken because the
            // low bits of such a generator repeat after a short period.
            seed = seed * 1103515245u + 12345u;
            bytes[i] = (unsigned char)(seed >> 16);
        }
    }
}

// Order of the blocks in the file, which differs from the directory order: planes come first and
// textures last.
const int kBlockOrder[HEADER_LUMPS] = {
    LUMP_PLANES, LUMP_LEAFS,     LUMP_VERTEXES,     LUMP_NODES,     LUMP_TEXINFO,
    LUMP_FACES,  LUMP_CLIPNODES, LUMP_MARKSURFACES, LUMP_SURFEDGES, LUMP_EDGES,
    LUMP_MODELS, LUMP_LIGHTING,  LUMP_VISIBILITY,   LUMP_ENTITIES,  LUMP_TEXTURES};

// Needs at least a whole header in the string. The copy avoids reading the struct through a
// possibly misaligned pointer.
BspHeader HeaderOf(const std::string& file) {
    BspHeader header;
    memcpy(&header, file.data(), sizeof(header));
    return header;
}

// Rewrites one directory entry and leaves the lump data and the file size as they were, so a load
// meets a single wrong entry.
void PatchHeader(const std::string& path, int lump, int32_t offset, int32_t length) {
    std::string file = ReadFileText(path);
    BspHeader header = HeaderOf(file);
    header.lumps[lump] = {offset, length};
    memcpy(file.data(), &header, sizeof(header));
    WriteFileText(path, file);
}

class BspIoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMessageState();
        Reallocate();
        dir = MakeTempDir("bspio");
        path = dir + "/level.bsp";
    }
    static void Reallocate() {
        testing::internal::CaptureStdout();
        AllocateLumpArrays();
        testing::internal::GetCapturedStdout();
    }
    std::string dir, path;
};

TEST_F(BspIoTest, WriteThenLoadRestoresEveryLump) {
    FillLumps();
    const std::vector<std::string> before = Snapshot();
    WriteBSPFile(path);
    EXPECT_FALSE(TemporaryFileBeside(path));

    // Without this the snapshots would match even if the load did nothing.
    Reallocate();
    LoadBSPFile(path);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(bsp.nummodels, 2);
    EXPECT_EQ(bsp.texdatasize, 37);
}

TEST_F(BspIoTest, FileLayoutFollowsTheBlockOrderWithZeroPadding) {
    FillLumps();
    // Bytes past a lump's end must not reach the file.
    bsp.entdata[99] = 'x';
    // Five marksurfaces are in use, so index 5 is bytes 10 and 11, just where the two padding
    // bytes go; a writer that rounded the size up before copying would put 0xFFFF into the file.
    bsp.marksurfaces[5] = 0xFFFF;
    WriteBSPFile(path);
    const std::string file = ReadFileText(path);
    const BspHeader header = HeaderOf(file);
    EXPECT_EQ(header.version, 29);

    const std::vector<LumpView> lumps = Lumps();
    int32_t expectedOffset = sizeof(BspHeader);
    for (int lump : kBlockOrder) {
        SCOPED_TRACE(lump);
        const LumpEntry& entry = header.lumps[lump];
        EXPECT_EQ(entry.offset, expectedOffset);
        EXPECT_EQ(entry.offset % 4, 0);
        EXPECT_EQ(entry.length, lumps[lump].bytes);
        EXPECT_EQ(file.compare(entry.offset, entry.length,
                               static_cast<const char*>(lumps[lump].data), entry.length),
                  0);
        // Rounds up to a multiple of four: 5 becomes 8, 99 becomes 100, and 60 stays 60.
        int padded = (entry.length + 3) & ~3;
        EXPECT_EQ(file.substr(entry.offset + entry.length, padded - entry.length),
                  std::string(padded - entry.length, '\0'));
        expectedOffset += padded;
    }
    EXPECT_EQ((int32_t)file.size(), expectedOffset);
}

TEST_F(BspIoTest, EntityLumpLengthCountsTheNulAndPadsToFour) {
    struct Case {
        int textLength, length, padding;
    };
    for (Case c : {Case{99, 100, 0}, Case{100, 101, 3}}) {
        Reallocate();
        memset(bsp.entdata.data(), 'e', c.textLength);
        // The size includes this terminator: 100 characters are stored as 101 bytes, and three
        // zero bytes bring the next block to 104.
        bsp.entdata[c.textLength] = 0;
        bsp.entdatasize = c.textLength + 1;
        WriteBSPFile(path);
        const BspHeader header = HeaderOf(ReadFileText(path));
        EXPECT_EQ(header.lumps[LUMP_ENTITIES].length, c.length);
        // The texture lump is the next block.
        EXPECT_EQ(header.lumps[LUMP_TEXTURES].offset,
                  header.lumps[LUMP_ENTITIES].offset + c.length + c.padding);
    }
}

TEST_F(BspIoTest, WritingReplacesAnOldFile) {
    WriteFileText(path, "an older level file");
    FillLumps();
    WriteBSPFile(path);
    Reallocate();
    LoadBSPFile(path);
    EXPECT_EQ(bsp.entdatasize, 99);
}

struct LoadErrorCase {
    const char* name;
    int lump;
    int32_t offset, length;  // patched into the directory; lump -1 patches the version
    const char* pattern;
};

TEST_F(BspIoTest, MalformedFilesStopTheLoad) {
    FillLumps();
    bsp.lightdatasize = 20000;  // room for an oversized models lump inside the file
    WriteBSPFile(path);
    const std::string good = ReadFileText(path);
    const int32_t size = (int32_t)good.size();
    // Except in the nodes row the lengths are multiples of the record size, so the odd size check
    // can't fire first. 124 is the first byte after the header, 25 is one byte more than a 24-byte
    // node, and INT32_MAX - 2 plus 4 would wrap to a negative end in 32-bit arithmetic. The models
    // row asks for 257 * 64 = 16448 bytes, which the enlarged light data keeps inside the file, so
    // the record count is what stops it.
    const LoadErrorCase cases[] = {
        {"odd nodes lump", LUMP_NODES, 124, 25, "LoadBSPFile: odd lump size"},
        {"negative offset", LUMP_PLANES, -4, 20, "LoadBSPFile: planes lump has a negative"},
        {"negative length", LUMP_PLANES, 124, -20, "LoadBSPFile: planes lump has a negative"},
        {"lump past the end", LUMP_SURFEDGES, size - 8, 16,
         "LoadBSPFile: surfedges lump lies outside the file"},
        {"offset past the end", LUMP_VISIBILITY, size + 1, 1,
         "LoadBSPFile: visdata lump lies outside the file"},
        {"offset near the int limit", LUMP_EDGES, INT32_MAX - 2, 4,
         "LoadBSPFile: edges lump lies outside the file"},
        {"more models than fit", LUMP_MODELS, 124, 257 * 64,
         "LoadBSPFile: models lump holds 257 records, more than the 256 that fit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the good file again, so that patches don't add up.
        WriteFileText(path, good);
        PatchHeader(path, c.lump, c.offset, c.length);
        EXPECT_FATAL(LoadBSPFile(path), c.pattern);
    }

    std::string wrongVersion = good;
    int32_t version = 30;
    memcpy(wrongVersion.data(), &version, 4);
    WriteFileText(path, wrongVersion);
    EXPECT_FATAL(LoadBSPFile(path), "level.bsp is version 30, not 29");

    // 100 bytes hold the right version but less than the 124-byte header.
    WriteFileText(path, good.substr(0, 100));
    EXPECT_FATAL(LoadBSPFile(path), "level.bsp is too short for a level file header");

    EXPECT_FATAL(LoadBSPFile(dir + "/missing.bsp"), "Error opening .*missing.bsp: ");
}

TEST_F(BspIoTest, FailedWriteLeavesTheOldFileAndNoTemporary) {
    FillLumps();
    WriteBSPFile(path);
    const std::string old = ReadFileText(path);

    bsp.numplanes = MAX_MAP_PLANES + 1;
    EXPECT_FATAL(WriteBSPFile(path), "WriteBSPFile: planes count 8193 is outside its array");
    EXPECT_EQ(ReadFileText(path), old);
    EXPECT_FALSE(TemporaryFileBeside(path));

    bsp.numplanes = 3;
    // Makes the file far larger than the 4000 bytes allowed below, so the write breaks off part
    // way.
    bsp.lightdatasize = MAX_MAP_LIGHTING;
    auto writeToFullDisk = [&] {
        // The disk "fills up" after 4000 bytes.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4000, 4000};
        setrlimit(RLIMIT_FSIZE, &limit);
        WriteBSPFile(path);
    };
    EXPECT_FATAL(writeToFullDisk(), "File read failure");
    EXPECT_EQ(ReadFileText(path), old);
    EXPECT_FALSE(TemporaryFileBeside(path));

    EXPECT_FATAL(WriteBSPFile(dir + "/no/such/dir/level.bsp"),
                 "Error creating a temporary file beside .*level.bsp: No such file or directory");
}

// Links planted where a fixed temporary name would be must not redirect the write, and a
// level that is replaced keeps its file mode.
TEST_F(BspIoTest, TemporaryFileIsNewAndTheModeIsKept) {
    FillLumps();
    const std::string target = dir + "/elsewhere";
    WriteFileText(target, "not yours");
    ASSERT_EQ(symlink(target.c_str(), (path + ".tmp").c_str()), 0);
    WriteBSPFile(path);
    EXPECT_EQ(ReadFileText(target), "not yours");
    // Deletes the link itself, not its target; it must go before the check for a leftover
    // temporary.
    remove((path + ".tmp").c_str());
    EXPECT_FALSE(TemporaryFileBeside(path));

    struct stat status;
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    WriteBSPFile(path);
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    // A new level gets the mode any new file would get, not the private mode of a temporary.
    remove(path.c_str());
    // The umask belongs to the whole process, so it is fixed here for a known result, 0666 less
    // 022 giving 0644, and put back right after the write.
    mode_t mask = umask(022);
    WriteBSPFile(path);
    umask(mask);
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST_F(BspIoTest, StatisticsBlock) {
    FillLumps();
    // With no bytes in use there is no texture count to read, so the line must show 0 although the
    // array holds pattern bytes.
    bsp.texdatasize = 0;
    testing::internal::CaptureStdout();
    PrintLumpStatistics();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    3 planes           60\n"
              "    5 vertexes         60\n"
              "    2 nodes            48\n"
              "    1 texinfo          40\n"
              "    3 faces            60\n"
              "    7 clipnodes        56\n"
              "    3 leafs            84\n"
              "    5 marksurfaces     10\n"
              "    4 surfedges        16\n"
              "    3 edges            12\n"
              "    0 textures          0\n"
              "      lightdata         6\n"
              "      visdata           5\n"
              "      entdata          99\n");

    // The lump starts with its texture count; the size is set separately, and the newlines in the
    // search pin the whole line.
    const int32_t textures = 2;
    memcpy(bsp.texdata.data(), &textures, 4);
    bsp.texdatasize = 1000;
    testing::internal::CaptureStdout();
    PrintLumpStatistics();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("\n    2 textures       1000\n"),
              std::string::npos);
}

// A level file built by an independent fixture builder loads and is written back byte for
// byte: the two agree on the layout, the block order and the padding.
TEST_F(BspIoTest, IndependentFixtureRoundTripsByteForByte) {
    const std::string fixture = dir + "/fixture.bsp";
    if (!RunFixtureBuilder(fixture + " --door --water")) {
        GTEST_SKIP() << "fixture builder or python3 not available";
    }
    LoadBSPFile(fixture);
    EXPECT_EQ(bsp.nummodels, 2);
    EXPECT_GT(bsp.numfaces, 6);
    WriteBSPFile(path);
    EXPECT_EQ(ReadFileText(path), ReadFileText(fixture));
}

}  // namespace
