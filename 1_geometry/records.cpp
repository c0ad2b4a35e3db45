#include "1_geometry/records.h"

#include <cstdlib>
#include <new>

namespace {

RecordLink* LinkOf(void* record) { return static_cast<RecordLink*>(record) - 1; }

template <class T>
T* RecordOf(RecordLink* link) {
    static_assert(alignof(T) <= alignof(RecordLink), "the record would be misaligned");
    return reinterpret_cast<T*>(link + 1);
}

template <class T>
void Destroy(RecordLink* link) {
    RecordOf<T>(link)->~T();
    free(link);
}

void DestroyNode(RecordLink* link) {
    delete[] RecordOf<Node>(link)->markfaces;
    Destroy<Node>(link);
}

// One block: the link, then the record's `bytes`.
RecordLink* Allocate(RecordLink* ring, size_t bytes, void (*destroy)(RecordLink*)) {
    void* block = malloc(sizeof(RecordLink) + bytes);
    if (!block) throw std::bad_alloc();
    RecordLink* link = new (block) RecordLink;
    link->destroy = destroy;
    link->prev = ring;
    link->next = ring->next;
    ring->next->prev = link;
    ring->next = link;
    return link;
}

template <class T>
T* Make(RecordLink* ring) {
    return new (Allocate(ring, sizeof(T), Destroy<T>) + 1) T;
}

Node* MakeNode(RecordLink* ring) {
    return new (Allocate(ring, sizeof(Node), DestroyNode) + 1) Node;
}

Winding* MakeWinding(RecordLink* ring, int capacity) {
    static_assert(alignof(Winding) <= alignof(RecordLink) && alignof(Vector3) <= alignof(Winding));
    RecordLink* link = Allocate(ring, sizeof(Winding) + sizeof(Vector3) * (size_t)capacity,
                                Destroy<Winding>);
    Winding* w = new (link + 1) Winding;
    w->capacity = capacity;
    w->points = reinterpret_cast<Vector3*>(reinterpret_cast<char*>(w) + sizeof(Winding));
    for (int i = 0; i < capacity; i++) new (&w->points[i]) Vector3;
    return w;
}

void Release(void* record) {
    RecordLink* link = LinkOf(record);
    link->prev->next = link->next;
    link->next->prev = link->prev;
    link->destroy(link);
}

}  // namespace

RecordPool::RecordPool() { ring.prev = ring.next = &ring; }

RecordPool::~RecordPool() {
    for (RecordLink* link = ring.next; link != &ring;) {
        RecordLink* next = link->next;
        link->destroy(link);
        link = next;
    }
}

size_t RecordPool::Live() const {
    size_t count = 0;
    for (const RecordLink* link = ring.next; link != &ring; link = link->next) count++;
    return count;
}

Winding* RecordPool::NewWinding(int capacity) { return MakeWinding(&ring, capacity); }
Face* RecordPool::NewFace() { return Make<Face>(&ring); }
Surface* RecordPool::NewSurface() { return Make<Surface>(&ring); }
Node* RecordPool::NewNode() { return MakeNode(&ring); }
Portal* RecordPool::NewPortal() { return Make<Portal>(&ring); }
Brush* RecordPool::NewBrush() { return Make<Brush>(&ring); }
BrushSet* RecordPool::NewBrushSet() { return Make<BrushSet>(&ring); }


void ReleaseWinding(Winding* w) { Release(w); }
void ReleaseFace(Face* f) { Release(f); }
void ReleaseSurface(Surface* s) { Release(s); }
void ReleaseNode(Node* n) { Release(n); }
void ReleasePortal(Portal* p) { Release(p); }

void ReleaseBrush(Brush* b) {
    for (Face* f = b->faces; f;) {
        Face* next = f->next;
        ReleaseFace(f);
        f = next;
    }
    Release(b);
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
    Release(set);
}
