// The table of 1024 call ports and the map from SIP Call-ID to port index:
// allocation of a port for a new dialog, lookup by Call-ID and tags,
// release, and the start-up step that opens the table.
//
// `call_ports` holds exactly `call_port_count` ports once
// `create_call_ports` has run (before the threads start); a port's position
// is its index and a port never moves.  The ports are built in groups of
// `call_port_group_size` when one of the group is first touched, so a
// server that has placed few calls since its start (a registrar, a quiet
// night) does not hold the whole table (some 10 MB) resident; a group,
// once built, stays, and the round robin below reaches every group after
// some 1 000 calls.  `call_port_map` is an ordered multimap from
// Call-ID to index: an allocated port has one entry under its Call-ID, and
// several ports may share a Call-ID (a call passing through with its
// Call-ID unchanged, forked or looped requests).  The map holds at most
// `call_port_count` entries.  A slot is free while its port's `index` is
// -1; the map and the indexes are kept in agreement, but a slot can be
// free while its Call-ID is still listed (allocation skips such a slot and
// logs it).
//
// Allocation is round robin: a cursor offers the slot after the one it
// offered last, so a released slot is offered again only after the 1023
// others, which makes it rare that a late command or callback of an old
// dialog meets the slot's next dialog.
//
// Threads and locks: everything here runs in the server half under
// srv_run_mutex (the server timer thread; the RTP thread reads the map
// under the same lock); the functions that touch the map assert it under
// their own names.  The SIP stack allocates and finds ports for received
// requests; the control half's commands allocate, prepare and release
// them; the time-outs release them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "core/str.h"
#include "media/call_port/call_port.h"

constexpr int call_port_group_size = 64;

class call_port_slots {
public:
    call_port_slots() = default;
    ~call_port_slots();
    call_port_slots(const call_port_slots&) = delete;
    call_port_slots& operator=(const call_port_slots&) = delete;

    // The port of a slot, its group built first when none of it was
    // touched yet; any thread may ask.
    call_port& operator[](size_t i) {
        call_port* group = groups_[i / call_port_group_size].load(std::memory_order_acquire);
        if (!group) [[unlikely]]
            group = build_group(i / call_port_group_size);
        return group[i % call_port_group_size];
    }
    // 0 until create_call_ports, call_port_count afterwards.
    size_t size() const { return created_ ? call_port_count : 0; }
    bool empty() const { return !created_; }
    // Groups built so far.
    int32_t groups_built() const;

    // Every slot in order (building the groups).
    class iterator {
    public:
        iterator(call_port_slots& t, size_t i) : table_(&t), i_(i) {}
        call_port& operator*() const { return (*table_)[i_]; }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const iterator& o) const { return i_ != o.i_; }

    private:
        call_port_slots* table_;
        size_t i_;
    };
    iterator begin() { return iterator(*this, 0); }
    iterator end() { return iterator(*this, size()); }

private:
    friend void create_call_ports();
    call_port* build_group(size_t g);

    std::array<std::atomic<call_port*>, call_port_count / call_port_group_size> groups_{};
    bool created_ = false;
};
static_assert(call_port_count % call_port_group_size == 0);

// The indexes of a port set (peers, listeners) as they are now, for a walk
// whose steps may change the set: a send can release a port.  Up to
// `inline_count` without a heap block, which covers every call but a
// conference's; the packet paths take one per packet.
class port_snapshot {
public:
    explicit port_snapshot(const std::set<int32_t>& ports);
    port_snapshot(const port_snapshot&) = delete;
    port_snapshot& operator=(const port_snapshot&) = delete;
    const int32_t* begin() const { return data_; }
    const int32_t* end() const { return data_ + size_; }

    static constexpr size_t inline_count = 8;

private:
    std::array<int32_t, inline_count> inline_;
    std::vector<int32_t> heap_;
    const int32_t* data_ = nullptr;
    size_t size_ = 0;
};

extern call_port_slots& call_ports;
extern std::multimap<str, int32_t>& call_port_map;

// Opens the table (its ports are built as they are first touched); once,
// at start-up, before any thread starts.  No port is in use afterwards.
void create_call_ports();

// A port newly taken for the Call-ID, its local tag registered for the
// dialog's CSeq numbers; -1 when every slot is busy or the map is full.
// The caller prepares the port and puts the tag into its local_party.
int32_t allocate_call_port(const str& call_id, const str& tag);
// The port serving a message with this Call-ID and tags, or -1.  A port
// matches on a non-empty local tag equal to its own or a non-empty remote
// tag equal to its remote party's; without a match, a Call-ID listed under
// exactly one port finds that port unless `exact` is set.  The found
// port's missing tags are filled in from the message.
int32_t find_port(const str& call_id, const str& local_tag, const str& remote_tag, bool exact);
// The port that a command's call-port reference names: a Call-ID of the
// map wins over a decimal index; -1 (logged at SIP level 7) when the
// reference names no port in use.
int32_t lookup_index(const str& reference);
// Releases a port: its listeners' monitoring ended, its peers dropped, its
// map entry removed, the port cleared, its CSeq entry removed and the
// control half told (message 16).  An index outside 0 to 1023 is ignored.
void erase_call_port(int32_t index);
// Entries of the map.
int32_t call_port_map_size();
// The first port in Call-ID order that sends RTP; -1 for none.
int32_t first_sending_port();
// The overload guard's drop of a port's call: hung up with the Reason
// "Preemption;cause=3;text=\"Resouce Exhaustion\"",
// logged with the load, the setting performance_limit and the number of
// calls, and its sending flag cleared.  An index outside 0 to 1023 is only
// logged.
void resource_hangup(int32_t index, int32_t load_percent, int32_t limit_setting, int32_t calls);
