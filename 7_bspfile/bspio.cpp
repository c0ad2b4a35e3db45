#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "7_bspfile/bspfile.h"
#include "0_common/messages.h"
#include "0_common/paths.h"

// The file is little-endian and so are the hosts this compiler targets; records are copied
// between memory and the file as they lie.
static_assert(std::endian::native == std::endian::little, "records are in file byte order");

namespace {

const char* const lumpNames[HEADER_LUMPS] = {"entdata",   "planes",    "textures", "vertexes",
                                             "visdata",   "nodes",     "texinfo",  "faces",
                                             "lightdata", "clipnodes", "leafs",    "marksurfaces",
                                             "edges",     "surfedges", "models"};

// The version-29 records whose fields are narrower than the in-memory ones (which are the
// extended format's records).
struct Node29 {
    int32_t planenum;
    int16_t children[2];
    int16_t mins[3];
    int16_t maxs[3];
    uint16_t firstface;
    uint16_t numfaces;
};
static_assert(sizeof(Node29) == 24);

struct ClipNode29 {
    int32_t planenum;
    int16_t children[2];
};
static_assert(sizeof(ClipNode29) == 8);

struct Leaf29 {
    int32_t contents;
    int32_t visoffset;
    int16_t mins[3];
    int16_t maxs[3];
    uint16_t firstmarksurface;
    uint16_t nummarksurfaces;
    uint8_t ambient_level[4];
};
static_assert(sizeof(Leaf29) == 28);

struct Face29 {
    int16_t planenum;
    int16_t side;
    int32_t firstedge;
    int16_t numedges;
    int16_t texinfo;
    uint8_t styles[4];
    int32_t lightofs;
};
static_assert(sizeof(Face29) == 20);

struct Edge29 {
    uint16_t v[2];
};
static_assert(sizeof(Edge29) == 4);

// The classic file cannot hold bounds beyond 16 bits: they are held at the limit rather than
// wrapped (NaN goes to the low end).
int16_t ShortBound(float v) {
    double t = std::trunc((double)v);
    if (!(t >= -32768)) return -32768;
    if (t > 32767) return 32767;
    return (int16_t)t;
}

// Narrowing keeps every value the classic limits allow; widening is exact.
void Convert(const BspNode& in, Node29& out) {
    out.planenum = in.planenum;
    for (int i = 0; i < 2; i++) out.children[i] = (int16_t)in.children[i];
    for (int i = 0; i < 3; i++) {
        out.mins[i] = ShortBound(in.mins[i]);
        out.maxs[i] = ShortBound(in.maxs[i]);
    }
    out.firstface = (uint16_t)in.firstface;
    out.numfaces = (uint16_t)in.numfaces;
}
void Convert(const Node29& in, BspNode& out) {
    out.planenum = in.planenum;
    for (int i = 0; i < 2; i++) out.children[i] = in.children[i];
    for (int i = 0; i < 3; i++) {
        out.mins[i] = in.mins[i];
        out.maxs[i] = in.maxs[i];
    }
    out.firstface = in.firstface;
    out.numfaces = in.numfaces;
}
void Convert(const BspClipNode& in, ClipNode29& out) {
    out.planenum = in.planenum;
    for (int i = 0; i < 2; i++) out.children[i] = (int16_t)in.children[i];
}
void Convert(const ClipNode29& in, BspClipNode& out) {
    out.planenum = in.planenum;
    for (int i = 0; i < 2; i++) out.children[i] = in.children[i];
}
void Convert(const BspLeaf& in, Leaf29& out) {
    out.contents = in.contents;
    out.visoffset = in.visoffset;
    for (int i = 0; i < 3; i++) {
        out.mins[i] = ShortBound(in.mins[i]);
        out.maxs[i] = ShortBound(in.maxs[i]);
    }
    out.firstmarksurface = (uint16_t)in.firstmarksurface;
    out.nummarksurfaces = (uint16_t)in.nummarksurfaces;
    memcpy(out.ambient_level, in.ambient_level, 4);
}
void Convert(const Leaf29& in, BspLeaf& out) {
    out.contents = in.contents;
    out.visoffset = in.visoffset;
    for (int i = 0; i < 3; i++) {
        out.mins[i] = in.mins[i];
        out.maxs[i] = in.maxs[i];
    }
    out.firstmarksurface = in.firstmarksurface;
    out.nummarksurfaces = in.nummarksurfaces;
    memcpy(out.ambient_level, in.ambient_level, 4);
}
void Convert(const BspFace& in, Face29& out) {
    out.planenum = (int16_t)in.planenum;
    out.side = (int16_t)in.side;
    out.firstedge = in.firstedge;
    out.numedges = (int16_t)in.numedges;
    out.texinfo = (int16_t)in.texinfo;
    memcpy(out.styles, in.styles, 4);
    out.lightofs = in.lightofs;
}
void Convert(const Face29& in, BspFace& out) {
    out.planenum = in.planenum;
    out.side = in.side;
    out.firstedge = in.firstedge;
    out.numedges = in.numedges;
    out.texinfo = in.texinfo;
    memcpy(out.styles, in.styles, 4);
    out.lightofs = in.lightofs;
}
void Convert(const BspEdge& in, Edge29& out) {
    for (int i = 0; i < 2; i++) out.v[i] = (uint16_t)in.v[i];
}
void Convert(const Edge29& in, BspEdge& out) {
    for (int i = 0; i < 2; i++) out.v[i] = in.v[i];
}
void Convert(uint32_t in, uint16_t& out) {
    out = (uint16_t)in;
}
void Convert(uint16_t in, uint32_t& out) {
    out = in;
}

// How one lump's records travel between its array and the file in one format. A codec of
// lumps being written (const) has no decode.
struct LumpCodec {
    int recordSize;   // bytes of one record in the file
    int count;        // records in the array now, or bytes for the byte lumps
    size_t capacity;  // records the array holds now
    // Whether a load may pass the lump's classic limit.
    bool grows;
    std::function<void(int count, std::vector<char>& out)> encode;
    // Enlarges the array when it must, copies the records in and sets the counter.
    std::function<void(const char* in, int count)> decode;
};

// Disk is the file's record; records of the same type are copied as they lie.
template <typename Disk, typename Array, typename Counter>
LumpCodec CodecOf(Array& array, Counter& counter, bool grows) {
    LumpCodec codec;
    codec.recordSize = (int)sizeof(Disk);
    codec.count = counter;
    codec.capacity = array.size();
    codec.grows = grows;
    using Memory = typename std::remove_const_t<Array>::value_type;
    codec.encode = [&array](int count, std::vector<char>& out) {
        out.resize((size_t)count * sizeof(Disk));
        if constexpr (std::is_same_v<Disk, Memory>) {
            if (count) memcpy(out.data(), array.data(), out.size());
        } else {
            for (int i = 0; i < count; i++) {
                Disk record;
                Convert(array[(size_t)i], record);
                memcpy(out.data() + (size_t)i * sizeof(Disk), &record, sizeof(Disk));
            }
        }
    };
    if constexpr (!std::is_const_v<Array>) {
        codec.decode = [&array, &counter](const char* in, int count) {
            if ((size_t)count > array.size()) array.resize((size_t)count);
            if constexpr (std::is_same_v<Disk, Memory>) {
                if (count) memcpy(array.data(), in, (size_t)count * sizeof(Disk));
            } else {
                for (int i = 0; i < count; i++) {
                    Disk record;
                    memcpy(&record, in + (size_t)i * sizeof(Disk), sizeof(Disk));
                    Convert(record, array[(size_t)i]);
                }
            }
            counter = count;
        };
    }
    return codec;
}

// The extended format lets the tables grow whose limits it lifts; the texture, lighting,
// visibility and model tables keep their sizes in both formats.
// Lumps is BspData, or const BspData for writing.
template <typename Lumps>
LumpCodec CodecFor(Lumps& bsp, int lump, BspFormat format) {
    const bool wide = format == BspFormat::BSP2;
    switch (lump) {
        case LUMP_ENTITIES:
            return CodecOf<char>(bsp.entdata, bsp.entdatasize, wide);
        case LUMP_PLANES:
            return CodecOf<Plane>(bsp.planes, bsp.numplanes, wide);
        case LUMP_TEXTURES:
            return CodecOf<uint8_t>(bsp.texdata, bsp.texdatasize, false);
        case LUMP_VERTEXES:
            return CodecOf<Vector3>(bsp.vertexes, bsp.numvertexes, wide);
        case LUMP_VISIBILITY:
            return CodecOf<uint8_t>(bsp.visdata, bsp.visdatasize, false);
        case LUMP_NODES:
            return wide ? CodecOf<BspNode>(bsp.nodes, bsp.numnodes, true)
                        : CodecOf<Node29>(bsp.nodes, bsp.numnodes, false);
        case LUMP_TEXINFO:
            return CodecOf<TexInfo>(bsp.texinfo, bsp.numtexinfo, wide);
        case LUMP_FACES:
            return wide ? CodecOf<BspFace>(bsp.faces, bsp.numfaces, true)
                        : CodecOf<Face29>(bsp.faces, bsp.numfaces, false);
        case LUMP_LIGHTING:
            return CodecOf<uint8_t>(bsp.lightdata, bsp.lightdatasize, false);
        case LUMP_CLIPNODES:
            return wide ? CodecOf<BspClipNode>(bsp.clipnodes, bsp.numclipnodes, true)
                        : CodecOf<ClipNode29>(bsp.clipnodes, bsp.numclipnodes, false);
        case LUMP_LEAFS:
            return wide ? CodecOf<BspLeaf>(bsp.leafs, bsp.numleafs, true)
                        : CodecOf<Leaf29>(bsp.leafs, bsp.numleafs, false);
        case LUMP_MARKSURFACES:
            return wide ? CodecOf<uint32_t>(bsp.marksurfaces, bsp.nummarksurfaces, true)
                        : CodecOf<uint16_t>(bsp.marksurfaces, bsp.nummarksurfaces, false);
        case LUMP_EDGES:
            return wide ? CodecOf<BspEdge>(bsp.edges, bsp.numedges, true)
                        : CodecOf<Edge29>(bsp.edges, bsp.numedges, false);
        case LUMP_SURFEDGES:
            return CodecOf<int32_t>(bsp.surfedges, bsp.numsurfedges, wide);
        default:
            return CodecOf<BspModel>(bsp.models, bsp.nummodels, false);
    }
}

// Copies one lump out of the file buffer into its array; returns the record count. Every
// offset and length comes from the file, so each is checked before the copy.
int ReadLump(BspData& bsp, const BspHeader& header, const std::vector<char>& file,
             int32_t fileLength, int lump, BspFormat format) {
    LumpCodec codec = CodecFor(bsp, lump, format);
    int32_t offset = header.lumps[lump].offset;
    int32_t length = header.lumps[lump].length;
    if (offset < 0 || length < 0) {
        FatalError("LoadBSPFile: %s lump has a negative offset or length", lumpNames[lump]);
    }
    if (length % codec.recordSize) FatalError("LoadBSPFile: odd lump size");
    if ((int64_t)offset + length > fileLength) {
        FatalError("LoadBSPFile: %s lump lies outside the file", lumpNames[lump]);
    }
    int count = length / codec.recordSize;
    // The arrays grow to what a lump holds; one that may not grow stops at its classic limit.
    const int limit = LumpLimit(lump, format);
    if (count > limit && !codec.grows) {
        FatalError("LoadBSPFile: %s lump holds %i records, more than the %i that fit",
                   lumpNames[lump], count, limit);
    }
    codec.decode(file.data() + offset, count);
    return count;
}

// Writes a level file under a temporary name; any failure removes that file before the
// fatal error, so the destination is either the complete new file or left untouched.
struct LevelFileWriter {
    FILE* file;
    std::string tempPath;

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
void WriteLump(const BspData& bsp, LevelFileWriter& writer, BspHeader& header, int lump,
               BspFormat format) {
    LumpCodec codec = CodecFor(bsp, lump, format);
    int count = codec.count;
    if (count < 0 || (size_t)count > codec.capacity) {
        char message[128];
        snprintf(message, sizeof(message), "WriteBSPFile: %s count %i is outside its array",
                 lumpNames[lump], count);
        writer.Fail(message);
    }
    std::vector<char> block;
    codec.encode(count, block);
    long position = ftell(writer.file);
    // Offsets and lengths are 32-bit: only an extended file can come near that.
    if (position < 0 || (int64_t)position + (int64_t)block.size() + 3 > INT32_MAX)
        writer.Fail("WriteBSPFile: the level file would pass the 2 GB its offsets can reach");
    int length = (int)block.size();
    header.lumps[lump].offset = (int32_t)position;
    header.lumps[lump].length = length;
    writer.Write(block.data(), block.size());
    static const char zeros[4] = {};
    writer.Write(zeros, (size_t)((4 - length % 4) % 4));
}

// The order of the blocks in the file, which differs from the directory order.
const int blockOrder[HEADER_LUMPS] = {
    LUMP_PLANES, LUMP_LEAFS,     LUMP_VERTEXES,     LUMP_NODES,     LUMP_TEXINFO,
    LUMP_FACES,  LUMP_CLIPNODES, LUMP_MARKSURFACES, LUMP_SURFEDGES, LUMP_EDGES,
    LUMP_MODELS, LUMP_LIGHTING,  LUMP_VISIBILITY,   LUMP_ENTITIES,  LUMP_TEXTURES};

const int readOrder[HEADER_LUMPS] = {
    LUMP_MODELS,  LUMP_VERTEXES,  LUMP_PLANES,     LUMP_LEAFS,        LUMP_NODES,
    LUMP_TEXINFO, LUMP_CLIPNODES, LUMP_FACES,      LUMP_MARKSURFACES, LUMP_SURFEDGES,
    LUMP_EDGES,   LUMP_TEXTURES,  LUMP_VISIBILITY, LUMP_LIGHTING,     LUMP_ENTITIES};

}  // namespace

BspFormat LoadBSPFile(BspData& bsp, const std::string& path) {
    int32_t length = 0;
    std::vector<char> file = LoadWholeFile(path, &length);
    BspHeader header;
    if ((size_t)length < sizeof(header)) {
        FatalError("LoadBSPFile: %s is too short for a level file header", path.c_str());
    }
    memcpy(&header, file.data(), sizeof(header));
    BspFormat format = BspFormat::Version29;
    if (header.version == BSP2_MAGIC) {
        format = BspFormat::BSP2;
    } else if (header.version != BSPVERSION) {
        FatalError("%s is version %i, not %i", path.c_str(), header.version, BSPVERSION);
    }
    for (int lump : readOrder) ReadLump(bsp, header, file, length, lump, format);
    return format;
}

// A new file of its own beside the destination (created, never opened: a planted file or
// link cannot redirect the write), with the mode the destination has or a new file would get.
static FILE* CreateTemporaryBeside(const std::string& path, std::string& tempPath) {
    std::vector<char> name(path.begin(), path.end());
    const char suffix[] = ".tmpXXXXXX";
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
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    FILE* file = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        int error = errno;
        close(fd);
        remove(tempPath.c_str());
        FatalError("Error opening %s: %s", tempPath.c_str(), strerror(error));
    }
    return file;
}

void WriteBSPFile(const BspData& bsp, const std::string& path, BspFormat format) {
    BspHeader header;
    memset(&header, 0, sizeof(header));
    header.version = format == BspFormat::BSP2 ? BSP2_MAGIC : BSPVERSION;

    LevelFileWriter writer{nullptr, ""};
    writer.file = CreateTemporaryBeside(path, writer.tempPath);
    writer.Write(&header, sizeof(header));  // placeholder until the offsets are known
    for (int lump : blockOrder) WriteLump(bsp, writer, header, lump, format);
    if (fseek(writer.file, 0, SEEK_SET) != 0) writer.Fail("File read failure");
    writer.Write(&header, sizeof(header));
    FILE* file = writer.file;
    writer.file = nullptr;
    if (fclose(file) != 0) writer.Fail("File read failure");

    if (rename(writer.tempPath.c_str(), path.c_str()) != 0) {
        int error = errno;
        remove(writer.tempPath.c_str());
        FatalError("Error renaming %s to %s: %s", writer.tempPath.c_str(), path.c_str(),
                   strerror(error));
    }
}

int LumpRecordSize(int lump, BspFormat format) {
    const BspData none;  // the record size depends on the format alone
    return CodecFor(none, lump, format).recordSize;
}

void PrintLumpStatistics(const BspData& bsp, BspFormat format) {
    auto line = [format](const char* name, int count, int lump) {
        Message("%5i %-13s%6i\n", count, name, count * LumpRecordSize(lump, format));
    };
    line("planes", bsp.numplanes, LUMP_PLANES);
    line("vertexes", bsp.numvertexes, LUMP_VERTEXES);
    line("nodes", bsp.numnodes, LUMP_NODES);
    line("texinfo", bsp.numtexinfo, LUMP_TEXINFO);
    line("faces", bsp.numfaces, LUMP_FACES);
    line("clipnodes", bsp.numclipnodes, LUMP_CLIPNODES);
    line("leafs", bsp.numleafs, LUMP_LEAFS);
    line("marksurfaces", bsp.nummarksurfaces, LUMP_MARKSURFACES);
    line("surfedges", bsp.numsurfedges, LUMP_SURFEDGES);
    line("edges", bsp.numedges, LUMP_EDGES);
    if (bsp.texdatasize == 0) {
        Message("    0 textures          0\n");
    } else {
        int32_t textures = 0;
        if (bsp.texdatasize >= 4) memcpy(&textures, bsp.texdata.data(), 4);
        Message("%5i textures     %6i\n", textures, bsp.texdatasize);
    }
    Message("      lightdata    %6i\n", bsp.lightdatasize);
    Message("      visdata      %6i\n", bsp.visdatasize);
    Message("      entdata      %6i\n", bsp.entdatasize);
}
