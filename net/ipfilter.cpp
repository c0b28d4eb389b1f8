// Stand-in for the IP access filter with its static lists and the automatic blacklist.
#include "net/ipfilter.h"

#include "core/no_destroy.h"

namespace {
constinit no_destroy<std::vector<access_list_entry>> entries;
}  // namespace

int32_t ipfilter_check(const str&, int32_t) { return 0; }

void report_failed_authentication(uint64_t, const str&, int32_t, int32_t, const str&, const str&) {}

void ipfilter_forget_connection_count(const str&, int32_t) {}

void access_list_clear() { entries.value.clear(); }

void access_list_add_entry(const ip_adr& address, int32_t mask, bool flag, int32_t row) {
    entries.value.push_back(access_list_entry{address, mask, flag, row});
}

const std::vector<access_list_entry>& access_list_entries() { return entries.value; }
