// The CO-line services of the trunk administration (see the header).
#include "trunks/trunk_co_line_services.h"

namespace {
trunk_co_line_services services;
}  // namespace

trunk_co_line_services& trunk_co_line_services_to_install() { return services; }

void sync_trunk_colines(int32_t trunk, const str& list, http_session* session) {
    if (services.sync_trunk_colines) services.sync_trunk_colines(trunk, list, session);
}

str trunk_colines_text(int32_t trunk) {
    return services.trunk_colines_text ? services.trunk_colines_text(trunk) : str();
}
