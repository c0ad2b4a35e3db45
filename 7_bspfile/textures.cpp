/*
 * Finds the textures a level names in WAD2 files and packs them into its texture lump.
 * OpenTextureWads turns the world's wad list into open files with checked, normalized directories,
 * held in a TextureWads. BuildTextureLump then adds animation frames to the name table, copies
 * entries through ReadWadTexture and closes the files. DropUndrawnTextures renumbers texinfo and
 * names, so it has to run before the lump is built, whose entries follow the order of the name
 * table. Broken wad structure is fatal, while a missing or damaged texture costs a warning and an
 * offset of -1.
 */
#include "7_bspfile/textures.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "3_brush/brush.h"
#include "7_bspfile/bspfile.h"
#include "0_common/messages.h"
#include "0_common/paths.h"
#include "2_mapfile/entities.h"
#include "2_mapfile/mapfile.h"

namespace {

// Read straight from the start of the file, so the field order is the file's layout. The two
// integers are little-endian until OpenWadFile converts them.
struct WadHeader {
    char magic[4];
    int32_t numentries;
    int32_t diroffset;
};
// Padding added by a changed field would shift what ReadExactly stores; this stops the build
// instead.
static_assert(sizeof(WadHeader) == 12);

// One directory record, read in bulk from the file. offset counts from the start of the file and
// storedsize is the number of bytes copied into the lump.
struct WadLump {
    int32_t offset;
    int32_t storedsize;
    int32_t size;
    uint8_t type;
    uint8_t compression;
    uint8_t pad[2];
    char name[16];  // normalized once read; no NUL when 16 characters long
};
// The directory is read as one block of these records, and OpenWadFile's range check counts 32
// bytes for each.
static_assert(sizeof(WadLump) == 32);

}  // namespace

// filesize is kept after opening because entry ranges are checked later, when ReadWadTexture
// copies a texture. Copying this struct copies the bare FILE pointer, so the element in
// TextureWads::wads is the one that counts as owner.
struct TextureWads::WadFile {
    std::string name;
    FILE* file = nullptr;
    int32_t filesize = 0;
    WadHeader header{};
    std::vector<WadLump> lumps;
};

namespace {

using WadFile = TextureWads::WadFile;

// Clearing the list makes a second call harmless: BuildTextureLump closes the files and the
// destructor then finds nothing left.
void CloseWadFiles(TextureWads& textureState) {
    for (WadFile& wad : textureState.wads)
        if (wad.file) fclose(wad.file);
    textureState.wads.clear();
}

void OpenWadFile(TextureWads& textureState, const std::string& name) {
    WadFile wad;
    wad.name = name;
    wad.file = OpenForReading(name);
    // Registered before anything can fail, so that the wads' destructor closes it after a
    // fatal error too.
    textureState.wads.push_back(wad);
    // From here on the stored element is filled, not the local copy. The reference stays valid
    // because nothing is added to the list before the function returns.
    WadFile& w = textureState.wads.back();
    w.filesize = FileSizeOf(w.file);

    if (w.filesize < (int32_t)sizeof(WadHeader))
        FatalError("TEX_InitFromWad: %s isn't a wadfile", name.c_str());
    ReadExactly(w.file, &w.header, sizeof(w.header));
    // Compares exactly four bytes because magic has no terminating NUL.
    if (std::strncmp(w.header.magic, "WAD2", 4) != 0)
        FatalError("TEX_InitFromWad: %s isn't a wadfile", name.c_str());
    w.header.numentries = IntFromLittleEndian(w.header.numentries);
    w.header.diroffset = IntFromLittleEndian(w.header.diroffset);
    if (w.header.numentries < 0)
        FatalError("TEX_InitFromWad: %s has a negative number of entries", name.c_str());
    // Computed in 64 bits: 1 << 26 entries of 32 bytes make 2^31, which would overflow an int32_t
    // and could slip past the check.
    int64_t dirEnd = (int64_t)w.header.diroffset + (int64_t)w.header.numentries * 32;
    if (w.header.diroffset < 0 || dirEnd > w.filesize)
        FatalError("TEX_InitFromWad: %s has a directory outside the file", name.c_str());

    // Comes after the range check, so a made-up entry count cannot ask for more memory than the
    // file's own size.
    w.lumps.resize((size_t)w.header.numentries);
    if (fseek(w.file, w.header.diroffset, SEEK_SET) != 0) FatalError("File read failure");
    // A wad with no entries is accepted; it simply matches no texture.
    if (!w.lumps.empty()) ReadExactly(w.file, w.lumps.data(), w.lumps.size() * sizeof(WadLump));
    for (WadLump& lump : w.lumps) {
        lump.offset = IntFromLittleEndian(lump.offset);
        lump.storedsize = IntFromLittleEndian(lump.storedsize);
        char stored[17] = {};  // the stored name may fill all 16 bytes with no NUL
        std::memcpy(stored, lump.name, 16);
        // Also replaces whatever bytes followed the NUL in the stored name with zeros.
        NormalizeTextureName(stored, lump.name);
    }
}

// Directory names and normalized names compare over at most 16 characters.
bool SameWadName(const char* a, const char* b) {
    return std::strncmp(a, b, 16) == 0;
}

}  // namespace

// Defined here rather than in the header, since the vector's element type WadFile is complete only
// in this file. The destructor is here for the same reason.
TextureWads::TextureWads() = default;

TextureWads::~TextureWads() {
    CloseWadFiles(*this);
}

void NormalizeTextureName(const char* name, char out[16]) {
    int i = 0;
    // The cast matters because toupper is undefined for negative values, which a plain char above
    // 127 can be.
    for (; i < 16 && name[i]; i++) out[i] = (char)std::toupper((unsigned char)name[i]);
    for (; i < 16; i++) out[i] = 0;
}

// Yields one more name than there are semicolons: "a;;b" gives "a", "" and "b", and an empty list
// gives a single empty name.
std::vector<std::string> SplitWadList(const std::string& list) {
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        size_t end = list.find(';', start);
        names.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return names;
}

// A wad found nowhere is a warning, and its textures become missing: a level made on
// another machine still compiles.
static void OpenFoundWadFile(TextureWads& textureState, const std::string& name,
                             const WadSearchPlaces& places) {
    std::vector<std::string> looked;
    // Also collects the places tried in looked, which are needed for the warning when the returned
    // path is empty.
    std::string path = FindWadFile(name, places, &looked);
    if (!path.empty()) {
        OpenWadFile(textureState, path);
        return;
    }
    std::string placesText;
    for (const std::string& place : looked) placesText += (placesText.empty() ? "" : ", ") + place;
    Message("WARNING: wad file %s not found; looked for %s\n", name.c_str(), placesText.c_str());
}

void TEX_InitFromWad(TextureWads& textureState, const std::string& list,
                     const WadSearchPlaces& places) {
    // Files are opened in list order, and that order decides which wad wins when two hold the same
    // name.
    for (const std::string& name : SplitWadList(list)) {
        // An empty segment (a trailing ";") names no file.
        if (!name.empty()) OpenFoundWadFile(textureState, name, places);
    }
}

std::string WorldWadList(const MapData& mapData) {
    if (mapData.num_entities == 0) return "";
    // Entity 0 is the world.
    const Entity& world = mapData.entities[0];
    std::string wads = FindKeyValue(world, "_wad");
    // An empty "_wad" counts as unset and falls back to "wad".
    if (wads.empty()) wads = FindKeyValue(world, "wad");
    return wads;
}

void OpenTextureWads(BspData& bsp, TextureWads& textureState, const MapData& mapData,
                     const WadSearchPlaces& places) {
    // Set afresh on each call. It becomes true only for an empty list; when files are named but
    // none is found it stays false, and each texture then gets its own warning.
    textureState.nowadfiles = false;
    std::string wads = WorldWadList(mapData);
    if (wads.empty()) {
        Message("WARNING: no wadfile specified\n");
        // BuildTextureLump returns early when there are neither wads nor names, and this zero is
        // then the lump's final size.
        bsp.texdatasize = 0;
        textureState.nowadfiles = true;
        return;
    }
    TEX_InitFromWad(textureState, wads, places);
}

// Checks the header length first, then the dimensions, then the four mip levels, and reports the
// first problem. The caller must supply size readable bytes at data.
std::string MiptexDamage(const unsigned char* data, int size) {
    constexpr int kHeaderBytes = 16 + 4 + 4 + 16;  // name, width, height, four mip offsets
    if (size < kHeaderBytes) return "shorter than a texture header";
    int32_t width, height, offsets[4];
    // Copied out with memcpy because an entry may start at an unaligned place in the lump.
    std::memcpy(&width, data + 16, 4);
    std::memcpy(&height, data + 20, 4);
    std::memcpy(offsets, data + 24, 16);
    char reason[96];
    if (width <= 0 || height <= 0 || width % 16 || height % 16) {
        snprintf(reason, sizeof(reason), "size %d x %d, not a multiple of 16", (int)width,
                 (int)height);
        return reason;
    }
    for (int i = 0; i < 4; i++) {
        // The product needs 64 bits: 2^30 x 2^30 is 2^60. A sound 16 x 16 entry has levels of 256,
        // 64, 16 and 4 bytes, ending at 40 + 340 = 380.
        int64_t bytes = (int64_t)(width >> i) * (height >> i);
        // The lower bound rejects negative offsets as well as levels overlapping the header.
        if (offsets[i] < kHeaderBytes || offsets[i] + bytes > size) {
            snprintf(reason, sizeof(reason), "mip level %d of %dx%d lies outside its %d bytes", i,
                     (int)(width >> i), (int)(height >> i), size);
            return reason;
        }
    }
    return "";
}

int ReadWadTexture(const TextureWads& textureState, const std::string& name,
                   std::vector<uint8_t>& out, int position, int limit) {
    // Bytes from position up to limit; the entry must be smaller than this, so the lump ends
    // strictly below the limit.
    const int room = limit - position;
    char wanted[16];
    NormalizeTextureName(name.c_str(), wanted);
    for (const WadFile& wad : textureState.wads) {
        for (const WadLump& lump : wad.lumps) {
            // The first match settles the result, even if it turns out damaged; later wads are not
            // tried.
            if (!SameWadName(lump.name, wanted)) continue;
            if (lump.storedsize < 0 || lump.offset < 0 ||
                (int64_t)lump.offset + lump.storedsize > wad.filesize)
                FatalError("ReadWadTexture: %.16s in %s lies outside the file", lump.name,
                           wad.name.c_str());
            if (lump.storedsize >= room) FatalError("Textures exceeded MAX_MAP_MIPTEX");
            if (fseek(wad.file, lump.offset, SEEK_SET) != 0) FatalError("File read failure");
            const size_t end = (size_t)position + (size_t)lump.storedsize;
            // Grows but does not shrink, so out may stay longer than the bytes in use.
            if (out.size() < end) out.resize(end);
            // Taken after the resize, which may move the buffer.
            unsigned char* destination = out.data() + position;
            if (lump.storedsize > 0) ReadExactly(wad.file, destination, (size_t)lump.storedsize);
            // Engines refuse the whole level for one texture that does not fit its entry.
            std::string damage = MiptexDamage(destination, lump.storedsize);
            if (!damage.empty()) {
                Message("WARNING: texture %s in %s is damaged (%s); it is written as missing\n",
                        name.c_str(), wad.name.c_str(), damage.c_str());
                // Zero leaves the caller's position unchanged, so the next texture overwrites the
                // damaged bytes.
                return 0;
            }
            return lump.storedsize;
        }
    }
    Message("WARNING: texture %s not found\n", name.c_str());
    return 0;
}

void AddAnimationFrames(const TextureWads& textureState, MapData& mapData) {
    static const char frames[] = "0123456789ABCDEFGHIJ";
    // The count before adding, so names appended below are not expanded in turn.
    int examined = mapData.nummiptex;
    for (int i = 0; i < examined; i++) {
        // A copy, because LookupMiptexName can grow the table and invalidate a reference into it.
        const std::string name = mapData.miptex[i];
        if (name.empty() || name[0] != '+') continue;
        for (const char* f = frames; *f; f++) {
            std::string candidate = name;
            if (candidate.size() < 2)
                candidate += *f;
            else
                candidate[1] = *f;
            // Case-sensitive on purpose: the directory is upper case, so only names written
            // in upper case after the frame character find their frames.
            for (const WadFile& wad : textureState.wads) {
                for (const WadLump& lump : wad.lumps) {
                    if (SameWadName(lump.name, candidate.c_str())) {
                        // Adding a name already in the table changes nothing, so the original
                        // frame and one found in several wads stay single. The break leaves just
                        // this wad's directory.
                        LookupMiptexName(mapData, candidate);
                        break;
                    }
                }
            }
        }
    }
    Message("added %i texture frames\n", mapData.nummiptex - examined);
}

// Works in two rounds, texinfo first and names second, since a name can become unused only once
// its texinfo is gone. In both index tables -1 marks a dropped record. Face texinfo and texinfo
// miptex values must be in range on entry.
void DropUndrawnTextures(BspData& bsp, MapData& mapData) {
    // Order is kept, so a level without these names keeps every index.
    std::vector<bool> used((size_t)bsp.numtexinfo, false);
    for (int i = 0; i < bsp.numfaces; i++) used[(size_t)bsp.faces[i].texinfo] = true;
    std::vector<int> texinfoIndex((size_t)bsp.numtexinfo, -1);
    int numtexinfo = 0;
    for (int i = 0; i < bsp.numtexinfo; i++) {
        const std::string& name = mapData.miptex[(size_t)bsp.texinfo[i].miptex];
        if (!used[(size_t)i] && FaceRoleForTexture(name) != FACE_DRAWN) continue;
        texinfoIndex[(size_t)i] = numtexinfo;
        // Compacts in place: numtexinfo is never ahead of i, so no unread record is overwritten.
        bsp.texinfo[numtexinfo++] = bsp.texinfo[i];
    }
    bsp.numtexinfo = numtexinfo;
    // A face's texinfo was marked used and therefore kept, so the lookup cannot give -1.
    for (int i = 0; i < bsp.numfaces; i++)
        bsp.faces[i].texinfo = texinfoIndex[(size_t)bsp.faces[i].texinfo];

    std::vector<bool> named((size_t)mapData.nummiptex, false);
    // Looks at the surviving texinfo only, now that numtexinfo has shrunk.
    for (int i = 0; i < bsp.numtexinfo; i++) named[(size_t)bsp.texinfo[i].miptex] = true;
    std::vector<int> miptexIndex((size_t)mapData.nummiptex, -1);
    std::vector<std::string> names;
    for (int i = 0; i < mapData.nummiptex; i++) {
        const std::string& name = mapData.miptex[(size_t)i];
        // An ordinary name stays even when no texinfo refers to it.
        if (!named[(size_t)i] && FaceRoleForTexture(name) != FACE_DRAWN) continue;
        miptexIndex[(size_t)i] = (int)names.size();
        names.push_back(name);
    }
    for (int i = 0; i < bsp.numtexinfo; i++)
        bsp.texinfo[i].miptex = miptexIndex[(size_t)bsp.texinfo[i].miptex];
    mapData.miptex = names;
    mapData.nummiptex = (int)names.size();
}

void BuildTextureLump(BspData& bsp, TextureWads& textureState, MapData& mapData) {
    // Without wads every texture is missing. An empty lump would be shorter to write, but
    // engines then reject every texinfo beyond their two built-in textures, so each name
    // still gets its entry (offset -1) and the engine draws its placeholder.
    if (textureState.nowadfiles && mapData.nummiptex == 0) return;
    if (!textureState.nowadfiles) AddAnimationFrames(textureState, mapData);

    const int limit = MAX_MAP_MIPTEX;
    // Read after AddAnimationFrames, which may have enlarged the table.
    int count = mapData.nummiptex;
    // The lump opens with the count and one offset per name, so two names put the first texture at
    // byte 12.
    int position = 4 + 4 * count;
    if (position >= limit) FatalError("Textures exceeded MAX_MAP_MIPTEX");
    // The lump grows by each texture as it is read; every byte below texdatasize is written.
    std::vector<uint8_t>& lump = bsp.texdata;
    if (lump.size() < (size_t)position) lump.resize((size_t)position);
    std::memcpy(lump.data(), &count, 4);
    for (int i = 0; i < count; i++) {
        // With no wads the size is 0 without a lookup, which also avoids a warning per texture.
        int size = textureState.nowadfiles
                       ? 0
                       : ReadWadTexture(textureState, mapData.miptex[i], lump, position, limit);
        int32_t offset = size ? position : -1;
        // Calls lump.data() anew each time because ReadWadTexture may have reallocated the array.
        std::memcpy(lump.data() + 4 + 4 * i, &offset, 4);
        position += size;
    }
    bsp.texdatasize = position;
    CloseWadFiles(textureState);
}
