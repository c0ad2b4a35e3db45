// Small helpers shared by the tests: temporary directories and whole-file text I/O.
#pragma once

#include <functional>
#include <string>

struct BspData;

// A fresh, empty directory under the system temp dir, unique to this call.
std::string MakeTempDir(const std::string& tag);
std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
// True when a temporary file of the level file writer ("NAME.tmp" and six more characters) is
// left beside path.
bool TemporaryFileBeside(const std::string& path);
// Entries of /proc/self/fd: a file left open by a thrown fatal error shows as one more.
int OpenFileDescriptors();

// The shared tools and corpus: beside the clone in CI, at the workplace root for developers;
// empty when neither is there.
std::string SharedDir();
// Why a test that needs them was skipped; the same words everywhere, so one grep finds them.
constexpr const char* kNoSharedTools =
    "skipped: ../shared (level checker, fixture builder, corpus) is missing";
// Ends the test as skipped when the shared tools are missing.
#define SKIP_WITHOUT_SHARED_TOOLS() \
    if (SharedDir().empty()) GTEST_SKIP() << kNoSharedTools

// Runs the independent level file builder of the shared tools (make_fixture.py) with the
// arguments; false when it or python3 is not available (the caller skips), fatal to the
// test when it fails.
bool RunFixtureBuilder(const std::string& args);

// Sends the console (stdout) to stderr, where death tests match their pattern.
void StdoutToStderr();

// Runs f with "-bsp2" set, then clears it and empties the lumps' arrays and counters
// (quietly).
void RunExtendedThenReset(BspData& bsp, const std::function<void()>& f);

// Grows every lump array to hold the records its counter names, for a fixture that sets the
// counters and then fills the records in place (the arrays start empty).
void SizeLumpsToCounters(BspData& bsp);

// Death-test pattern of a classic limit that "-bsp2" lifts: its message, then the hint line.
#define LIFTED_LIMIT(message) message "\nCompile with -bsp2 to lift this limit\\.\n"

// A FatalError path: exit code 1 and the console text matching the pattern.
#define EXPECT_FATAL(statement, pattern)                                  \
    EXPECT_EXIT(                                                          \
        {                                                                 \
            StdoutToStderr();                                             \
            statement;                                                    \
        },                                                                \
        ::testing::ExitedWithCode(1), pattern)
