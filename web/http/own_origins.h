// The Origins that are the installation's own.
//
// A browser names the page behind a request in its "Origin" header.  Only
// the installation's own pages, and the origins that the setting
// `cors_origins` lists, may read answers across origins: the CORS lines of
// a reply never name another Origin.  A web session is tied at its login to
// the Origin of the login request, or to the server's own origin when that
// request had none (an app, curl), so that a page of another site cannot
// adopt a session it got hold of.
//
// Own is "http" or "https", "://", a host and an optional port, nothing
// more, where host and port are those of the request's Host header as the
// connection holds them (`host`, `host_port`: the page came from this very
// server), or the host is one of the
// installation's names ("localhost", the address the connection reached,
// the Host's name, a domain's name or alias) and the port (80 or 443 when
// none is given) one of its web ports (`ip_http_port`, `ip_https_port`, the
// connection's own).  `cors_origins` holds blank-separated origins compared
// exactly (without regard to case).
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;

bool is_own_origin(const http_request& connection, const str& origin);
// Whether a page of the installation made the request, as far as the
// browser tells: false when its "Sec-Fetch-Site" holds "cross-site", when
// it holds "same-site" (a page of another origin of the site) without an
// Origin of the installation's (the values compared without regard to
// case, a comma-separated list by each of its members), or when it names
// an Origin (`origin` of the connection) that is not the installation's.  The session cookie goes
// with a link, a picture or a form of another site, so what such a request
// asks is never done with the session.  Requests without either header
// (curl, apps, scripts, older browsers) pass.
bool from_own_site(const http_request& connection);
// The origin of the request as the client addressed the server: the
// connection's scheme, "://" and the Host's host and port (the address and
// port the connection reached when there is none), in lower case.
str request_origin(const http_request& connection);
