/*
 * Turns the lump counters of a level into rows of count, format limit and engine limit, then
 * prints them as a table followed by warnings. Nothing here stops the run: a count over its limit
 * is only reported.
 */
#include "7_bspfile/limits.h"

#include "0_common/messages.h"

std::vector<LimitLine> LevelLimits(const BspData& data, BspFormat format) {
    // Taken from the first model alone, and 0 while no model has been recorded.
    long long visleafs = data.nummodels > 0 ? data.models[0].visleafs : 0;
    // Engines of the classic format stop at 8192 visible leafs and at 32768 faces and
    // marksurfaces in a level, well below what the format's 16-bit fields allow.
    const bool classic = format == BspFormat::Version29;
    // 0 stands for no engine limit, and PrintLimitsSummary skips such rows, so other formats never
    // warn.
    auto engine = [classic](long long limit) { return classic ? limit : 0; };
    auto limit = [format](int lump) { return (long long)LumpLimit(lump, format); };
    // Rows print in this order. Visleafs have no lump of their own and are measured against the
    // leafs limit.
    return {
        {"planes", data.numplanes, limit(LUMP_PLANES), 0},
        {"nodes", data.numnodes, limit(LUMP_NODES), engine(32767)},
        {"clipnodes", data.numclipnodes, limit(LUMP_CLIPNODES), engine(32767)},
        {"leafs", data.numleafs, limit(LUMP_LEAFS), 0},
        {"visleafs", visleafs, limit(LUMP_LEAFS), engine(8192)},
        {"faces", data.numfaces, limit(LUMP_FACES), engine(32768)},
        {"marksurfaces", data.nummarksurfaces, limit(LUMP_MARKSURFACES), engine(32768)},
        {"vertexes", data.numvertexes, limit(LUMP_VERTEXES), 0},
        {"edges", data.numedges, limit(LUMP_EDGES), 0},
        {"surfedges", data.numsurfedges, limit(LUMP_SURFEDGES), 0},
        {"texinfo", data.numtexinfo, limit(LUMP_TEXINFO), 0},
        {"models", data.nummodels, limit(LUMP_MODELS), 0},
        {"entity-bytes", data.entdatasize, limit(LUMP_ENTITIES), 0},
        {"texture-bytes", data.texdatasize, limit(LUMP_TEXTURES), 0},
    };
}

const char* FormatName(BspFormat format) {
    return format == BspFormat::BSP2 ? "BSP2" : "version 29";
}

void PrintLimitsSummary(const char* formatName, const std::vector<LimitLine>& lines) {
    ReportMessage("Limits (%s):\n", formatName);
    for (const LimitLine& line : lines) {
        // A limit of 0 or less shows as 0.0% instead of dividing by it; 8192 of 32768 gives 25.0%.
        double share = line.limit > 0 ? 100.0 * (double)line.count / (double)line.limit : 0;
        ReportMessage("  %-14s %8lld of %10lld  %5.1f%%\n", line.name, line.count, line.limit,
                      share);
    }
    // A second pass keeps the warnings below the complete table.
    for (const LimitLine& line : lines) {
        // Reaching the limit is still allowed: 32768 faces pass, 32769 warn.
        if (line.engineLimit > 0 && line.count > line.engineLimit) {
            ReportMessage("WARNING: %s: %lld exceeds %lld, a limit of common engines\n", line.name,
                          line.count, line.engineLimit);
        }
    }
}
