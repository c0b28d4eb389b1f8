/*
 * Keeps the call-quality histories in one process-wide store and forwards chart, JSON and restore
 * requests to the `mos_history` concerned. The accessors hand out references into that store, so
 * recording and drawing work on the same object.
 */
#include "billing/mos_charts.h"

#include <map>

#include "core/format.h"
#include "core/no_destroy.h"
#include "trunks/area_code_groups.h"

namespace {

struct mos_stores {
    mos_history system;
    std::map<int32_t, mos_history> domains;
    std::map<int32_t, mos_history> extensions;
    std::map<int32_t, mos_history> trunks;
};

// Built at the first call, so no initialisation order between source files matters.
mos_stores& stores() {
    static no_destroy<mos_stores> s;
    return s.value;
}

}  // namespace

mos_history& system_mos_history() { return stores().system; }

// Replaces the maps as well, so references obtained earlier from the domain, extension or trunk
// accessors dangle afterwards.
void reset_mos_histories_for_test() { stores() = mos_stores(); }
// `operator[]` inserts an empty history for an unknown number, so even a chart request raises the
// counts in `extcall_statistics_json`. Later insertions leave earlier references valid, as
// `std::map` never moves its elements.
mos_history& domain_mos_history(int32_t domain) { return stores().domains[domain]; }
mos_history& extension_mos_history(int32_t account) { return stores().extensions[account]; }
mos_history& trunk_mos_history(int32_t trunk) { return stores().trunks[trunk]; }

str system_mos_chart() { return system_mos_history().chart_png(); }
str domain_mos_chart(int32_t domain) { return domain_mos_history(domain).chart_png(); }
str extension_mos_chart(int32_t account) { return extension_mos_history(account).chart_png(); }
str trunk_mos_chart(int32_t trunk) { return trunk_mos_history(trunk).chart_png(); }

str system_mos_json(uint64_t now_ms) { return system_mos_history().to_json(now_ms); }

void restore_system_mos(uint64_t file_ms, uint64_t now_ms, const json_value& history) {
    system_mos_history().restore(file_ms, now_ms, history);
}

str extcall_statistics_json() {
    const mos_stores& s = stores();
    return str(
        "{\"areacodes\":%d,\"areadescr\":%d,\"trunk_mos_images\":%d,\"extension_mos_images\":%d,"
        "\"domain_mos_images\":%d}",
        format_arg_int(area_count()), format_arg_int(static_cast<int32_t>(area_code_descriptions().size())),
        format_arg_int(static_cast<int32_t>(s.trunks.size())),
        format_arg_int(static_cast<int32_t>(s.extensions.size())),
        format_arg_int(static_cast<int32_t>(s.domains.size())));
}
