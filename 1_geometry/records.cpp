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

// A run of blocks of one shelf, from one malloc. Blocks are cut from it in order and never
// given back one by one: the chunk goes back to the system whole, once no block of it holds a
// record (RecordPool::FreeShelved, or the pool's end). A shelf that does not keep its blocks
// gets a chunk of one block per record, outside the pool's list.
struct RecordChunk {
    RecordChunk* prev = nullptr;  // in the pool's list of chunks
    RecordChunk* next = nullptr;
    RecordShelf* shelf = nullptr;
    size_t blockBytes = 0;  // link and record, rounded to the link's alignment
    size_t capacity = 0;    // blocks the chunk has room for
    size_t cut = 0;         // blocks cut so far
    size_t shelvedCount = 0;  // counted by FreeShelved
};

namespace {

// Most chunks are this size; a block larger than a quarter of it gets a chunk of its own.
// Under the address sanitizer every block is a chunk of its own, so that a read past a record
// runs into the allocator's guard instead of the next record.
#ifdef ZENDRA_ADDRESS_SANITIZER
constexpr size_t kChunkBytes = 0;
#else
constexpr size_t kChunkBytes = 64 * 1024 - 64;  // leaves malloc's header room in 64 KiB
#endif

RecordLink* LinkOf(void* record) { return static_cast<RecordLink*>(record) - 1; }

// Blocks and chunk headers are laid out at the link's alignment.
size_t LinkAligned(size_t bytes) {
    return (bytes + alignof(RecordLink) - 1) / alignof(RecordLink) * alignof(RecordLink);
}
size_t ChunkHeaderBytes() { return LinkAligned(sizeof(RecordChunk)); }
RecordLink* BlockOf(RecordChunk* chunk, size_t k) {
    return reinterpret_cast<RecordLink*>(reinterpret_cast<char*>(chunk) + ChunkHeaderBytes() +
                                         k * chunk->blockBytes);
}

RecordChunk* NewChunk(RecordChunk** chunks, RecordShelf* shelf, size_t bytes) {
    const size_t blockBytes = LinkAligned(sizeof(RecordLink) + bytes);
    size_t capacity = 1;
    if (shelf->keeps && blockBytes * 4 <= kChunkBytes)
        capacity = (kChunkBytes - ChunkHeaderBytes()) / blockBytes;
    void* memory = malloc(ChunkHeaderBytes() + capacity * blockBytes);
    if (!memory) throw std::bad_alloc();
    RecordChunk* chunk = new (memory) RecordChunk;
    chunk->shelf = shelf;
    chunk->blockBytes = blockBytes;
    chunk->capacity = capacity;
    // A block of a shelf that does not keep its blocks is freed with its record: the pool
    // finds it through its live records, not through its chunks.
    if (!shelf->keeps) return chunk;
    chunk->next = *chunks;
    if (*chunks) (*chunks)->prev = chunk;
    *chunks = chunk;
    return chunk;
}

// A chunk of one block, of a shelf that does not keep its blocks: on no list.
void FreeLoneChunk(RecordChunk* chunk) {
    chunk->~RecordChunk();
    free(chunk);
}

void FreeChunk(RecordChunk** chunks, RecordChunk* chunk) {
    (chunk->prev ? chunk->prev->next : *chunks) = chunk->next;
    if (chunk->next) chunk->next->prev = chunk->prev;
    FreeLoneChunk(chunk);
}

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
// shelved one if there is one, else the next of the shelf's fresh chunk.
RecordLink* Allocate(RecordLink* ring, RecordChunk** chunks, RecordShelf* shelf, size_t bytes) {
    RecordLink* link = shelf->shelved;
    if (link) {
        shelf->shelved = link->next;
#ifdef ZENDRA_ADDRESS_SANITIZER
        ASAN_UNPOISON_MEMORY_REGION(link + 1, shelf->bytes);
#endif
    } else {
        RecordChunk* chunk = shelf->fresh;
        if (!chunk || chunk->cut == chunk->capacity) {
            chunk = NewChunk(chunks, shelf, bytes);
            shelf->fresh = shelf->keeps ? chunk : nullptr;
        }
        link = new (BlockOf(chunk, chunk->cut++)) RecordLink;
        link->chunk = chunk;
    }
    link->prev = ring;
    link->next = ring->next;
    ring->next->prev = link;
    ring->next = link;
    return link;
}

template <class T>
T* Make(RecordLink* ring, RecordChunk** chunks, RecordShelf* shelf) {
    static_assert(alignof(T) <= alignof(RecordLink), "the record would be misaligned");
    return new (Allocate(ring, chunks, shelf, sizeof(T)) + 1) T;
}

void Release(void* record) {
    RecordLink* link = LinkOf(record);
    link->prev->next = link->next;
    link->next->prev = link->prev;
    RecordChunk* chunk = link->chunk;
    RecordShelf* shelf = chunk->shelf;
    shelf->destroy(record);
    if (shelf->keeps)
        Shelve(shelf, link);
    else
        FreeLoneChunk(chunk);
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
        RecordShelf* shelf = link->chunk->shelf;
        shelf->destroy(link + 1);
        if (!shelf->keeps) FreeLoneChunk(link->chunk);
        link = next;
    }
    while (chunks) FreeChunk(&chunks, chunks);
}

void RecordPool::FreeShelved() {
    RecordShelf* shelves[6 + kShelvedCapacity + 1] = {&faces, &surfaces, &nodes,
                                                     &portals, &brushes, &brushSets};
    for (int c = 0; c <= kShelvedCapacity; c++) shelves[6 + c] = &windings[c];
    for (RecordChunk* chunk = chunks; chunk; chunk = chunk->next) chunk->shelvedCount = 0;
    for (RecordShelf* shelf : shelves) {
        // The rest of a fresh chunk is given up: a chunk is freed only when all it has cut is
        // shelved, and cutting on would keep a mostly empty chunk alive.
        shelf->fresh = nullptr;
        for (RecordLink* link = shelf->shelved; link; link = link->next)
            link->chunk->shelvedCount++;
    }
    for (RecordShelf* shelf : shelves) {
        RecordLink** keep = &shelf->shelved;
        for (RecordLink* link = shelf->shelved; link; link = link->next) {
            if (link->chunk->shelvedCount == link->chunk->cut) continue;
            *keep = link;
            keep = &link->next;
        }
        *keep = nullptr;
    }
    for (RecordChunk* chunk = chunks; chunk;) {
        RecordChunk* next = chunk->next;
        if (chunk->shelvedCount == chunk->cut) FreeChunk(&chunks, chunk);
        chunk = next;
    }
}

size_t RecordPool::Live() const {
    size_t count = 0;
    for (const RecordLink* link = ring.next; link != &ring; link = link->next) count++;
    return count;
}

size_t RecordPool::HeldBytes() const {
    size_t bytes = 0;
    for (const RecordChunk* chunk = chunks; chunk; chunk = chunk->next)
        bytes += ChunkHeaderBytes() + chunk->capacity * chunk->blockBytes;
    for (const RecordLink* link = ring.next; link != &ring; link = link->next) {
        if (!link->chunk->shelf->keeps) bytes += ChunkHeaderBytes() + link->chunk->blockBytes;
    }
    return bytes;
}

Winding* RecordPool::NewWinding(int capacity) {
    static_assert(alignof(Winding) <= alignof(RecordLink) && alignof(Vector3) <= alignof(Winding));
    // Larger ones are too rare to shelve: each block is made for its own size.
    RecordShelf* shelf = capacity <= kShelvedCapacity ? &windings[capacity] : &largeWindings;
    Winding* w = new (Allocate(&ring, &chunks, shelf, WindingBytes(capacity)) + 1) Winding;
    w->capacity = capacity;
    w->points = reinterpret_cast<Vector3*>(reinterpret_cast<char*>(w) + sizeof(Winding));
    for (int i = 0; i < capacity; i++) new (&w->points[i]) Vector3;
    return w;
}
Face* RecordPool::NewFace() {
    Face* f = Make<Face>(&ring, &chunks, &faces);
#ifdef ZENDRA_ADDRESS_SANITIZER
    // The points past numpoints are never set; as NaN, any read of them changes the output,
    // which the sanitizer build's output hashes then show.
    std::memset(f->points.bytes, 0xff, sizeof(f->points.bytes));
#endif
    return f;
}
Surface* RecordPool::NewSurface() { return Make<Surface>(&ring, &chunks, &surfaces); }
Node* RecordPool::NewNode() { return Make<Node>(&ring, &chunks, &nodes); }
Portal* RecordPool::NewPortal() { return Make<Portal>(&ring, &chunks, &portals); }
Brush* RecordPool::NewBrush() { return Make<Brush>(&ring, &chunks, &brushes); }
BrushSet* RecordPool::NewBrushSet() { return Make<BrushSet>(&ring, &chunks, &brushSets); }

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
