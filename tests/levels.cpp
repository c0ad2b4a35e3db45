/*
 * Drives the compiler and the Python checker through the shell, and reads the level files they
 * work on. Both runners send stdout and stderr to a file and read it back once the shell returns.
 * Level files are held as raw bytes, and each lump is found through the header's offset and length
 * pairs.
 */
#include "tests/levels.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "7_bspfile/bspfile.h"
#include "testsupport/testsupport.h"

CompileResult RunZendra(const std::string& dir, const std::string& args) {
    const char* exe = getenv("ZENDRA_EXE");
    std::string command = "cd '" + dir + "' && '" + std::string(exe ? exe : "zendra") + "' " +
                          args + " > zendra.out 2>&1";
    CompileResult result;
    int status = system(command.c_str());
    // -1 means the shell could not be started or did not exit normally.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = ReadFileText(dir + "/zendra.out");
    return result;
}

LevelFile ReadLevelFile(const std::string& path) {
    LevelFile f;
    f.bytes = ReadFileText(path);
    return f;
}

int32_t LevelFile::Offset(int lump) const {
    int32_t v = 0;
    // The header is 4 bytes plus 15 pairs of 8, so lump 2 has its offset at byte 20 and its length
    // at 24. A shorter file reads as 0.
    if (bytes.size() >= 124) memcpy(&v, bytes.data() + 4 + lump * 8, 4);
    return v;
}
int32_t LevelFile::Length(int lump) const {
    int32_t v = 0;
    if (bytes.size() >= 124) memcpy(&v, bytes.data() + 8 + lump * 8, 4);
    return v;
}
std::string LevelFile::Lump(int lump) const {
    if ((size_t)Offset(lump) + Length(lump) > bytes.size()) return {};
    return bytes.substr(Offset(lump), Length(lump));
}

int RunBspcheck(const std::string& args, std::string* out) {
    std::string dir = MakeTempDir("bspcheck");
    std::string command =
        "python3 '" + SharedDir() + "/tools/bspcheck' " + args + " > '" + dir + "/out.txt' 2>&1";
    int status = system(command.c_str());
    if (out) *out = ReadFileText(dir + "/out.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static std::string Int32(int32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

std::string MiptexWad(const std::vector<std::string>& names) {
    std::string data, directory;
    for (const std::string& name : names) {
        char padded[16] = {};
        strncpy(padded, name.c_str(), 15);
        std::string miptex = std::string(padded, 16) + Int32(16) + Int32(16);
        // The header takes 16 + 2 * 4 + 4 * 4 = 40 bytes; the 16x16, 8x8, 4x4 and 2x2 levels then
        // start at 40, 296, 360 and 376.
        for (int offset : {40, 40 + 256, 40 + 256 + 64, 40 + 256 + 64 + 16})
            miptex += Int32(offset);
        miptex += std::string(256 + 64 + 16 + 4, (char)(data.size() % 200 + 16));
        // Positions count from the file start, past the 12-byte header: the second 380-byte
        // texture lies at 392.
        directory += Int32(12 + (int32_t)data.size()) + Int32((int32_t)miptex.size()) +
                     Int32((int32_t)miptex.size()) + std::string("D\0\0\0", 4) +
                     std::string(padded, 16);
        data += miptex;
    }
    return "WAD2" + Int32((int32_t)names.size()) + Int32(12 + (int32_t)data.size()) + data +
           directory;
}

std::vector<std::string> LumpTextures(const LevelFile& f) {
    std::string lump = f.Lump(LUMP_TEXTURES);
    std::vector<std::string> names;
    int32_t count;
    memcpy(&count, lump.data(), 4);
    for (int i = 0; i < count; i++) {
        int32_t offset;
        memcpy(&offset, lump.data() + 4 + 4 * i, 4);
        // A missing texture still takes a slot, so positions in the result match miptex indexes.
        names.push_back(offset < 0 ? "" : std::string(lump.c_str() + offset));
    }
    return names;
}
