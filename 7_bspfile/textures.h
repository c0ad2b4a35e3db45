// WAD2 texture files and the texture lump. The wad files named by the world stay open in a
// TextureWads from OpenTextureWads until BuildTextureLump. Wad files are outside input: every
// offset and size read from them is checked against the file before it is used.
//
// Reads the world's "_wad"/"wad" key and the miptex name table (adds animation frames);
// fills the texture lump (texdata, texdatasize) of the lumps it is given.
#pragma once

#include <string>
#include <vector>

#include "7_bspfile/bspfile.h"
#include "7_bspfile/wadsearch.h"
#include "2_mapfile/mapfile.h"

// The wad files one run has open, with their directories. Closes whatever is still open when
// destroyed, so a fatal error that unwinds the run leaves no file behind.
class TextureWads {
  public:
    TextureWads();
    ~TextureWads();
    TextureWads(const TextureWads&) = delete;
    TextureWads& operator=(const TextureWads&) = delete;

    struct WadFile;             // one open file and its directory, as read (textures.cpp)
    std::vector<WadFile> wads;  // in list order: an earlier file overrides a later one
    bool nowadfiles = false;    // the world names no wad: every texture is written as missing
};

void OpenTextureWads(BspData& bsp, TextureWads& textureState, const MapData& mapData,
                     const WadSearchPlaces& places = {});
// The world's "_wad" key, else its "wad" key; empty when neither is set.
std::string WorldWadList(const MapData& mapData);
// The file names of a ";"-separated list, in order (an empty segment is a name too).
std::vector<std::string> SplitWadList(const std::string& list);
// Opens every file of the ";"-separated list (empty segments are skipped), each
// found as FindWadFile says. A file found nowhere is a warning naming every place looked
// (its textures become missing); a file found but damaged is fatal.
void TEX_InitFromWad(TextureWads& textureState, const std::string& list,
                     const WadSearchPlaces& places = {});
// Upper case, NUL-padded to 16 characters (no NUL when the name has 16 or more).
void NormalizeTextureName(const char* name, char out[16]);
// Why a texture entry of `size` bytes cannot go into a level (a size that is not a positive
// multiple of 16, a mip level outside the entry, a cut header); empty when it can.
std::string MiptexDamage(const unsigned char* data, int size);
// Copies the first matching entry (earlier files first) to `out` at `position`, growing the
// array to hold it, and returns its size; 0 with a warning when no file has it or it is
// damaged (MiptexDamage). An entry that does not end before `limit` is fatal ("Textures
// exceeded MAX_MAP_MIPTEX").
int ReadWadTexture(const TextureWads& textureState, const std::string& name,
                   std::vector<uint8_t>& out, int position, int limit);
// Adds the "+0".."+9", "+A".."+J" frames the wads hold for each "+" name of the table.
void AddAnimationFrames(const TextureWads& textureState, MapData& mapData);
// Texinfo records that no face record uses and whose texture is one of the undrawn special
// names (skip, hint, ...) are dropped, and such names that no texinfo is left naming; the
// faces lump and texinfo are renumbered.
void DropUndrawnTextures(BspData& bsp, MapData& mapData);
// Fills the texture lump (nothing when no wad was named) and closes the wad files.
void BuildTextureLump(BspData& bsp, TextureWads& textureState, MapData& mapData);
