// The compiler run: options, output names, the hull passes, "-onlyents", the summary.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "7_bspfile/bspfile.h"
#include "7_bspfile/textures.h"
#include "0_common/paths.h"
#include "0_common/settings.h"
#include "8_driver/timings.h"
#include "1_geometry/planes.h"
#include "3_brush/brush.h"
#include "2_mapfile/mapfile.h"
#include "5_portals/fill.h"
#include "5_portals/portalfile.h"

struct HullPass;

// The whole program; returns the exit code (fatal errors exit with 1 on their own).
int ZendraMain(int argc, char** argv);

struct CommandLine {
    // Help and Version: one of those options stood among the options; nothing else was read.
    enum class Request { Compile, Help, Version };
    Request request = Request::Compile;
    std::string source;       // ".map" added when the argument has no extension
    std::string destination;  // as given, or the source with ".bsp" instead of its extension
};
// Options into `options` ("-log" creates the log file at once, "-quiet" quiets the messages at
// once), "-usemorvanepath" into `paths`, then the file arguments; fatal on an unknown option,
// a bad value or a wrong number of file arguments (usage text).
CommandLine ParseCommandLine(int argc, char** argv, Settings& options, PathState& paths);
extern const char* const usageText;
// Floors of "-subdivide" and "-pointdistance"; a smaller value is a usage error.
constexpr int kMinSubdivide = 32;
constexpr double kMinPointDistance = 0.1;

// One command-line option. Every option the parser accepts is a row of OptionTable(), and
// the help text is made from the rows.
enum class ValueKind { None, Integer, Number, Path, Folder, LeakPath, Help, Version };
struct OptionSpec {
    const char* name;
    ValueKind kind;
    bool Settings::* flag = nullptr;  // for options without a value
    int Settings::* integer = nullptr;
    float Settings::* number = nullptr;
    const char* value = nullptr;  // the value's name in the help ("N", "FILE"); none: no value
    const char* help = nullptr;   // for the help text, which adds the default to it
    bool showDefault = true;      // false where the default means "not given"
};
std::span<const OptionSpec> OptionTable();
// "-help": the options from the table with their defaults, the outputs and the exit codes.
std::string HelpText();

// Every output path of a run, all derived from the destination path.
struct OutputNames {
    std::string bspFileName;          // ".bsp"
    std::string hullFileName;         // ".h0"; the last character is replaced by the hull digit
    std::string portalFileName;       // ".prt"
    std::string pointFileName;        // ".pts"
    std::string leakPortalFileName;   // ".por"
    std::string leakPictureFileName;  // "-leak.svg"
};
// The output names, each the destination without its extension plus its own.
OutputNames SetOutputFileNames(const std::string& destination);
// Deletes outputs of an earlier run, sparing what "-onlyents" and "-usehulls" reuse; the
// level file is left for the finished run to replace.
void DeleteStaleOutputs(const OutputNames& outputs, const Settings& settings);

// A file the run reads or writes, with what it is to the run ("source", "log", "level file").
struct RunFile {
    const char* role;
    std::string path;
};
// Every file a run to `destination` may write, in the names SetOutputFileNames gives them.
std::vector<RunFile> OutputFilesOf(const std::string& destination);
// Fatal "the ROLE PATH is also the ROLE PATH" when `file` names the same file as one of
// `others` (hard and symbolic links too); checked before anything is deleted or written.
void RefuseSameFile(const RunFile& file, const std::vector<RunFile>& others);

// What the run prints after the passes and decides its exit code by.
struct RunSummary {
    PortalCounts portals;  // of the drawing hull's portal file
    LeakSummary leak;      // of any pass
};

// Returns the format the level file was written in, none after a "-hullnum" run (its hull
// file is the whole result); each step charges its stages to `times`.
std::optional<BspFormat> CompileFile(BspData& bsp, TextureWads& textureState,
                                     PlaneTable& planeTable, MapData& mapData, RunSummary& summary,
                                     const std::string& source, const std::string& destination,
                                     StageTimes& times, const OutputNames& outputs,
                                     const Settings& settings);
// The hull passes the options ask for; false when a "-hullnum" run has built its one hull.
bool BuildHulls(BspData& bsp, PlaneTable& planeTable, MapData& mapData, RunSummary& summary,
                StageTimes& times, const OutputNames& outputs, const Settings& settings);
// One pass of `hull` (0 drawing hull, 1 and 2 clipping hulls) over every entity; the brush
// faces it cuts first are looked up in and kept in faceCache, for the passes after it.
void CompileAllEntities(BspData& bsp, PlaneTable& planeTable, MapData& mapData,
                        BrushFaceCache& faceCache, RunSummary& summary, int hull,
                        StageTimes& times, const OutputNames& outputs, const Settings& settings);
// Rewrites the entity text of bspFileName; returns the format of the level file, which it
// keeps.
BspFormat ReplaceEntityLump(BspData& bsp, MapData& mapData, const std::string& bspFileName);
// One entity becomes one model of the pass's hull.
void CompileEntity(HullPass& pass, BspData& bsp, PlaneTable& planeTable, MapData& mapData,
                   RunSummary& summary, int entityIndex, StageTimes& times,
                   const OutputNames& outputs, const Settings& settings);

// "-noclip": gives every model clipping-hull heads without clip nodes of their own.
void FillClipHullsWithoutClipNodes(BspData& bsp);

// Clip hull exchange files (hullFileName, the ".h0" name, with its last character set to the
// hull digit).
void WriteClipHull(const BspData& bsp, const std::string& hullFileName, int hull);
void ReadClipHull(BspData& bsp, const std::string& hullFileName, int hull,
                  bool scanOnly = false);
