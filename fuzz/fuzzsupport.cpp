#include "fuzz/fuzzsupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "0_common/messages.h"

void InitFuzzTarget() {
    SetFatalErrorThrows(true);
    // The compiler talks a lot; libFuzzer reports on stderr, which stays.
    if (!freopen("/dev/null", "w", stdout)) abort();
    ScratchDir();
}

const std::string& ScratchDir() {
    // A plain buffer, so that the exit handler still finds the name after static strings
    // are gone.
    static char pattern[] = "/tmp/zendra_fuzz_XXXXXX";
    static const std::string dir = [] {
        if (!mkdtemp(pattern)) abort();
        atexit([] { std::filesystem::remove_all(pattern); });
        return std::string(pattern);
    }();
    return dir;
}

void WriteScratchFile(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
}

std::string ReadScratchFile(const std::string& path) {
    std::string bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.append(buffer, n);
    fclose(f);
    return bytes;
}

void FuzzFinding(const char* what) {
    fprintf(stderr, "FUZZ FINDING: %s\n", what);
    abort();
}
