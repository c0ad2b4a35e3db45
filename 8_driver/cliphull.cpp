// The clipping hulls travel between passes through text files: each hull pass starts its
// planes, models and clip nodes from zero, so its results cannot stay in memory.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "7_bspfile/bspfile.h"
#include "7_bspfile/emit.h"
#include "0_common/messages.h"
#include "0_common/paths.h"
#include "8_driver/driver.h"
#include "0_common/numbers.h"
#include "1_geometry/planes.h"

static std::string WithHullDigit(const std::string& hullFileName, int hull) {
    std::string path = hullFileName;
    path.back() = (char)('0' + hull);
    return path;
}

// "%5i": right-aligned in five columns, as printf gives it.
static void AppendInt(std::string& out, int value, int width) {
    char digits[16];
    char* last = std::to_chars(digits, digits + sizeof digits, value).ptr;
    int length = (int)(last - digits);
    if (length < width) out.append((size_t)(width - length), ' ');
    out.append(digits, last);
}

// "%f" of the float widened to double.
static void AppendFloat(std::string& out, float value) {
    char text[kFixed6Chars];
    out.append(text, FormatFixed6(text, value));
}

void WriteClipHull(const BspData& bsp, const std::string& hullFileName, int hull) {
    const std::string path = WithHullDigit(hullFileName, hull);
    const char* name = path.c_str();
    VerboseMessage("---- WriteClipHull ----\n");
    VerboseMessage("Writing %s\n", name);
    FILE* f = fopen(name, "w");
    if (!f) FatalError("Couldn't open %s", name);

    // Lines gather in one block, written whenever it passes this size.
    const size_t blockSize = 1 << 16;
    std::string block;
    block.reserve(blockSize + 256);
    auto flushIfFull = [&](bool always) {
        if (block.size() < blockSize && !always) return;
        fwrite(block.data(), 1, block.size(), f);
        block.clear();
    };
    AppendInt(block, bsp.nummodels, 0);
    block += '\n';
    for (int i = 0; i < bsp.nummodels; i++) {
        AppendInt(block, bsp.models[i].headnode[hull], 0);
        block += '\n';
        flushIfFull(false);
    }
    block += '\n';
    AppendInt(block, bsp.numclipnodes, 0);
    block += '\n';
    for (int i = 0; i < bsp.numclipnodes; i++) {
        const BspClipNode& c = bsp.clipnodes[i];
        const Plane& p = bsp.planes[c.planenum];
        AppendInt(block, i, 5);
        block += " : ";
        for (float value : {p.normal.x, p.normal.y, p.normal.z}) {
            AppendFloat(block, value);
            block += ' ';
        }
        AppendFloat(block, p.dist);
        block += " : ";
        AppendInt(block, c.children[0], 5);
        block += ' ';
        AppendInt(block, c.children[1], 5);
        block += '\n';
        flushIfFull(false);
    }
    flushIfFull(true);
    CloseWrittenFile(f, path);
}

namespace {

struct HullNodeLine {
    int index = 0;
    Plane plane;
    int children[2] = {0, 0};
};

// Reads the file with the "%i"/"%f" conversions, which take every form a user may edit in.
class ScannedHullFile {
  public:
    explicit ScannedHullFile(FILE* file) : f(file) {}
    bool Count(int& value) { return fscanf(f, "%i\n", &value) == 1; }
    bool Head(int& value) { return fscanf(f, "%i\n", &value) == 1; }
    bool NodeCount(int& value) { return fscanf(f, "\n%i\n", &value) == 1; }
    bool Node(HullNodeLine& n) {
        Plane& p = n.plane;
        return fscanf(f, "%i : %f %f %f %f : %i %i\n", &n.index, &p.normal.x, &p.normal.y,
                      &p.normal.z, &p.dist, &n.children[0], &n.children[1]) == 7;
    }

  private:
    FILE* f;
};

// The file exactly as the writer makes it, parsed from memory; the values are those the
// conversions give for the same text (both round a decimal correctly to float). Anything
// else, even what the conversions would read alike, is left to ScannedHullFile.
class ExactHullFile {
  public:
    ExactHullFile(const char* text, size_t length) : at(text), end(text + length) {}

    // Parses the whole file: false on the first deviation from the writer's form.
    bool Parse(int expectedModels) {
        if (!Int(count) || !Char('\n') || count != expectedModels) return false;
        heads.resize((size_t)count);
        for (int& head : heads)
            if (!Int(head) || !Char('\n')) return false;
        if (!Char('\n') || !Int(nodeCount) || !Char('\n') || nodeCount < 0) return false;
        // Each line holds at least 40 characters: a count past that is a deviation.
        if ((size_t)nodeCount > (size_t)(end - at) / 40) return false;
        nodes.resize((size_t)nodeCount);
        for (HullNodeLine& n : nodes) {
            Plane& p = n.plane;
            if (!Spaces() || !Int(n.index) || !Text(" : ") || !Float(p.normal.x) ||
                !Char(' ') || !Float(p.normal.y) || !Char(' ') || !Float(p.normal.z) ||
                !Char(' ') || !Float(p.dist) || !Text(" : ") || !Spaces() ||
                !Int(n.children[0]) || !Char(' ') || !Spaces() || !Int(n.children[1]) ||
                !Char('\n'))
                return false;
        }
        return at == end;
    }

    bool Count(int& value) { return value = count, true; }
    bool Head(int& value) { return value = heads[nextHead++], true; }
    bool NodeCount(int& value) { return value = nodeCount, true; }
    bool Node(HullNodeLine& n) { return n = nodes[nextNode++], true; }

  private:
    bool Char(char c) {
        if (at == end || *at != c) return false;
        at++;
        return true;
    }
    bool Text(const char* text) {
        for (; *text; text++)
            if (!Char(*text)) return false;
        return true;
    }
    bool Spaces() {
        while (at != end && *at == ' ') at++;
        return true;
    }
    static bool IsDigit(const char* p) { return *p >= '0' && *p <= '9'; }
    // Decimal, a minus sign at most, no leading zero ("%i" reads "010" as octal), at most
    // nine digits (no overflow).
    bool Int(int& value) {
        const char* p = at;
        if (p != end && *p == '-') p++;
        const char* digits = p;
        while (p != end && IsDigit(p)) p++;
        size_t length = (size_t)(p - digits);
        if (length == 0 || length > 9 || (digits[0] == '0' && (length > 1 || digits != at)))
            return false;
        std::from_chars(at, p, value);
        at = p;
        return true;
    }
    // A minus sign at most, digits, a point and six decimals.
    bool Float(float& value) {
        const char* p = at;
        if (p != end && *p == '-') p++;
        const char* digits = p;
        while (p != end && IsDigit(p)) p++;
        if (p == digits || p == end || *p != '.') return false;
        p++;
        for (int i = 0; i < 6; i++, p++)
            if (p == end || !IsDigit(p)) return false;
        if (p != end && IsDigit(p)) return false;
        std::from_chars_result r = std::from_chars(at, p, value);
        if (r.ec != std::errc() || r.ptr != p) return false;
        at = p;
        return true;
    }

    const char* at;
    const char* end;
    int count = 0, nodeCount = 0;
    std::vector<int> heads;
    std::vector<HullNodeLine> nodes;
    size_t nextHead = 0, nextNode = 0;
};

// The checks on the values, in the order the file gives them, whichever way it is read.
template <class HullFile>
void ReadHullFrom(HullFile& file, BspData& bsp, const char* name, int hull) {
    int nummodels;
    if (!file.Count(nummodels)) FatalError("Error parsing %s", name);
    if (nummodels != bsp.nummodels)
        FatalError("ReadClipHull: hull had %i models, base had %i", nummodels, bsp.nummodels);

    const int base = bsp.numclipnodes;
    std::vector<int> heads((size_t)nummodels);
    for (int& head : heads) {
        if (!file.Head(head)) FatalError("Error parsing %s", name);
    }

    int numclipnodes = 0;
    if (!file.NodeCount(numclipnodes)) FatalError("Error parsing %s", name);
    OutputPlaneIndex planes(bsp);  // a scan per node would grow with the square of the level
    for (int i = 0; i < numclipnodes; i++) {
        MakeRoom(bsp.clipnodes, bsp.numclipnodes, CLIPNODES_LIMIT, bsp.extended,
                 "ReadClipHull: MAX_MAP_CLIPNODES");
        BspClipNode& c = bsp.clipnodes[bsp.numclipnodes++];
        HullNodeLine line;
        if (!file.Node(line)) FatalError("Error parsing %s", name);
        Plane& p = line.plane;
        const int* children = line.children;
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

}  // namespace

void ReadClipHull(BspData& bsp, const std::string& hullFileName, int hull, bool scanOnly) {
    const std::string path = WithHullDigit(hullFileName, hull);
    const char* name = path.c_str();
    // Closed on every way out: with fatal errors thrown (fuzzing) the run goes on.
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(name, "r"), fclose);
    FILE* f = file.get();
    if (!f) FatalError("Couldn't open %s", name);

    if (!scanOnly) {
        std::string text;
        char chunk[1 << 16];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
        ExactHullFile exact(text.data(), text.size());
        if (!ferror(f) && exact.Parse(bsp.nummodels)) {
            ReadHullFrom(exact, bsp, name, hull);
            return;
        }
        clearerr(f);
        rewind(f);
    }
    ScannedHullFile scanned(f);
    ReadHullFrom(scanned, bsp, name, hull);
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
