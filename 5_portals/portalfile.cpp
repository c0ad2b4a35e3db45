/*
 * Numbers the leafs of a portalized tree and writes the portals between them as text, one line for
 * a portal. SavePortalFile walks the tree twice: NumberVisLeafs sets each visleafnum and fills the
 * counts for the header, then WritePortalRecords prints those numbers, so the two steps cannot be
 * swapped. Both walks take a portal from its nodes[0] leaf and ask PortalIsVisible whether it
 * belongs in the file.
 */
#include "5_portals/portalfile.h"

#include <charconv>
#include <cmath>

#include "0_common/messages.h"
#include "0_common/numbers.h"
#include "0_common/paths.h"

bool PortalIsVisible(const Portal* p, bool transparent) {
    int c0 = p->nodes[0]->contents;
    int c1 = p->nodes[1]->contents;
    if (c0 == c1) return true;
    if (!transparent) return false;
    // Other unequal pairs, such as lava and empty, fail even with transparent set.
    return (c0 == CONTENTS_WATER && c1 == CONTENTS_EMPTY) ||
           (c0 == CONTENTS_EMPTY && c1 == CONTENTS_WATER);
}

void NumberVisLeafs(PortalCounts& counts, Node* node, bool transparent) {
    if (node->contents == CONTENTS_NODE) {
        node->visleafnum = -99;
        NumberVisLeafs(counts, node->children[0], transparent);
        NumberVisLeafs(counts, node->children[1], transparent);
        return;
    }
    // Returns before the portal loop: two solid leafs have equal contents, so a portal between
    // them would pass PortalIsVisible and be counted.
    if (node->contents == CONTENTS_SOLID) {
        node->visleafnum = -1;
        return;
    }
    // The count before the increment is the leaf's number: the first leaf gets 0, and at the end
    // the count is one above the highest number. This needs counts that start at zero.
    node->visleafnum = counts.numvisleafs++;
    // Counted from the front leaf only, so every portal once.
    for (const Portal* p = node->portals; p; p = p->next[PortalSide(p, node)]) {
        if (p->nodes[0] != node || !PortalIsVisible(p, transparent)) continue;
        counts.numvisportals++;
        if (p->nodes[0]->contents == p->nodes[1]->contents) counts.samecontentsportals++;
    }
}

// The most WriteInt writes: "-2147483648" and a blank.
constexpr size_t kIntChars = 12;

// "%i " of the value, without a format to parse.
static char* WriteInt(char* out, int value) {
    // The digits get 11 characters, enough for "-2147483648", so the conversion cannot run out of
    // room and the blank still fits.
    out = std::to_chars(out, out + kIntChars - 1, value).ptr;
    *out++ = ' ';
    return out;
}

char* WritePortalCoordinate(char* out, float v) {
    double r = RoundToNearest(v);
    // 127.9995 is 0.0005 from 128 and becomes "128 "; -0.0004 goes through int and becomes "0 ",
    // without a minus sign.
    if (std::fabs((double)v - r) < 0.001) return WriteInt(out, (int)r);
    out = FormatFixed6(out, v);
    *out++ = ' ';
    return out;
}

Plane PlaneOfWinding(const Winding* w) {
    Vector3 v1, v2;
    Subtract3(w->points[0], w->points[1], v1);
    Subtract3(w->points[2], w->points[1], v2);
    Plane plane;
    // The points (0 1 0) (0 0 0) (0 0 1) give (0 1 0) x (0 0 1) = (1 0 0); in reverse order they
    // give (-1 0 0).
    Cross3(v1, v2, plane.normal);
    Normalize3(plane.normal);
    plane.dist = (float)Dot3(w->points[0], plane.normal);
    return plane;
}

// The line is built in `line` and written at once: a portal file has tens of thousands.
static void WritePortalLine(const PlaneTable& planeTable, FILE* file, const Portal* p,
                            std::string& line) {
    const Winding* w = p->winding;
    // The first leaf is the one the winding's own normal points into.
    Plane own = PlaneOfWinding(w);
    const Node* first = p->nodes[0];
    const Node* second = p->nodes[1];
    // Unit normals of one direction give about 1, opposite ones about -1, a zero normal 0; the
    // last two cases swap the leafs.
    if (Dot3(planeTable.planes[p->planenum].normal, own.normal) < 0.99) {
        first = p->nodes[1];
        second = p->nodes[0];
    }
    // Written straight into the room of the longest line: `line` only grows, so the room is
    // made (and filled) seldom.
    const size_t room = 3 * kIntChars + (size_t)w->numpoints * (3 * kPortalCoordinateChars + 3) + 1;
    if (line.size() < room) line.resize(room);
    char* const start = line.data();
    char* out = WriteInt(start, w->numpoints);
    out = WriteInt(out, first->visleafnum);
    out = WriteInt(out, second->visleafnum);
    for (int i = 0; i < w->numpoints; i++) {
        *out++ = '(';
        out = WritePortalCoordinate(out, w->points[i].x);
        out = WritePortalCoordinate(out, w->points[i].y);
        out = WritePortalCoordinate(out, w->points[i].z);
        *out++ = ')';
        *out++ = ' ';
    }
    *out++ = '\n';
    // Writes up to out, not line.size(): the buffer may be longer and still hold the end of an
    // earlier line.
    fwrite(start, 1, (size_t)(out - start), file);
}

static void WritePortalRecords_r(const PlaneTable& planeTable, FILE* file, Node* node,
                                 bool transparent, std::string& line) {
    if (node->contents == CONTENTS_NODE) {
        WritePortalRecords_r(planeTable, file, node->children[0], transparent, line);
        WritePortalRecords_r(planeTable, file, node->children[1], transparent, line);
        return;
    }
    if (node->contents == CONTENTS_SOLID) return;
    // A portal hangs in the lists of both its leafs, so the link to follow depends on which side
    // this leaf is.
    for (const Portal* p = node->portals; p; p = p->next[PortalSide(p, node)]) {
        if (p->winding && p->nodes[0] == node && PortalIsVisible(p, transparent))
            WritePortalLine(planeTable, file, p, line);
    }
}

void WritePortalRecords(const PlaneTable& planeTable, FILE* file, Node* node, bool transparent) {
    std::string line;
    WritePortalRecords_r(planeTable, file, node, transparent, line);
}

PortalCounts SavePortalFile(const PlaneTable& planeTable, Node* headnode, const std::string& path,
                            bool transparent) {
    PortalCounts counts;
    NumberVisLeafs(counts, headnode, transparent);

    const char* name = path.c_str();
    Message("Writing portals to:  %s\n", name);
    FILE* file = fopen(name, "w");
    if (!file) FatalError("Error opening %s", name);
    fprintf(file, "%s\n", "PRT1");
    fprintf(file, "%i\n", counts.numvisleafs);
    fprintf(file, "%i\n", counts.numvisportals);
    WritePortalRecords(planeTable, file, headnode, transparent);
    CloseWrittenFile(file, path);
    return counts;
}
