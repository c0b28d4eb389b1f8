// Host and port of an authority (see the header).
#include "web/host_port.h"

host_port split_host_port(const str& authority) {
    host_port out;
    str rest;
    if (authority.at(0) == '[') {
        const int end = authority.find_char(']');
        if (end < 0) {
            out.host = authority.mid(1);
            out.well_formed = false;
            return out;
        }
        // For "[::1]:8080" end is 4, so the host is "::1" and rest becomes ":8080".
        out.host = authority.substr(1, end - 1);
        rest = authority.mid(end + 1);
        if (!rest.empty() && rest.at(0) != ':') {
            out.well_formed = false;
            return out;
        }
    } else {
        const int colon = authority.find_char(':');
        out.host = colon < 0 ? authority : authority.left(colon);
        if (colon >= 0) rest = authority.mid(colon);
    }
    // rest still starts with its colon here, so "host:" counts as having a port although the port
    // text is empty, while "host" has none.
    out.has_port = !rest.empty();
    if (out.has_port) out.port = rest.mid(1);
    return out;
}
