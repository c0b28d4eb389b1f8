// The IP access filter and the automatic blacklist, as the connection
// acceptance uses them.
//
// Stand-in for the IP access filter with its static lists and the automatic blacklist.
// The entries of the access list are kept but not yet consulted, and
// nothing is counted.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "net/ip_adr.h"

// Kinds of traffic.
constexpr int32_t ipfilter_kind_sip = 2;
constexpr int32_t ipfilter_kind_http = 3;

// 1 when the address (4 or 16 bytes) is white-listed for the kind, -1 when
// it is blacklisted, 0 otherwise.
int32_t ipfilter_check(const str& address, int32_t kind);
// Adds the weight to the address's failure count and blacklists it at the
// limit of the settings.
void report_failed_authentication(uint64_t now_ns, const str& address, int32_t weight, int32_t kind,
                                  const str& protocol, const str& detail);
// Forgets the address's connection count of the kind.
void ipfilter_forget_connection_count(const str& address, int32_t kind);

// One entry of the access list: an address with its prefix length, the
// row's flag (its "type" is "true") and the "accesslist" row it came from.
struct access_list_entry {
    ip_adr address;
    int32_t mask = 0;
    bool flag = false;
    int32_t row = 0;
};
// The list is rebuilt from the "accesslist" rows after every database load
// (control half).
void access_list_clear();
void access_list_add_entry(const ip_adr& address, int32_t mask, bool flag, int32_t row);
const std::vector<access_list_entry>& access_list_entries();
