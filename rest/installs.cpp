#include "rest/installs.h"

#include "rest/request_counts.h"
#include "rest/rest_dispatch.h"
#include "system/memory_report.h"
#include "web/request_routes.h"

void install_rest() {
    request_routes_to_install().rest_dispatch = rest_dispatch;
    set_meminfo_source(meminfo_member::api, rest_counters_json);
}
