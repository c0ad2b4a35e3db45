/*
 * Tests the level file writer and loader from both ends: what they do to a BspData in memory and
 * which bytes lie on disk. Most tests fill the lumps with FillLumps, write them with WriteBSPFile,
 * then either load the file into fresh arrays or take its bytes apart through the header. The
 * expected version-29 bytes come from a packer in this file, so a layout error shared by the
 * writer and the loader still shows. The rest check that bad files stop the load, that a failed
 * write leaves the old file alone, and the statistics and size limits. Each BspIoTest case works
 * in its own temporary directory.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "7_bspfile/bspfile.h"
#include "0_common/messages.h"
#include "testsupport/testsupport.h"

namespace {

// A window onto an array owned by BspData. Resizing or reallocating that array leaves the pointer
// dangling, so views are fetched after the lumps have been sized and are not kept.
struct LumpView {
    const void* data;
    int bytes;
};

// Every lump as the bytes in use, in directory order: the in-memory records, which are laid
// out as the extended file's.
std::vector<LumpView> Lumps(const BspData& bsp) {
    // Callers index this list with the LUMP_ constants, so an entry out of place would compare the
    // wrong lump. The multipliers are in-memory record sizes: 2 nodes give 2 * 44 = 88 bytes,
    // though the same nodes take 48 in a version-29 file.
    return {{bsp.entdata.data(), bsp.entdatasize},
            {bsp.planes.data(), bsp.numplanes * 20},
            {bsp.texdata.data(), bsp.texdatasize},
            {bsp.vertexes.data(), bsp.numvertexes * 12},
            {bsp.visdata.data(), bsp.visdatasize},
            {bsp.nodes.data(), bsp.numnodes * 44},
            {bsp.texinfo.data(), bsp.numtexinfo * 40},
            {bsp.faces.data(), bsp.numfaces * 28},
            {bsp.lightdata.data(), bsp.lightdatasize},
            {bsp.clipnodes.data(), bsp.numclipnodes * 12},
            {bsp.leafs.data(), bsp.numleafs * 44},
            {bsp.marksurfaces.data(), bsp.nummarksurfaces * 4},
            {bsp.edges.data(), bsp.numedges * 8},
            {bsp.surfedges.data(), bsp.numsurfedges * 4},
            {bsp.models.data(), bsp.nummodels * 64}};
}

// Little-endian bytes of the version-29 records, packed field by field.
struct Packer {
    std::string bytes;
    // Appends the low size bytes, lowest first, whatever the host's byte order: 0x1234 in two
    // bytes gives 34 12. Going through uint64_t makes negative values shift as two's complement,
    // so -1 in two bytes gives FF FF. Higher bits are dropped without a check.
    void Put(int64_t value, int size) {
        for (int i = 0; i < size; i++) bytes += (char)((uint64_t)value >> (8 * i));
    }
    // The explicit length keeps zero bytes, which a plain C string append would stop at.
    void PutRaw(const void* data, int size) { bytes.append(static_cast<const char*>(data), size); }
    // Whole-unit bounds as 16-bit integers, then the two 16-bit fields that follow them.
    void PutShortBounds(const float mins[3], const float maxs[3], uint32_t first, uint32_t count) {
        // The cast neither clamps nor accepts NaN, so the bounds must be whole numbers within 16
        // bits, as FillLumps leaves them. Held bounds have a test of their own that does not come
        // through here.
        for (int i = 0; i < 3; i++) Put((int64_t)mins[i], 2);
        for (int i = 0; i < 3; i++) Put((int64_t)maxs[i], 2);
        Put(first, 2);
        Put(count, 2);
    }
};

// The version-29 lump: the narrowed records, or the in-memory bytes where the layouts agree.
std::string Version29Lump(const BspData& bsp, int lump) {
    Packer p;
    switch (lump) {
        case LUMP_NODES:
            for (int i = 0; i < bsp.numnodes; i++) {
                const BspNode& n = bsp.nodes[i];
                // A node packs to 4 + 2 * 2 + 16 = 24 bytes, against 44 in memory.
                p.Put(n.planenum, 4);
                for (int32_t c : n.children) p.Put(c, 2);
                p.PutShortBounds(n.mins, n.maxs, n.firstface, n.numfaces);
            }
            return p.bytes;
        case LUMP_FACES:
            for (int i = 0; i < bsp.numfaces; i++) {
                const BspFace& f = bsp.faces[i];
                // A face packs to 2 + 2 + 4 + 2 + 2 + 4 + 4 = 20 bytes, against 28 in memory; the
                // edge and light offsets keep their full 32 bits.
                p.Put(f.planenum, 2);
                p.Put(f.side, 2);
                p.Put(f.firstedge, 4);
                p.Put(f.numedges, 2);
                p.Put(f.texinfo, 2);
                p.PutRaw(f.styles, 4);
                p.Put(f.lightofs, 4);
            }
            return p.bytes;
        case LUMP_CLIPNODES:
            for (int i = 0; i < bsp.numclipnodes; i++) {
                // The plane number stays at 32 bits and only the children narrow, giving 8 bytes
                // instead of 12.
                p.Put(bsp.clipnodes[i].planenum, 4);
                for (int32_t c : bsp.clipnodes[i].children) p.Put(c, 2);
            }
            return p.bytes;
        case LUMP_LEAFS:
            for (int i = 0; i < bsp.numleafs; i++) {
                const BspLeaf& l = bsp.leafs[i];
                // A leaf packs to 4 + 4 + 16 + 4 = 28 bytes, against 44 in memory.
                p.Put(l.contents, 4);
                p.Put(l.visoffset, 4);
                p.PutShortBounds(l.mins, l.maxs, l.firstmarksurface, l.nummarksurfaces);
                p.PutRaw(l.ambient_level, 4);
            }
            return p.bytes;
        case LUMP_MARKSURFACES:
            for (int i = 0; i < bsp.nummarksurfaces; i++) p.Put(bsp.marksurfaces[i], 2);
            return p.bytes;
        case LUMP_EDGES:
            for (int i = 0; i < bsp.numedges; i++) {
                for (uint32_t v : bsp.edges[i].v) p.Put(v, 2);
            }
            return p.bytes;
        // Lumps not named above have the same records in both formats, so their memory is copied
        // as it stands.
        default: {
            const LumpView view = Lumps(bsp)[lump];
            return std::string(static_cast<const char*>(view.data), view.bytes);
        }
    }
}

std::string FileLump(const BspData& bsp, BspFormat format, int lump) {
    if (format == BspFormat::Version29) return Version29Lump(bsp, lump);
    const LumpView view = Lumps(bsp)[lump];
    return std::string(static_cast<const char*>(view.data), view.bytes);
}

// Copies the bytes, so the result outlives a Reallocate, which the views from Lumps would not.
std::vector<std::string> Snapshot(const BspData& bsp) {
    std::vector<std::string> lumps;
    for (const LumpView& lump : Lumps(bsp)) {
        lumps.emplace_back(static_cast<const char*>(lump.data), lump.bytes);
    }
    return lumps;
}

// Fills every lump with a byte pattern; most sizes leave padding to write.
void FillLumps(BspData& bsp) {
    // The tests below rely on these numbers. In a version-29 file 99 bytes need one byte of
    // padding, 37 and 5 need three, 6 needs two, and five 16-bit marksurfaces make 10 bytes and
    // need two.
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
    // The arrays must have their final size before Lumps takes pointers into them and the loop
    // writes through those pointers.
    SizeLumpsToCounters(bsp);
    uint32_t seed = 29;
    auto next = [&seed] {
        // The fixed seed gives the same bytes on every run and for both formats. The low bits of
        // such a generator repeat quickly, so they are shifted away.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (const LumpView& lump : Lumps(bsp)) {
        // The views are const for the readers; the storage belongs to the non-const bsp, so
        // casting that away here is allowed.
        auto* bytes = static_cast<unsigned char*>(const_cast<void*>(lump.data));
        for (int i = 0; i < lump.bytes; i++) bytes[i] = (unsigned char)next();
    }
    // The wider fields hold what the version-29 fields can: any 16-bit value, whole bounds.
    auto i16 = [&next] { return (int16_t)next(); };
    auto u16 = [&next] { return (uint16_t)next(); };
    for (int i = 0; i < bsp.numnodes; i++) {
        BspNode& n = bsp.nodes[i];
        // Children are signed in the classic file, while first and count fields are unsigned and
        // reach 65535. A full 32-bit pattern left here would lose its upper half in a version-29
        // file and the round trip would not match.
        for (int32_t& c : n.children) c = i16();
        for (int k = 0; k < 3; k++) n.mins[k] = i16(), n.maxs[k] = i16();
        n.firstface = u16();
        n.numfaces = u16();
    }
    for (int i = 0; i < bsp.numleafs; i++) {
        BspLeaf& l = bsp.leafs[i];
        for (int k = 0; k < 3; k++) l.mins[k] = i16(), l.maxs[k] = i16();
        l.firstmarksurface = u16();
        l.nummarksurfaces = u16();
    }
    for (int i = 0; i < bsp.numfaces; i++) {
        BspFace& f = bsp.faces[i];
        // Only the fields that narrow are replaced; firstedge and lightofs keep their random 32
        // bits, which both formats store whole.
        f.planenum = i16(), f.side = i16(), f.numedges = i16(), f.texinfo = i16();
    }
    for (int i = 0; i < bsp.numclipnodes; i++) {
        for (int32_t& c : bsp.clipnodes[i].children) c = i16();
    }
    for (int i = 0; i < bsp.nummarksurfaces; i++) bsp.marksurfaces[i] = u16();
    for (int i = 0; i < bsp.numedges; i++) bsp.edges[i] = {{u16(), u16()}};
}

const BspFormat kFormats[] = {BspFormat::Version29, BspFormat::BSP2};

// The order in which lump contents follow one another after the header. It differs from the
// directory order, which is what the LUMP_ constants index.
const int kBlockOrder[HEADER_LUMPS] = {
    LUMP_PLANES, LUMP_LEAFS,     LUMP_VERTEXES,     LUMP_NODES,     LUMP_TEXINFO,
    LUMP_FACES,  LUMP_CLIPNODES, LUMP_MARKSURFACES, LUMP_SURFEDGES, LUMP_EDGES,
    LUMP_MODELS, LUMP_LIGHTING,  LUMP_VISIBILITY,   LUMP_ENTITIES,  LUMP_TEXTURES};

// The caller must pass at least a whole header, as the length is not checked. Copying avoids
// reading the struct through a pointer that may not be aligned for it.
BspHeader HeaderOf(const std::string& file) {
    BspHeader header;
    memcpy(&header, file.data(), sizeof(header));
    return header;
}

// Changes one directory entry in an existing file. The lump contents and the file size stay the
// same, so the entry can point anywhere, including outside the file.
void PatchHeader(const std::string& path, int lump, int32_t offset, int32_t length) {
    std::string file = ReadFileText(path);
    BspHeader header = HeaderOf(file);
    header.lumps[lump] = {offset, length};
    memcpy(file.data(), &header, sizeof(header));
    WriteFileText(path, file);
}

class BspIoTest : public ::testing::Test {
  protected:
    BspData bsp;  // the lumps under test
    void SetUp() override {
        ResetMessageState();
        Reallocate();
        dir = MakeTempDir("bspio");
        path = dir + "/level.bsp";
    }
    // Gives bsp new lump arrays and discards whatever that prints. GoogleTest allows one stdout
    // capture at a time, so this must not be called while a test is capturing.
    void Reallocate() {
        testing::internal::CaptureStdout();
        AllocateLumpArrays(bsp);
        testing::internal::GetCapturedStdout();
    }
    std::string dir, path;
};

TEST_F(BspIoTest, WriteThenLoadRestoresEveryLump) {
    for (BspFormat format : kFormats) {
        SCOPED_TRACE((int)format);
        Reallocate();
        FillLumps(bsp);
        // Taken before the arrays are replaced, so the expected bytes do not depend on what bsp
        // holds later.
        const std::vector<std::string> before = Snapshot(bsp);
        WriteBSPFile(bsp, path, format);
        EXPECT_FALSE(TemporaryFileBeside(path));

        Reallocate();
        // The loader is not told the format; it has to recognise it from the file and return it.
        EXPECT_EQ(LoadBSPFile(bsp, path), format);
        // The comparison is on bytes, so a random pattern that happens to be a NaN still equals
        // itself.
        EXPECT_EQ(Snapshot(bsp), before);
        EXPECT_EQ(bsp.nummodels, 2);
        EXPECT_EQ(bsp.texdatasize, 37);
    }
}

TEST_F(BspIoTest, FileLayoutFollowsTheBlockOrderWithZeroPadding) {
    for (BspFormat format : kFormats) {
        SCOPED_TRACE((int)format);
        Reallocate();
        FillLumps(bsp);
        // Bytes past a lump's end must not reach the file (the arrays are sized to the
        // counts, so room is made for them first).
        ASSERT_LT(bsp.entdatasize, 100);
        ASSERT_LT(bsp.nummarksurfaces, 6);
        bsp.entdata.resize(100);
        bsp.marksurfaces.resize(6);
        // Index 99 is the byte right after the 99 in use, where the file needs its one padding
        // byte. A writer that rounded the length up and copied from the array would write 'x'
        // there instead of zero.
        bsp.entdata[99] = 'x';
        // The same trap for marksurfaces: a sixth 16-bit value would fill the two padding bytes
        // with FF FF in the classic file. The extended lump is 20 bytes long and needs no padding.
        bsp.marksurfaces[5] = 0xFFFF;
        WriteBSPFile(bsp, path, format);
        const std::string file = ReadFileText(path);
        const BspHeader header = HeaderOf(file);
        // The classic file starts with 29 as a little-endian 32-bit integer. The length 4 is
        // needed because the literal contains zero bytes.
        EXPECT_EQ(file.substr(0, 4),
                  format == BspFormat::BSP2 ? std::string("BSP2") : std::string("\x1d\0\0\0", 4));

        // The first block follows the header directly, at 4 + 15 * 8 = 124.
        int32_t expectedOffset = sizeof(BspHeader);
        for (int lump : kBlockOrder) {
            SCOPED_TRACE(lump);
            const LumpEntry& entry = header.lumps[lump];
            const std::string expected = FileLump(bsp, format, lump);
            EXPECT_EQ(entry.offset, expectedOffset);
            EXPECT_EQ(entry.offset % 4, 0);
            // The directory holds the length in use, without the padding.
            EXPECT_EQ(entry.length, (int32_t)expected.size());
            EXPECT_EQ(file.substr(entry.offset, entry.length), expected);
            // Rounds up to a multiple of four: 99 becomes 100, and 100 stays 100.
            int padded = (entry.length + 3) & ~3;
            EXPECT_EQ(file.substr(entry.offset + entry.length, padded - entry.length),
                      std::string(padded - entry.length, '\0'));
            expectedOffset += padded;
        }
        // The last block is padded too, and nothing follows it.
        EXPECT_EQ((int32_t)file.size(), expectedOffset);
    }
}

// Version-29 bounds beyond 16 bits are held at the limit; the extended file keeps them.
TEST_F(BspIoTest, BoundsPastSixteenBitsAreHeldInTheClassicFile) {
    for (BspFormat format : kFormats) {
        SCOPED_TRACE((int)format);
        Reallocate();
        bsp.numnodes = 1;
        SizeLumpsToCounters(bsp);
        bsp.nodes[0].mins[0] = -40000;
        bsp.nodes[0].maxs[1] = 40000;
        bsp.nodes[0].mins[2] = NAN;
        WriteBSPFile(bsp, path, format);
        Reallocate();
        LoadBSPFile(bsp, path);
        if (format == BspFormat::Version29) {
            EXPECT_EQ(bsp.nodes[0].mins[0], -32768);
            EXPECT_EQ(bsp.nodes[0].maxs[1], 32767);
            // A NaN has no integer value and converting one is undefined in C++, so the writer
            // must handle it separately; the lower limit is the agreed result.
            EXPECT_EQ(bsp.nodes[0].mins[2], -32768);
        } else {
            EXPECT_EQ(bsp.nodes[0].mins[0], -40000);
            EXPECT_EQ(bsp.nodes[0].maxs[1], 40000);
            EXPECT_TRUE(std::isnan(bsp.nodes[0].mins[2]));
        }
    }
}

// An extended file may hold more records than the classic arrays: they grow to it.
TEST_F(BspIoTest, ExtendedFileLargerThanTheClassicArraysLoads) {
    bsp.nodes.resize(MAX_MAP_NODES + 10);
    bsp.numnodes = MAX_MAP_NODES + 10;
    // The mark goes into the last record, so a load that stopped at the classic size would miss
    // it. 70000 also does not fit in 16 bits, which shows that the wide field is used.
    bsp.nodes[MAX_MAP_NODES + 9].children[0] = 70000;
    bsp.marksurfaces.resize(MAX_MAP_MARKSURFACES + 1);
    bsp.nummarksurfaces = MAX_MAP_MARKSURFACES + 1;
    bsp.marksurfaces[MAX_MAP_MARKSURFACES] = 123456;
    WriteBSPFile(bsp, path, BspFormat::BSP2);
    Reallocate();
    EXPECT_EQ(LoadBSPFile(bsp, path), BspFormat::BSP2);
    EXPECT_EQ(bsp.numnodes, MAX_MAP_NODES + 10);
    EXPECT_EQ(bsp.nodes[MAX_MAP_NODES + 9].children[0], 70000);
    EXPECT_EQ(bsp.marksurfaces[MAX_MAP_MARKSURFACES], 123456u);
}

TEST_F(BspIoTest, EntityLumpLengthCountsTheNulAndPadsToFour) {
    struct Case {
        int textLength, length, padding;
    };
    // 99 characters and the NUL make exactly 100 bytes, so nothing is added; 100 characters make
    // 101, and three zeros bring the block to 104.
    for (Case c : {Case{99, 100, 0}, Case{100, 101, 3}}) {
        Reallocate();
        bsp.entdatasize = c.textLength + 1;
        SizeLumpsToCounters(bsp);
        memset(bsp.entdata.data(), 'e', c.textLength);
        bsp.entdata[c.textLength] = 0;
        WriteBSPFile(bsp, path, BspFormat::Version29);
        const BspHeader header = HeaderOf(ReadFileText(path));
        EXPECT_EQ(header.lumps[LUMP_ENTITIES].length, c.length);
        // The texture lump is the next block.
        EXPECT_EQ(header.lumps[LUMP_TEXTURES].offset,
                  header.lumps[LUMP_ENTITIES].offset + c.length + c.padding);
    }
}

TEST_F(BspIoTest, WritingReplacesAnOldFile) {
    // The old content is shorter than a header, so the load below would stop if any writer left it
    // in place.
    WriteFileText(path, "an older level file");
    FillLumps(bsp);
    WriteBSPFile(bsp, path, BspFormat::Version29);
    Reallocate();
    LoadBSPFile(bsp, path);
    EXPECT_EQ(bsp.entdatasize, 99);
}

struct LoadErrorCase {
    const char* name;
    int lump;
    int32_t offset, length;  // patched into the directory; lump -1 patches the version
    // A regular expression that the fatal message must match.
    const char* pattern;
};

TEST_F(BspIoTest, MalformedFilesStopTheLoad) {
    FillLumps(bsp);
    // The oversized models entry covers 257 * 64 = 16448 bytes from offset 124. With this much
    // light data it still ends inside the file, so the record limit is what stops the load and not
    // the bounds check.
    bsp.lightdatasize = 20000;  // room for an oversized models lump inside the file
    SizeLumpsToCounters(bsp);
    WriteBSPFile(bsp, path, BspFormat::Version29);
    const std::string good = ReadFileText(path);
    const int32_t size = (int32_t)good.size();
    // Each entry breaks one rule: 25 bytes is no multiple of the 24-byte node, and size - 8 plus
    // 16 ends eight bytes past the file. INT32_MAX - 2 plus 4 would overflow 32-bit arithmetic, so
    // a wrapped sum must not pass as being inside.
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
        // Starts again from the good file, so that only one entry is wrong at a time.
        WriteFileText(path, good);
        PatchHeader(path, c.lump, c.offset, c.length);
        EXPECT_FATAL(LoadBSPFile(bsp, path), c.pattern);
    }

    std::string wrongVersion = good;
    int32_t version = 30;
    memcpy(wrongVersion.data(), &version, 4);
    WriteFileText(path, wrongVersion);
    EXPECT_FATAL(LoadBSPFile(bsp, path), "level.bsp is version 30, not 29");

    // 100 bytes end inside the 124-byte header.
    WriteFileText(path, good.substr(0, 100));
    EXPECT_FATAL(LoadBSPFile(bsp, path), "level.bsp is too short for a level file header");

    EXPECT_FATAL(LoadBSPFile(bsp, dir + "/missing.bsp"), "Error opening .*missing.bsp: ");
}

TEST_F(BspIoTest, FailedWriteLeavesTheOldFileAndNoTemporary) {
    FillLumps(bsp);
    WriteBSPFile(bsp, path, BspFormat::Version29);
    const std::string old = ReadFileText(path);

    // The array is not grown along with the count, so writing that many planes would read past its
    // end; the writer has to refuse before touching the old file.
    bsp.numplanes = MAX_MAP_PLANES + 1;
    EXPECT_FATAL(WriteBSPFile(bsp, path, BspFormat::Version29),
                 "WriteBSPFile: planes count 8193 is outside its array");
    EXPECT_EQ(ReadFileText(path), old);
    EXPECT_FALSE(TemporaryFileBeside(path));

    // Back to a valid count, so that the full disk is the only reason left to fail. The large
    // light lump takes the file well past the 4000 bytes allowed.
    bsp.numplanes = 3;
    bsp.lightdatasize = MAX_MAP_LIGHTING;
    SizeLumpsToCounters(bsp);
    // Exceeding the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write call returns an error instead, and the writer's own error path
    // runs.
    auto writeToFullDisk = [&] {
        // The disk "fills up" after 4000 bytes.
        signal(SIGXFSZ, SIG_IGN);
        // The second number is the hard limit, which an ordinary process cannot raise again, so
        // the setting lasts for the life of the process that makes it.
        rlimit limit{4000, 4000};
        setrlimit(RLIMIT_FSIZE, &limit);
        WriteBSPFile(bsp, path, BspFormat::Version29);
    };
    EXPECT_FATAL(writeToFullDisk(), "File read failure");
    EXPECT_EQ(ReadFileText(path), old);
    EXPECT_FALSE(TemporaryFileBeside(path));

    // The temporary file is made next to the target, so a missing directory already fails at that
    // step.
    EXPECT_FATAL(WriteBSPFile(bsp, dir + "/no/such/dir/level.bsp", BspFormat::Version29),
                 "Error creating a temporary file beside .*level.bsp: No such file or directory");
}

// Links planted where a fixed temporary name would be must not redirect the write, and a
// level that is replaced keeps its file mode.
TEST_F(BspIoTest, TemporaryFileIsNewAndTheModeIsKept) {
    FillLumps(bsp);
    const std::string target = dir + "/elsewhere";
    WriteFileText(target, "not yours");
    ASSERT_EQ(symlink(target.c_str(), (path + ".tmp").c_str()), 0);
    WriteBSPFile(bsp, path, BspFormat::Version29);
    EXPECT_EQ(ReadFileText(target), "not yours");
    // Removes the link itself and not the file it points to. It has to go first, or the next check
    // could take it for a leftover.
    remove((path + ".tmp").c_str());
    EXPECT_FALSE(TemporaryFileBeside(path));

    struct stat status;
    // 0640 is neither the 0644 a new file gets under the usual mask nor the 0600 of mkstemp, so it
    // can only come from the replaced file.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    WriteBSPFile(bsp, path, BspFormat::Version29);
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // The mask strips the file type bits from st_mode.
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    // A new level gets the mode any new file would get, not the private mode of a temporary.
    remove(path.c_str());
    // New files start from 0666, and a mask of 022 leaves 0644. Setting the mask makes the result
    // independent of the user's environment; it is process-wide, so it is put back after the
    // write.
    mode_t mask = umask(022);
    WriteBSPFile(bsp, path, BspFormat::Version29);
    umask(mask);
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST_F(BspIoTest, StatisticsBlock) {
    FillLumps(bsp);
    // An empty texture lump has no count to read, so the line must show 0 textures even though the
    // array still holds random bytes.
    bsp.texdatasize = 0;
    testing::internal::CaptureStdout();
    PrintLumpStatistics(bsp, BspFormat::Version29);
    // The whole text is compared, so order and column widths count as well. Sizes are those of the
    // chosen format: 3 faces * 20 = 60 bytes here, and 84 with the 28-byte extended record below.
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

    // The extended records' sizes: the widened lumps only.
    testing::internal::CaptureStdout();
    PrintLumpStatistics(bsp, BspFormat::BSP2);
    const std::string extended = testing::internal::GetCapturedStdout();
    // The leading and trailing newlines make each entry match a complete line. Surfedges are
    // included as a lump whose size must not change.
    for (const char* line : {"\n    2 nodes            88\n", "\n    3 faces            84\n",
                             "\n    7 clipnodes        84\n", "\n    3 leafs           132\n",
                             "\n    5 marksurfaces     20\n", "\n    3 edges            24\n",
                             "\n    4 surfedges        16\n"})
        EXPECT_NE(extended.find(line), std::string::npos) << line;

    // The texture count is the first 32-bit integer of the lump. The array still has the 37 bytes
    // from FillLumps, so the copy fits; the 1000 set next is only a size to report.
    const int32_t textures = 2;
    memcpy(bsp.texdata.data(), &textures, 4);
    bsp.texdatasize = 1000;
    testing::internal::CaptureStdout();
    PrintLumpStatistics(bsp, BspFormat::Version29);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("\n    2 textures       1000\n"),
              std::string::npos);
}

// Record sizes of both formats, and limits: an extended lump at its limit still fits its
// 32-bit length, and only the tables the extended format lifts differ between the formats.
TEST(LumpLimits, FormatsDifferInTheWidenedRecordsAndLiftedTables) {
    // All three tables are in directory order. The sizes differ for nodes, faces, clipnodes,
    // leafs, marksurfaces and edges.
    const int size29[HEADER_LUMPS] = {1, 20, 1, 12, 1, 24, 40, 20, 1, 8, 28, 2, 4, 4, 64};
    const int size2[HEADER_LUMPS] = {1, 20, 1, 12, 1, 44, 40, 28, 1, 12, 44, 4, 8, 4, 64};
    // The four false entries are textures, visibility, lighting and models, which keep the classic
    // limit in both formats.
    const bool lifted[HEADER_LUMPS] = {true,  true, false, true, false, true, true, true,
                                       false, true, true,  true, true,  true, false};
    for (int lump = 0; lump < HEADER_LUMPS; lump++) {
        SCOPED_TRACE(lump);
        EXPECT_EQ(LumpRecordSize(lump, BspFormat::Version29), size29[lump]);
        EXPECT_EQ(LumpRecordSize(lump, BspFormat::BSP2), size2[lump]);
        // 64-bit values, so that the products and the extra record below cannot overflow.
        const int64_t classic = LumpLimit(lump, BspFormat::Version29);
        const int64_t extended = LumpLimit(lump, BspFormat::BSP2);
        EXPECT_LE(extended * size2[lump], INT32_MAX);
        if (lifted[lump]) {
            // One more record must no longer fit, so the limit is not needlessly low: 48806446
            // nodes of 44 bytes take 2147483624 bytes, and another 44 pass INT32_MAX. The - 1
            // allows a limit one byte short of the maximum for lumps counted in bytes.
            EXPECT_GT(extended * size2[lump] + size2[lump], INT32_MAX - 1);
        } else {
            EXPECT_EQ(extended, classic);
        }
    }
    // Fixed values, since the loop compares the formats only with each other and would not notice
    // a changed classic limit. Clipnode children are signed 16-bit numbers, hence 32767.
    EXPECT_EQ(LumpLimit(LUMP_FACES, BspFormat::Version29), 65535);
    EXPECT_EQ(LumpLimit(LUMP_CLIPNODES, BspFormat::Version29), 32767);
    EXPECT_EQ(LumpLimit(LUMP_ENTITIES, BspFormat::Version29), 65536);
}

// A level file built by an independent fixture builder loads and is written back byte for
// byte: the two agree on the layout, the block order and the padding.
TEST_F(BspIoTest, IndependentFixtureRoundTripsByteForByte) {
    const std::string fixture = dir + "/fixture.bsp";
    // The path and the options travel as one argument string. If the builder cannot be run, the
    // test is skipped and does not fail.
    if (!RunFixtureBuilder(fixture + " --door --water")) {
        GTEST_SKIP() << kNoSharedTools;
    }
    LoadBSPFile(bsp, fixture);
    // Guards against a nearly empty fixture, which would survive the round trip without proving
    // much.
    EXPECT_EQ(bsp.nummodels, 2);
    EXPECT_GT(bsp.numfaces, 6);
    // The comparison can only hold if the fixture is itself a version-29 file, as that is the
    // format written back.
    WriteBSPFile(bsp, path, BspFormat::Version29);
    EXPECT_EQ(ReadFileText(path), ReadFileText(fixture));
}

}  // namespace
