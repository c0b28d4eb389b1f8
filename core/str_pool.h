// String buffer pools: the allocator behind every str buffer and, through the
// replaced global operators new and delete, behind every heap object.
//
// 21 size classes whose blocks (a 32-byte header included) are the powers of
// two from 64 bytes to 64 MiB.  Blocks are carved from spans mapped from the
// kernel (64 KiB, or one block of the classes from 64 KiB up); a released
// block goes to a free list, and `give_back_idle_blocks` unmaps the spans
// whose blocks all lie free on the shared lists, so that what a burst took
// goes back to the kernel once the burst is over.  Blocks of 1 MiB and more
// are unmapped as soon as they are released, so that a large request or
// answer leaves no memory behind.  Requests above the largest class go to
// the C heap in multiples of 32 KiB and return to it.
//
// Each thread keeps a short free list per class for the classes up to
// 128 KiB and takes or gives back blocks from the shared lists a batch at a
// time, so the common take and release touch no lock.  The shared lists,
// the span tables and every counter are guarded by `string_lock`; counters
// change only when spans are mapped or unmapped and large blocks taken from
// or returned to the C heap, so the report is exact whatever the thread
// caches hold.
//
// With the build option CALVORN_POOLS off (sanitizer and valgrind builds)
// every block is its own C-heap allocation, freed on release, so the tools
// see each one; the counters then describe those allocations only, and the
// bytes other threads took lately (under 64 KiB each) may not show yet.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class str;

// A block: this header, then the text area.  While a block is free its
// free-list link is kept in the first bytes of the text area, and the first
// block of a chain of free blocks on a shared list also keeps there the next
// chain and the chain's length.
struct cstring {
    uint64_t spare;              // unused; keeps the header at 32 bytes
    std::atomic<str*> owner;     // while single-threaded: the string that last took a share, or null
    std::atomic<int32_t> refs;   // strings using the block; 0 while free and for str::malloc blocks
    int32_t capacity;            // bytes of the text area
    std::atomic<uint32_t> flags;
    int32_t size_class;          // 0 to 20, 21 for a large block; fixed for the block's life
    uint8_t* text() { return reinterpret_cast<uint8_t*>(this + 1); }
    cstring*& free_next() { return *reinterpret_cast<cstring**>(text()); }
    cstring*& chain_next() { return *reinterpret_cast<cstring**>(text() + sizeof(cstring*)); }
    int32_t& chain_length() { return *reinterpret_cast<int32_t*>(text() + 2 * sizeof(cstring*)); }
};
static_assert(sizeof(cstring) == 32, "the block header is 32 bytes (str::bytes relies on it)");

constexpr uint32_t block_handed_out = 1;  // a raw pointer to the text exists
constexpr uint32_t block_general = 4;     // a str::malloc block

constexpr int size_class_count = 21;

// Index of the first class whose capacity holds n; 21 when none does.
int size_class_of(int64_t n);
int32_t size_class_capacity(int k);

// A block whose capacity holds n, with one reference held by `owner` (null
// for a general allocation: no reference).  Takes no lock on the common path.
cstring* get_cstring_static(int64_t n, str* owner);
void release_cstring(cstring* block);

// Unmaps every span whose blocks all lie free on the shared lists (the
// blocks of a thread's own short list stay); returns the bytes given back.
// Walks the free blocks of each class holding string_lock, so it runs now
// and then (the control half's 15-second tick), not per request.
int64_t give_back_idle_blocks();

// Ends the process with "calvorn: out of memory" on standard error: what
// every allocation does that the system refuses (`n` bytes asked).
[[noreturn]] void out_of_memory(size_t n);

// Counters read by the statistics.
int32_t string_memory_bytes();
uint64_t malloc_bytes_total();
// The same without the lock, for the location scopes around every unit of
// work: a relaxed read that may lag a refill on another thread.
uint64_t pool_bytes_in_use();
uint64_t freed_bytes_total();
int32_t large_buffer_count_now();
void get_buffer_count(int k, int64_t& size, int32_t& count);
void get_other_count(int32_t& count);
// True when the pools carve blocks in batches (CALVORN_POOLS on).
bool pools_enabled();

// Memory dumps requested by the web interface: "dump/info.txt" and one file
// per used block, or the report alone in "dump/quickinfo_%d.txt".  The
// folder and the files are the owner's only (mode 0700 and 0600): a full
// dump holds every live string, secrets included.
void dump_everything();
void quick_dump();
