/*
 * Stores a function pointer with its arguments for a later call, and keeps a live count per
 * function. The constructors cast the function to one common pointer type and record a kind, which
 * `run` uses to cast it back. An object keeps a pointer to the count slot it was added to, so
 * copying, resetting and destroying it need no map lookup. One lock guards the counts and names;
 * `run` does not take it.
 */
#include "core/callback.h"

#include <map>
#include <utility>

#include "core/format.h"
#include "core/no_destroy.h"

namespace {

// Constant initialization makes the lock ready before any dynamic initializer runs, so a callback
// argument with static storage in another source file can take it.
constinit no_destroy<named_mutex> stats_lock_storage;

// Both guarded by callback_stats_lock.  Entries are created at 0 on first
// use and never removed, so the report also shows functions whose work is
// all done.
struct callback_stats {
    std::map<callback_fn, int32_t> live;
    int32_t none = 0;
    // Holds the caller's pointer, not a copy, so a name has to stay valid for as long as reports
    // are made.
    std::map<callback_fn, const char*> names;
};

callback_stats& stats() {
    static no_destroy<callback_stats> s;
    return s.value;
}

// The count slot of a function; map nodes never move, so the slot stays
// valid for the life of the process.  Caller holds callback_stats_lock.
int32_t* slot_of(callback_fn f) { return f ? &stats().live[f] : &stats().none; }

template <class F>
callback_fn identity(F f) {
    // The result serves as a key and for storage; a function with another signature must be cast
    // back to its own type before the call, as `run` does.
    return reinterpret_cast<callback_fn>(f);
}

}  // namespace

named_mutex& callback_stats_lock = stats_lock_storage.value;

// The other constructors, except the copy constructor, end up here, so the count is raised before
// their arguments are stored. Should storing one throw, the object already counts as constructed
// and its destructor takes the count back.
callback_argument::callback_argument(callback_kind kind, callback_fn f) : kind_(kind), function_(f) {
    callback_stats_lock.lock("callback_argument", 1);
    live_ = slot_of(f);
    ++*live_;
    callback_stats_lock.unlock("callback_argument", 2);
}

callback_argument::callback_argument() : callback_argument(callback_kind::plain, nullptr) {}

callback_argument::callback_argument(callback_fn f) : callback_argument(callback_kind::plain, f) {}

callback_argument::callback_argument(callback_fn_str f, const str& a)
    : callback_argument(callback_kind::string, identity(f)) {
    a_ = a;
}

callback_argument::callback_argument(callback_fn_int f, int32_t n)
    : callback_argument(callback_kind::integer, identity(f)) {
    n_ = n;
}

callback_argument::callback_argument(callback_fn_str2 f, const str& a, const str& b)
    : callback_argument(callback_kind::two_strings, identity(f)) {
    a_ = a;
    b_ = b;
}

callback_argument::callback_argument(callback_fn_str_int f, const str& a, int32_t n)
    : callback_argument(callback_kind::string_integer, identity(f)) {
    a_ = a;
    n_ = n;
}

callback_argument::callback_argument(callback_fn_str3 f, const str& a, const str& b, const str& c)
    : callback_argument(callback_kind::three_strings, identity(f)) {
    a_ = a;
    b_ = b;
    c_ = c;
}

callback_argument::callback_argument(callback_fn_packet f, const packet_handle& packet)
    : callback_argument(callback_kind::packet, identity(f)) {
    packet_ = packet;
}

callback_argument::callback_argument(const callback_argument& other)
    : kind_(other.kind_),
      function_(other.function_),
      live_(other.live_),
      a_(other.a_),
      b_(other.b_),
      c_(other.c_),
      n_(other.n_),
      packet_(other.packet_) {
    callback_stats_lock.lock("callback_argument", 1);
    ++*live_;
    callback_stats_lock.unlock("callback_argument", 2);
}

callback_argument& callback_argument::operator=(const callback_argument& other) {
    if (this == &other) return *this;
    callback_stats_lock.lock("operator=", 1);
    // The old slot is lowered while `live_` still points at it. When both objects name the same
    // function, its count goes down and up by one and ends unchanged.
    --*live_;
    ++*other.live_;
    callback_stats_lock.unlock("operator=", 2);
    kind_ = other.kind_;
    function_ = other.function_;
    live_ = other.live_;
    a_ = other.a_;
    b_ = other.b_;
    c_ = other.c_;
    n_ = other.n_;
    packet_ = other.packet_;
    return *this;
}

callback_argument::~callback_argument() {
    callback_stats_lock.lock("~callback_argument", 1);
    // After `reset` the slot is that of "none", so this is right for an emptied object too.
    --*live_;
    callback_stats_lock.unlock("~callback_argument", 2);
}

void callback_argument::reset() {
    // Without a function the object is already counted under "none", so a second reset leaves the
    // counts alone.
    if (function_) {
        callback_stats_lock.lock("reset", 1);
        --*live_;
        live_ = &stats().none;
        ++*live_;
        callback_stats_lock.unlock("reset", 2);
        function_ = nullptr;
    }
    a_.clear();
    b_.clear();
    c_.clear();
    // Released after the lock is given back, since dropping the last reference runs the packet's
    // `free`.
    packet_.reset();
}

void callback_argument::swap(callback_argument& other) {
    std::swap(kind_, other.kind_);
    std::swap(function_, other.function_);
    // The slot pointer travels with the function, so the number of objects per slot stays the same
    // and the counts need no lock.
    std::swap(live_, other.live_);
    std::swap(a_, other.a_);
    std::swap(b_, other.b_);
    std::swap(c_, other.c_);
    std::swap(n_, other.n_);
    std::swap(packet_, other.packet_);
}

void callback_argument::run() const {
    if (!function_) return;
    switch (kind_) {
        case callback_kind::plain:
            function_();
            return;
        case callback_kind::string:
            reinterpret_cast<callback_fn_str>(function_)(a_);
            return;
        case callback_kind::integer:
            reinterpret_cast<callback_fn_int>(function_)(n_);
            return;
        case callback_kind::two_strings:
            reinterpret_cast<callback_fn_str2>(function_)(a_, b_);
            return;
        case callback_kind::string_integer:
            reinterpret_cast<callback_fn_str_int>(function_)(a_, n_);
            return;
        case callback_kind::three_strings:
            reinterpret_cast<callback_fn_str3>(function_)(a_, b_, c_);
            return;
        case callback_kind::packet: {
            // The callee may drop the last other reference; this copy keeps
            // the packet alive until the call returns.
            packet_handle held(packet_);
            reinterpret_cast<callback_fn_packet>(function_)(held);
            return;
        }
    }
}

void register_callback_name(callback_fn f, const char* name) {
    if (!f) return;
    callback_stats_lock.lock("register_callback_name", 1);
    // Names are looked up when the report is built, so one registered late still applies to
    // arguments that already exist.
    stats().names[f] = name;
    callback_stats_lock.unlock("register_callback_name", 2);
}

str callback_functions() {
    str body;
    callback_stats_lock.lock("callback_functions", 1);
    const callback_stats& s = stats();
    body = str("\"none\":%d", format_arg_int(s.none));
    for (const auto& [f, n] : s.live) {
        auto it = s.names.find(f);
        const char* name = it == s.names.end() ? "unknown" : it->second;
        body += ',';
        body += str("%j:%d", format_arg_str(str(name)), format_arg_int(n));
    }
    callback_stats_lock.unlock("callback_functions", 2);
    return str("{%s}", format_arg_str(body));
}

int32_t callback_live_count(callback_fn f) {
    callback_stats_lock.lock("callback_live_count", 1);
    // Uses `find` rather than indexing, so asking about an uncounted function adds no entry to the
    // report. A null function is never a key and gives 0; `callback_none_count` has that number.
    auto it = stats().live.find(f);
    int32_t n = it == stats().live.end() ? 0 : it->second;
    callback_stats_lock.unlock("callback_live_count", 2);
    return n;
}

int32_t callback_none_count() {
    callback_stats_lock.lock("callback_none_count", 1);
    int32_t n = stats().none;
    callback_stats_lock.unlock("callback_none_count", 2);
    return n;
}
