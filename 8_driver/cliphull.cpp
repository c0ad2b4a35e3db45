// The clipping hulls travel between passes through text files: each hull pass starts its
// planes, models and clip nodes from zero, so its results cannot stay in memory.
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "7_bspfile/bspfile.h"
#include "7_bspfile/emit.h"
#include "0_common/messages.h"
#include "0_common/paths.h"
#include "8_driver/driver.h"
#include "1_geometry/planes.h"

static std::string WithHullDigit(const std::string& hullFileName, int hull) {
    std::string path = hullFileName;
    path.back() = (char)('0' + hull);
    return path;
}

void WriteClipHull(const BspData& bsp, const std::string& hullFileName, int hull) {
    const std::string path = WithHullDigit(hullFileName, hull);
    const char* name = path.c_str();
    VerboseMessage("---- WriteClipHull ----\n");
    VerboseMessage("Writing %s\n", name);
    FILE* f = fopen(name, "w");
    if (!f) FatalError("Couldn't open %s", name);

    fprintf(f, "%i\n", bsp.nummodels);
    for (int i = 0; i < bsp.nummodels; i++) fprintf(f, "%i\n", bsp.models[i].headnode[hull]);

    fprintf(f, "\n%i\n", bsp.numclipnodes);
    for (int i = 0; i < bsp.numclipnodes; i++) {
        const BspClipNode& c = bsp.clipnodes[i];
        const Plane& p = bsp.planes[c.planenum];
        fprintf(f, "%5i : %f %f %f %f : %5i %5i\n", i, p.normal.x, p.normal.y, p.normal.z, p.dist,
                c.children[0], c.children[1]);
    }
    CloseWrittenFile(f, path);
}

void ReadClipHull(BspData& bsp, const std::string& hullFileName, int hull) {
    const std::string path = WithHullDigit(hullFileName, hull);
    const char* name = path.c_str();
    // Closed on every way out: with fatal errors thrown (fuzzing) the run goes on.
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(name, "r"), fclose);
    FILE* f = file.get();
    if (!f) FatalError("Couldn't open %s", name);

    int nummodels;
    if (fscanf(f, "%i\n", &nummodels) != 1) FatalError("Error parsing %s", name);
    if (nummodels != bsp.nummodels)
        FatalError("ReadClipHull: hull had %i models, base had %i", nummodels, bsp.nummodels);

    const int base = bsp.numclipnodes;
    std::vector<int> heads((size_t)nummodels);
    for (int& head : heads) {
        if (fscanf(f, "%i\n", &head) != 1) FatalError("Error parsing %s", name);
    }

    int numclipnodes = 0;
    if (fscanf(f, "\n%i\n", &numclipnodes) != 1) FatalError("Error parsing %s", name);
    OutputPlaneIndex planes(bsp);  // a scan per node would grow with the square of the level
    for (int i = 0; i < numclipnodes; i++) {
        MakeRoom(bsp.clipnodes, bsp.numclipnodes, CLIPNODES_LIMIT, bsp.extended,
                 "ReadClipHull: MAX_MAP_CLIPNODES");
        BspClipNode& c = bsp.clipnodes[bsp.numclipnodes++];
        int index, children[2];
        Plane p;
        if (fscanf(f, "%i : %f %f %f %f : %i %i\n", &index, &p.normal.x, &p.normal.y,
                   &p.normal.z, &p.dist, &children[0], &children[1]) != 7)
            FatalError("Error parsing %s", name);
        // "%f" also reads "nan" and "inf", which no plane of a level can carry.
        if (!std::isfinite(p.normal.x) || !std::isfinite(p.normal.y) ||
            !std::isfinite(p.normal.z) || !std::isfinite(p.dist))
            FatalError("Error parsing %s", name);
        // Written with six decimals, a unit normal keeps its length to about 1e-6; a zero,
        // tiny or long one would give the engine's traces distances of no meaning.
        double length = Length3(p.normal);
        if (!(std::fabs(length - 1) < 0.001)) FatalError("Error parsing %s", name);
        p.type = ClassifyPlaneNormal(p.normal);
        c.planenum = planes.Find(p);
        for (int side = 0; side < 2; side++) {
            // A child outside the file's nodes or contents would make the engine walk
            // foreign or missing records.
            if (children[side] >= numclipnodes || children[side] < -6)
                FatalError("Error parsing %s", name);
            // Nodes are written parent first, so a child node always comes later; one that
            // does not could close a cycle, in which the engine's traces never end.
            if (children[side] >= 0 && children[side] <= i) FatalError("Error parsing %s", name);
            c.children[side] = children[side] < 0 ? children[side] : base + children[side];
        }
    }
    // Heads are set once the nodes are in, so that each can be checked against the file's
    // node count (the count itself, for a model whose hull is a single leaf).
    for (int i = 0; i < nummodels; i++) {
        if (heads[i] < 0 || heads[i] > numclipnodes) FatalError("Error parsing %s", name);
        bsp.models[i].headnode[hull] = base + heads[i];
    }
}

// Without clipping hulls the models still need hull 1 and 2 heads that an engine can walk.
// They get clip nodes copied from their own drawing tree: collision then works for a point
// instead of the player's box, but nothing falls out of the level.
static int CopyDrawNodeAsClipNode(BspData& bsp, int nodeIndex) {
    const BspNode& n = bsp.nodes[nodeIndex];
    MakeRoom(bsp.clipnodes, bsp.numclipnodes, CLIPNODES_LIMIT, bsp.extended,
             "numclipnodes == MAX_MAP_CLIPNODES");
    int index = bsp.numclipnodes++;
    bsp.clipnodes[index].planenum = n.planenum;
    for (int side = 0; side < 2; side++) {
        int child = n.children[side];
        int value;
        if (child >= 0) {
            value = CopyDrawNodeAsClipNode(bsp, child);
        } else {
            int contents = bsp.leafs[-(child + 1)].contents;
            // Liquids are not obstacles in the clipping hulls; sky is.
            value = (contents == -2 || contents == -6) ? -2 : -1;
        }
        bsp.clipnodes[index].children[side] = value;
    }
    return index;
}

void FillClipHullsWithoutClipNodes(BspData& bsp) {
    for (int m = 0; m < bsp.nummodels; m++) {
        BspModel& model = bsp.models[m];
        int nextHead = m + 1 < bsp.nummodels ? bsp.models[m + 1].headnode[0] : bsp.numnodes;
        int head;
        if (model.headnode[0] < nextHead) {
            head = CopyDrawNodeAsClipNode(bsp, model.headnode[0]);
        } else {
            // A single-leaf model has no node to copy: one clip node with empty on both sides.
            Plane p;
            p.normal = {1, 0, 0};
            p.type = 0;
            MakeRoom(bsp.clipnodes, bsp.numclipnodes, CLIPNODES_LIMIT, bsp.extended,
                     "numclipnodes == MAX_MAP_CLIPNODES");
            head = bsp.numclipnodes++;
            bsp.clipnodes[head].planenum = FindOutputPlane(bsp, p);
            bsp.clipnodes[head].children[0] = bsp.clipnodes[head].children[1] = -1;
        }
        model.headnode[1] = model.headnode[2] = head;
    }
}
