// The keys of requests seen lately over UDP, so that a repeat of one (a
// phone sends a request again until its answer comes) is known as such.
//
// A key lives at least the longest gap between a phone's repeats of a
// request (T2, 4 s) and a second more after it was last remembered: the
// keys sit in three generations of about 2.5 s each, the oldest started
// afresh as time passes, all of them after a quiet spell.  Each generation
// is an open-addressing table of 32-bit keys (0 is no key) at most half
// full: the tables take what the rate of requests asks for, and shrink back
// with it.
//
// Not shared: an instance belongs to the thread that uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class repeat_keys {
public:
    // Moves the generations on to `now` (scheduler clock, ns).
    void advance(uint64_t now);
    // True when the key (not 0) was remembered within its life.
    bool holds(uint32_t key) const;
    // Remembers the key (not 0) from the last `advance` on.
    void remember(uint32_t key);
    // Keys remembered now, a key of two generations counted twice (tests).
    int64_t count() const;

private:
    struct generation {
        std::vector<uint32_t> slots;
        size_t count = 0;

        size_t find_slot(uint32_t key) const;
        bool holds(uint32_t key) const { return !slots.empty() && slots[find_slot(key)] == key; }
        void insert(uint32_t key);
        void grow();
        void restart(size_t expected);
    };
    static constexpr int generation_count = 3;
    generation generations_[generation_count];
    int current_ = 0;
    uint64_t current_since_ = 0;
};
