// The address-book forms of the classic pages: the CSV import of the
// domain's shared book (its administrators) and of the user's personal
// book, the search box of the address-book list, and one entry added or
// edited for a given account.
//
// Import layouts, one record per line, the separator (';', ',' or TAB)
// that the first line shows: the shared book reads first name, last name,
// number, speed dial, client matter code, mobile, fax; the personal book
// the first five of these.  A record needs a first or last name and a
// number that normalises to something; an entry with the same normalised
// number in the same book is updated instead of added.  A speed dial is
// taken only when it begins with "*".  With "clear" set to "true" the book
// is emptied first; the other book of the domain is never touched.
//
// Refusals are silent to the browser: a user's shared import logs, a
// personal import without a session account does nothing.
//
// Control half, under ctrl_run_mutex, inside one request.
#pragma once

#include <map>

#include "core/str.h"

struct http_request;

void import_address_book(http_request& connection);  // "loadadrbook"
// "searchadrbook": "search" and "maxlen" into the session properties.
void keep_address_book_search(std::map<str, str>& properties, const std::map<str, str>& params);
// "addadrbook": the entry "adrbook" (0 or empty for a new one) of the
// account `user` in the domain, from the form's fields; nothing for an
// entry of another domain or account, or without an account.
void add_adrbook_entry(const std::map<str, str>& params, const str& domain, const str& user);
