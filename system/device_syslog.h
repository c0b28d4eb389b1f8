// The syslog receiver for devices: keeps, per account whose account setting
// "syslog" is "true", the recent syslog lines of the devices registered for
// that account, for the REST view of the user's syslog.
//
// The main loop hands every datagram of the syslog UDP ports (setting
// ip_syslog_port) with its source address to `device_syslog_receive`.
// Lines from addresses that no account owns are dropped unread.  A line is
// "<PRI>" (1 to 3 digits) followed by the message, which is kept as it came
// (header and line end included); priorities above 191 (facility 24 and up)
// are dropped.
//
// Scale: lines live in memory only.  Each account's list holds at most the
// limit of setting syslog_max_size plus one line; a limit outside 0 to
// `device_syslog_max_limit` (a negative one asks for no limit at all) is
// clamped, and the clamping is logged once per value, so a list stays
// bounded whatever the setting says.  One line owned by several accounts is
// stored once per account.
//
// Everything runs in the control half under ctrl_run_mutex; the maps have no
// lock of their own.
#pragma once

#include <cstdint>
#include <list>

#include "core/str.h"

// The largest number of lines an account's list keeps (plus one).
constexpr int64_t device_syslog_max_limit = 10000;

struct device_syslog_record {
    int32_t facility = 0;  // priority / 8
    int32_t level = 0;     // priority % 8, the severity
    uint64_t time = 0;     // wall-clock ms at reception
    str msg;               // the text after the priority field
};

// Reads the priority field of a syslog datagram: true with the priority and
// the message that follows it when the text starts with "<" one to three
// digits ">" and a message of at least one byte.
bool parse_syslog_priority(const str& text, int32_t& priority, str& message);

// One datagram from the address bytes (4 or 16): true when the address has
// an owner (whether or not the line was kept).
bool device_syslog_receive(const str& address, const str& text);

// Owners of an address's lines; an account id of 0 is ignored.
void device_syslog_add_id(int32_t account, const str& address);
void device_syslog_remove_id(int32_t account, const str& address);

// The account's lines as a JSON array, oldest first ("[]" for none).
str device_syslog_json(int32_t account);
// {"messages":N,"users":M}, each member only when not 0.
str device_syslog_stats();

// The account's list (empty when none); for tests and the REST view.
const std::list<device_syslog_record>& device_syslog_records(int32_t account);
// For tests: forgets every owner and line.
void reset_device_syslog_for_test();
