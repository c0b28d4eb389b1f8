// Stand-in for the trunk registration and discovery of the trunk signalling.
#include "trunks/trunk_registration.h"

#include "core/format.h"
#include "core/log.h"
#include "trunks/server_trunks.h"

void start_trunk_registration(trunk& t) {
    if (t.disabled)
        log_message(log_category::trunk, 5, "Trunk %s is disabled. Not sending registration", format_arg_str(t.name));
}

void discover_trunk(trunk&) {}
