// The log line of a CDR handed to a target: category SOAP, level 9, in the
// global log and the domain's log, each when its threshold allows, with
// the delivered text as the entry's detail.
#pragma once

#include <cstdint>

#include "core/str.h"

void log_cdr_delivery(int32_t domain, const str& line, const str& detail);
