// The CO-line services of the trunk administration (see the header).
#include "trunks/trunk_co_line_services.h"

namespace {
trunk_co_line_services co_services;
}  // namespace

trunk_co_line_services& trunk_co_line_services_to_install() { return co_services; }

void sync_trunk_colines(int32_t trunk, const str& list, http_session* session) {
    if (co_services.sync_trunk_colines) co_services.sync_trunk_colines(trunk, list, session);
}

str trunk_colines_text(int32_t trunk) {
    return co_services.trunk_colines_text ? co_services.trunk_colines_text(trunk) : str();
}
