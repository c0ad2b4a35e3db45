/*
 * Allocates and frees the working records, using new and delete for the fixed-size ones and a
 * single calloc block for a winding and its points.
 */
#include "geometry/records.h"

#include <cstdlib>
#include <new>

Winding* NewWinding(int capacity) {
    // One block: the header followed by the points.
    void* block = calloc(1, sizeof(Winding) + sizeof(Vector3) * (size_t)capacity);
    if (!block) throw std::bad_alloc();
    Winding* w = new (block) Winding;
    w->capacity = capacity;
    w->points = reinterpret_cast<Vector3*>(static_cast<char*>(block) + sizeof(Winding));
    for (int i = 0; i < capacity; i++) new (&w->points[i]) Vector3;
    return w;
}

// Frees the points as well, since they lie in the header's block. A Winding must not be passed to
// delete.
void ReleaseWinding(Winding* w) { free(w); }

Face* NewFace() { return new Face; }
void ReleaseFace(Face* f) { delete f; }

Surface* NewSurface() { return new Surface; }
void ReleaseSurface(Surface* s) { delete s; }

Node* NewNode() { return new Node; }
void ReleaseNode(Node* n) {
    // A node without markfaces holds null here, which delete[] accepts.
    delete[] n->markfaces;
    delete n;
}

Portal* NewPortal() { return new Portal; }
void ReleasePortal(Portal* p) { delete p; }

Brush* NewBrush() { return new Brush; }

void ReleaseBrush(Brush* b) {
    for (Face* f = b->faces; f;) {
        // The link is read before the face is freed, because ReleaseFace destroys it.
        Face* next = f->next;
        ReleaseFace(f);
        f = next;
    }
    delete b;
}

void ReleaseBrushList(Brush* list) {
    while (list) {
        Brush* next = list->next;
        ReleaseBrush(list);
        list = next;
    }
}

void ReleaseBrushSet(BrushSet* set) {
    ReleaseBrushList(set->brushes);
    delete set;
}
