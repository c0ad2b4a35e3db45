#include "1_geometry/records.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ZENDRA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZENDRA_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef ZENDRA_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace {

RecordLink* LinkOf(void* record) { return static_cast<RecordLink*>(record) - 1; }

template <class T>
void Destroy(void* record) {
    static_cast<T*>(record)->~T();
}

void DestroyNode(void* record) {
    delete[] static_cast<Node*>(record)->markfaces;
    Destroy<Node>(record);
}

// A shelved block is no record: under the address sanitizer a stale pointer that reads or
// writes one is reported as if the block had been freed.
void Shelve(RecordShelf* shelf, RecordLink* link) {
    link->next = shelf->shelved;
    shelf->shelved = link;
#ifdef ZENDRA_ADDRESS_SANITIZER
    ASAN_POISON_MEMORY_REGION(link + 1, shelf->bytes);
#endif
}

// One block: the link, then the record's `bytes` (the shelf's, when it keeps its blocks); a
// shelved one if there is one.
RecordLink* Allocate(RecordLink* ring, RecordShelf* shelf, size_t bytes) {
    RecordLink* link = shelf->shelved;
    if (link) {
        shelf->shelved = link->next;
#ifdef ZENDRA_ADDRESS_SANITIZER
        ASAN_UNPOISON_MEMORY_REGION(link + 1, shelf->bytes);
#endif
    } else {
        void* block = malloc(sizeof(RecordLink) + bytes);
        if (!block) throw std::bad_alloc();
        link = new (block) RecordLink;
        link->shelf = shelf;
    }
    link->prev = ring;
    link->next = ring->next;
    ring->next->prev = link;
    ring->next = link;
    return link;
}

template <class T>
T* Make(RecordLink* ring, RecordShelf* shelf) {
    static_assert(alignof(T) <= alignof(RecordLink), "the record would be misaligned");
    return new (Allocate(ring, shelf, sizeof(T)) + 1) T;
}

void Release(void* record) {
    RecordLink* link = LinkOf(record);
    link->prev->next = link->next;
    link->next->prev = link->prev;
    RecordShelf* shelf = link->shelf;
    shelf->destroy(record);
    if (shelf->keeps)
        Shelve(shelf, link);
    else
        free(link);
}

void FreeShelf(RecordShelf& shelf) {
    for (RecordLink* link = shelf.shelved; link;) {
        RecordLink* next = link->next;
        free(link);
        link = next;
    }
    shelf.shelved = nullptr;
}

size_t WindingBytes(int capacity) { return sizeof(Winding) + sizeof(Vector3) * (size_t)capacity; }

}  // namespace

RecordPool::RecordPool()
    : faces{Destroy<Face>, sizeof(Face)},
      surfaces{Destroy<Surface>, sizeof(Surface)},
      nodes{DestroyNode, sizeof(Node)},
      portals{Destroy<Portal>, sizeof(Portal)},
      brushes{Destroy<Brush>, sizeof(Brush)},
      brushSets{Destroy<BrushSet>, sizeof(BrushSet)},
      largeWindings{Destroy<Winding>, 0, nullptr, false} {
    ring.prev = ring.next = &ring;
    for (int c = 0; c <= kShelvedCapacity; c++) windings[c] = {Destroy<Winding>, WindingBytes(c)};
}

RecordPool::~RecordPool() {
    for (RecordLink* link = ring.next; link != &ring;) {
        RecordLink* next = link->next;
        link->shelf->destroy(link + 1);
        free(link);
        link = next;
    }
    FreeShelved();
}

void RecordPool::FreeShelved() {
    for (RecordShelf* shelf : {&faces, &surfaces, &nodes, &portals, &brushes, &brushSets})
        FreeShelf(*shelf);
    for (RecordShelf& shelf : windings) FreeShelf(shelf);
}

size_t RecordPool::Live() const {
    size_t count = 0;
    for (const RecordLink* link = ring.next; link != &ring; link = link->next) count++;
    return count;
}

Winding* RecordPool::NewWinding(int capacity) {
    static_assert(alignof(Winding) <= alignof(RecordLink) && alignof(Vector3) <= alignof(Winding));
    // Larger ones are too rare to shelve: each block is made for its own size.
    RecordShelf* shelf = capacity <= kShelvedCapacity ? &windings[capacity] : &largeWindings;
    Winding* w = new (Allocate(&ring, shelf, WindingBytes(capacity)) + 1) Winding;
    w->capacity = capacity;
    w->points = reinterpret_cast<Vector3*>(reinterpret_cast<char*>(w) + sizeof(Winding));
    for (int i = 0; i < capacity; i++) new (&w->points[i]) Vector3;
    return w;
}
Face* RecordPool::NewFace() {
    Face* f = Make<Face>(&ring, &faces);
#ifdef ZENDRA_ADDRESS_SANITIZER
    // The points past numpoints are never set; as NaN, any read of them changes the output,
    // which the sanitizer build's output hashes then show.
    std::memset(f->points.bytes, 0xff, sizeof(f->points.bytes));
#endif
    return f;
}
Surface* RecordPool::NewSurface() { return Make<Surface>(&ring, &surfaces); }
Node* RecordPool::NewNode() { return Make<Node>(&ring, &nodes); }
Portal* RecordPool::NewPortal() { return Make<Portal>(&ring, &portals); }
Brush* RecordPool::NewBrush() { return Make<Brush>(&ring, &brushes); }
BrushSet* RecordPool::NewBrushSet() { return Make<BrushSet>(&ring, &brushSets); }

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
