// The merged address book of each extension user, ready to page and search:
// the domain's shared entries (when the user's preference takes them), the
// user's own entries and the domain's enabled extensions (unless
// "include_local" is "false"), sorted by their lower-cased name keys.
//
// An account's entry is built by its first list request and stays until a
// change of its inputs drops it (`adrbook_cache_invalidate` for one
// account, `adrbook_cache_invalidate_domain` for every enabled extension of
// a domain); changes that drop nothing are not seen.  All entries together
// hold at most `adrbook_cache_item_limit` items: building one that would
// pass it first drops the least recently used entries, which their next
// request builds again the same.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/str.h"

constexpr size_t adrbook_cache_item_limit = 1000000;

// {"total":N,"data":[...]}: page `page` (from 0) of `size` (at least 1)
// items, of those matching `filter` (a substring of a lower-cased key;
// empty: all).  Builds the account's entry when there is none.
str adrbook_cache_search(int32_t account, int32_t page, int32_t size, const str& filter);
// One "adrbook" row as JSON, with "write" as given.
str adrbook_entry_json(int32_t row, bool write);
// Whether the user's preference takes the domain's shared entries.
bool adrbook_takes_shared(int32_t account, int32_t domain);
void adrbook_cache_invalidate(int32_t account);
void adrbook_cache_invalidate_domain(int32_t domain);

// Entries and items held; whether the account has an entry.
size_t adrbook_cache_entries();
size_t adrbook_cache_items();
bool adrbook_cache_holds(int32_t account);
// Test seams: another item limit (0: the constant), and an empty cache.
void set_adrbook_cache_limit_for_test(size_t items);
void reset_adrbook_cache_for_test();
