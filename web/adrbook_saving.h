// Stand-in for storing one address-book entry from the forms and the REST
// address book: only entries of a domain's shared book are stored here,
// with their numbers normalised and their speed dial taken from every
// other shared entry of the domain; a personal entry is not stored.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

// The texts of an entry as entered; `name` is the last name.
struct adrbook_entry_fields {
    str number, mobile, fax, first, name, type, cmc, comment, speed, email, company, position, melody, category;
    bool dnc = false;
};

// Stores the entry `id` (decimal text; empty or 0 creates one) of the
// domain's shared book.  An id of a row that is not a shared entry of the
// domain stores nothing.  Drops the domain's cached address books.
void save_adrbook_entry(int32_t domain, bool domain_wide, const str& id, const adrbook_entry_fields& fields);
