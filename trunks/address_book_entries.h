// Address-book entries ("adrbook" rows): the paged, searched and sorted
// JSON list of a domain's shared book or an account's personal book, and
// the entry that a synchronised contact creates or updates.
//
// A row belongs to the domain's book when its "user" is empty, to an
// account's book when "user" holds the account id.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

// One page of a book as a JSON array of entry objects, sorted by first and
// last name.  `domain_book`: the rows of the domain with an empty "user";
// otherwise the rows of the account.  The filter (empty for none) is
// searched, without regard to case, in the numbers as entered and as stored,
// the names, the codes, the e-mail address, the position, the company and
// the category.  A page size below 1 counts as 10, a page below 0 as 0;
// pages count from 0.
str address_book_entry_json(int32_t domain, int32_t account, const str& filter, int32_t page_size, int32_t page,
                            bool domain_book);
// True when the filter is empty or the lower-cased text contains it (the
// filter is taken as it is).
bool filter_matches(const str& filter, const str& text);
// Creates, or updates, the account's personal entry with exactly these
// first and last names from a synchronised contact: the number shown is the
// number, else the mobile number; both are stored in the domain's global
// form.  The further number is not stored.
void sync_address_book_contact(const str& domain, const str& account, const str& first, const str& last,
                               const str& number, const str& further, const str& mobile);
// Deletes the entry that sync_address_book_contact keeps for these names.
void remove_synced_address_book_contact(const str& domain, const str& account, const str& first, const str& last);
