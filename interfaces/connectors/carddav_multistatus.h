// The reader of a CardDAV server's WebDAV multistatus answers: it records
// the address book's sync token, keeps the link's contacts (by href and
// etag) up to date, lists the hrefs whose data must be fetched, removes the
// contacts the server reports gone, and stores vCard 3.0 contacts in the
// account's personal address book.
//
// Elements are matched by namespace and local name ("DAV:", the calendar
// server's and the CardDAV namespace) whatever their prefixes and however
// the document is laid out; the address book's own href is recognised with
// or without percent escapes, and a contact is gone only when its response's
// own status says 404 (a property's status in a propstat does not count).
// Values found in one response stay for the next
// one that lacks them, as the provider's answers rely on.
//
// Answers are outside input: at most `carddav_max_depth` elements are open
// at once and a link keeps at most `carddav_max_contacts` contacts (further
// hrefs are logged once per answer and left out).  One linear pass.
//
// Hazards: control half only, under `ctrl_run_mutex` (table writes).
#pragma once

#include <vector>

#include "core/str.h"
#include "rest/carddav_state.h"

constexpr int carddav_max_depth = 64;
constexpr int carddav_max_contacts = 25000;

void carddav_parse_multistatus(carddav_object& link, const str& body, std::vector<str>& hrefs);

// The e-mail as it stands in the address book's path: every byte but the
// unreserved ones and "@" percent-encoded.
str carddav_email_path(const str& email);
