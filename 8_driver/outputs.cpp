#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "0_common/messages.h"
#include "0_common/paths.h"
#include "8_driver/driver.h"

OutputNames SetOutputFileNames(const std::string& destination) {
    std::string base = destination;
    RemoveExtension(base);
    OutputNames outputs;
    outputs.bspFileName = base + ".bsp";
    outputs.hullFileName = base + ".h0";
    outputs.portalFileName = base + ".prt";
    outputs.pointFileName = base + ".pts";
    outputs.leakPortalFileName = base + ".por";
    outputs.leakPictureFileName = base + "-leak.svg";
    return outputs;
}

std::vector<RunFile> OutputFilesOf(const std::string& destination) {
    std::string base = destination;
    RemoveExtension(base);
    return {{"level file", base + ".bsp"},      {"hull file", base + ".h1"},
            {"hull file", base + ".h2"},        {"portal file", base + ".prt"},
            {"leak trail", base + ".pts"},      {"leak portal file", base + ".por"}};
}

// Two names of one file: the same inode when both exist (hard links, symlinks), else the
// same path once "..", "." and symlinked directories are resolved.
static bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ea, eb;
    std::filesystem::path ca = std::filesystem::weakly_canonical(a, ea);
    std::filesystem::path cb = std::filesystem::weakly_canonical(b, eb);
    if (ea || eb) return a == b;
    return ca == cb;
}

void RefuseSameFile(const RunFile& file, const std::vector<RunFile>& others) {
    for (const RunFile& other : others) {
        if (SameFile(file.path, other.path)) {
            FatalError("the %s %s is also the %s %s", file.role, file.path.c_str(), other.role,
                       other.path.c_str());
        }
    }
}

// A file that is missing or cannot be deleted is passed over.
static void DeleteIfPresent(const std::string& path) {
    remove(path.c_str());
}

void DeleteStaleOutputs(const OutputNames& outputs, const Settings& settings) {
    // "-onlyents" rewrites the existing level file and leaves every other output alone. The
    // level file itself is only ever replaced by a complete new one: a failed run keeps it.
    if (settings.onlyents) return;
    if (!settings.usehulls) {
        std::string hullFile = outputs.hullFileName;
        for (char digit : {'1', '2'}) {
            hullFile.back() = digit;
            DeleteIfPresent(hullFile);
        }
    }
    DeleteIfPresent(outputs.portalFileName);
    DeleteIfPresent(outputs.pointFileName);
    DeleteIfPresent(outputs.leakPortalFileName);
    DeleteIfPresent(outputs.leakPictureFileName);
}
