// The classic forms that the web client's settings pages save through the
// REST list resource of an account: the form is recognised by the
// parameters it holds and runs for the account that the path names, not
// for the web session.
//
// At most one action runs, the first of: marking address-book entries for
// the white or black list (only the account's own), the address-book
// search, the ActiveSync synchronisation, adding or editing an entry,
// deleting voicemail, scheduling a conference, instant messages to the
// connection's domain and the emergency location.  Results for the page
// ("search", "maxlen", "im_delivered", "location") go into the
// connection's session; nothing is answered here.
//
// Control half, under ctrl_run_mutex, inside one request.
#pragma once

#include <map>

#include "core/str.h"

struct http_request;

// `domain` and `account` are ids as decimal text.
void save_form_data(http_request& connection, const std::map<str, str>& params, const str& domain,
                    const str& account);
