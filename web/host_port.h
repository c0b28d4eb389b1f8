// The host and port of a Host header or of an origin's authority
// ("host[:port]"), split in one place for the web server: the dispatcher
// keeps the request's host and port on the connection, and the Origin
// checks compare an origin's parts with them.
//
// Pure text work; the callers bound the texts (a request head's size).
#pragma once

#include "core/str.h"

struct host_port {
    str host;               // without the brackets of an IPv6 literal
    str port;               // the text after the host's ":", empty when there is none
    bool has_port = false;  // a ":" follows the host
    // Nothing but an optional ":" and port follows the host (an IPv6
    // literal's closing bracket is there).  The port's digits are the
    // caller's to check.
    bool well_formed = true;
};

host_port split_host_port(const str& authority);
