#pragma once
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace quellin {

// Large blocks (millions of cells) come straight from the system with a huge-page hint
// where the platform has one, because first-touch page faults otherwise dominate loading
// a big file. Elements are default-initialised (not zeroed): readers fill them anyway.
void *big_allocate(std::size_t bytes);
void big_deallocate(void *p, std::size_t bytes) noexcept;

template <typename T>
struct BigAllocator {
    using value_type = T;

    BigAllocator() noexcept = default;
    template <typename U>
    BigAllocator(const BigAllocator<U> &) noexcept
    {
    }

    T *allocate(std::size_t n) { return static_cast<T *>(big_allocate(n * sizeof(T))); }
    void deallocate(T *p, std::size_t n) noexcept { big_deallocate(p, n * sizeof(T)); }

    template <typename U>
    void construct(U *p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const BigAllocator<U> &) const noexcept
    {
        return true;
    }
};

} // namespace quellin
