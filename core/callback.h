// Callback arguments: deferred work as a value, and the live counts per
// callback function.
//
// A `callback_argument` names a function and holds the arguments to call it
// with, by value: strings, an integer or a counted reference to a shared
// packet, never a pointer into another object.  A callback finds its target
// again by identifier and gives up quietly when it is gone.  Every timer
// holds one; the timer queue runs a private copy when the timer fires.
//
// Every live argument is counted under the function it names (or "none"),
// and `callback_functions` reports the counts by callback name, which is how
// leaks of timers and deferred work show up in the memory report.  The names
// come from a registration table that each subsystem fills at start-up with
// its own callbacks (`register_callback_name`); others are "unknown".
//
// Locking: `callback_stats_lock` guards the counts and the names; the timer
// functions take it while they hold `timer_lock` (order: timer_lock, then
// callback_stats_lock).  An argument itself belongs to one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/named_mutex.h"
#include "core/str.h"

// The header of an object shared by timers through counted references (the
// SIP stack's client transaction).  The object begins with it; `free`
// destroys the whole object when the last reference goes.
struct shared_packet {
    std::atomic<int32_t> references{0};
    void (*free)(shared_packet* packet) = nullptr;
};

// A counted reference to a shared_packet; empty by default.
class packet_handle {
public:
    packet_handle() = default;
    explicit packet_handle(shared_packet* packet) : packet_(packet) { take(packet_); }
    packet_handle(const packet_handle& other) : packet_(other.packet_) { take(packet_); }
    packet_handle& operator=(const packet_handle& other) {
        take(other.packet_);
        shared_packet* old = packet_;
        packet_ = other.packet_;
        drop(old);
        return *this;
    }
    ~packet_handle() { drop(packet_); }
    // Releases the reference and empties the handle.
    void reset() {
        shared_packet* old = packet_;
        packet_ = nullptr;
        drop(old);
    }
    shared_packet* get() const { return packet_; }
    explicit operator bool() const { return packet_ != nullptr; }

private:
    static void take(shared_packet* p) {
        if (p) p->references.fetch_add(1, std::memory_order_relaxed);
    }
    static void drop(shared_packet* p) {
        if (p && p->references.fetch_sub(1, std::memory_order_acq_rel) == 1 && p->free) p->free(p);
    }
    shared_packet* packet_ = nullptr;
};

// What the function is called with.
enum class callback_kind : uint32_t {
    plain = 1,           // nothing
    string = 2,          // the first string
    integer = 3,         // the integer
    two_strings = 4,     // the first and second strings
    string_integer = 5,  // the first string and the integer
    three_strings = 6,   // the three strings
    packet = 7,          // a counted reference to the shared packet
};

// The identity of a callback function, whatever its signature.
using callback_fn = void (*)();
using callback_fn_str = void (*)(const str&);
using callback_fn_int = void (*)(int32_t);
using callback_fn_str2 = void (*)(const str&, const str&);
using callback_fn_str_int = void (*)(const str&, int32_t);
using callback_fn_str3 = void (*)(const str&, const str&, const str&);
using callback_fn_packet = void (*)(const packet_handle&);

class callback_argument {
public:
    // Names no function (counted under "none").
    callback_argument();
    explicit callback_argument(callback_fn f);
    callback_argument(callback_fn_str f, const str& a);
    callback_argument(callback_fn_int f, int32_t n);
    callback_argument(callback_fn_str2 f, const str& a, const str& b);
    callback_argument(callback_fn_str_int f, const str& a, int32_t n);
    callback_argument(callback_fn_str3 f, const str& a, const str& b, const str& c);
    callback_argument(callback_fn_packet f, const packet_handle& packet);
    callback_argument(const callback_argument& other);
    callback_argument& operator=(const callback_argument& other);
    ~callback_argument();

    // Forgets the function (its count moves to "none"), empties the strings
    // and releases the packet; the kind and the integer stay.
    void reset();
    // Calls the function as the kind says; nothing when none is named.
    void run() const;
    // Exchanges the contents; the live counts stay as they are.
    void swap(callback_argument& other);

    callback_kind kind() const { return kind_; }
    callback_fn function() const { return function_; }
    bool has_function() const { return function_ != nullptr; }

private:
    callback_argument(callback_kind kind, callback_fn f);

    callback_kind kind_;
    callback_fn function_;
    int32_t* live_;  // the live count of the function (or "none"); stable
    str a_;
    str b_;
    str c_;
    int32_t n_ = 0;
    packet_handle packet_;
};

extern named_mutex& callback_stats_lock;

// Gives a callback function its name in the statistics.  Subsystems call it
// once at start-up for each of their callbacks; a later call for the same
// function replaces the name.
void register_callback_name(callback_fn f, const char* name);
template <class F>
requires(!std::same_as<F, callback_fn>) void register_callback_name(F f, const char* name) {
    register_callback_name(reinterpret_cast<callback_fn>(f), name);
}

// The live counts as one JSON object: "none" first, then one member per
// function ever counted, named from the registration table or "unknown".
str callback_functions();
// The live count of a function (tests and diagnostics).
int32_t callback_live_count(callback_fn f);
int32_t callback_none_count();
