// A table of trunk views for the call port tests, put behind the trunks'
// slots of the dialog code; failure counts kept beside it.
#pragma once

#include <map>

#include "media/dialog_lookups.h"

namespace dialog_trunk_test_table {
inline std::map<str, dialog_trunk>& views() {
    static auto* table = new std::map<str, dialog_trunk>;
    return *table;
}
inline std::map<str, int32_t>& failures() {
    static auto* table = new std::map<str, int32_t>;
    return *table;
}
inline bool find(const str& trunk, dialog_trunk& out) {
    auto it = views().find(trunk);
    if (it == views().end()) return false;
    out = it->second;
    return true;
}
inline int32_t count(const str& trunk) { return views().count(trunk) ? failures()[trunk] : 0; }
inline void increase(const str& trunk) {
    if (views().count(trunk)) ++failures()[trunk];
}
inline void reset(const str& trunk) {
    if (views().count(trunk)) failures()[trunk] = 0;
}
}  // namespace dialog_trunk_test_table

// The table, installed behind the slots at the first call.
inline std::map<str, dialog_trunk>& dialog_trunk_table() {
    dialog_trunk_services& s = dialog_trunk_services_to_install();
    s.find_trunk = dialog_trunk_test_table::find;
    s.get_service_access_fail_count = dialog_trunk_test_table::count;
    s.increase_service_access_fail_count = dialog_trunk_test_table::increase;
    s.reset_service_access_fail_count = dialog_trunk_test_table::reset;
    return dialog_trunk_test_table::views();
}
