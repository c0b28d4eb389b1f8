// Web templates: modified copies of the files the web server serves by name
// (pages, scripts, e-mail templates, phone templates, descriptions), rows
// of "webpages" for the whole system, a domain or one account, over
// /rest/system/webtempl (system administrators),
// /rest/domain/{domain}/webtempl (the domain's administrators) and
// /rest/user/{address}/webtempl (the account and its administrators).
//
//  - GET lists the level's rows in id order with their comment and whether
//    the default has changed since the copy was made ("warn"); the system
//    list narrows to "domain" (and then "user") ids given in the query, the
//    domain list to a "user".
//  - GET ?name=N answers the copy the level sees (its own, else the
//    domain's, else the system's; with its comment only for its own), its
//    original, and the built-in default; without any copy the default.
//    "encoding=base64" sends the three texts in Base64.
//  - POST or PUT ?name=N of {"content","comment"} stores the level's copy
//    (the first store keeps the default of the moment as its original;
//    "encoding=base64" takes the content in Base64); DELETE ?name=N removes
//    it ("false" when there was none).  Both load again the description the
//    file feeds, system-wide (web/http/description_reload.h): the system's
//    description with the own copy of every domain that has one.  The
//    system's copies of the files the server runs (`is_engine_file`) are
//    stored and deleted by the super administrator only (403 for other
//    system administrators), as the scripts the server runs on request.
//    A domain's or an account's copy of a script or module
//    (`is_page_script`) is refused (403): pages load the system's only.
// A name that is no web file name (a leading '/', a ".." segment, a control
// byte, more than 255 bytes), content that is not valid Base64, a write
// without a name and another method are logged ("REST: Unsupported call
// for web templates") and answered 404; nothing is stored then.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_system_webtempl(http_request& connection, const str& method, const str& body, const str& query);
void rest_domain_webtempl(http_request& connection, int32_t domain, const str& method, const str& body,
                          const str& query);
void rest_user_webtempl(http_request& connection, int32_t account, const str& method, const str& body,
                        const str& query);
