// Rate plans and the rate of a destination.
//
// A billing plan is a "billcfg" row: its `rates` cell holds the rate table
// as CSV text (label, prefix, price, interval, connect charge, direction),
// its `data` cell a JSON object whose "currency" the advice of charge
// shows.  A domain names its plan in `bill_plan`.  The rate index holds
// every plan's parsed table by plan id: loaded at start, rebuilt or removed
// entry by entry when a plan changes.  A lookup is the longest prefix of
// the destination that has a rate in the plan's outbound or inbound rates,
// else the rate "*": one index search per prefix length plus one.
//
// Outside input: the rates text comes from administrators' uploads and
// stored files.  Invalid records are dropped; a text beyond
// `rate_table_limit` bytes loads no rate (logged, BILL level 2).
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "billing/money_amount.h"
#include "core/str.h"

constexpr int rate_table_limit = 16 << 20;
// The interval of a record without a usable one, in seconds.
constexpr int32_t default_rate_interval = 60;
// Longer intervals are no usable interval: the charging tick counts in
// milliseconds.
constexpr int32_t max_rate_interval = 86400;

struct rate_entry {
    str label;
    str prefix;  // as written
    money_amount price;
    int32_t interval = default_rate_interval;
    money_amount connect_charge;
    bool inbound = false;
};

struct rate_plan {
    std::vector<rate_entry> entries;  // the valid records in text order
    // Prefix -> position in `entries`; a later duplicate replaces an earlier.
    std::map<str, int> outbound_index;
    std::map<str, int> inbound_index;
};

// Reads every plan of "billcfg", in id order, into an emptied rate index.
void load_rate_index();
// (Re)builds the plan's entry from its rate table text.
void load_rate_plan(int32_t plan, const str& rates);
// Forgets the plan (nothing when it has no entry).
void remove_rate_plan(int32_t plan);
// The plan's entry; nullptr when it has none.
const rate_plan* find_rate_plan(int32_t plan);

struct found_rate {
    money_amount connect_charge;
    int32_t interval = 0;
    money_amount price;
    str label;
};
// The rate of the destination in the domain's plan; false (and `out`
// untouched) when the domain has no plan or the plan no rate for it.
bool find_rate(int32_t domain, bool outbound, const str& destination, found_rate& out);
// The "currency" of the domain's plan data; empty when there is none.
str plan_currency(int32_t domain);

// Index searches made by lookups since the program started; shows what a
// lookup costs.
uint64_t rate_index_searches();
