// /rest/page/X/playback: a paging group plays at once what an administrator
// sends, and lists its page messages.
//
// POST takes, with Content-Type exactly "application/json", {"lang":L,
// "text":T} (one spoken text) or {"lang":L,"text":[T,...]} (texts spoken in
// turn); any other body must be a WAV of one channel at 8000 Hz, which
// becomes a page message of the group ("to_be_played", file
// "recordings/msg<id>.wav").  The group then pages its members with that
// play list and the answer is "true"; anything else is logged and answered
// 404.  The language names a folder of the speech files and is one entry
// of a blank-separated play list, so it may hold only letters, digits, '-'
// and '_' (at most `page_language_limit`); another value counts as none.
// GET lists the group's page messages.
//
// Main thread, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

constexpr int32_t page_language_limit = 16;

void rest_page_playback(http_request& connection, int32_t account, const str& method, const str& body,
                        const str& query);
// Whether the text may name the language of a spoken entry: letters,
// digits, '-' and '_', at most `page_language_limit` of them.
bool is_page_language(const str& lang);
