#include "7_bspfile/emit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "7_bspfile/bspfile.h"
#include "7_bspfile/textures.h"
#include "0_common/messages.h"
#include "2_mapfile/mapfile.h"

// Bounds are stored in whole units, truncated toward zero, in both formats; -0.5 gives 0,
// not -0, as the classic file's integers do.
static float TruncateBound(float v) {
    double t = std::trunc((double)v);
    return t == 0 ? 0.0f : (float)t;
}

void StartBSPOutput(BspData& bsp) {
    // Edge 0 is written as zeros: a face edge of index 0 could not say its direction.
    MakeRoom(bsp.edges, 0, EDGES_LIMIT, bsp.extended, "numedges == MAX_MAP_EDGES");
    bsp.edges[0] = BspEdge{};
    bsp.numedges = 1;
    MakeRoom(bsp.leafs, 0, LEAFS_LIMIT, bsp.extended, "numleafs == MAX_MAP_LEAFS");
    bsp.numleafs = 1;
    bsp.leafs[0] = BspLeaf{};
    bsp.leafs[0].contents = CONTENTS_SOLID;
    // No visibility data: an offset of 0 would point into an empty lump.
    bsp.leafs[0].visoffset = -1;
}

static void NumberPlanes(EmitState& emitState, BspData& bsp, const PlaneTable& planeTable,
                         Node* node) {
    if (node->planenum == -1) return;
    int& output = emitState.planemap[node->planenum];
    if (output < emitState.firstplane) {
        MakeRoom(bsp.planes, bsp.numplanes, PLANES_LIMIT, bsp.extended,
                 "numplanes == MAX_MAP_PLANES");
        bsp.planes[bsp.numplanes] = planeTable.planes[node->planenum];
        output = bsp.numplanes++;
    }
    node->outputplanenum = output;
    NumberPlanes(emitState, bsp, planeTable, node->children[0]);
    NumberPlanes(emitState, bsp, planeTable, node->children[1]);
}

void NumberNodePlanes(EmitState& emitState, BspData& bsp, const PlaneTable& planeTable,
                      Node* headnode) {
    // Per entity: a map plane shared by two entities is written for each of them. The lump
    // only grows, so an earlier entity's entries lie below this one's first plane and the
    // table needs no clearing per entity (a level of many entities and planes spent more on
    // that than on the numbering); only a lump smaller than before (another level file)
    // could meet an old entry.
    if (bsp.numplanes < emitState.planesend)
        std::fill(emitState.planemap.begin(), emitState.planemap.end(), -1);
    emitState.planemap.resize(planeTable.planes.size(), -1);
    emitState.firstplane = bsp.numplanes;
    NumberPlanes(emitState, bsp, planeTable, headnode);
    emitState.planesend = bsp.numplanes;
}

static int AppendOutputPlane(BspData& bsp, const Plane& plane) {
    MakeRoom(bsp.planes, bsp.numplanes, PLANES_LIMIT, bsp.extended, "numplanes == MAX_MAP_PLANES");
    bsp.planes[bsp.numplanes] = plane;
    return bsp.numplanes++;
}

int FindOutputPlane(BspData& bsp, const Plane& plane) {
    for (int i = 0; i < bsp.numplanes; i++) {
        const Plane& p = bsp.planes[i];
        if (p.type == plane.type && p.dist == plane.dist && p.normal.x == plane.normal.x &&
            p.normal.y == plane.normal.y && p.normal.z == plane.normal.z)
            return i;
    }
    return AppendOutputPlane(bsp, plane);
}

OutputPlaneIndex::Key OutputPlaneIndex::KeyOf(const Plane& plane) {
    Key key;
    const float values[4] = {plane.dist, plane.normal.x, plane.normal.y, plane.normal.z};
    key.bits[0] = (uint32_t)plane.type;
    for (int i = 0; i < 4; i++) {
        float v = values[i] == 0 ? 0.0f : values[i];  // -0 compares equal to 0
        std::memcpy(&key.bits[i + 1], &v, sizeof v);
    }
    return key;
}

bool OutputPlaneIndex::Key::operator==(const Key& other) const {
    return std::memcmp(bits, other.bits, sizeof bits) == 0;
}

size_t OutputPlaneIndex::KeyHash::operator()(const Key& key) const {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t b : key.bits) h = (h ^ b) * 1099511628211ull;
    return (size_t)h;
}

int OutputPlaneIndex::Find(const Plane& plane) {
    for (; indexed_ < bsp_.numplanes; indexed_++)
        first_.emplace(KeyOf(bsp_.planes[indexed_]), indexed_);
    // NaN equals nothing, not even itself, in the scan: such a plane is always appended.
    const bool comparable = plane.dist == plane.dist && plane.normal.x == plane.normal.x &&
                            plane.normal.y == plane.normal.y && plane.normal.z == plane.normal.z;
    if (comparable) {
        auto it = first_.find(KeyOf(plane));
        if (it != first_.end()) return it->second;
    }
    return AppendOutputPlane(bsp_, plane);
}

static int EmitClipNode(BspData& bsp, Node* node) {
    if (node->planenum == -1) {
        int contents = node->contents;
        ReleaseNode(node);
        return contents;
    }
    MakeRoom(bsp.clipnodes, bsp.numclipnodes, CLIPNODES_LIMIT, bsp.extended,
             "numclipnodes == MAX_MAP_CLIPNODES");
    int i = bsp.numclipnodes++;
    bsp.clipnodes[i].planenum = node->outputplanenum;
    // Front subtree first: numbering is pre-order.
    int front = EmitClipNode(bsp, node->children[0]);
    int back = EmitClipNode(bsp, node->children[1]);
    bsp.clipnodes[i].children[0] = front;
    bsp.clipnodes[i].children[1] = back;
    // The clipping hulls draw nothing: the node's face copies die with it.
    for (Face* f = node->faces; f;) {
        Face* next = f->next;
        ReleaseFace(f);
        f = next;
    }
    ReleaseNode(node);
    return i;
}

void EmitClipNodes(EmitState& emitState, BspData& bsp, Node* headnode) {
    emitState.firstclipnode = bsp.numclipnodes;
    EmitClipNode(bsp, headnode);
}

static BspModel& NextModel(BspData& bsp) {
    if (bsp.nummodels == MAX_MAP_MODELS) FatalError("nummodels == MAX_MAP_MODELS");
    if (bsp.models.size() <= (size_t)bsp.nummodels) bsp.models.resize((size_t)bsp.nummodels + 1);
    BspModel& m = bsp.models[bsp.nummodels++];
    m = BspModel{};
    return m;
}

void BumpModel(const EmitState& emitState, BspData& bsp, int hullnum) {
    BspModel& m = NextModel(bsp);
    m.headnode[hullnum] = emitState.firstclipnode;
}

void EmitLeaf(BspData& bsp, Node* leaf) {
    MakeRoom(bsp.leafs, bsp.numleafs, LEAFS_LIMIT, bsp.extended, "numleafs == MAX_MAP_LEAFS");
    BspLeaf& l = bsp.leafs[bsp.numleafs++];
    l = BspLeaf{};
    l.contents = leaf->contents;
    for (int i = 0; i < 3; i++) {
        l.mins[i] = TruncateBound(leaf->mins[i]);
        l.maxs[i] = TruncateBound(leaf->maxs[i]);
    }
    l.visoffset = -1;

    l.firstmarksurface = (uint32_t)bsp.nummarksurfaces;
    if (leaf->markfaces) {
        for (Face** mark = leaf->markfaces; *mark; mark++) {
            // The pieces T-junction repair cut from a face hang off its nodeface chain.
            for (const Face* f = *mark; f; f = f->nodeface) {
                if (f->outputnumber < 0) continue;  // a sliver that was not written
                MakeRoom(bsp.marksurfaces, bsp.nummarksurfaces, MARKSURFACES_LIMIT, bsp.extended,
                         "nummarksurfaces == MAX_MAP_MARKSURFACES");
                bsp.marksurfaces[bsp.nummarksurfaces++] = (uint32_t)f->outputnumber;
            }
        }
    }
    l.nummarksurfaces = (uint32_t)bsp.nummarksurfaces - l.firstmarksurface;
}

void EmitDrawNodes(BspData& bsp, Node* node) {
    MakeRoom(bsp.nodes, bsp.numnodes, NODES_LIMIT, bsp.extended, "numnodes == MAX_MAP_NODES");
    // An index, not a reference: the children's records may move the table.
    const int index = bsp.numnodes++;
    BspNode& n = bsp.nodes[index];
    for (int i = 0; i < 3; i++) {
        n.mins[i] = TruncateBound(node->mins[i]);
        n.maxs[i] = TruncateBound(node->maxs[i]);
    }
    n.planenum = node->outputplanenum;
    n.firstface = (uint32_t)node->firstface;
    n.numfaces = (uint32_t)node->numfaces;
    for (int i = 0; i < 2; i++) {
        Node* child = node->children[i];
        int value;
        if (child->planenum != -1) {
            value = bsp.numnodes;
            EmitDrawNodes(bsp, child);
        } else if (child->contents == CONTENTS_SOLID) {
            value = -1;  // the shared solid leaf 0
        } else {
            // EmitLeaf stops before numleafs reaches its limit, so -(numleafs + 1) fits.
            if (bsp.numleafs >= TableCapacity(LEAFS_LIMIT, bsp.extended))
                TableFull(LEAFS_LIMIT, bsp.extended, "numleafs == MAX_MAP_LEAFS");
            value = -(bsp.numleafs + 1);
            EmitLeaf(bsp, child);
        }
        bsp.nodes[index].children[i] = value;
    }
}

void EmitModel(EmitState& emitState, BspData& bsp, Node* headnode) {
    BspModel& m = NextModel(bsp);
    m.headnode[0] = bsp.numnodes;
    m.firstface = emitState.firstmodelface;
    m.numfaces = bsp.numfaces - emitState.firstmodelface;
    emitState.firstmodelface = bsp.numfaces;

    int startleafs = bsp.numleafs;
    if (headnode->contents < 0)
        EmitLeaf(bsp, headnode);
    else
        EmitDrawNodes(bsp, headnode);
    m.visleafs = bsp.numleafs - startleafs;

    for (int i = 0; i < 3; i++) {
        m.mins[i] = (float)((double)headnode->mins[i] + HEAD_NODE_MARGIN + 1);
        m.maxs[i] = (float)((double)headnode->maxs[i] - HEAD_NODE_MARGIN - 1);
    }
}

void CopyTexInfoLump(BspData& bsp, const MapData& mapData) {
    if (bsp.texinfo.size() < mapData.texinfo.size()) bsp.texinfo.resize(mapData.texinfo.size());
    std::copy(mapData.texinfo.begin(), mapData.texinfo.begin() + mapData.numtexinfo,
              bsp.texinfo.begin());
    bsp.numtexinfo = mapData.numtexinfo;
}

void FinishBSPFile(BspData& bsp, TextureWads& textureState, MapData& mapData,
                   const std::string& path, BspFormat format) {
    Message("--- FinishBSPFile ---\n");
    Message("WriteBSPFile: %s\n", path.c_str());
    CopyTexInfoLump(bsp, mapData);
    // Never drawn, so neither the texinfo lump nor the texture lump needs them.
    DropUndrawnTextures(bsp, mapData);
    BuildTextureLump(bsp, textureState, mapData);
    PrintLumpStatistics(bsp, format);
    WriteBSPFile(bsp, path, format);
}
