/*
 * Keeps a stored list of files to be deleted later, one row per file name, each tagged with a
 * context. A context's files are deleted together, or the whole list is emptied at once.
 */
#include "accounts/wipe_list.h"

#include "channel/audio_posters.h"
#include "core/decimal.h"
#include "db/schema.h"

namespace {
db_table& wipers() { return memory_table(table_id::wipers); }

// The row's file goes to the server half for deletion.
void delete_file_of(int32_t row) {
    post_delete_file(wipers().get(row, str("domain")).to_int(), wipers().get(row, str("name")), false);
}
}  // namespace

void register_wipe_file(int32_t domain, const str& context, const str& name) {
    if (name.empty()) return;
    db_table& t = wipers();
    // A name listed before keeps its row and domain and only moves to the new context.
    int32_t row = t.find(str("name"), name);
    if (row == 0) {
        row = t.new_row(false);
        t.set(row, str("domain"), decimal(domain), db_write::none);
        t.set(row, str("name"), name, db_write::none);
    }
    t.set(row, str("context"), context, db_write::none);
    t.write_row(row, true);
}

void wipe_files_of_context(const str& context) {
    db_table& t = wipers();
    for (int32_t row : t.select(str("context"), context)) {
        // The file is posted first because its name and domain are read from the row.
        delete_file_of(row);
        t.delete_row(row);
    }
}

void sweep_wipe_list() {
    db_table& t = wipers();
    // Files of the context "record" stay, though their rows go with the rest.
    for (int32_t row = t.first(); row != 0; row = t.next(row))
        if (t.get(row, str("context")) != "record") delete_file_of(row);
    t.delete_all();
}
