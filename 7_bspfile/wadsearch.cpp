/*
 * Turns a wad name from a level into the path of a regular file, testing candidates from the most
 * literal to the loosest. Exact candidates pass through one lambda that remembers them, and a
 * folder is listed for other letter cases only after the exact base name failed there. The list of
 * tried places stays local and reaches the caller only when nothing is found.
 */
#include "7_bspfile/wadsearch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "0_common/paths.h"

namespace {

bool IsRegularFile(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file counts; a missing path fails the
    // call and gives false.
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool HasDriveLetter(const std::string& name) {
    return name.size() >= 2 && name[1] == ':' && std::isalpha((unsigned char)name[0]);
}

std::string InFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string BaseName(const std::string& name) {
    size_t cut = name.find_last_of("/\\");
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    // "C:X.WAD" has no separator to cut at, so its drive prefix is still here and is removed to
    // leave "X.WAD".
    if (HasDriveLetter(base)) base.erase(0, 2);
    return base;
}

// The one entry of the folder equal to base in any letter case; the first in byte order
// when several are, so that the choice does not depend on the directory's order.
std::string FindAnyCase(const std::string& folder, const std::string& base) {
    std::error_code error;
    // With an error code a missing or unreadable folder doesn't throw: the loop is skipped and the
    // result is "".
    std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, error);
    std::string best;
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::string entry = entries->path().filename().string();
        if (CompareNoCase(entry.c_str(), base.c_str()) != 0) continue;
        if (!IsRegularFile(InFolder(folder, entry))) continue;
        if (best.empty() || entry < best) best = entry;
    }
    return best.empty() ? "" : InFolder(folder, best);
}

}  // namespace

std::string FolderOf(const std::string& path) {
    size_t cut = path.find_last_of('/');
    // The slash stays in the result, so InFolder adds no second one.
    return cut == std::string::npos ? "" : path.substr(0, cut + 1);
}

std::string FindWadFile(const std::string& name, const WadSearchPlaces& places,
                        std::vector<std::string>* looked) {
    std::vector<std::string> tried;
    auto tryPath = [&](const std::string& path) {
        // A repeated path has already failed, since a hit returns at once; skipping it also keeps
        // the report free of duplicates.
        if (std::find(tried.begin(), tried.end(), path) != tried.end()) return false;
        tried.push_back(path);
        return IsRegularFile(path);
    };

    if (tryPath(name)) return name;
    bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\' || HasDriveLetter(name));
    if (!absolute) {
        std::string relative = name;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        std::string path = InFolder(places.mapFolder, relative);
        if (tryPath(path)) return path;
    }

    std::string base = BaseName(name);
    if (!base.empty()) {
        std::vector<std::string> folders = {places.mapFolder};
        folders.insert(folders.end(), places.folders.begin(), places.folders.end());
        for (const std::string& folder : folders) {
            std::string path = InFolder(folder, base);
            if (tryPath(path)) return path;
            std::string anyCase = FindAnyCase(folder, base);
            // Added directly because this is a label for the report, not a path to test.
            tried.push_back(InFolder(folder.empty() ? "." : folder, base) + " in any case");
            if (!anyCase.empty()) return anyCase;
        }
    }
    looked->insert(looked->end(), tried.begin(), tried.end());
    return "";
}
