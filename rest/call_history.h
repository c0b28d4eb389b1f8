// /rest/user/{account}/history: the call records that the extension's
// call-detail writer keeps in "cdre" (with who transferred the call,
// "referred_by"), newest first, with the count of
// recent unread missed calls; POST marks one of the account's records
// read, deleted, or gives it another "cmc".
//
// The names of numbers in the address books and the window of missed
// calls are shared with the app login and the chat history.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_user_history(http_request& connection, int32_t account, const str& method, const str& body,
                       const str& query);
// One "cdre" record as JSON, its numbers in the domain's dialling form and
// their names from the account's address books.
str history_record_json(int32_t domain, int32_t account, int32_t row);
// The display name of the address-book entry (the user's, then the
// domain's) for a number in global form; `fallback` when none has it.
str adrbook_name_for_number(int32_t domain, int32_t account, const str& number, const str& fallback);
// Seconds within which unread missed calls count.
int32_t missed_call_span(int32_t account, int32_t domain);
// Whether the "cdre" record's call started within the last `span_s`
// seconds before `now` (milliseconds since 1970); a start in the future
// does not count.
bool history_started_within(int32_t row, int32_t span_s, uint64_t now);
