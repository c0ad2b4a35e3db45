/*
 * Pins down the path and file helpers, including the odd results that callers may depend on.
 * Extension handling and comparison are checked from tables of inputs and expected results. The
 * directory tests also compare the console text, because SetMdirFromPath reports each directory as
 * soon as it is found. The file tests work in temporary directories and check both the data
 * returned and the wording of fatal errors.
 */
#include "0_common/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "0_common/messages.h"
#include "testsupport/testsupport.h"

namespace {

struct PathCase {
    const char* path;
    const char* result;
};

// The scan runs from the end down to the second character, and the first dot or backslash it meets
// decides. In "maps.old\level1" the backslash comes first, so the extension is added.
TEST(Paths, AddDefaultExtensionStopsOnlyAtABackslash) {
    const PathCase cases[] = {
        {"level1", "level1.map"},
        {"maps\\level1.map", "maps\\level1.map"},
        {"..\\maps\\level1", "..\\maps\\level1.map"},
        {"../maps/level1", "../maps/level1"},  // the dot of the parent directory counts
        {"maps.old\\level1", "maps.old\\level1.map"},
        {".hidden", ".hidden.map"},  // the first character is never taken as a dot
        {"", ".map"},
        {"level1.", "level1."},
    };
    for (const PathCase& c : cases) {
        std::string path = c.path;
        AddDefaultExtension(path, ".map");
        EXPECT_EQ(path, c.result) << c.path;
    }
}

// A backslash does not stop this scan. For "..\maps\level1" it runs back to the dot at index 1 and
// cuts there, leaving "."; in "a.b/c" the slash ends it first.
TEST(Paths, RemoveExtensionStopsOnlyAtASlash) {
    const PathCase cases[] = {
        {"level1.map", "level1"},
        {"maps/level1", "maps/level1"},
        {".map", ".map"},
        {"..\\maps\\level1", "."},
        {"maps.old\\level1", "maps"},
        {"a.b/c.d", "a.b/c"},
        {"a.b/c", "a.b/c"},
        {"x.", "x"},
        {"level1", "level1"},
        {"", ""},
    };
    for (const PathCase& c : cases) {
        std::string path = c.path;
        RemoveExtension(path);
        EXPECT_EQ(path, c.result) << c.path;
    }
}

TEST(Paths, CompareNoCaseFoldsOnlyTheLetters) {
    struct Case {
        const char *a, *b;
        int n;
        int result;
    };
    // "[" and "{" are 32 apart, just like an upper and lower case letter, and so are "@" and the
    // backtick; they must still differ. "ab" with a limit of 5 checks that the shared terminator
    // ends the comparison early.
    const Case cases[] = {
        {"SKYBLUE", "sky", 3, 0}, {"sk", "sky", 3, -1},  {"sky", "SKY", 3, 0},
        {"abc", "abd", 2, 0},     {"abc", "abd", 3, -1}, {"a", "b", 0, 0},
        {"ab", "ab", 5, 0},       {"[", "{", 1, -1},     {"@", "`", 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareNoCaseN(c.a, c.b, c.n), c.result) << c.a << " " << c.b << " " << c.n;
    }
    EXPECT_EQ(CompareNoCase("Clip", "clip"), 0);
    // The terminator of the shorter string meets the "s" of the longer one, so a prefix is not
    // equal, whichever side it is on.
    EXPECT_EQ(CompareNoCase("clip", "clips"), -1);
    EXPECT_EQ(CompareNoCase("clips", "clip"), -1);
}

class MdirTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetMessageState(); }
    // Returns the console text of one call; the directories themselves are left in the paths
    // member.
    std::string Set(const std::string& path) {
        testing::internal::CaptureStdout();
        SetMdirFromPath(path, paths);
        return testing::internal::GetCapturedStdout();
    }
    PathState paths;
};

TEST_F(MdirTest, GameDirectoriesComeFromTheFirstMatch) {
    struct Case {
        std::string path, mdir, gamedir;
    };
    // Relative paths are resolved against the current directory, so the expected values have to be
    // built from it at run time.
    const std::string cwd = CurrentDirectoryPath();
    const Case cases[] = {
        {"c:\\games\\morvane\\base\\maps\\level1.map", "c:\\games\\morvane\\",
         "c:\\games\\morvane\\base\\"},
        {"/q/MORVANE/game/maps/start.map", "/q/MORVANE/", "/q/MORVANE/game/"},
        // A name that merely begins with "morvane" matches too.
        {"/q/morvanex/base/x.map", "/q/morvanex", "/q/morvanex/"},
        {"\\morvane\\a\\morvane\\b\\c", "\\morvane\\", "\\morvane\\a\\"},
        {"morvane\\base\\maps\\level1.map", cwd + "morvane\\", cwd + "morvane\\base\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string console = Set(c.path);
        EXPECT_EQ(paths.mdir, c.mdir);
        EXPECT_EQ(paths.gamedir, c.gamedir);
        // The exact match also shows that a successful call prints these two lines and nothing
        // else.
        EXPECT_EQ(console, "mdir: " + c.mdir + "\ngamedir: " + c.gamedir + "\n");
    }
}

TEST_F(MdirTest, CurrentDirectoryEndsInABackslash) {
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof(buffer)), nullptr);
    EXPECT_EQ(CurrentDirectoryPath(), std::string(buffer) + "\\");
}

TEST_F(MdirTest, MissingGameDirectoryIsFatal) {
    // The mdir line is printed before the missing game directory is noticed, so it precedes the
    // error banner.
    EXPECT_FATAL(
        SetMdirFromPath("c:\\games\\morvane", paths),
        "^mdir: c:\\\\games\\\\morvane\n\\*+ ERROR \\*+\nNo gamedir in c:\\\\games\\\\morvane\n$");
    // A folder after the name is not enough: without a separator behind it, "base" could be a file
    // and is not accepted.
    EXPECT_FATAL(SetMdirFromPath("c:\\games\\morvane\\base", paths), "No gamedir in c:\\\\games");
    EXPECT_FATAL(SetMdirFromPath("/games/other/maps/x.map", paths),
                 "SetMdirFromPath: no 'morvane' in /games/other/maps/x.map");
    // One letter short, the path's terminator is compared with the final "e" and fails.
    EXPECT_FATAL(SetMdirFromPath("/games/morvan", paths), "SetMdirFromPath: no 'morvane' in");
}

TEST(Files, LoadWholeFileAddsANul) {
    const std::string dir = MakeTempDir("paths");
    WriteFileText(dir + "/empty", "");
    // Starting at -1 shows that the 0 was really stored, and not just left over.
    int32_t length = -1;
    std::vector<char> buffer = LoadWholeFile(dir + "/empty", &length);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer, std::vector<char>{'\0'});

    // The explicit length of 3 keeps the NUL in the middle; a plain literal would end at "a". The
    // loaded buffer must hold it too, plus the added one at the end.
    WriteFileText(dir + "/text", std::string("a\0b", 3));
    buffer = LoadWholeFile(dir + "/text", &length);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string("a\0b\0", 4));
}

TEST(Files, FileSizeKeepsThePosition) {
    const std::string dir = MakeTempDir("paths");
    WriteFileText(dir + "/f", "0123456789");
    FILE* f = OpenForReading(dir + "/f");
    // Measuring seeks to the end and back, so a position other than the start is needed to see
    // that it is restored.
    fseek(f, 4, SEEK_SET);
    EXPECT_EQ(FileSizeOf(f), 10);
    EXPECT_EQ(ftell(f), 4);
    fclose(f);
}

TEST(Files, FailuresAreFatal) {
    const std::string dir = MakeTempDir("paths");
    EXPECT_FATAL(OpenForReading(dir + "/missing"),
                 "Error opening .*/missing: No such file or directory");
    EXPECT_FATAL(OpenForWriting(dir + "/no/dir/out"),
                 "Error opening .*/no/dir/out: No such file or directory");
    // The null length pointer is allowed, and the missing file already fails in OpenForReading.
    EXPECT_FATAL(LoadWholeFile(dir + "/missing", nullptr), "Error opening");

    WriteFileText(dir + "/short", "abc");
    // Asks for 8 bytes from a file of 3; fread comes back short, and that counts as a failure, not
    // as a partial result.
    auto readTooMuch = [&] {
        FILE* f = OpenForReading(dir + "/short");
        char buffer[8];
        ReadExactly(f, buffer, sizeof(buffer));
    };
    EXPECT_FATAL(readTooMuch(), "File read failure");
}

}  // namespace
