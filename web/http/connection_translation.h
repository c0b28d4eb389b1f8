// The language of a request and its texts: the session's "lang", else the
// system's web language (setting language_web, else "en").
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;

str connection_language(http_request& connection);
// The item of the page file in the request's language, with the
// dictionary's fallbacks.
str translate_for_connection(http_request& connection, const str& file, const str& item);
