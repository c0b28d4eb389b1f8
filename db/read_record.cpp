/*
 * Links a thread's open scopes through `outer_`, innermost first; a note walks that chain and
 * enters its table or setting once per record.
 */
#include "db/read_record.h"

#include <atomic>

constinit thread_local reading_into* open_reading_scope = nullptr;

namespace {

std::atomic<uint64_t> change_clock{0};

}  // namespace

reading_into::reading_into(read_record& record) : record_(record), outer_(open_reading_scope) {
    record_.clear();
    open_reading_scope = this;
}

// Scopes must close in reverse order of opening, or the head is left on a dead one.
reading_into::~reading_into() { open_reading_scope = outer_; }

void note_table_read(table_id id, uint64_t stamp) {
    for (reading_into* scope = open_reading_scope; scope; scope = scope->outer_) {
        auto& tables = scope->record_.tables;
        bool known = false;
        for (const auto& entry : tables) known = known || entry.first == id;
        // Keeps the first stamp; a later one would hide a change between two lookups.
        if (!known) tables.emplace_back(id, stamp);
    }
}

void note_setting_read(int index, const str& value) {
    for (reading_into* scope = open_reading_scope; scope; scope = scope->outer_) {
        auto& settings = scope->record_.settings;
        bool known = false;
        for (const auto& entry : settings) known = known || entry.first == index;
        if (!known) settings.emplace_back(index, value);
    }
}

// `fetch_add` gives the old value, so the first stamp is 1.
uint64_t next_change_stamp() { return change_clock.fetch_add(1, std::memory_order_relaxed) + 1; }
