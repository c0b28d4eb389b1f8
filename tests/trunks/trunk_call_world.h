// What the tests of outgoing trunk calls share: cells written into the
// tables, the start of a case with its domain and its dial plan, and the
// national numbering of a Berlin domain (a leading 0 becomes +49; five
// characters or fewer stay as they are).
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "accounts/installs.h"
#include "accounts/number_form.h"
#include "calls/call_account_services.h"
#include "db/schema.h"
#include "system/registry.h"
#include "system/system_notice.h"
#include "tests/test_util.h"
#include "trunks/installs.h"

namespace trunk_call_world {

inline db_table& table(table_id id) { return memory_table(id); }

inline void set_cells(db_table& t, int id, std::initializer_list<std::pair<const char*, const char*>> cells) {
    for (auto& [c, v] : cells) t.set(id, str(c), str(v), db_write::none);
}

// The start of a case: the tables, the hand clock, the settings, the
// account and trunk services and the posters; no numbering (a numbering
// an earlier case installed lives as long as the process), no system
// notice is sent and local numbers stay as dialled; the domain
// "pbx.example" is row 1, with its alias.
inline void open_trunk_call_world() {
    init_tables();
    use_hand_clock();
    reset_registry_for_test();
    number_form_services_to_install() = number_form_services();
    call_number_services_to_install() = call_number_services();
    install_accounts();
    install_trunks();
    poster_capture::install();
    set_system_notice_sender([](int32_t, int, const str&, const str&, const str&) {});
    call_number_services_to_install().to_local_number = [](int32_t, const str& n) { return n; };
    set_cells(table(table_id::domains), 1, {{"name", "pbx.example"}});
    set_cells(table(table_id::domain_alias), 1, {{"domain", "1"}, {"name", "pbx.example"}});
}

// The dial plan "outside" (row 1): every number goes to the trunks in the
// order given (preferences 10, 20, ...).
inline void set_outside_plan(std::initializer_list<int> trunks) {
    set_cells(table(table_id::dial_plan), 1, {{"name", "outside"}});
    int rule = 0;
    for (int trunk : trunks) {
        ++rule;
        set_cells(table(table_id::dial_plan_entry), rule,
                  {{"id", "1"},
                   {"preference", std::to_string(10 * rule).c_str()},
                   {"trunk", std::to_string(trunk).c_str()},
                   {"pattern", "*"},
                   {"replacement", ""}});
    }
}

inline str berlin(int32_t, const str& number) {
    if (number.empty() || number.at(0) == '+' || number.length() <= 5) return number;
    return str("+49") + (number.at(0) == '0' ? number.mid(1) : number);
}
inline str berlin_trunk(int32_t domain, int32_t, const str& number) { return berlin(domain, number); }

inline void install_berlin_numbering() {
    number_form_services_to_install().to_global_number = berlin;
    call_number_services_to_install().to_global_number = berlin;
    call_number_services_to_install().to_global_number_trunk = berlin_trunk;
}

}  // namespace trunk_call_world
