// What the tests of outgoing trunk calls share: cells written into the
// tables, and the national numbering of a Berlin domain (a leading 0
// becomes +49; five characters or fewer stay as they are).
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "accounts/number_form.h"
#include "calls/call_account_services.h"
#include "db/schema.h"

namespace trunk_call_world {

inline std::string text(const str& s) { return std::string(s.view()); }

inline db_table& table(table_id id) { return memory_table(id); }

inline void set_cells(db_table& t, int id, std::initializer_list<std::pair<const char*, const char*>> cells) {
    for (auto& [c, v] : cells) t.set(id, str(c), str(v), db_write::none);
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
