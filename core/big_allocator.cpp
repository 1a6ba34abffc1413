/*
 * Serves blocks of 2 MiB and more by mmap with a huge-page hint on Linux, and everything else by
 * operator new.
 */
#include "core/big_allocator.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quellin {

namespace {
constexpr std::size_t BIG_BLOCK = std::size_t{2} << 20;
}

void *big_allocate(std::size_t bytes)
{
#if defined(__linux__)
    if (bytes >= BIG_BLOCK) {
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        madvise(p, bytes, MADV_HUGEPAGE);
        return p;
    }
#endif
    return ::operator new(bytes);
}

void big_deallocate(void *p, std::size_t bytes) noexcept
{
#if defined(__linux__)
    // The size alone tells how the block was obtained, so `bytes` must equal the size given to
    // big_allocate.
    if (bytes >= BIG_BLOCK) {
        munmap(p, bytes);
        return;
    }
#endif
    ::operator delete(p);
}

} // namespace quellin
