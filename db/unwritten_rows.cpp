#include "db/unwritten_rows.h"

#include <set>
#include <vector>

#include "core/file.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "db/db_table.h"
#include "db/disk_table.h"

namespace {

struct waiting_tables {
    std::set<db_table*> memory;
    std::set<disk_table*> disk;
    bool flushing = false;
};

waiting_tables& waiting() {
    static no_destroy<waiting_tables> w;
    return w.value;
}

// Writes what the tables of one kind hold; a table that has nothing left
// leaves the list.  False at the first table that still holds something.
template <class Table>
bool flush_tables(std::set<Table*>& tables) {
    std::vector<Table*> copy(tables.begin(), tables.end());
    for (Table* t : copy) {
        if (!t->write_unwritten()) return false;
        tables.erase(t);
    }
    return true;
}

}  // namespace

void note_unwritten(db_table& table) { waiting().memory.insert(&table); }
void note_unwritten(disk_table& table) { waiting().disk.insert(&table); }
void forget_unwritten(db_table& table) { waiting().memory.erase(&table); }
void forget_unwritten(disk_table& table) { waiting().disk.erase(&table); }

bool unwritten_rows_waiting() {
    const waiting_tables& w = waiting();
    return !w.memory.empty() || !w.disk.empty();
}

bool flush_unwritten_rows() {
    waiting_tables& w = waiting();
    if (w.flushing || !unwritten_rows_waiting()) return !unwritten_rows_waiting();
    w.flushing = true;
    bool done;
    {
        durable_writes pass;
        done = flush_tables(w.memory) && flush_tables(w.disk);
    }
    w.flushing = false;
    if (!done)
        log_message(log_category::general, 1,
                    "Rows that could not be written still wait; they are written once a write succeeds again");
    else
        log_message(log_category::general, 1, "Rows that had waited for a write are written");
    return done;
}
