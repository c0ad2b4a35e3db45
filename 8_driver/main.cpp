#include <csignal>
#include <new>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "0_common/heap.h"
#include "0_common/messages.h"

#include "8_driver/driver.h"

int main(int argc, char** argv) {
    // Past a file size limit ("ulimit -f") a write should fail and be reported like a full
    // disk, not kill the process halfway through a file.
    signal(SIGXFSZ, SIG_IGN);
#if defined(__GLIBC__)
    // Each hull pass frees its records in 64 KiB chunks and the next pass takes as many again.
    // Handed back to the system at every free, each page was faulted in anew: twice the page
    // faults, about 6% of a compile. A one-shot compile keeps what it held at its peak instead
    // (large blocks too, which otherwise come and go by mmap).
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // The 4000-brush rung of the benchmark peaks at about 90 MiB.
    ReserveHugePageHeap(size_t(256) << 20);
#endif
    try {
        return ZendraMain(argc, argv);
    } catch (const std::bad_alloc&) {
        // Reported like every other fatal error, with the progress lines before it kept.
        FatalError("Out of memory: the level needs more memory than the system could give");
    }
}
