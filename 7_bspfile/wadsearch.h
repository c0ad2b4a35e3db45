// Where a wad file named in the level is found: keys hold whatever path the author's
// machine had ("d:\maps\base.wad", "..\wads\base.wad", "/home/someone/base.wad").
#pragma once

#include <string>
#include <vector>

struct WadSearchPlaces {
    std::string mapFolder;             // folder of the level source; "" for the current one
    std::vector<std::string> folders;  // "-wadpath" folders, searched in order
};

// Tries, in order: the name as written (from the current directory); the name relative to
// the map's folder (backslashes read as slashes; not for absolute or drive-letter names);
// the base name (after the last "/" or "\", drive letter gone) in the map's folder and then
// in each folder, in each folder the exact name first and then any letter case. Returns the
// first regular file found, or "" with every place looked appended to *looked.
std::string FindWadFile(const std::string& name, const WadSearchPlaces& places,
                        std::vector<std::string>* looked);
// The folder part of a path ("" when it has none), for WadSearchPlaces::mapFolder.
std::string FolderOf(const std::string& path);
