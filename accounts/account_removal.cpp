// Stand-in for the temporary file wipe list.
#include "accounts/account_removal.h"

#include "core/file.h"
#include "db/schema.h"

namespace {
// A wiper names a file below the working directory; anything that could
// leave it is refused.
bool is_local_path(const str& name) { return !name.empty() && name.at(0) != '/' && name.find(str("..")) < 0; }
}  // namespace

void run_pending_wipers() {
    db_table& wipers = memory_table(table_id::wipers);
    for (int id = wipers.first(); id != 0; id = wipers.next(id)) {
        str name = wipers.get(id, str("name"));
        if (wipers.get(id, str("context")) != "record" && is_local_path(name)) remove_file(name, true);
    }
    wipers.delete_all();
}
