// The loops of the page templates: "{loop start TYPE}BODY{loop end}"
// repeats BODY once per entry of a list of the logged-in user, with the
// entry's fields stored as session properties that BODY reads as session
// values and item parameters (web/classic/page_templates.h):
//
//   missed, dialed, received  the user's 25 newest calls of that kind, the
//                             newest first: "name", "number", "time"
//   adrbook N                 the domain's and the user's address books and
//                             the domain's extensions (by the preferences of
//                             the extension and the domain), filtered by the
//                             request parameter "match" (without it, the
//                             session's kept "search") against the keypad
//                             digits of the first or last name, in order of
//                             last name, first name and number, at most N
//                             (20 without N): "first_name", "last_name",
//                             "name", "number", "display"
//   schedules                 the conferences the user scheduled, in id
//                             order: "schedule" (its id), "name", "room",
//                             "time" (the start in the user's zone)
//
// The properties of the last entry stay in the session.  Without a session,
// or for an account that is no extension, a loop yields nothing.
//
// Control half, under ctrl_run_mutex, inside one web request.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "core/id_set.h"
#include "core/str.h"

struct http_request;

constexpr int32_t call_list_entries = 25;
constexpr int32_t address_book_default_entries = 20;

// Calls `expand_body` once per entry of the loop type's list, with the
// entry's fields stored in the session.
void expand_template_loop(http_request& connection, const str& type, const std::function<void()>& expand_body);

// One digit a byte: letters as on a phone's keypad (A to C and a to c 2,
// ... W to Z 9), every other byte 0.
str name_keypad_digits(const str& text);

struct address_book_entry {
    str first_name, last_name, full_name, number, display_number;
};
// By "last first number": equal keys keep the later entry.
using address_book_entries = std::map<str, address_book_entry>;

// The rows of the domain's shared book (no "user"), or of the account's own
// book, passed to `collect_address_book_entries`.
void add_domain_address_book(address_book_entries& entries, const str& domain, const str& match, int32_t maximum);
void add_personal_address_book(address_book_entries& entries, const str& account, const str& match, int32_t maximum);
// Adds the rows, in id order, that have a name and a number and whose
// first or last name matches `match` (all rows for an empty one), at most
// `maximum` of them.
void collect_address_book_entries(address_book_entries& entries, const id_set& rows, const str& match, int32_t maximum);
