/*
 * Compares the lump counts of a level with fixed limits and prints the result. Version29Limits
 * turns the counts into rows, and PrintLimitsSummary prints the rows without knowing the format. A
 * row with engine limit 0 gets no warning.
 */
#include "bspfile/limits.h"

#include "brush/planes.h"
#include "common/messages.h"

std::vector<LimitLine> Version29Limits(const BspData& data) {
    // The visible leaf count is kept in the world's model record, so it is 0 until a model exists.
    long long visleafs = data.nummodels > 0 ? data.models[0].visleafs : 0;
    // Engines of the format stop at 8192 visible leafs and at 32768 faces and marksurfaces
    // in a level, well below what the format's 16-bit fields allow.
    return {
        {"planes", data.numplanes, MAX_MAP_PLANES, 0},
        {"nodes", data.numnodes, MAX_MAP_NODES, 32767},
        {"clipnodes", data.numclipnodes, MAX_MAP_CLIPNODES, 32767},
        {"leafs", data.numleafs, MAX_MAP_LEAFS, 0},
        {"visleafs", visleafs, MAX_MAP_LEAFS, 8192},
        {"faces", data.numfaces, MAX_MAP_FACES, 32768},
        {"marksurfaces", data.nummarksurfaces, MAX_MAP_MARKSURFACES, 32768},
        {"vertexes", data.numvertexes, MAX_MAP_VERTS, 0},
        {"edges", data.numedges, MAX_MAP_EDGES, 0},
        {"surfedges", data.numsurfedges, MAX_MAP_SURFEDGES, 0},
        {"texinfo", data.numtexinfo, MAX_MAP_TEXINFO, 0},
        {"models", data.nummodels, MAX_MAP_MODELS, 0},
        {"entity-bytes", data.entdatasize, MAX_MAP_ENTSTRING, 0},
        {"texture-bytes", data.texdatasize, MAX_MAP_MIPTEX, 0},
    };
}

void PrintLimitsSummary(const char* formatName, const std::vector<LimitLine>& lines) {
    ReportMessage("Limits (%s):\n", formatName);
    for (const LimitLine& line : lines) {
        // The condition avoids dividing by zero; 4096 of 8192 gives 50.0%.
        double share = line.limit > 0 ? 100.0 * (double)line.count / (double)line.limit : 0;
        ReportMessage("  %-14s %8lld of %8lld  %5.1f%%\n", line.name, line.count, line.limit,
                      share);
    }
    // A second pass puts the warnings after the whole table. A count equal to the limit passes:
    // 8192 visible leafs draw no warning, 8193 do.
    for (const LimitLine& line : lines) {
        if (line.engineLimit > 0 && line.count > line.engineLimit) {
            ReportMessage("WARNING: %s: %lld exceeds %lld, a limit of common engines\n", line.name,
                          line.count, line.engineLimit);
        }
    }
}
