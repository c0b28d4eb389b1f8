// An allocator for the C++ peers of the benchmarks that takes memory from the
// C library's malloc and free, as those libraries get it in their own
// programs, instead of from this process's pooled operator new.
#pragma once

#include <cstdlib>
#include <string>

namespace bench {

template <class T>
struct glibc_allocator {
    using value_type = T;
    glibc_allocator() = default;
    template <class U>
    glibc_allocator(const glibc_allocator<U>&) {}
    T* allocate(size_t n) {
        void* p = ::malloc(n * sizeof(T));
        if (!p) abort();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { ::free(p); }
    bool operator==(const glibc_allocator&) const { return true; }
};

using glibc_string = std::basic_string<char, std::char_traits<char>, glibc_allocator<char>>;

}  // namespace bench
