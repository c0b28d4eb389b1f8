// What the incoming-call path needs of the folders above the calls: the
// account's credential pairs and permissions (accounts), hot desking
// (accounts), the caller-number script and the spam-lookup script
// (script), and the trunk's CO lines (trunks).  Filled once at start-up by
// their owners; an absent service answers as documented on each field.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <vector>

#include "channel/incoming_call_record.h"
#include "core/str.h"
#include "sip/name_addr.h"

// The users that a trunk's number script is given, and what it answers.
struct trunk_number_query {
    str called;  // user of the called URI
    str to, from, pai, ppi, rpi;
};
struct trunk_numbers {
    str called;   // "did"
    str calling;  // "ani"
};

// The texts that the spam-lookup script is given.
struct spam_lookup_query {
    str provider;
    str uri;
    str from_display, from_number;
    str to_display, to_number;
};

// The request of a CO line for a call arriving on a trunk.
struct co_line_request {
    int32_t trunk = 0;
    str excluded_type;  // "o": lines for outgoing calls only are not taken
    int32_t user = 0;
    str destination_uri;
    str to, contact;
};

// The inbound rate of a trunk call (its connect charge, charging interval
// in seconds, the price of one interval and the rate's name).
struct trunk_call_rate {
    str connect_charge;  // a money amount
    int32_t interval = 0;
    str price;
    str name;
};

struct incoming_call_services {
    // Appends the pairs under which the account may authenticate (absent:
    // none, so the caller cannot authenticate).
    void (*account_credentials)(int32_t account, const str& user, std::vector<str_pair>& out) = nullptr;
    // The account's address: its name, "@" and its domain's name (absent:
    // empty).
    str (*account_address)(int32_t account) = nullptr;
    // Whether the account holds the permission (absent: it does not).
    bool (*has_permission)(int32_t account, const str& permission) = nullptr;
    // The extension logged in by hot desking at the phone of that account
    // name; 0 when none (absent: none).
    int32_t (*find_extension_by_cfr)(int32_t domain, const str& name) = nullptr;
    // True when the address names neither an account of the domain nor a
    // phone number (absent: every caller is known).
    bool (*is_unknown_name_address)(int32_t domain, const name_addr& address) = nullptr;
    // Runs the trunk's number script; false when it gave nothing (absent:
    // false).
    bool (*trunk_number_script)(int32_t trunk, const trunk_number_query& query, trunk_numbers& out) = nullptr;
    // Starts the spam-lookup script for the call; true when the script took
    // it and will resume it later with `resume_incoming_call` and the
    // record's message (absent: false, the call goes on).  The script's
    // answer is bounded in time by the script host.
    bool (*spam_lookup)(int32_t domain, const incoming_call_record& record, const spam_lookup_query& query) = nullptr;
    // Takes a free CO line of the trunk; true when the trunk has none or one
    // was taken (its id in `line`), false when every line is busy (absent:
    // true without a line).
    bool (*allocate_co_line)(const co_line_request& request, int32_t& line) = nullptr;
    // True when the line's seizure has run out, which it then releases
    // (absent: false).
    bool (*co_line_seize_expired)(int32_t line) = nullptr;
    // The inbound rate of the number on the trunk (absent: none, nothing is
    // charged).
    trunk_call_rate (*inbound_call_rate)(int32_t domain, int32_t account, int32_t trunk, const str& number,
                                         const str& global_number) = nullptr;
    // Schedules a wake-up element of the account due `seconds` from now
    // (absent: nothing is scheduled).
    void (*add_wakeup_element)(int32_t seconds, int32_t account, const str& kind, const str& text,
                               const str& text2) = nullptr;
};
incoming_call_services& incoming_call_services_to_install();
const incoming_call_services& incoming_calls();
