#include "net/ipfilter.h"

int32_t ipfilter_check(const str&, int32_t) { return 0; }

void report_failed_authentication(uint64_t, const str&, int32_t, int32_t, const str&, const str&) {}

void ipfilter_forget_connection_count(const str&, int32_t) {}
