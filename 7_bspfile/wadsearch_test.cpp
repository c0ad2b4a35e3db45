/*
 * Checks the wad search against a small tree of real files in a temporary folder: which path comes
 * back, compared as an exact string, and which places are reported when nothing matches. The
 * fixture builds the tree anew for each test that uses it, and expected paths are written relative
 * to its root.
 */
#include "7_bspfile/wadsearch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace {

class WadSearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = MakeTempDir("wadsearch");
        // Names present in two folders show which folder wins. The two spellings in "case" need a
        // file system that tells letter case apart.
        for (const char* file :
             {"wads/x.wad", "maps/inmap.wad", "maps/both.wad", "wads/both.wad", "case/case.wad",
              "case/CASE.wad", "extra/only.wad", "wads/only.wad"}) {
            std::filesystem::create_directories(
                std::filesystem::path(root + "/" + file).parent_path());
            WriteFileText(root + "/" + file, "WAD2");
        }
        // A folder with a wad's name, which only the regular file check can turn down.
        std::filesystem::create_directories(root + "/maps/dir.wad");
    }
    std::string root;
};

TEST_F(WadSearchTest, FindsPathsAsEditorsWriteThem) {
    struct Case {
        std::string name;
        std::vector<std::string> folders;  // below root
        std::string found;                 // below root; "" when not found
    };
    // Expected paths keep "..", as the search joins strings without normalizing them. For
    // "C:X.WAD", the base "X.WAD" fails in maps in any case, then matches x.wad in wads.
    const Case cases[] = {
        {root + "/wads/x.wad", {}, "/wads/x.wad"},  // as written
        {"../wads/x.wad", {}, "/maps/../wads/x.wad"},
        {"..\\wads\\x.wad", {}, "/maps/../wads/x.wad"},
        {"C:\\maps\\X.WAD", {"/wads"}, "/wads/x.wad"},
        {"C:X.WAD", {"/wads"}, "/wads/x.wad"},
        {"/home/someone/wads/inmap.wad", {"/wads"}, "/maps/inmap.wad"},
        {"d:\\q\\both.wad", {"/wads"}, "/maps/both.wad"},  // the map's folder first
        {"only.wad", {"/extra", "/wads"}, "/extra/only.wad"},
        {"only.wad", {"/wads", "/extra"}, "/wads/only.wad"},
        {"CASE.wad", {"/case"}, "/case/CASE.wad"},  // the exact name before any case
        {"Case.WAD", {"/case"}, "/case/CASE.wad"},  // the first in byte order
        {"dir.wad", {}, ""},                        // a folder is no wad
        {"x.wad", {}, ""},
    };
    for (const Case& c : cases) {
        // The trailing slash here and its absence in the next test cover both ways of joining a
        // folder and a name.
        WadSearchPlaces places{root + "/maps/", {}};
        for (const std::string& folder : c.folders) places.folders.push_back(root + folder);
        std::vector<std::string> looked;
        std::string found = FindWadFile(c.name, places, &looked);
        EXPECT_EQ(found, c.found.empty() ? "" : root + c.found) << c.name;
        // The list must be filled exactly when the search fails.
        EXPECT_EQ(looked.empty(), !c.found.empty()) << c.name;
    }
}

TEST_F(WadSearchTest, NotFoundListsEveryPlaceLooked) {
    WadSearchPlaces places{root + "/maps", {root + "/wads", "rel"}};
    std::vector<std::string> looked;
    EXPECT_EQ(FindWadFile("..\\gone\\none.wad", places, &looked), "");
    const std::string maps = root + "/maps/", wads = root + "/wads/";
    EXPECT_EQ(looked, (std::vector<std::string>{"..\\gone\\none.wad", maps + "../gone/none.wad",
                                                maps + "none.wad", maps + "none.wad in any case",
                                                wads + "none.wad", wads + "none.wad in any case",
                                                "rel/none.wad", "rel/none.wad in any case"}));

    // A level in the current folder: the same path is looked at once.
    looked.clear();
    // With an empty map folder, the written, relative and base names are all "none.wad", so two
    // repeats drop out and only the any-case entry follows.
    EXPECT_EQ(FindWadFile("none.wad", {}, &looked), "");
    EXPECT_EQ(looked, (std::vector<std::string>{"none.wad", "./none.wad in any case"}));
}

// Pure string work, so it runs without the fixture's tree.
TEST(WadSearch, FolderOfAPath) {
    EXPECT_EQ(FolderOf("maps/level.map"), "maps/");
    EXPECT_EQ(FolderOf("level.map"), "");
    EXPECT_EQ(FolderOf("/a/b/level.map"), "/a/b/");
    EXPECT_EQ(FolderOf("maps\\level.map"), "");  // only "/" separates folders here
}

}  // namespace
