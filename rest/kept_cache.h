// What REST keeps between requests, under one memory budget: the answers
// kept whole (rest/kept_lists.h), the lists kept piece by piece
// (rest/kept_pieces.h) and the name orders of account sets
// (rest/name_order.h).
//
// Each of them keeps its things in a `kept_store` of its own and finds
// them there by its own key; the stores share one clock of use and one
// budget, the system setting "rest_cache_size" in MiB (48 by default,
// what the three kept before they shared it: 16 MiB of whole answers,
// 32 MiB of lists, and the orders unbounded in bytes).  A thing's size is
// what its owner says it takes (its texts and tables, counted after each
// change).  When an answer made from kept things has gone out,
// `trim_kept` drops the least recently used thing of any store, again
// and again, until all of them together fit the budget; the thing that
// answer came from stays, however large.  Nothing is dropped while an
// answer is being made, so what a maker holds (a name order's names, a
// list's pieces) stays valid until its answer is sent.
//
// A store also holds at most a count of things (`most`), which bounds its
// lookups (a walk over its things); past it, the store's own least
// recently used thing goes.
//
// Scale: a few hundred things in all; a use costs one clock step, a trim
// that finds the stores within the budget three additions, a drop one
// walk over every store's things.  Control half only, under
// ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The budget of every store together in bytes: the setting
// "rest_cache_size" in MiB; a text that is no whole number from 0 to
// 1 TiB gives the default.
int64_t kept_budget();
// A new mark of use, later than every earlier one of any store.
uint64_t next_kept_use();

// What the trim asks of one store: the bytes its things take, the use of
// its least recently used thing other than `keep` (0 when it has none),
// and dropping that thing.
struct kept_shelf {
    std::function<int64_t()> bytes;
    std::function<uint64_t(const void* keep)> oldest_use;
    std::function<void(const void* keep)> drop_oldest;
};
// Adds a store to those the trim looks at (its constructor calls it).
void join_kept_stores(kept_shelf shelf);

// Drops the least recently used things of every store, `keep` (a thing
// of any store, or null) excepted, until they take no more than the
// budget together.
void trim_kept(const void* keep);
// For tests: the bytes that every store's things take together.
int64_t kept_bytes();

// The things of one kind, each owned here and never moved while kept.
// The store lives as long as the process (a function-local no_destroy,
// as the trim holds on to it).
template <class T>
class kept_store {
public:
    explicit kept_store(int most) : most_(most) {
        join_kept_stores({[this] { return bytes_; }, [this](const void* keep) { return oldest_use(keep); },
                          [this](const void* keep) { drop(oldest(keep)); }});
    }
    kept_store(const kept_store&) = delete;
    kept_store& operator=(const kept_store&) = delete;

    // The first thing that `matches` takes, now the most recently used;
    // null when none does.
    template <class F>
    T* find(F&& matches) {
        for (slot& s : slots_)
            if (matches(*s.thing)) {
                s.last_use = next_kept_use();
                return s.thing.get();
            }
        return nullptr;
    }
    // Keeps `thing` as the most recently used, of no size yet; when the
    // store holds `most` things, its least recently used goes first.
    T& keep(std::unique_ptr<T> thing) {
        if (static_cast<int>(slots_.size()) >= most_) drop(oldest(nullptr));
        slots_.push_back(slot{std::move(thing), next_kept_use(), 0});
        return *slots_.back().thing;
    }
    // What `thing`, kept here, takes now.
    void sized(const T& thing, int64_t bytes) {
        for (slot& s : slots_)
            if (s.thing.get() == &thing) {
                bytes_ += bytes - s.bytes;
                s.bytes = bytes;
            }
    }
    // Calls `f(thing)` for every thing, in no particular order.
    template <class F>
    void for_each(F&& f) const {
        for (const slot& s : slots_) f(*s.thing);
    }
    void clear() {
        slots_.clear();
        bytes_ = 0;
    }
    int count() const { return static_cast<int>(slots_.size()); }

private:
    struct slot {
        std::unique_ptr<T> thing;
        uint64_t last_use;
        int64_t bytes;
    };
    size_t oldest(const void* keep) const {
        size_t found = slots_.size();
        for (size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].thing.get() != keep &&
                (found == slots_.size() || slots_[i].last_use < slots_[found].last_use))
                found = i;
        return found;
    }
    uint64_t oldest_use(const void* keep) const {
        const size_t at = oldest(keep);
        return at == slots_.size() ? 0 : slots_[at].last_use;
    }
    void drop(size_t at) {
        if (at >= slots_.size()) return;
        bytes_ -= slots_[at].bytes;
        slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(at));
    }

    const int most_;
    std::vector<slot> slots_;
    int64_t bytes_ = 0;
};
