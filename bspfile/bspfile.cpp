#include "bspfile/bspfile.h"

#include "common/messages.h"

BspData bsp;

void AllocateLumpArrays() {
    Message("--------------------+-----------------+\n");
    Message("Allocating arrays:  ");
    bsp = BspData{};
    // One dot per array, as the allocations proceed.
    auto dot = [] { Message("."); };
    bsp.models.assign(MAX_MAP_MODELS, BspModel{}), dot();
    bsp.vertexes.assign(MAX_MAP_VERTS, Vector3{}), dot();
    bsp.planes.assign(MAX_MAP_PLANES, Plane{}), dot();
    bsp.leafs.assign(MAX_MAP_LEAFS, BspLeaf{}), dot();
    bsp.nodes.assign(MAX_MAP_NODES, BspNode{}), dot();
    bsp.texinfo.assign(MAX_MAP_TEXINFO, TexInfo{}), dot();
    bsp.clipnodes.assign(MAX_MAP_CLIPNODES, BspClipNode{}), dot();
    bsp.faces.assign(MAX_MAP_FACES, BspFace{}), dot();
    bsp.marksurfaces.assign(MAX_MAP_MARKSURFACES, 0), dot();
    bsp.surfedges.assign(MAX_MAP_SURFEDGES, 0), dot();
    bsp.edges.assign(MAX_MAP_EDGES, BspEdge{}), dot();
    bsp.texdata.assign(MAX_MAP_MIPTEX, 0), dot();
    bsp.visdata.assign(MAX_MAP_VISIBILITY, 0), dot();
    bsp.lightdata.assign(MAX_MAP_LIGHTING, 0), dot();
    bsp.entdata.assign(MAX_MAP_ENTSTRING, 0), dot();
    // The vertex record pool and the edge face table of the edge stage are allocated by
    // that stage; their dots keep the familiar line.
    dot();
    dot();
    Message("\n");
}

void FreeLumpArrays() {
    Message("----------------------\n");
    Message("Deallocating arrays...\n");
    bsp = BspData{};
    Message("----------------------\n");
}
