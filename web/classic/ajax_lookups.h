// The lookups that the classic pages' scripts make while a form is typed
// in: whether names exist, which accounts, codes and address-book entries
// begin with the typed letters, and an account's id or kind by name.
//
// Every builder takes the connection's domain id as decimal text and
// returns the XML text of the answer (the id and kind answers are bare
// text).  Every value written into an element is XML-escaped: names and
// display texts are typed by users and would otherwise break the answer or
// put mark-up into the page.  Suggestions list enabled accounts in
// ascending id order.  They read tables and change nothing.
//
// Control half, under ctrl_run_mutex, inside the dispatcher.
#pragma once

#include <cstdint>

#include "core/str.h"

// Status answers: code 200, or 404 "Not Found" (the agent check names the
// first missing word in <extension>).
str ajax_verify_agents(const str& accounts, const str& domain);
str ajax_verify_extension(const str& extension, const str& domain);
str ajax_verify_service_flag(const str& service_flag, const str& domain);

// Result sets of rows <L>: accounts of one kind whose name begins with the
// prefix, case as typed.
str ajax_suggest_extensions(const str& prefix, const str& domain);
str ajax_suggest_attendants(const str& prefix, const str& domain);
str ajax_suggest_conferences(const str& prefix, const str& domain);
str ajax_suggest_service_flags(const str& prefix, const str& domain);
str ajax_suggest_ivr_nodes(const str& prefix, const str& domain);
// The speed codes of the domain's address book that begin with the prefix
// ("8" stands for the codes beginning with "*"), after the row "Codes in
// Use".
str ajax_suggest_speed_codes(const str& prefix, const str& domain);
// The numbers and mobile numbers of the account's own address-book entries
// whose first name, or else name, begins with the prefix in any case.
str ajax_suggest_address_book(const str& prefix, const str& domain, const str& account);
// Every enabled account whose first name, or else display text, or else
// name begins with the prefix in any case; empty for an empty prefix.
str ajax_suggest_accounts(const str& prefix, const str& domain);

// The account id, and its kind, of the name in the domain; empty for none.
str ajax_get_user_id(const str& domain, const str& user);
str ajax_get_user_type(const str& domain, const str& user);

// The display text of a call-object account: the "display" (or, for alerts,
// conferences and orbits, the "name") of its kind's row; empty for other
// kinds.
str call_object_display_name(int32_t row, const str& type);
