#include "tests/levels.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "testsupport/testsupport.h"

CompileResult RunZendra(const std::string& dir, const std::string& args) {
    const char* exe = getenv("ZENDRA_EXE");
    std::string command = "cd '" + dir + "' && '" + std::string(exe ? exe : "zendra") + "' " +
                          args + " > zendra.out 2>&1";
    CompileResult result;
    int status = system(command.c_str());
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
