// Linked into the programs only with mimalloc. A stage's records are small
// and scattered over tens of megabytes, more than the TLB covers with 4 KB
// pages: the heap asks for 2 MB pages (transparent huge pages, where the
// kernel allows them). Where the kernel refuses, pages stay small: only
// speed changes.

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>

#include <mimalloc.h>

namespace {

// The mapping of this process that holds `p`, from /proc/self/maps.
bool mapping_of(const void* p, std::uintptr_t& from, std::uintptr_t& to) {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return false;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    bool found = false;
    unsigned long a = 0;
    unsigned long b = 0;
    while (!found && std::fscanf(maps, "%lx-%lx", &a, &b) == 2) {
        found = a <= at && at < b;
        for (int c = 0; c != '\n' && c != EOF;) c = std::fgetc(maps);
    }
    std::fclose(maps);
    if (found) {
        from = a;
        to = b;
    }
    return found;
}

const bool k_large_pages = [] {
    // Segments mapped from now on.
    mi_option_enable(mi_option_large_os_pages);
    // The one mapped before, by the C++ runtime's first allocations, holds
    // the first tens of megabytes a program asks for.
    void* probe = mi_malloc(64);
    std::uintptr_t from = 0;
    std::uintptr_t to = 0;
    if (probe && mapping_of(probe, from, to)) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    mi_free(probe);
    return true;
}();

}  // namespace
