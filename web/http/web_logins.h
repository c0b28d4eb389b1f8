// The four ways in which a request becomes a logged-in web session: the
// login form posted by a session that is not logged in yet, the
// administrator login carried in request parameters, the login by HTTP
// credentials for one page ("auth=basic"), and the unattended form
// processing of "post.htm" with the system administrator's credentials.
//
// Safe forms: an empty `pw_pass` and an "admins" row with an empty password
// never match; passwords and their digests are compared in constant time
// and never logged; a start page taken from the login form is used only
// when it is a relative page name (no scheme, no "//", no backslash, no
// control byte), else the level's default page.  Failed attempts count
// against the peer (automatic blacklist) and are recorded as failed web
// logins; wrong administrator passwords answer 5 seconds late.
//
// Main thread, under ctrl_run_mutex, inside the request dispatcher.
#pragma once

#include "core/str.h"

struct http_request;

// The login form of a bound session of level 4 (its page is not public).
void login_form(http_request& connection, const str& head);
// The administrator login by "page", "username" and "password"; false when
// it did not log in (the dispatcher goes on).
bool parameter_login(http_request& connection, const str& head);
// The page fetched with HTTP credentials ("auth=basic").
void credential_login(http_request& connection, const str& request, const str& page);
// "post.htm" of a connection without a session.
void unattended_post(http_request& connection);
// A start page from the login form, or `fallback` when it is not a
// relative page name.
str safe_start_page(const str& link, const char* fallback);
