// Names of the system's administrators (see the header).
#include "accounts/administrator_names.h"

#include "core/look_alike_names.h"
#include "core/setting_list.h"
#include "db/schema.h"
#include "system/registry.h"

bool administrator_name_taken(const str& name, int32_t own_row) {
    const str key = look_alike_key(name);
    // Row 0 stands for the super administrator, so its own configured name is not held against it.
    // With -1 neither this test nor the loop leaves a name out.
    if (own_row != 0 && look_alike_key(ctrl_read_registry(setting_pw_user)) == key) return true;
    db_table& admins = memory_table(table_id::admins);
    for (int32_t row = admins.first(); row > 0; row = admins.next(row))
        if (row != own_row && look_alike_key(admins.get(row, str("name"))) == key) return true;
    return false;
}
