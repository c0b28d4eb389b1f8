// /rest/domain/{domain}/account/{account}/list/{list}: the drop-down lists
// and small tables of the web client's settings pages, for the account and
// its administrators.  The list segment is a name followed by its
// parameters, all separated by commas (runs of commas count as one).
//
// GET answers {"list":[...]} of entries {"name","value","selected"}
// ("selected" the text "true" or "false") for list_languages,
// list_timezones, list_moh, list_melodies, list_flags, list_actsync,
// list_confrooms, list_confs (which removes the account's expired,
// unrecorded schedules) and list_greeting_files; list_adrbook answers the
// address book's bare array and list_identity the account's name and id;
// an unknown name answers {}.  POST and PUT take "delete_conf" (a schedule
// the account moderates) and "saveform" (a classic form of "list" items
// {"name","value"}, values trimmed at their ends, a repeated name's values
// joined by a blank, saved for the account by web/classic/form_data_saving.h);
// every action is answered {}.  Other methods are logged
// ("REST: Unsupported call for domain admins") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_account_list(http_request& connection, int32_t domain, int32_t account, const str& method,
                       const str& body, const str& list);
