/*
 * Moves the level file between disk and the lump arrays of the global bsp. Loading and writing
 * both reach the arrays through LumpArrayOf, which pairs each lump with its storage, capacity and
 * counter. The arrays must already be allocated, because their sizes serve as the capacities that
 * lumps are checked against. Loading validates the header and then each lump before copying it.
 * Writing goes to a temporary file that replaces the destination by a rename as the last step.
 */
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "bspfile/bspfile.h"
#include "common/messages.h"
#include "common/paths.h"

// The file is little-endian and so are the hosts this compiler targets; the lump arrays are
// written and read as they lie in memory.
static_assert(std::endian::native == std::endian::little, "the lump arrays are in file byte order");

// WriteBSPFile calls this before and after writing, so a real conversion would have to leave the
// arrays in host order again.
void SwapLumpArrays(bool /*toFile*/) {}

namespace {

// Indexed by LumpNumber, so the order must stay that of the enum; used in error messages.
const char* const lumpNames[HEADER_LUMPS] = {"entdata",   "planes",    "textures", "vertexes",
                                             "visdata",   "nodes",     "texinfo",  "faces",
                                             "lightdata", "clipnodes", "leafs",    "marksurfaces",
                                             "edges",     "surfedges", "models"};

// A view of one lump in bsp, owning nothing. The data pointer goes stale when the vector is
// reallocated or freed, so the view is fetched anew for each use.
struct LumpArray {
    void* data;
    size_t capacityBytes;
    int* counter;  // records, or bytes for the byte lumps
    int recordSize;
};

template <typename T>
LumpArray ArrayOf(std::vector<T>& array, int* counter) {
    // The vector's size is the capacity, as the arrays are allocated at full length; the records
    // in use are known only from the counter.
    return {array.data(), array.size() * sizeof(T), counter, (int)sizeof(T)};
}

LumpArray LumpArrayOf(int lump) {
    switch (lump) {
        case LUMP_ENTITIES:
            return ArrayOf(bsp.entdata, &bsp.entdatasize);
        case LUMP_PLANES:
            return ArrayOf(bsp.planes, &bsp.numplanes);
        case LUMP_TEXTURES:
            return ArrayOf(bsp.texdata, &bsp.texdatasize);
        case LUMP_VERTEXES:
            return ArrayOf(bsp.vertexes, &bsp.numvertexes);
        case LUMP_VISIBILITY:
            return ArrayOf(bsp.visdata, &bsp.visdatasize);
        case LUMP_NODES:
            return ArrayOf(bsp.nodes, &bsp.numnodes);
        case LUMP_TEXINFO:
            return ArrayOf(bsp.texinfo, &bsp.numtexinfo);
        case LUMP_FACES:
            return ArrayOf(bsp.faces, &bsp.numfaces);
        case LUMP_LIGHTING:
            return ArrayOf(bsp.lightdata, &bsp.lightdatasize);
        case LUMP_CLIPNODES:
            return ArrayOf(bsp.clipnodes, &bsp.numclipnodes);
        case LUMP_LEAFS:
            return ArrayOf(bsp.leafs, &bsp.numleafs);
        case LUMP_MARKSURFACES:
            return ArrayOf(bsp.marksurfaces, &bsp.nummarksurfaces);
        case LUMP_EDGES:
            return ArrayOf(bsp.edges, &bsp.numedges);
        case LUMP_SURFEDGES:
            return ArrayOf(bsp.surfedges, &bsp.numsurfedges);
        default:
            return ArrayOf(bsp.models, &bsp.nummodels);
    }
}

// Copies one lump out of the file buffer into its array; returns the record count. Every
// offset and length comes from the file, so each is checked before the copy.
int ReadLump(const BspHeader& header, const std::vector<char>& file, int32_t fileLength, int lump) {
    LumpArray array = LumpArrayOf(lump);
    int32_t offset = header.lumps[lump].offset;
    int32_t length = header.lumps[lump].length;
    if (offset < 0 || length < 0) {
        FatalError("LoadBSPFile: %s lump has a negative offset or length", lumpNames[lump]);
    }
    // A length must be whole records: with 24-byte nodes, 48 bytes are two nodes, while 50 leave a
    // remainder of 2 and are refused.
    if (length % array.recordSize) FatalError("LoadBSPFile: odd lump size");
    // The sum is taken in 64 bits, since two large 32-bit values from the file could overflow and
    // slip past the comparison.
    if ((int64_t)offset + length > fileLength) {
        FatalError("LoadBSPFile: %s lump lies outside the file", lumpNames[lump]);
    }
    int count = length / array.recordSize;
    if ((size_t)length > array.capacityBytes) {
        FatalError("LoadBSPFile: %s lump holds %i records, more than the %i that fit",
                   lumpNames[lump], count, (int)(array.capacityBytes / array.recordSize));
    }
    // An empty lump copies nothing but still sets its counter to 0. Array contents past the new
    // count keep their former values.
    if (length > 0) memcpy(array.data, file.data() + offset, (size_t)length);
    *array.counter = count;
    return count;
}

// Writes a level file under a temporary name; any failure removes that file before the
// fatal error, so the destination is either the complete new file or left untouched.
struct LevelFileWriter {
    FILE* file;
    std::string tempPath;

    // The stream is closed only while file is set; WriteBSPFile clears it before its own fclose,
    // so a failure there does not close it twice.
    [[noreturn]] void Fail(const char* message) {
        if (file) fclose(file);
        remove(tempPath.c_str());
        FatalError("%s", message);
    }
    void Write(const void* data, size_t count) {
        if (count && fwrite(data, 1, count, file) != count) Fail("File read failure");
    }
};

// Appends one lump block with zero padding to a multiple of 4, and records it in the header.
void WriteLump(LevelFileWriter& writer, BspHeader& header, int lump) {
    LumpArray array = LumpArrayOf(lump);
    int count = *array.counter;
    // Checked before the array is read, so a counter that ran past its array ends the run instead
    // of writing memory beyond it.
    if (count < 0 || (size_t)count * array.recordSize > array.capacityBytes) {
        char message[128];
        snprintf(message, sizeof(message), "WriteBSPFile: %s count %i is outside its array",
                 lumpNames[lump], count);
        writer.Fail(message);
    }
    int length = count * array.recordSize;
    // The block starts at the current write position. The 124-byte header and every padded block
    // are multiples of 4, so each offset is too.
    header.lumps[lump].offset = (int32_t)ftell(writer.file);
    header.lumps[lump].length = length;
    writer.Write(array.data, (size_t)length);
    static const char zeros[4] = {};
    // The outer remainder handles lengths that are already aligned: length 10 gives 2 zero bytes,
    // length 12 gives 4 % 4 = 0.
    writer.Write(zeros, (size_t)((4 - length % 4) % 4));
}

// The order of the blocks in the file, which differs from the directory order.
const int blockOrder[HEADER_LUMPS] = {
    LUMP_PLANES, LUMP_LEAFS,     LUMP_VERTEXES,     LUMP_NODES,     LUMP_TEXINFO,
    LUMP_FACES,  LUMP_CLIPNODES, LUMP_MARKSURFACES, LUMP_SURFEDGES, LUMP_EDGES,
    LUMP_MODELS, LUMP_LIGHTING,  LUMP_VISIBILITY,   LUMP_ENTITIES,  LUMP_TEXTURES};

// Each lump is found through its offset in the header, so this order decides only which of several
// bad lumps is reported first.
const int readOrder[HEADER_LUMPS] = {
    LUMP_MODELS,  LUMP_VERTEXES,  LUMP_PLANES,     LUMP_LEAFS,        LUMP_NODES,
    LUMP_TEXINFO, LUMP_CLIPNODES, LUMP_FACES,      LUMP_MARKSURFACES, LUMP_SURFEDGES,
    LUMP_EDGES,   LUMP_TEXTURES,  LUMP_VISIBILITY, LUMP_LIGHTING,     LUMP_ENTITIES};

}  // namespace

void LoadBSPFile(const std::string& path) {
    int32_t length = 0;
    std::vector<char> file = LoadWholeFile(path, &length);
    BspHeader header;
    // The length is tested first because the copy below takes a full header from the buffer.
    if ((size_t)length < sizeof(header)) {
        FatalError("LoadBSPFile: %s is too short for a level file header", path.c_str());
    }
    memcpy(&header, file.data(), sizeof(header));
    if (header.version != BSPVERSION) {
        FatalError("%s is version %i, not %i", path.c_str(), header.version, BSPVERSION);
    }
    for (int lump : readOrder) ReadLump(header, file, length, lump);
    SwapLumpArrays(false);
}

// A new file of its own beside the destination (created, never opened: a planted file or
// link cannot redirect the write), with the mode the destination has or a new file would get.
static FILE* CreateTemporaryBeside(const std::string& path, std::string& tempPath) {
    std::vector<char> name(path.begin(), path.end());
    const char suffix[] = ".tmpXXXXXX";
    // sizeof includes the terminating zero, which mkstemp needs; it replaces the X characters in
    // this buffer with the name it chose.
    name.insert(name.end(), suffix, suffix + sizeof(suffix));
    int fd = mkstemp(name.data());
    if (fd < 0) {
        FatalError("Error creating a temporary file beside %s: %s", path.c_str(), strerror(errno));
    }
    tempPath = name.data();
    struct stat old;
    mode_t mode;
    if (stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        // The umask can be read only by setting it, so the second call puts the old value back.
        // With a mask of 022, a new file gets 0666 & ~022 = 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // mkstemp creates the file with owner-only access, hence the explicit mode. If either call
    // fails, the descriptor is still open and is closed below.
    FILE* file = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        // Saved first, because close and remove may change errno.
        int error = errno;
        close(fd);
        remove(tempPath.c_str());
        FatalError("Error opening %s: %s", tempPath.c_str(), strerror(error));
    }
    return file;
}

void WriteBSPFile(const std::string& path) {
    BspHeader header;
    memset(&header, 0, sizeof(header));
    SwapLumpArrays(true);
    header.version = BSPVERSION;

    LevelFileWriter writer{nullptr, ""};
    // Being in the destination's directory keeps the later rename within one file system.
    writer.file = CreateTemporaryBeside(path, writer.tempPath);
    writer.Write(&header, sizeof(header));  // placeholder until the offsets are known
    for (int lump : blockOrder) WriteLump(writer, header, lump);
    // WriteLump has filled in the offsets and lengths by now, so the finished header overwrites
    // the placeholder of the same size.
    if (fseek(writer.file, 0, SEEK_SET) != 0) writer.Fail("File read failure");
    writer.Write(&header, sizeof(header));
    FILE* file = writer.file;
    // fclose flushes buffered data and can fail, and the stream is unusable afterwards either way.
    // Clearing the member first lets Fail remove the file without touching the stream.
    writer.file = nullptr;
    if (fclose(file) != 0) writer.Fail("File read failure");
    SwapLumpArrays(false);

    // Reached only after a successful close, so the destination is replaced by a fully written
    // file or stays as it was.
    if (rename(writer.tempPath.c_str(), path.c_str()) != 0) {
        int error = errno;
        remove(writer.tempPath.c_str());
        FatalError("Error renaming %s to %s: %s", writer.tempPath.c_str(), path.c_str(),
                   strerror(error));
    }
}

// Sizes are record counts times record size, without the padding and header of the written file.
void PrintLumpStatistics() {
    Message("%5i planes       %6i\n", bsp.numplanes, bsp.numplanes * (int)sizeof(Plane));
    Message("%5i vertexes     %6i\n", bsp.numvertexes, bsp.numvertexes * (int)sizeof(Vector3));
    Message("%5i nodes        %6i\n", bsp.numnodes, bsp.numnodes * (int)sizeof(BspNode));
    Message("%5i texinfo      %6i\n", bsp.numtexinfo, bsp.numtexinfo * (int)sizeof(TexInfo));
    Message("%5i faces        %6i\n", bsp.numfaces, bsp.numfaces * (int)sizeof(BspFace));
    Message("%5i clipnodes    %6i\n", bsp.numclipnodes,
            bsp.numclipnodes * (int)sizeof(BspClipNode));
    Message("%5i leafs        %6i\n", bsp.numleafs, bsp.numleafs * (int)sizeof(BspLeaf));
    Message("%5i marksurfaces %6i\n", bsp.nummarksurfaces,
            bsp.nummarksurfaces * (int)sizeof(uint16_t));
    Message("%5i surfedges    %6i\n", bsp.numsurfedges, bsp.numsurfedges * (int)sizeof(int32_t));
    Message("%5i edges        %6i\n", bsp.numedges, bsp.numedges * (int)sizeof(BspEdge));
    if (bsp.texdatasize == 0) {
        Message("    0 textures          0\n");
    } else {
        int32_t textures = 0;
        // The first four bytes of the lump are printed as the texture count; a lump shorter than
        // that shows 0.
        if (bsp.texdatasize >= 4) memcpy(&textures, bsp.texdata.data(), 4);
        Message("%5i textures     %6i\n", textures, bsp.texdatasize);
    }
    Message("      lightdata    %6i\n", bsp.lightdatasize);
    Message("      visdata      %6i\n", bsp.visdatasize);
    Message("      entdata      %6i\n", bsp.entdatasize);
}
