// Paths, whole-file I/O and small text helpers. Every file error is fatal.
//
// Paths are plain byte strings. AddDefaultExtension stops only at a backslash and
// RemoveExtension only at a forward slash: that asymmetry is deliberate and relied upon.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct PathState {
    std::string mdir = "\\";  // game base directory
    std::string gamedir;      // game directory below it
};
// "mdir: ..." and "gamedir: ..." from the first 'morvane' folder in `path`; fatal when there
// is none, or nothing after it.
void SetMdirFromPath(const std::string& path, PathState& paths);
std::string CurrentDirectoryPath();  // the current directory followed by one backslash

FILE* OpenForReading(const std::string& path);  // "rb", fatal "Error opening %s: %s"
FILE* OpenForWriting(const std::string& path);  // "wb", fatal "Error opening %s: %s"
int32_t FileSizeOf(FILE* file);                 // the file position is restored
void ReadExactly(FILE* file, void* buffer, size_t count);         // fatal "File read failure"
void WriteExactly(FILE* file, const void* buffer, size_t count);  // fatal "File read failure"
// Closes a text output written with fprintf. A write that failed on the way (a full disk, a
// file size limit) removes the file and is fatal "Error writing %s": a cut-off file must not
// be mistaken for a good one.
void CloseWrittenFile(FILE* file, const std::string& path);
// The whole file followed by one NUL byte; the returned length does not count the NUL.
std::vector<char> LoadWholeFile(const std::string& path, int32_t* length);

void AddDefaultExtension(std::string& path, const std::string& extension);
void RemoveExtension(std::string& path);

// 0 when equal without regard to case over at most n characters, -1 otherwise.
int CompareNoCaseN(const char* a, const char* b, int n);
int CompareNoCase(const char* a, const char* b);

// Little-endian conversions: identity on the little-endian hosts this compiler targets.
inline int16_t ShortFromLittleEndian(int16_t v) { return v; }
inline int32_t IntFromLittleEndian(int32_t v) { return v; }
inline float FloatFromLittleEndian(float v) { return v; }
