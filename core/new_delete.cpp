// The global allocation operators, served by the string pools.
//
// Compiled only with CALVORN_POOLS.  They must work before any static
// constructor runs and after the static destructors, because the threads
// are never joined: the pools and the string lock are constant-initialised
// and never destroyed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/str.h"

namespace {

void* allocate(std::size_t n) {
    // A zero-byte request still gets a unique pointer.
    return str::malloc(n == 0 ? 1 : n);
}

// Blocks are carved from C-heap memory, so their text areas are aligned as
// malloc aligns (16 bytes); larger alignments over-allocate and keep the
// block's own address just below the aligned pointer.
constexpr std::size_t block_alignment = alignof(std::max_align_t);

void* allocate_aligned(std::size_t n, std::align_val_t al) {
    auto align = static_cast<std::size_t>(al);
    if (align <= block_alignment) return allocate(n);
    // A size near the top of the address space is refused as it is, before
    // the padding below could wrap it round to a small block.
    if (n > SIZE_MAX / 4) return str::malloc(n);
    auto* raw = static_cast<uint8_t*>(str::malloc(n + align + sizeof(void*)));
    auto aligned = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + align - 1) & ~(uintptr_t{align} - 1);
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<void*>(aligned);
}

void release_aligned(void* p, std::align_val_t al) {
    if (!p) return;
    if (static_cast<std::size_t>(al) <= block_alignment)
        str::free(p);
    else
        str::free(static_cast<void**>(p)[-1]);
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t al) { return allocate_aligned(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return allocate_aligned(n, al); }
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
    return allocate_aligned(n, al);
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
    return allocate_aligned(n, al);
}

void operator delete(void* p) noexcept { str::free(p); }
void operator delete[](void* p) noexcept { str::free(p); }
void operator delete(void* p, std::size_t) noexcept { str::free(p); }
void operator delete[](void* p, std::size_t) noexcept { str::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { str::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { str::free(p); }
void operator delete(void* p, std::align_val_t al) noexcept { release_aligned(p, al); }
void operator delete[](void* p, std::align_val_t al) noexcept { release_aligned(p, al); }
void operator delete(void* p, std::size_t, std::align_val_t al) noexcept { release_aligned(p, al); }
void operator delete[](void* p, std::size_t, std::align_val_t al) noexcept { release_aligned(p, al); }
void operator delete(void* p, const std::nothrow_t&, std::align_val_t al) noexcept { release_aligned(p, al); }
void operator delete[](void* p, const std::nothrow_t&, std::align_val_t al) noexcept { release_aligned(p, al); }
