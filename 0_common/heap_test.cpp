/*
 * Checks ReserveHugePageHeap against what the kernel reports rather than trusting its return
 * value. MarkedBytes reads the process's own memory map, so a returned range counts as marked only
 * if the mappings under it carry the flag. Both tests first raise the malloc thresholds, because a
 * trimmed heap or a block mapped on its own would spoil the measurement. The failure case runs in
 * a child process, since it lowers a limit for the whole process.
 */
#include "0_common/heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/resource.h>
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kGlibcHeap = false;  // the sanitizer's allocator never grows the heap
#elif defined(__GLIBC__)
// The same version condition decides in heap.cpp whether any marking is compiled in, so the two
// must change together.
constexpr bool kGlibcHeap = __GLIBC_PREREQ(2, 33);  // mallinfo2
#else
constexpr bool kGlibcHeap = false;
#endif

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

// The bytes of [begin, end) that lie in mappings marked for huge pages ("hg" in VmFlags).
size_t MarkedBytes(uintptr_t begin, uintptr_t end) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    uintptr_t lo = 0, hi = 0;
    size_t marked = 0;
    while (std::getline(smaps, line)) {
        unsigned long a, b;
        // A mapping's header line has its first colon in the device field, after a space;
        // attribute lines such as "Size:" have it before any space.
        if (sscanf(line.c_str(), "%lx-%lx ", &a, &b) == 2 && line.find(':') > line.find(' ')) {
            lo = a, hi = b;
        } else if (line.rfind("VmFlags:", 0) == 0 && line.find(" hg") != std::string::npos) {
            // The flags line follows its mapping's header, so lo and hi still describe that
            // mapping; it is clipped to the range asked for.
            const uintptr_t from = std::max(lo, begin), to = std::min(hi, end);
            if (from < to) marked += to - from;
        }
    }
    return marked;
}

void KeepFreedMemory() {
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // The 8 MiB block allocated below stays under this 32 MiB threshold, so it is cut from the
    // heap and not mapped separately.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

TEST(HugePageHeap, MarksTheGrownHeapAndLaterBlocksComeFromIt) {
    KeepFreedMemory();
    const size_t bytes = 64 << 20;
    const HeapRange range = ReserveHugePageHeap(bytes);
    if (!kGlibcHeap) {
        EXPECT_EQ(range.begin, range.end);
        return;
    }
    EXPECT_EQ(range.begin % kHugePage, 0u);
    EXPECT_EQ(range.end % kHugePage, 0u);
    // Up to a huge page is lost to the alignment at each end.
    ASSERT_GE(range.end - range.begin, bytes - 2 * kHugePage);
    // The growth also covers the probe block and page rounding, so it can slightly exceed the
    // bytes requested.
    EXPECT_LE(range.end - range.begin, bytes + kHugePage);
    EXPECT_EQ(MarkedBytes(range.begin, range.end), range.end - range.begin);

    char* block = static_cast<char*>(malloc(8 << 20));
    ASSERT_NE(block, nullptr);
    block[0] = block[(8 << 20) - 1] = 1;
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    // The block may start in the strip below range.begin that rounding up to 2 MiB cut off, hence
    // the allowance of one huge page.
    EXPECT_GE(at + kHugePage, range.begin);
    EXPECT_LE(at + (8 << 20), range.end);
    free(block);
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// A data size limit stops the heap from growing: nothing is marked and malloc goes on as before.
TEST(HugePageHeapDeathTest, AHeapThatCannotGrowIsLeftAsItWas) {
    EXPECT_EXIT(
        {
            std::ifstream status("/proc/self/status");
            std::string line;
            size_t dataKiB = 0;
            while (std::getline(status, line)) {
                // VmData is given in KiB. The limit becomes that plus 16 MiB, too little for 256
                // MiB but enough for the 1 MiB block.
                if (line.rfind("VmData:", 0) == 0) dataKiB = std::stoul(line.substr(7));
            }
            rlimit limit;
            getrlimit(RLIMIT_DATA, &limit);
            limit.rlim_cur = (dataKiB << 10) + (16 << 20);
            setrlimit(RLIMIT_DATA, &limit);
            KeepFreedMemory();
            const size_t markedBefore = MarkedBytes(0, UINTPTR_MAX);
            const HeapRange range = ReserveHugePageHeap(256 << 20);
            void* block = malloc(1 << 20);
            const bool marked =
                range.end != range.begin || MarkedBytes(0, UINTPTR_MAX) != markedBefore;
            std::exit(!marked && block ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
