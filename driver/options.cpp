#include <cstring>

#include "common/messages.h"
#include "common/numbers.h"
#include "common/paths.h"
#include "common/settings.h"
#include "driver/driver.h"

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

enum class ValueKind { None, Integer, Number, Path, Folder, LeakPath };

struct OptionSpec {
    const char* name;
    ValueKind kind;
    bool* flag = nullptr;  // for options without a value
    int* integer = nullptr;
    float* number = nullptr;
};

const OptionSpec* FindOption(const char* argument) {
    static const OptionSpec options[] = {
        {"-facecheck", ValueKind::None, &settings.facecheck},
        {"-notjunc", ValueKind::None, &settings.notjunc},
        {"-bspleak", ValueKind::None, &settings.bspleak},
        {"-backdraw", ValueKind::Integer, nullptr, &settings.backdraw},
        {"-nofill", ValueKind::None, &settings.nofill},
        {"-noclip", ValueKind::None, &settings.noclip},
        {"-alt45", ValueKind::None, &settings.alt45},
        {"-onlyents", ValueKind::None, &settings.onlyents},
        {"-verbose", ValueKind::None, &settings.verboseAll},
        {"-usehulls", ValueKind::None, &settings.usehulls},
        {"-usemorvanepath", ValueKind::None, &settings.usemorvanepath},
        {"-transparent", ValueKind::None, &settings.transparent},
        {"-hullnum", ValueKind::Integer, nullptr, &settings.hullnumOption},
        {"-splits", ValueKind::Integer, nullptr, &settings.splitcandidates},
        {"-pointdistance", ValueKind::Number, nullptr, nullptr, &settings.pointdistance},
        {"-subdivide", ValueKind::Integer, nullptr, &settings.subdivide},
        {"-bsp2", ValueKind::None, &settings.bsp2},
        {"-timings", ValueKind::None, &settings.timings},
        {"-log", ValueKind::Path},
        {"-wadpath", ValueKind::Folder},
        {"-leakpath", ValueKind::LeakPath},
        {"-leaktest", ValueKind::None, &settings.leaktest},
        {"-quiet", ValueKind::None, &messageState.quiet},
    };
    for (const OptionSpec& option : options) {
        if (strcmp(argument, option.name) == 0) return &option;
    }
    return nullptr;
}

// The source and destination named by file arguments (one or two).
CommandLine NamesOf(const char* sourceArgument, const char* destinationArgument) {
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
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        const OptionSpec* option = FindOption(argv[i]);
        if (option && option->kind != ValueKind::None) i++;
    }
    int files = argc - i;
    if (files != 1 && files != 2) return false;
    CommandLine line = NamesOf(argv[i], files == 2 ? argv[i + 1] : nullptr);
    planned = OutputFilesOf(line.destination);
    planned.insert(planned.begin(), RunFile{"source", line.source});
    return true;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    settings.pointdistance = 2.0f;

    // Options stand only before the first argument that does not begin with "-".
    int i = 1;
    bool hullnumGiven = false;
    for (; i < argc && argv[i][0] == '-'; i++) {
        const OptionSpec* option = FindOption(argv[i]);
        if (!option) FatalError("zendra: Unknown option '%s'", argv[i]);
        if (option->integer == &settings.hullnumOption) hullnumGiven = true;
        if (option->kind == ValueKind::None) {
            *option->flag = true;
            continue;
        }
        // The value is the next argument, whatever it looks like.
        if (i + 1 >= argc) FatalError("%s", usageText);
        const char* value = argv[++i];
        switch (option->kind) {
            case ValueKind::Integer:
                *option->integer = ParseDecimalInt(value);
                break;
            case ValueKind::Number:
                *option->number = (float)ParseDecimalFloat(value);
                break;
            case ValueKind::Folder:
                settings.wadpaths.push_back(value);
                break;
            case ValueKind::LeakPath:
                // The depth-first trace stays the default: editors load its trail as it is.
                if (strcmp(value, "shortest") != 0)
                    FatalError("-leakpath: unknown path '%s' (only \"shortest\")", value);
                settings.shortestLeakPath = true;
                break;
            default: {
                // "-log level.map" with the source forgotten must not truncate the source:
                // without file arguments the usage error follows and no log is made.
                std::vector<RunFile> planned;
                if (!PlanRunFiles(argc, argv, planned)) break;
                RefuseSameFile({"log", value}, planned);
                CreateLogFile(value);
                break;
            }
        }
    }
    if (settings.splitcandidates < 0) FatalError("-splits: value must be 0 or more");
    // Below these a run only grows: pieces of a few texels, or trail points closer than any
    // viewer can tell apart, by the million.
    if (settings.subdivide < kMinSubdivide)
        FatalError("-subdivide: value must be %i or more", kMinSubdivide);
    if (!(settings.pointdistance >= kMinPointDistance))
        FatalError("-pointdistance: value must be %g or more", kMinPointDistance);
    // Only the clipping hulls can be built on their own ("-hullnum 0" or "-hullnum abc" would
    // quietly run a whole compile instead).
    if (hullnumGiven && settings.hullnumOption != 1 && settings.hullnumOption != 2) {
        FatalError("-hullnum: only hulls 1 and 2 can be built alone");
    }
    settings.hullnum = settings.hullnumOption;

    int files = argc - i;
    if (files != 1 && files != 2) FatalError("%s", usageText);
    const char* sourceArgument = argv[i];

    if (settings.usemorvanepath) {
        SetMdirFromPath(sourceArgument);
    } else {
        ResetPathState();  // mdir a single backslash, gamedir empty
    }

    CommandLine line = NamesOf(sourceArgument, files == 2 ? argv[i + 1] : nullptr);
    if (files == 1) Message("Outputfile: %s\n", line.destination.c_str());
    // "zendra level.bsp" would delete its own source as a stale output.
    RefuseSameFile({"source", line.source}, OutputFilesOf(line.destination));
    return line;
}
