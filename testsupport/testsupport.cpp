/*
 * Gives the tests their scratch folders, whole-file reading and writing, process checks, access to
 * the shared Python tools and helpers for BspData arrays. SharedDir locates the tools, and
 * RunFixtureBuilder depends on it. File contents pass through in binary mode, so byte comparisons
 * hold.
 */
#include "testsupport/testsupport.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "7_bspfile/bspfile.h"

std::string MakeTempDir(const std::string& tag) {
    // The process id separates test processes running at once, and the counter separates calls
    // within one. A folder left by an earlier process with the same id is emptied first.
    static int counter = 0;
    auto dir = std::filesystem::temp_directory_path() /
               ("zendra_" + tag + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

std::string ReadFileText(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

int OpenFileDescriptors() {
    // The count includes the "." and ".." entries and the descriptor opendir holds, so only
    // differences between two calls are meaningful.
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    while (readdir(dir)) count++;
    closedir(dir);
    return count;
}

bool TemporaryFileBeside(const std::string& path) {
    std::filesystem::path p(path);
    // A bare file name has no parent path, so the current folder is searched.
    std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : ".";
    const std::string prefix = p.filename().string() + ".tmp";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
    }
    return false;
}

void StdoutToStderr() {
    // Text still buffered must go out before the descriptor changes, or it would end up on stderr.
    // The old stdout is not kept, so the switch lasts.
    fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

std::string SharedDir() {
    for (std::string candidate : {std::string(ZENDRA_SOURCE_DIR) + "/../shared",
                                  std::string("/work/shared")}) {
        if (FileExists(candidate + "/tools/bspcheck")) return candidate;
    }
    return {};
}

bool RunFixtureBuilder(const std::string& args) {
    const std::string shared = SharedDir();
    // False means the tools or python3 are absent; a builder that runs and fails throws instead.
    if (shared.empty() || system("python3 --version > /dev/null 2>&1") != 0) return false;
    const std::string builder = shared + "/tools/tests/make_fixture.py";
    if (system(("python3 " + builder + " " + args).c_str()) != 0) {
        throw std::runtime_error("make_fixture.py " + args + " failed");
    }
    return true;
}

void RunExtendedThenReset(BspData& bsp, const std::function<void()>& f) {
    bsp.extended = true;
    f();
    // Only the reallocation's output is captured and dropped; whatever f prints still appears.
    testing::internal::CaptureStdout();
    AllocateLumpArrays(bsp);
    testing::internal::GetCapturedStdout();
}

void SizeLumpsToCounters(BspData& bsp) {
    auto fit = [](auto& array, int count) {
        // Arrays only grow here: one already longer than its counter keeps its size.
        if (array.size() < (size_t)count) array.resize((size_t)count);
    };
    fit(bsp.models, bsp.nummodels);
    fit(bsp.vertexes, bsp.numvertexes);
    fit(bsp.planes, bsp.numplanes);
    fit(bsp.leafs, bsp.numleafs);
    fit(bsp.nodes, bsp.numnodes);
    fit(bsp.texinfo, bsp.numtexinfo);
    fit(bsp.clipnodes, bsp.numclipnodes);
    fit(bsp.faces, bsp.numfaces);
    fit(bsp.marksurfaces, bsp.nummarksurfaces);
    fit(bsp.surfedges, bsp.numsurfedges);
    fit(bsp.edges, bsp.numedges);
    fit(bsp.texdata, bsp.texdatasize);
    fit(bsp.visdata, bsp.visdatasize);
    fit(bsp.lightdata, bsp.lightdatasize);
    fit(bsp.entdata, bsp.entdatasize);
}
