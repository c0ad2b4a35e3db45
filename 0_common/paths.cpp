/*
 * Finds the game directories in a path, wraps stdio so that failures end in FatalError, and edits
 * or compares path text. The I/O helpers return only on success, so callers need no error checks.
 * LoadWholeFile chains the open, size and read helpers. FatalError may throw instead of exiting,
 * so a file held across these calls needs an owner that closes it.
 */
#include "0_common/paths.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <unistd.h>

#include "0_common/messages.h"

std::string CurrentDirectoryPath() {
    char buffer[4096];
    // When getcwd fails the result is a lone backslash.
    if (!getcwd(buffer, sizeof(buffer))) buffer[0] = 0;
    return std::string(buffer) + "\\";
}

void SetMdirFromPath(const std::string& path, PathState& paths) {
    std::string working;
    // Absolute means a leading slash of either kind or a drive letter such as "c:"; other paths
    // get the current directory in front.
    bool absolute = (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
                    (path.size() > 1 && path[1] == ':');
    working = absolute ? path : CurrentDirectoryPath() + path;

    static const char name[] = "morvane";
    const size_t namelen = sizeof(name) - 1;
    // Each position is tried, not just folder starts, and the first match wins.
    for (size_t i = 0; i < working.size(); i++) {
        if (CompareNoCaseN(working.c_str() + i, name, (int)namelen) != 0) continue;
        // Only a full-length match counts; CompareNoCaseN also calls two strings that end
        // early equal.
        if (working.size() - i < namelen) break;
        size_t end = i + namelen;  // the character after the name (or the path's end)
        // One character past the name is kept, normally the separator: "/q/morvane/game/x" gives
        // "/q/morvane/". If the path ends at the name, substr stops there.
        paths.mdir = working.substr(0, end + 1);
        Message("mdir: %s\n", paths.mdir.c_str());
        size_t sep = std::string::npos;
        // The search starts after the character that mdir already took, so it finds the end of the
        // next folder: "/q/morvane/game/" in the same example.
        if (end < working.size()) sep = working.find_first_of("/\\", end + 1);
        if (sep == std::string::npos) FatalError("No gamedir in %s", working.c_str());
        paths.gamedir = working.substr(0, sep + 1);
        Message("gamedir: %s\n", paths.gamedir.c_str());
        return;
    }
    FatalError("SetMdirFromPath: no 'morvane' in %s", working.c_str());
}

FILE* OpenForReading(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) FatalError("Error opening %s: %s", path.c_str(), strerror(errno));
    return f;
}

FILE* OpenForWriting(const std::string& path) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) FatalError("Error opening %s: %s", path.c_str(), strerror(errno));
    return f;
}

int32_t FileSizeOf(FILE* file) {
    long pos = ftell(file);
    fseek(file, 0, SEEK_END);
    long end = ftell(file);
    fseek(file, pos, SEEK_SET);
    // A directory or unseekable stream reports -1; treat as a read failure later.
    if (end < 0 || end > INT32_MAX) FatalError("File read failure");
    return (int32_t)end;
}

void ReadExactly(FILE* file, void* buffer, size_t count) {
    if (fread(buffer, 1, count, file) != count) FatalError("File read failure");
}

void WriteExactly(FILE* file, const void* buffer, size_t count) {
    if (fwrite(buffer, 1, count, file) != count) FatalError("File read failure");
}

void CloseWrittenFile(FILE* file, const std::string& path) {
    // ferror remembers a write that failed earlier, while fclose reports one that fails when the
    // last buffered bytes go out; both are needed.
    bool failed = ferror(file) != 0;
    if (fclose(file) != 0) failed = true;
    if (!failed) return;
    remove(path.c_str());
    FatalError("Error writing %s", path.c_str());
}

std::vector<char> LoadWholeFile(const std::string& path, int32_t* length) {
    // Closed on every way out: with fatal errors thrown (fuzzing) the run goes on.
    std::unique_ptr<FILE, int (*)(FILE*)> file(OpenForReading(path), fclose);
    int32_t size = FileSizeOf(file.get());
    // The extra byte holds the NUL, so even an empty file gives a buffer of one byte.
    std::vector<char> buffer((size_t)size + 1);
    buffer[size] = 0;
    ReadExactly(file.get(), buffer.data(), (size_t)size);
    if (length) *length = size;
    return buffer;
}

void AddDefaultExtension(std::string& path, const std::string& extension) {
    // Only a backslash ends the search: a dot in a forward-slash directory counts.
    for (size_t i = path.size(); i-- > 1;) {
        if (path[i] == '\\') break;
        if (path[i] == '.') return;
    }
    path += extension;
}

void RemoveExtension(std::string& path) {
    if (path.empty()) return;
    size_t pos = path.size() - 1;
    // The slash test comes after the step back, so "a.b/c" returns unchanged at the slash before
    // its directory's dot is reached.
    while (pos > 0 && path[pos] != '.') {
        pos--;
        if (path[pos] == '/') return;
    }
    // Position 0 means no dot was found or the name starts with one; ".map" is left whole.
    if (pos > 0) path.resize(pos);
}

int CompareNoCaseN(const char* a, const char* b, int n) {
    for (int i = 0;; i++) {
        // Testing the limit before reading means that n characters suffice and no terminator is
        // needed; with n of 0 anything is equal.
        if (i == n) return 0;
        int c1 = (unsigned char)a[i], c2 = (unsigned char)b[i];
        if (c1 != c2) {
            if (c1 >= 'a' && c1 <= 'z') c1 -= 'a' - 'A';
            if (c2 >= 'a' && c2 <= 'z') c2 -= 'a' - 'A';
            // The result tells only equal from different, so it cannot be used for sorting.
            if (c1 != c2) return -1;
        }
        if (!c1) return 0;
    }
}

// The limit stands in for "no limit": strings that agree over their first 99999 characters count
// as equal.
int CompareNoCase(const char* a, const char* b) { return CompareNoCaseN(a, b, 99999); }
