// Huge pages for the heap. A compile faults in every page it allocates once (freed memory
// stays with the process); on 4 KiB pages that is some 15,000 faults for a mid-sized level and
// as many TLB misses later. Transparent huge pages would take 2 MiB a fault, but a system set to
// "madvise" gives them only to memory marked for them, and glibc's heap marks nothing unless
// told from outside the process.
#pragma once

#include <cstddef>
#include <cstdint>

struct HeapRange {
    uintptr_t begin = 0;  // 2 MiB aligned; begin == end: nothing was marked
    uintptr_t end = 0;
};

// Grows the heap by `bytes` in one piece (address space only: a page is resident once it is
// touched) and marks its whole 2 MiB pages for huge pages, so the blocks malloc cuts from it
// later are backed by them. Past those bytes the heap grows on small pages as before. Returns
// the marked range; an empty one where the heap is not glibc's or could not grow, which leaves
// everything as it was. Call it once, early, after raising M_MMAP_THRESHOLD and
// M_TRIM_THRESHOLD (a trim would hand the range back).
HeapRange ReserveHugePageHeap(size_t bytes);
