/*
 * Tests the command line parser and the help text. Lines that parse run inside the test process
 * and are compared through a text form of the settings; lines that must fail run in a child
 * process, whose console is sent to a file and compared word for word. The remaining tests cover
 * when a log file is made and what it may not overwrite, and hold the help, the README and the man
 * page to the option table. Message state is global, so the fixture resets it around each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "0_common/messages.h"
#include "0_common/paths.h"
#include "0_common/settings.h"
#include "8_driver/driver.h"
#include "testsupport/testsupport.h"

namespace {

// Every setting the options fill, as one comparable line.
std::string Describe(const Settings& s) {
    // The table test compares settings through this string alone, so a new setting has to be
    // streamed here to be checked there. On a mismatch the two strings show all the values side by
    // side.
    std::ostringstream out;
    out << "facecheck=" << s.facecheck << " notjunc=" << s.notjunc << " bspleak=" << s.bspleak
        << " backdraw=" << s.backdraw << " nofill=" << s.nofill << " noclip=" << s.noclip
        << " alt45=" << s.alt45 << " onlyents=" << s.onlyents << " verbose=" << s.verboseAll
        << " usehulls=" << s.usehulls << " morvane=" << s.usemorvanepath
        << " transparent=" << s.transparent << " hullnumOption=" << s.hullnumOption
        << " splits=" << s.splitcandidates << " pointdistance=" << s.pointdistance
        << " subdivide=" << s.subdivide << " shortest=" << s.shortestLeakPath
        << " leaktest=" << s.leaktest << " timings=" << s.timings << " wadpath=";
    // The brackets keep folder names with spaces apart and make order and repeats visible, as in
    // "[../wads][/opt/My Wads/][../wads]".
    for (const std::string& folder : s.wadpaths) out << "[" << folder << "]";
    return out.str();
}

// Parse is for lines that must succeed, FatalConsole for those that must stop the program. Both
// add the program name themselves, so the tests list only the arguments after it.
class CommandLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMessageState();
        dir = MakeTempDir("options");
    }
    // Reset again at the end, so that "-quiet" or an open log does not reach the tests that
    // follow.
    void TearDown() override { ResetMessageState(); }

    // argv as the program gets it: the program name first.
    static std::vector<char*> Argv(std::vector<std::string>& args) {
        // Changes the caller's vector, so that afterwards its size is the argument count. It must
        // come before the pointers are taken, since an insertion moves the strings.
        args.insert(args.begin(), "zendra");
        std::vector<char*> argv;
        // The pointers lead into the strings of `args`, which therefore has to outlive the result
        // and stay unchanged.
        for (std::string& a : args) argv.push_back(a.data());
        // Closes the list as the language promises for main; it is not part of the count.
        argv.push_back(nullptr);
        return argv;
    }

    // `args` is a copy, so adding the program name does not alter the test's own list. The
    // settings go to the `options` member, which is not cleared between two calls.
    CommandLine Parse(std::vector<std::string> args, std::string* console = nullptr) {
        std::vector<char*> argv = Argv(args);
        testing::internal::CaptureStdout();
        CommandLine line = ParseCommandLine((int)args.size(), argv.data(), options, paths);
        std::string text = testing::internal::GetCapturedStdout();
        if (console) *console = text;
        return line;
    }

    // The whole console text of a parse that must end in a fatal error with exit code 1.
    std::string FatalConsole(std::vector<std::string> args) {
        const std::string console = dir + "/console.txt";
        std::vector<char*> argv = Argv(args);
        // The parse runs in a child process, so its exit does not end the tests and its changes to
        // `options` are not seen here. EXPECT_EXIT can match only stderr, hence the empty pattern
        // and the redirected stdout. A failed redirection aborts, which is not exit code 1 and
        // fails the test.
        EXPECT_EXIT(
            {
                if (!freopen(console.c_str(), "w", stdout)) abort();
                ParseCommandLine((int)args.size(), argv.data(), options, paths);
            },
            ::testing::ExitedWithCode(1), "");
        // Read once the child has ended, when its buffered output has reached the file.
        return ReadFileText(console);
    }

    std::string dir;
    Settings options;
    PathState paths;
};

// One accepted command line: `expect` makes its changes to default settings, and the names are
// those the parse should return.
struct OptionCase {
    std::vector<std::string> args;
    std::function<void(Settings&)> expect;  // changes from the defaults
    std::string source, destination;
};

TEST_F(CommandLineTest, OptionsFillTheSettings) {
    // The less obvious rows: "-verbose" after the source is a destination, and after "-splits" it
    // is a number that reads as 0. Numbers may carry blanks, a plus sign or trailing letters, and
    // 99999999999 stops at the largest int.
    const OptionCase cases[] = {
        {{"level1"}, [](Settings&) {}, "level1.map", "level1.bsp"},
        {{"level1", "-verbose"}, [](Settings&) {}, "level1.map", "-verbose"},
        {{"-splits", "-verbose", "level1"},
         [](Settings& s) { s.splitcandidates = 0; },
         "level1.map",
         "level1.bsp"},
        {{"-facecheck", "-notjunc", "-bspleak", "-nofill", "-noclip", "-alt45", "-onlyents",
          "-verbose", "-usehulls", "-transparent", "level1"},
         [](Settings& s) {
             s.facecheck = s.notjunc = s.bspleak = s.nofill = s.noclip = s.alt45 = true;
             s.onlyents = s.verboseAll = s.usehulls = s.transparent = true;
         },
         "level1.map",
         "level1.bsp"},
        {{"-backdraw", "12", "-splits", "5", "-subdivide", "64", "-pointdistance", "0.5", "x"},
         [](Settings& s) {
             s.backdraw = 12, s.splitcandidates = 5, s.subdivide = 64, s.pointdistance = 0.5f;
         },
         "x.map",
         "x.bsp"},
        {{"-hullnum", "2", "x"}, [](Settings& s) { s.hullnumOption = 2; }, "x.map", "x.bsp"},
        {{"-leakpath", "shortest", "-leaktest", "x"},
         [](Settings& s) { s.shortestLeakPath = s.leaktest = true; },
         "x.map",
         "x.bsp"},
        {{"-subdivide", " 32abc", "-backdraw", "-7", "-splits", "+3", "x"},
         [](Settings& s) { s.subdivide = 32, s.backdraw = -7, s.splitcandidates = 3; },
         "x.map",
         "x.bsp"},
        {{"-subdivide", "40.9", "-pointdistance", "+1.5e1x", "x"},
         [](Settings& s) { s.subdivide = 40, s.pointdistance = 15; },
         "x.map",
         "x.bsp"},
        {{"-subdivide", "32", "-pointdistance", "0.1", "-backdraw", "", "x"},
         [](Settings& s) { s.subdivide = 32, s.pointdistance = 0.1f, s.backdraw = 0; },
         "x.map",
         "x.bsp"},
        {{"-splits", "99999999999", "x"},
         [](Settings& s) { s.splitcandidates = 2147483647; },
         "x.map",
         "x.bsp"},
        {{"-timings", "x"}, [](Settings& s) { s.timings = true; }, "x.map", "x.bsp"},
        {{"-wadpath", "../wads", "-wadpath", "/opt/My Wads/", "-wadpath", "../wads", "x"},
         [](Settings& s) {
             // The repeated folder has to stay in its place; merging the two would lose part of
             // the search order.
             s.wadpaths = {"../wads", "/opt/My Wads/", "../wads"};
         },
         "x.map",
         "x.bsp"},
        {{"maps/level1.map"}, [](Settings&) {}, "maps/level1.map", "maps/level1.bsp"},
        {{"../maps/level1"}, [](Settings&) {}, "../maps/level1", "../maps/level1.bsp"},
        {{"maps.old\\level1"}, [](Settings&) {}, "maps.old\\level1.map", "maps.bsp"},
        {{"level1.map", "out"}, [](Settings&) {}, "level1.map", "out"},
    };
    for (const OptionCase& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        // Flags are only ever switched on by a parse, so without this the ones from the row before
        // would still be set.
        options = Settings{};
        // Starts from the built-in defaults, while the parser sets the point distance itself. The
        // first row, with no options, thus also checks that the built-in default is 2.
        Settings expected;
        c.expect(expected);
        CommandLine line = Parse(c.args);
        EXPECT_EQ(Describe(options), Describe(expected));
        EXPECT_EQ(line.source, c.source);
        EXPECT_EQ(line.destination, c.destination);
        EXPECT_EQ(paths.mdir, "\\");
        EXPECT_EQ(paths.gamedir, "");
    }
}

// A destination that was typed is not announced; only one worked out from the source name is.
TEST_F(CommandLineTest, OutputFileLineOnlyForADerivedDestination) {
    std::string console;
    Parse({"level1"}, &console);
    EXPECT_EQ(console, "Outputfile: level1.bsp\n");
    Parse({"level1.map", "out"}, &console);
    EXPECT_EQ(console, "");
}

// The line is printed after the options are read, so "-quiet" already holds for it.
TEST_F(CommandLineTest, QuietKeepsTheOutputFileLineOffTheConsole) {
    std::string console;
    Parse({"-quiet", "level1"}, &console);
    EXPECT_TRUE(messageState.quiet);
    EXPECT_EQ(console, "");
}

TEST_F(CommandLineTest, PointDistanceIsSetBeforeTheOptions) {
    // A value the parser could not have chosen, to show that it is overwritten and not merely left
    // alone.
    options.pointdistance = 7;
    Parse({"level1"});
    EXPECT_EQ(options.pointdistance, 2.0f);
}

// Stands on a line of its own in front of each fatal message.
const char kBanner[] = "************ ERROR ************\n";
// The usage text, written out independently of the program's copy.
const char kUsage[] =
    "usage: zendra [opts] sourcefile [destfile] \nopts:\t -notjunc ; note that the original listed "
    "-nojunc by mistake \n\t -log <logfile> \n\t -nofill\n\t -threads[124] \n\t -onlyents\n\t "
    "-verbose\n\t -proj <projectpath> \n\t -usemorvanepath \t; use this to force search for "
    "'morvane' directory \n\t -facecheck \t; use this to force checking for face errors \n\t "
    "-pointdistance <num> \t ; use indicated value \n\t\t for computing the leak trail. Default is "
    "2.0 \n\t -transparent \t; (glmorvane only) \n\t -bspleak \t; (tesslar: .por created on leaky "
    ".map) \n\t -backdraw <num> \t; limit .por and .pts to this many portals \n\t -alt45 \t; (45 "
    "degree face texturing toggle) \n\t -splits <num> \t; use value for bsp split plane \n\t\t "
    "heuristic (lower is faster, <5 for fastest plane picking, \n\t\t >10000 for best plane "
    "picking); value determines how many \n\t\t candidate split planes to track before choosing "
    "one \n\t\t (allows for early exit, rather than checking all planes) \n\t -wadpath <dir> "
    "\t; also look for wad files in dir (may be repeated) \n\t -bsp2 \t; write the extended BSP2 "
    "format (32-bit records) for levels \n\t\t past the classic limits; the engine must support "
    "BSP2 \n\t -leakpath shortest \t; "
    "leak trail along the fewest portals \n\t -leaktest \t; exit code 2 after a leak \n\t -quiet "
    "\t; only warnings, errors, the leak report and the limits \n\t -timings \t; print the wall "
    "time of every stage and hull \nexit codes: 0 done (also after "
    "a leak), 1 error, 2 leak with -leaktest \n\nThis version supports "
    "multiple texture .wad files in the \"wad\" key, usage: \n\"wad\" \"wad1.wad;wad2.wad\" in the "
    ".map file \nNote:\tCutNodePortals_r warning only displayed in -verbose mode...";  // NOLINT

// `message` is the text after the banner, or the whole console text where other lines are printed
// before the error.
struct FatalCase {
    std::vector<std::string> args;
    std::string message;
};

// Each row must end with exit code 1 and exactly the expected console text, so an additional line
// fails it as well as a wrong message.
TEST_F(CommandLineTest, BadCommandLinesStopWithTheirMessage) {
    const std::string usage = kUsage;
    // The rows cover a wrong number of files, options without their value, unknown names, values
    // just outside a limit (31 and 0.09), text that is no number, and sources that are also an
    // output. In the "x.h2" row both names are given, so no output line comes first.
    const FatalCase cases[] = {
        {{}, usage},
        {{"a", "b", "c"}, usage},
        {{"-verbose"}, usage},
        {{"-splits"}, usage},
        {{"-log"}, usage},
        {{"-wadpath"}, usage},
        {{"-threads", "2", "level1"}, "zendra: Unknown option '-threads'"},
        {{"-proj", "x", "level1"}, "zendra: Unknown option '-proj'"},
        {{"-Verbose", "level1"}, "zendra: Unknown option '-Verbose'"},
        {{"-verbosex", "level1"}, "zendra: Unknown option '-verbosex'"},
        {{"-", "level1"}, "zendra: Unknown option '-'"},
        {{"-splits", "-1", "level1"}, "-splits: value must be 0 or more"},
        {{"-hullnum", "3", "level1"}, "-hullnum: only hulls 1 and 2 can be built alone"},
        {{"-hullnum", "-1", "level1"}, "-hullnum: only hulls 1 and 2 can be built alone"},
        {{"-hullnum", "0", "level1"}, "-hullnum: only hulls 1 and 2 can be built alone"},
        {{"-hullnum", "one", "level1"}, "-hullnum: only hulls 1 and 2 can be built alone"},
        {{"-subdivide", "31", "level1"}, "-subdivide: value must be 32 or more"},
        {{"-subdivide", "17", "level1"}, "-subdivide: value must be 32 or more"},
        {{"-subdivide", "abc", "level1"}, "-subdivide: value must be 32 or more"},
        {{"-subdivide", "-240", "level1"}, "-subdivide: value must be 32 or more"},
        {{"-pointdistance", "0.09", "level1"}, "-pointdistance: value must be 0.1 or more"},
        {{"-pointdistance", "0.001", "level1"}, "-pointdistance: value must be 0.1 or more"},
        {{"-pointdistance", "abc", "level1"}, "-pointdistance: value must be 0.1 or more"},
        {{"-pointdistance", "nan", "level1"}, "-pointdistance: value must be 0.1 or more"},
        {{"-pointdistance", "-2", "level1"}, "-pointdistance: value must be 0.1 or more"},
        {{"level1.bsp"},
         "Outputfile: level1.bsp\n" + std::string(kBanner) +
             "the source level1.bsp is also the level file level1.bsp"},
        {{"-onlyents", "level1.bsp"},
         "Outputfile: level1.bsp\n" + std::string(kBanner) +
             "the source level1.bsp is also the level file level1.bsp"},
        {{"x.h2", "x"}, "the source x.h2 is also the hull file x.h2"},
        {{"-leakpath"}, usage},
        {{"-leakpath", "Shortest", "level1"},
         "-leakpath: unknown path 'Shortest' (only \"shortest\")"},
        {{"-leakpath", "level1"}, "-leakpath: unknown path 'level1' (only \"shortest\")"},
        {{"-usemorvanepath", "c:\\games\\morvane"},
         "mdir: c:\\games\\morvane\n" + std::string(kBanner) + "No gamedir in c:\\games\\morvane"},
        {{"-usemorvanepath", "/games/q/maps/level1"},
         "SetMdirFromPath: no 'morvane' in /games/q/maps/level1"},
    };
    for (const FatalCase& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        // These rows hold the banner inside their text, after the lines printed before the error.
        // The others get it put in front.
        bool printsFirst =
            c.message.rfind("mdir:", 0) == 0 || c.message.rfind("Outputfile", 0) == 0;
        std::string expected = printsFirst ? c.message : kBanner + c.message;
        EXPECT_EQ(FatalConsole(c.args), expected + "\n");
    }
}

// The folder is found although the path spells it with a capital, and the results keep that
// spelling. The game directory is the folder right below it, and both end in a backslash.
TEST_F(CommandLineTest, MorvanePathSetsTheGameDirectories) {
    std::string console;
    Parse({"-usemorvanepath", "c:\\games\\Morvane\\base\\maps\\level1.map"}, &console);
    EXPECT_EQ(paths.mdir, "c:\\games\\Morvane\\");
    EXPECT_EQ(paths.gamedir, "c:\\games\\Morvane\\base\\");
    // The directories are worked out before the file names, so their two lines come first.
    EXPECT_EQ(console,
              "mdir: c:\\games\\Morvane\\\ngamedir: c:\\games\\Morvane\\base\\\n"
              "Outputfile: c:\\games\\Morvane\\base\\maps\\level1.bsp\n");
}

TEST_F(CommandLineTest, LogFileIsCreatedWhenTheOptionIsRead) {
    const std::string log = dir + "/run.log";
    // The old text has to be gone afterwards: the log starts empty with each run.
    WriteFileText(log, "an old log");
    Parse({"-log", log, "level1"});
    EXPECT_TRUE(messageState.logging);
    EXPECT_EQ(ReadFileText(log), "Outputfile: level1.bsp\n");
}

// A log that cannot be created does not stop the run: the parse finishes, and the console shows
// only its usual line.
TEST_F(CommandLineTest, LogInAMissingDirectoryLeavesLoggingOff) {
    const std::string log = dir + "/missing/run.log";
    std::string console;
    Parse({"-log", log, "level1"}, &console);
    EXPECT_FALSE(messageState.logging);
    EXPECT_FALSE(FileExists(log));
    EXPECT_EQ(console, "Outputfile: level1.bsp\n");
}

TEST_F(CommandLineTest, LogHoldsTheBannerAndTheErrorText) {
    const std::string log = dir + "/run.log";
    // The unknown option comes after "-log", so the log is already open when the error is
    // reported.
    std::string console = FatalConsole({"-log", log, "-bogus", "level1"});
    EXPECT_EQ(console, std::string(kBanner) + "zendra: Unknown option '-bogus'\n");
    EXPECT_EQ(ReadFileText(log), console);

    // An error before "-log" is read is not logged at all.
    const std::string late = dir + "/late.log";
    FatalConsole({"-bogus", "-log", late, "level1"});
    EXPECT_FALSE(FileExists(late));
}

// The help is made from the option table; this holds every row to it, so a new option is
// documented (with its value and default) in the help, the README and the man page.
TEST_F(CommandLineTest, HelpReadmeAndManPageDescribeEveryOptionOfTheTable) {
    const std::string help = HelpText();
    const std::string readme = ReadFileText(ZENDRA_SOURCE_DIR "/README.md");
    const std::string manual = ReadFileText(ZENDRA_SOURCE_DIR "/zendra.1");
    // Stops here if a document could not be read, rather than reporting each option as
    // undocumented.
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(manual.empty());
    EXPECT_NE(manual.find("\"zendra " ZENDRA_VERSION "\""), std::string::npos)
        << "zendra.1 names another version";
    for (const OptionSpec& option : OptionTable()) {
        SCOPED_TRACE(option.name);
        EXPECT_TRUE(option.help && *option.help) << "no help text";
        std::string entry = option.name;
        // Repeats the rule of the parser's own helper, which is local to its file and cannot be
        // called from here.
        const bool takesValue = option.kind != ValueKind::None && option.kind != ValueKind::Help &&
                                option.kind != ValueKind::Version;
        if (takesValue) {
            // Has to stop the test, because the next line appends the name and a null pointer must
            // not reach it.
            ASSERT_TRUE(option.value) << "no name for the value";
            entry = entry + " " + option.value;
        } else {
            EXPECT_EQ(option.value, nullptr);
        }
        // An option's line: "  -name VALUE" first, or after the ", " of the one it repeats.
        bool listed = false;
        // An entry opens a line or follows a comma, and a space or a comma ends it. The character
        // after it matters: without it "-h" would be found inside "-help" and pass without being
        // listed.
        for (const char* before : {"\n  ", ", "}) {
            for (const char* after : {" ", ","}) {
                listed = listed || help.find(before + entry + after) != std::string::npos;
            }
        }
        EXPECT_TRUE(listed) << help;
        // From the entry up to the next option line, so a default printed for another option is
        // not taken for this one's. Behind the last option no further line is found and the text
        // runs to the end.
        const size_t line = help.find(entry);
        const std::string rest =
            line == std::string::npos ? "" : help.substr(line, help.find("\n  -", line) - line);
        // The defaults a run starts from.
        const Settings defaults;
        std::string value;
        if (option.integer) value = std::to_string(defaults.*(option.integer));
        if (option.number) {
            char number[32];
            // The same format as in the help, so both sides round the number alike.
            snprintf(number, sizeof(number), "%g", (double)(defaults.*(option.number)));
            value = number;
        }
        if (!value.empty() && option.showDefault) {
            EXPECT_NE(rest.find("(default " + value + ")"), std::string::npos) << rest;
        }
        // The man page writes "-" as "\-".
        std::string escaped;
        for (char ch : std::string(option.name))
            escaped += ch == '-' ? std::string("\\-") : std::string(1, ch);
        EXPECT_NE(manual.find(escaped), std::string::npos) << "not in zendra.1";
        EXPECT_NE(readme.find(std::string("`") + option.name), std::string::npos)
            << "not in README.md";
    }
}

// Every option line of the help names an option the parser takes.
TEST_F(CommandLineTest, EveryOptionInTheHelpIsAccepted) {
    std::istringstream help(HelpText());
    std::string line;
    int listed = 0;
    while (std::getline(help, line)) {
        // Option lines have exactly two spaces before the "-". Wrapped help text is indented
        // further, and the lists of files and exit codes do not start with a dash.
        if (line.rfind("  -", 0) != 0) continue;
        // The names end at the first double space, where the padding of the name column begins.
        std::istringstream names(line.substr(2, line.find("  ", 2) - 2));
        std::string name;
        while (std::getline(names, name, ',')) {
            // Cuts the space after a comma, and the next line cuts the value: " --help" becomes
            // "--help", "-splits N" becomes "-splits".
            name = name.substr(name.find('-'));
            name = name.substr(0, name.find(' '));
            SCOPED_TRACE(name);
            listed++;
            bool found = false;
            for (const OptionSpec& option : OptionTable()) found = found || name == option.name;
            EXPECT_TRUE(found);
        }
    }
    // All names were found in the table, so an equal count shows that no row was left out of the
    // help.
    EXPECT_EQ(listed, (int)OptionTable().size());
}

// A log that names the source or an output is refused before it is created or truncated.
TEST_F(CommandLineTest, LogNamingTheSourceOrAnOutputIsRefusedUntouched) {
    const std::string base = dir + "/level1";
    // `args` may spell the log's path in a roundabout way, while `log` is the plain name of the
    // same file, used to create and read it. An empty message means that only the file is checked.
    const struct {
        std::vector<std::string> args;
        std::string log, message;
    } cases[] = {
        {{"-log", base + ".map", base},
         base + ".map",
         "the log " + base + ".map is also the source " + base + ".map"},
        {{"-log", base + ".map"}, base + ".map", ""},  // the source forgotten: only the usage
        {{"-log", base + ".bsp", "-verbose", base},
         base + ".bsp",
         "the log " + base + ".bsp is also the level file " + base + ".bsp"},
        {{"-log", dir + "/./out.prt", base, dir + "/out"},
         dir + "/out.prt",
         "the log " + dir + "/./out.prt is also the portal file " + dir + "/out.prt"},
        {{"-log", dir + "/sub/../level1.pts", base},
         base + ".pts",
         "the log " + dir + "/sub/../level1.pts is also the leak trail " + base + ".pts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        // Known content, so that a log created or emptied too early shows up as a difference.
        WriteFileText(c.log, "precious");
        std::string console = FatalConsole(c.args);
        if (!c.message.empty()) {
            EXPECT_EQ(console, std::string(kBanner) + c.message + "\n");
        }
        EXPECT_EQ(ReadFileText(c.log), "precious");
        // Removed so that the next row starts without this file.
        remove(c.log.c_str());
    }
    // A hard link is the same file under another name.
    WriteFileText(base + ".map", "source");
    // Two names for one file: no comparison of the names could tell that they belong together.
    ASSERT_EQ(link((base + ".map").c_str(), (dir + "/linked.log").c_str()), 0);
    EXPECT_EQ(FatalConsole({"-log", dir + "/linked.log", base}),
              std::string(kBanner) + "the log " + dir + "/linked.log is also the source " + base +
                  ".map\n");
    // Read through the source's own name: had the log been opened, the shared content would be
    // gone here too.
    EXPECT_EQ(ReadFileText(base + ".map"), "source");
}

}  // namespace
