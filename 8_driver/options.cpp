/*
 * Turns the command line into settings, search paths and file names, and builds the help text. One
 * table ties each option name to its kind and to the setting it fills; the parser, the two scans
 * that run ahead of it and the help all read that table. ParseCommandLine first looks for a help
 * or version request, then applies the options from left to right, checks the ranges and finally
 * works out the file names. Some options act while they are being read, "-log" and "-quiet" among
 * them, so their place on the line matters. Bad input ends in FatalError.
 */
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "0_common/messages.h"
#include "0_common/numbers.h"
#include "0_common/paths.h"
#include "0_common/settings.h"
#include "8_driver/driver.h"

// Printed as it stands, mistakes included: users and scripts know this text. New options
// and the exit codes follow the classic option list.
const char* const usageText =
    "usage: zendra [opts] sourcefile [destfile] \n"
    "opts:\t -notjunc ; note that the original listed -nojunc by mistake \n"
    "\t -log <logfile> \n"
    "\t -nofill\n"
    "\t -threads[124] \n"
    "\t -onlyents\n"
    "\t -verbose\n"
    "\t -proj <projectpath> \n"
    "\t -usemorvanepath \t; use this to force search for 'morvane' directory \n"
    "\t -facecheck \t; use this to force checking for face errors \n"
    "\t -pointdistance <num> \t ; use indicated value \n"
    "\t\t for computing the leak trail. Default is 2.0 \n"
    "\t -transparent \t; (glmorvane only) \n"
    "\t -bspleak \t; (tesslar: .por created on leaky .map) \n"
    "\t -backdraw <num> \t; limit .por and .pts to this many portals \n"
    "\t -alt45 \t; (45 degree face texturing toggle) \n"
    "\t -splits <num> \t; use value for bsp split plane \n"
    "\t\t heuristic (lower is faster, <5 for fastest plane picking, \n"
    "\t\t >10000 for best plane picking); value determines how many \n"
    "\t\t candidate split planes to track before choosing one \n"
    "\t\t (allows for early exit, rather than checking all planes) \n"
    "\t -wadpath <dir> \t; also look for wad files in dir (may be repeated) \n"
    "\t -bsp2 \t; write the extended BSP2 format (32-bit records) for levels \n"
    "\t\t past the classic limits; the engine must support BSP2 \n"
    "\t -leakpath shortest \t; leak trail along the fewest portals \n"
    "\t -leaktest \t; exit code 2 after a leak \n"
    "\t -quiet \t; only warnings, errors, the leak report and the limits \n"
    "\t -timings \t; print the wall time of every stage and hull \n"
    "exit codes: 0 done (also after a leak), 1 error, 2 leak with -leaktest \n"
    "\n"
    "This version supports multiple texture .wad files in the \"wad\" key, usage: \n"
    "\"wad\" \"wad1.wad;wad2.wad\" in the .map file \n"
    "Note:\tCutNodePortals_r warning only displayed in -verbose mode...";

namespace {

// Columns of the help text: options, then what they do, wrapped before HELP_WIDTH.
constexpr size_t HELP_NAME_COLUMN = 24;
// A word that would bring the line to this column goes to the next one, so wrapped lines hold at
// most 79 characters.
constexpr size_t HELP_WIDTH = 80;

// The words of help, then `last` unbroken.
std::string WrapHelp(const std::string& help, const std::string& last) {
    // Split at single spaces; two spaces in a row would give an empty word and so a double space
    // in the output.
    std::vector<std::string> words;
    for (size_t start = 0; start < help.size();) {
        size_t end = help.find(' ', start);
        if (end == std::string::npos) end = help.size();
        words.push_back(help.substr(start, end - start));
        start = end + 1;
    }
    // Added as one word although it holds a space, so "(default 5)" is never torn apart at a line
    // end.
    if (!last.empty()) words.push_back(last);
    std::string text;
    // The caller has already filled the name column, so the text starts here without padding of
    // its own.
    size_t column = HELP_NAME_COLUMN;
    for (const std::string& word : words) {
        // At column 70 a word of 8 letters still fits (70 + 1 + 8 = 79), one of 9 does not. The
        // first test keeps a word too long for any line from being pushed down again and again: at
        // the start of a line it is printed as it is.
        if (column > HELP_NAME_COLUMN && column + 1 + word.size() >= HELP_WIDTH) {
            text += "\n" + std::string(HELP_NAME_COLUMN, ' ');
            column = HELP_NAME_COLUMN;
        } else if (column > HELP_NAME_COLUMN) {
            text += " ";
            column++;
        }
        text += word;
        column += word.size();
    }
    return text;
}

// Columns: name, kind, the flag, integer or number member to fill, the name of the value, the
// help, and whether the help shows the default. The member must match the kind, since the parser
// uses it without a null check. Rows print in this order, and the spellings of help and of version
// must stay next to each other to share a line. A new kind that takes a value also needs a case in
// ParseCommandLine.
const OptionSpec optionTable[] = {
    {"-facecheck", ValueKind::None, &Settings::facecheck, nullptr, nullptr, nullptr,
     "check every brush face for bad geometry"},
    {"-notjunc", ValueKind::None, &Settings::notjunc, nullptr, nullptr, nullptr,
     "skip T-junction repair"},
    {"-bspleak", ValueKind::None, &Settings::bspleak, nullptr, nullptr, nullptr,
     "on a leak, also write NAME.por, the portals along the leak path"},
    {"-backdraw", ValueKind::Integer, nullptr, &Settings::backdraw, nullptr, "N",
     "trace at most N portals into the leak files"},
    {"-nofill", ValueKind::None, &Settings::nofill, nullptr, nullptr, nullptr,
     "do not portalize or fill the world (no leak check, no portal file)"},
    {"-noclip", ValueKind::None, &Settings::noclip, nullptr, nullptr, nullptr,
     "skip the clipping hulls: every model collides like a point (for test compiles)"},
    {"-alt45", ValueKind::None, &Settings::alt45, nullptr, nullptr, nullptr,
     "alternative texture axes for faces at exactly 45 degrees"},
    {"-onlyents", ValueKind::None, &Settings::onlyents, nullptr, nullptr, nullptr,
     "replace only the entity text of an existing NAME.bsp"},
    {"-verbose", ValueKind::None, &Settings::verboseAll, nullptr, nullptr, nullptr,
     "detail for every entity, not only the first"},
    {"-usehulls", ValueKind::None, &Settings::usehulls, nullptr, nullptr, nullptr,
     "reuse NAME.h1 and NAME.h2 instead of building the clipping hulls"},
    {"-usemorvanepath", ValueKind::None, &Settings::usemorvanepath, nullptr, nullptr, nullptr,
     "derive the game directories from the 'morvane' folder in the source path"},
    {"-transparent", ValueKind::None, &Settings::transparent, nullptr, nullptr, nullptr,
     "also write water/empty portals to the portal file"},
    {"-hullnum", ValueKind::Integer, nullptr, &Settings::hullnumOption, nullptr, "N",
     "build only clipping hull N (1 or 2) into NAME.hN and exit", false},
    {"-splits", ValueKind::Integer, nullptr, &Settings::splitcandidates, nullptr, "N",
     "candidate limit of the partition choice; 0 takes the first surface"},
    {"-pointdistance", ValueKind::Number, nullptr, nullptr, &Settings::pointdistance, "D",
     "spacing of the leak trail points; 0.1 or more (smaller is a usage error)"},
    {"-subdivide", ValueKind::Integer, nullptr, &Settings::subdivide, nullptr, "N",
     "largest texture span of a drawn face; 32 or more (smaller is a usage error)"},
    {"-bsp2", ValueKind::None, &Settings::bsp2, nullptr, nullptr, nullptr,
     "write the extended BSP2 format, for levels past the classic limits (the engine must "
     "support it)"},
    {"-timings", ValueKind::None, &Settings::timings, nullptr, nullptr, nullptr,
     "after the run, one line per stage and hull with its wall time in milliseconds, then "
     "the total"},
    {"-log", ValueKind::Path, nullptr, nullptr, nullptr, "FILE",
     "copy every message to FILE (created at once, so put it first)"},
    {"-wadpath", ValueKind::Folder, nullptr, nullptr, nullptr, "DIR",
     "also look for wad files in DIR; may be given several times, searched in order"},
    {"-leakpath", ValueKind::LeakPath, nullptr, nullptr, nullptr, "shortest",
     "the leak trail takes the fewest portals from the entity to just outside the hole, "
     "instead of the depth-first trace"},
    {"-leaktest", ValueKind::None, &Settings::leaktest, nullptr, nullptr, nullptr,
     "a leak ends the run with exit code 2 (all files are still written)"},
    {"-quiet", ValueKind::None, &Settings::quiet, nullptr, nullptr, nullptr,
     "the console gets only warnings, errors, the leak report and the limits summary"},
    {"-help", ValueKind::Help, nullptr, nullptr, nullptr, nullptr, "print this text and exit"},
    {"--help", ValueKind::Help, nullptr, nullptr, nullptr, nullptr, "print this text and exit"},
    {"-h", ValueKind::Help, nullptr, nullptr, nullptr, nullptr, "print this text and exit"},
    {"-version", ValueKind::Version, nullptr, nullptr, nullptr, nullptr,
     "print the version and exit"},
    {"--version", ValueKind::Version, nullptr, nullptr, nullptr, nullptr,
     "print the version and exit"},
};

// The whole name must match, letter case included: "-Verbose" and "-verbosex" both give null. What
// an unknown name means is left to the caller.
const OptionSpec* FindOption(const char* argument) {
    for (const OptionSpec& option : optionTable) {
        if (strcmp(argument, option.name) == 0) return &option;
    }
    return nullptr;
}

// Both scans ahead of the parse skip values by this answer, so it has to agree with the option
// loop, or they would take a value for an option or a file.
bool TakesValue(const OptionSpec& option) {
    return option.kind != ValueKind::None && option.kind != ValueKind::Help &&
           option.kind != ValueKind::Version;
}

// The help or version option among the options, if any, looked for before any option is
// applied (so that the help shows the defaults); an unknown option ends the search, and
// the parse reports it.
ValueKind FindInformationRequest(int argc, char** argv) {
    // An empty argument begins with its terminating zero, not "-", so it ends the options like a
    // file name does. In "-log -help level1" the "-help" is the name of the log and asks for
    // nothing.
    for (int i = 1; i < argc && argv[i][0] == '-'; i++) {
        const OptionSpec* option = FindOption(argv[i]);
        if (!option) break;
        if (option->kind == ValueKind::Help || option->kind == ValueKind::Version)
            return option->kind;
        if (TakesValue(*option)) i++;  // its value, whatever it looks like
    }
    return ValueKind::None;
}

// The source and destination named by file arguments (one or two).
CommandLine NamesOf(const char* sourceArgument, const char* destinationArgument) {
    // "maps/level1.map" gives the destination "maps/level1.bsp". A destination that is given is
    // kept as typed: "out" stays "out", with no extension added.
    CommandLine line;
    line.source = sourceArgument;
    AddDefaultExtension(line.source, ".map");
    if (destinationArgument) {
        line.destination = destinationArgument;
    } else {
        line.destination = sourceArgument;
        RemoveExtension(line.destination);
        line.destination += ".bsp";
    }
    return line;
}

// The file arguments as the option loop will find them, so that "-log" can be checked
// against them before it creates its file; false when they are not one or two.
bool PlanRunFiles(int argc, char** argv, std::vector<RunFile>& planned) {
    // An unknown option is passed over here as one without a value. With "-log run.log -bogus
    // level1" the log is therefore still made, and the error that follows is written to it.
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        const OptionSpec* option = FindOption(argv[i]);
        if (option && TakesValue(*option)) i++;
    }
    // If the last option lacks its value, `i` ends one past `argc` and this is -1. The check below
    // refuses that as well, before argv[i] is read.
    int files = argc - i;
    if (files != 1 && files != 2) return false;
    CommandLine line = NamesOf(argv[i], files == 2 ? argv[i + 1] : nullptr);
    planned = OutputFilesOf(line.destination);
    // The source is listed with the outputs, because a log of the same name would overwrite it.
    planned.insert(planned.begin(), RunFile{"source", line.source});
    return true;
}

}  // namespace

// A view of the static table, valid for the whole run; the tests go through it to compare the help
// and the manuals with the options.
std::span<const OptionSpec> OptionTable() {
    return optionTable;
}

// The option list is made from the table, while the sections on outputs, texture names and exit
// codes are fixed text that has to be kept in step by hand.
std::string HelpText() {
    std::string text = "zendra " ZENDRA_VERSION
                       ": compiles a .map level source into a version-29 .bsp level file\n"
                       "\n"
                       "usage: zendra [options] sourcefile [destfile]\n"
                       "\n"
                       "sourcefile gets .map when it has no extension; destfile defaults to the\n"
                       "source with .bsp. Options are read only before the first file argument.\n"
                       "\n"
                       "options:\n";
    char line[512];
    // Fresh settings rather than those of the run, so the help shows the same defaults whatever
    // was set before.
    const Settings defaults;
    for (size_t i = 0; i < std::size(optionTable); i++) {
        const OptionSpec& option = optionTable[i];
        std::string names = option.name;
        if (option.value) names = names + " " + option.value;
        // Options that do the same thing share one line.
        while (i + 1 < std::size(optionTable) && optionTable[i + 1].kind == option.kind &&
               (option.kind == ValueKind::Help || option.kind == ValueKind::Version)) {
            // Moves the outer loop along too, so a row merged here gets no line of its own. The
            // result is "-help, --help, -h" in front of one description.
            names = names + ", " + optionTable[++i].name;
        }
        std::string byDefault;
        // Flags have neither member and so show no default; "-hullnum" has one but turns it off in
        // its row.
        if (option.integer && option.showDefault) {
            byDefault = "(default " + std::to_string(defaults.*(option.integer)) + ")";
        } else if (option.number && option.showDefault) {
            // "%g" drops trailing zeros, so a default of 2.0 reads "(default 2)".
            snprintf(line, sizeof(line), "(default %g)", (double)(defaults.*(option.number)));
            byDefault = line;
        }
        // Two spaces and a field of 22 make up the 24 columns of the name part.
        snprintf(line, sizeof(line), "  %-*s", (int)HELP_NAME_COLUMN - 2, names.c_str());
        text += line;
        // 21 characters still leave one space before the help. From 22 on there would be no gap,
        // so the help starts on the next line, at the same column.
        if (names.size() > HELP_NAME_COLUMN - 3) text += "\n" + std::string(HELP_NAME_COLUMN, ' ');
        text += WrapHelp(option.help ? option.help : "", byDefault) + "\n";
    }
    text +=
        "\n"
        "outputs, named after the destination (NAME):\n"
        "  NAME.bsp    the level file\n"
        "  NAME.prt    portal file for the visibility tool, for a sealed level\n"
        "  NAME.pts    leak trail: points from the entity the outside reached to the void;\n"
        "              empty when sealed\n"
        "  NAME.por    with -bspleak, the portals along the leak path\n"
        "  NAME-leak.svg  on a leak: top and side view of the level with the leak path\n"
        "  NAME.h1     clipping hulls 1 and 2, kept for -usehulls\n"
        "  NAME.h2\n"
        "\n"
        "special texture names (any letter case):\n"
        "  skip        the face is not drawn; the brush stays what its other faces make it\n"
        "  *waterskip, *slimeskip, *lavaskip\n"
        "              the brush is that liquid; these faces are not drawn\n"
        "  hint        the brush is solid in no hull and draws nothing; its hint faces are\n"
        "              the first partitions of the drawing tree where they reach\n"
        "  hintskip    the other faces of a hint brush (elsewhere: as skip)\n"
        "  clip        solid in the clipping hulls only; a brush entity of only clip\n"
        "              brushes gets a model with clipping hulls and no faces\n"
        "\n"
        "exit codes:\n"
        "  0  the run completed (also after a leak: the level file is still written), or\n"
        "     -help or -version\n"
        "  1  any error, with the message after \"************ ERROR ************\"\n"
        "  2  -leaktest and a leak: the run completed and wrote every file, as with 0\n";
    return text;
}

// Fills `options` and `paths` and returns the file names. For a help or version request it returns
// early with only the request set, so the caller must look at that before using the names.
CommandLine ParseCommandLine(int argc, char** argv, Settings& options, PathState& paths) {
    // Set here whatever the caller's settings held, so a value left from an earlier parse does not
    // carry over.
    options.pointdistance = 2.0f;

    CommandLine line;
    switch (FindInformationRequest(argc, argv)) {
        case ValueKind::Help:
            line.request = CommandLine::Request::Help;
            return line;
        case ValueKind::Version:
            line.request = CommandLine::Request::Version;
            return line;
        default:
            break;
    }

    // Options stand only before the first argument that does not begin with "-".
    int i = 1;
    // Kept apart from the value, so that the check further down leaves an untouched default alone
    // but refuses a 0 that was typed.
    bool hullnumGiven = false;
    for (; i < argc && argv[i][0] == '-'; i++) {
        const OptionSpec* option = FindOption(argv[i]);
        if (!option) FatalError("zendra: Unknown option '%s'", argv[i]);
        if (option->integer == &Settings::hullnumOption) hullnumGiven = true;
        if (option->kind == ValueKind::None) {
            // Flags can only be switched on; giving one twice changes nothing.
            options.*(option->flag) = true;
            // At once: the lines printed while the options are read already obey it.
            if (options.quiet) messageState.quiet = true;
            continue;
        }
        // The value is the next argument, whatever it looks like.
        if (i + 1 >= argc) FatalError("%s", usageText);
        // "-splits -verbose level1" therefore reads "-verbose" as the number, which gives 0, and
        // does not turn verbose on.
        const char* value = argv[++i];
        switch (option->kind) {
            case ValueKind::Integer:
                // Lenient, as the tests show: " 32abc" reads as 32, "40.9" as 40, and text without
                // a number as 0. Senseless values are caught by the range checks after the loop,
                // for the options that have one.
                options.*(option->integer) = ParseDecimalInt(value);
                break;
            case ValueKind::Number:
                options.*(option->number) = (float)ParseDecimalFloat(value);
                break;
            case ValueKind::Folder:
                // Kept in the order given, repeats included, because the folders are searched in
                // that order.
                options.wadpaths.push_back(value);
                break;
            case ValueKind::LeakPath:
                // The depth-first trace stays the default: editors load its trail as it is.
                if (strcmp(value, "shortest") != 0)
                    FatalError("-leakpath: unknown path '%s' (only \"shortest\")", value);
                options.shortestLeakPath = true;
                break;
            case ValueKind::Path: {
                // "-log level.map" with the source forgotten must not truncate the source:
                // without file arguments the usage error follows and no log is made.
                std::vector<RunFile> planned;
                if (!PlanRunFiles(argc, argv, planned)) break;
                // Has to come before CreateLogFile, which empties a file that already exists.
                RefuseSameFile({"log", value}, planned);
                // Messages printed from here on go to the log too, earlier ones do not. If the
                // file cannot be created, logging stays off and the parse goes on.
                CreateLogFile(value);
                break;
            }
            default:  // help and version were answered before the parse
                break;
        }
    }
    // The ranges are checked once all options are read, so only the last value of a repeated
    // option counts: "-splits -1 -splits 5" is accepted.
    if (options.splitcandidates < 0) FatalError("-splits: value must be 0 or more");
    // Below these a run only grows: pieces of a few texels, or trail points closer than any
    // viewer can tell apart, by the million.
    if (options.subdivide < kMinSubdivide)
        FatalError("-subdivide: value must be %i or more", kMinSubdivide);
    // Written as "not at least" because every comparison with NaN is false: "-pointdistance nan"
    // is refused here, while a plain "less than" would let it through.
    if (!(options.pointdistance >= kMinPointDistance))
        FatalError("-pointdistance: value must be %g or more", kMinPointDistance);
    // Only the clipping hulls can be built on their own ("-hullnum 0" or "-hullnum abc" would
    // quietly run a whole compile instead).
    if (hullnumGiven && options.hullnumOption != 1 && options.hullnumOption != 2) {
        FatalError("-hullnum: only hulls 1 and 2 can be built alone");
    }

    // Everything after the options counts as a file, even with a leading "-": "level1 -verbose"
    // names a destination "-verbose".
    int files = argc - i;
    if (files != 1 && files != 2) FatalError("%s", usageText);
    const char* sourceArgument = argv[i];

    if (options.usemorvanepath) {
        // Works on the argument as typed and prints the directories it finds; a path without the
        // folder it looks for is a fatal error.
        SetMdirFromPath(sourceArgument, paths);
    } else {
        paths = PathState{};  // mdir a single backslash, gamedir empty
    }

    // The same function the log check used, so the names compared there are the ones the run will
    // use.
    line = NamesOf(sourceArgument, files == 2 ? argv[i + 1] : nullptr);
    // Printed before the check below, so when the source is its own output this line still appears
    // above the error.
    if (files == 1) Message("Outputfile: %s\n", line.destination.c_str());
    // "zendra level.bsp" would delete its own source as a stale output.
    RefuseSameFile({"source", line.source}, OutputFilesOf(line.destination));
    return line;
}
