// Address-book entries of table "adrbook": the domain's shared book
// (entries with an empty "user") and each account's personal book, stored
// with their numbers both as typed ("display_number", ...) and in the
// domain's global form ("number", ...), which lookups and dialling use.
//
// Speed dials stay unambiguous: a shared code belongs to one entry of the
// domain, and a personal code is held by one entry of its owner and never
// while a shared entry of the domain holds it.  Every code taken from an
// entry, and every refused personal code, is logged (WEBSERVER level 5).
// After a change the cached address books concerned are dropped.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

// The texts of an entry as entered; `name` is the last name.
struct adrbook_entry_fields {
    str number, mobile, fax, first, name, type, cmc, comment, speed, email, company, position, melody, category;
    bool dnc = false;
};

// Every other entry of the domain (personal ones too) with the code loses
// it.  An empty code does nothing.
void claim_domain_speed_dial(const str& domain, int32_t entry, const str& code);
// The owner's other entries with the code lose it; true (nothing changed)
// when a shared entry of the domain holds the code.  An empty code gives
// false.
bool claim_user_speed_dial(const str& domain, const str& owner, int32_t entry, const str& code);

// Which columns an entry's save writes: the classic form's (numbers, names,
// type, client matter code, comment, speed dial) or those and the
// contact's details of the REST address book (e-mail, melody, company,
// category, position, do-not-call).
enum class adrbook_columns { form, contact };

// Stores the entry `id` (decimal text; empty or 0 makes a new one) of the
// shared book (`owner` empty) or of the owner's book (`owner` an account
// id).  An id of a row of another domain or another owner, or a number
// or e-mail address of the wrong form for its column (logged), stores
// nothing: false.
bool store_adrbook_entry(int32_t domain, const str& owner, const str& id, const adrbook_entry_fields& fields,
                         adrbook_columns columns);
// The REST address book's save: a shared entry, or a personal one of the
// session's own account (none stored for a session without one); false
// when nothing was stored.
bool save_adrbook_entry(const http_request& connection, int32_t domain, bool domain_wide, const str& id,
                        const adrbook_entry_fields& fields);
