// How a typed login name is cut into its account and domain parts, shared
// by the logins and the code requests.  Pure text work.
#pragma once

#include "core/str.h"

// The text with every blank, tab, CR and LF removed.
str without_blanks(const str& text);
// The same, lower-cased.
str login_name_part(const str& text);
// The request's host ("host" header) without its port; an IPv6 literal
// keeps its brackets.
str host_without_port(const str& host);
// The fields 0 and 1 of `name` at "@" (the domain part is the host
// without port when it is empty), each through `login_name_part`.
void split_login_name(const str& name, const str& host, str& local, str& domain);
