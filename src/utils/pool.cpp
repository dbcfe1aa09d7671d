#include "utils/pool.hpp"

#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vorn::pool {

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Every block from the heap at its exact size, so the sanitizer sees a read
// past a series' end instead of the slack of a reused, larger block.
constexpr std::size_t kPooledMin = std::numeric_limits<std::size_t>::max();
#else
// Blocks below this come from the ordinary heap cheaply enough.
constexpr std::size_t kPooledMin = 64 * 1024;
#endif
// Blocks this large are aligned to, and backed by, 2 MiB pages where the
// system offers them on request: one page fault per 2 MiB instead of 512.
constexpr std::size_t kHugeMin = std::size_t{4} << 20;
constexpr std::size_t kHugeAlign = std::size_t{2} << 20;
constexpr std::size_t kSlots = 16;
// Never hold more than this many idle bytes.
constexpr std::size_t kMaxRetained = std::size_t{96} << 20;

void* fresh(std::size_t bytes) {
    if (bytes < kPooledMin || bytes < kHugeMin) return ::operator new(bytes);
    void* p = ::operator new(bytes, std::align_val_t{kHugeAlign});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    ::madvise(p, bytes / kHugeAlign * kHugeAlign, MADV_HUGEPAGE);  // advice only: failure is harmless
#endif
    return p;
}

void release(void* p, std::size_t bytes) noexcept {
    if (bytes < kPooledMin || bytes < kHugeMin) ::operator delete(p);
    else ::operator delete(p, std::align_val_t{kHugeAlign});
}

// One cache for the process: a result is often freed on another thread than
// the one that computed it (a worker's result dropped by the caller), and a
// thread's own cache would then never see its blocks again.
struct Cache {
    struct Block {
        void* p;
        std::size_t bytes;
    };
    std::mutex lock;
    Block blocks[kSlots];
    std::size_t count = 0;
    std::size_t retained = 0;

    void drop(std::size_t k) {
        retained -= blocks[k].bytes;
        release(blocks[k].p, blocks[k].bytes);
        remove(k);
    }
    void remove(std::size_t k) {
        for (std::size_t j = k + 1; j < count; ++j) blocks[j - 1] = blocks[j];
        --count;
    }
};

// Never destroyed: a thread still running at exit may free a series after
// static destructors have run. The system takes the idle blocks back.
Cache& cache() {
    static Cache* c = new Cache;
    return *c;
}

}  // namespace

void* allocate(std::size_t bytes) {
    if (bytes >= kPooledMin) {
        Cache& c = cache();
        std::lock_guard<std::mutex> guard(c.lock);
        // Best fit, but never hand out a block more than twice the size asked
        // for. A block comes back with the size its user asked for, which may
        // be less than it has: harmless, as it is then only reused for less.
        // Of equal fits the one freed last, whose lines are likeliest still in
        // cache: the oldest would have a loop of calls cycle through every idle
        // block of its size.
        std::size_t best = c.count;
        for (std::size_t k = c.count; k-- > 0;) {
            const std::size_t have = c.blocks[k].bytes;
            const bool same_kind = (have >= kHugeMin) == (bytes >= kHugeMin);  // released the way it was made
            if (same_kind && have >= bytes && have / 2 <= bytes && (best == c.count || have < c.blocks[best].bytes))
                best = k;
        }
        if (best != c.count) {
            void* p = c.blocks[best].p;
            c.retained -= c.blocks[best].bytes;
            c.remove(best);
            return p;
        }
    }
    return fresh(bytes);
}

void deallocate(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (bytes < kPooledMin || bytes > kMaxRetained) {
        release(p, bytes);
        return;
    }
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    // Make room by dropping the oldest idle blocks.
    while (c.count && (c.count == kSlots || c.retained + bytes > kMaxRetained)) c.drop(0);
    c.blocks[c.count++] = {p, bytes};
    c.retained += bytes;
}

}  // namespace vorn::pool
