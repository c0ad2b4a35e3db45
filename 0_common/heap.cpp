#include "0_common/heap.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#if __GLIBC_PREREQ(2, 33)
#define ZENDRA_GLIBC_HEAP 1  // mallinfo2 tells the heap top's size
#endif
#endif

HeapRange ReserveHugePageHeap(size_t bytes) {
    HeapRange range;
#ifdef ZENDRA_GLIBC_HEAP
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    constexpr size_t kDefaultTopPad = 128 * 1024;  // glibc's
    // malloc grows the heap only for a block its top cannot hold; the top pad is how much more
    // it then takes. A block larger than the mmap threshold would be mapped on its own.
    const size_t probeBytes = mallinfo2().keepcost + 4096;
    if (bytes > (size_t)INT32_MAX || probeBytes >= (32 << 20)) return range;
    void* const before = sbrk(0);
    mallopt(M_TOP_PAD, (int)bytes);
    // Volatile, or the compiler drops a malloc whose block is never used.
    void* volatile probe = malloc(probeBytes);
    void* const after = sbrk(0);
    free(probe);
    mallopt(M_TOP_PAD, (int)kDefaultTopPad);
    if (before == (void*)-1 || after == (void*)-1) return range;
    const uintptr_t begin =
        (reinterpret_cast<uintptr_t>(before) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(after) & ~(kHugePage - 1);
    if (end <= begin) return range;
    if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) != 0) return range;
    range.begin = begin;
    range.end = end;
#else
    (void)bytes;
#endif
    return range;
}
