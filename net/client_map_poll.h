// One event-loop pass over a map of outgoing clients keyed by name (the web
// clients, the plain TCP clients): every client with a socket is added to
// the loop's poll_set, then served, then the clients that have finished are
// erased.
//
// A client type provides `socket` (with `fd()`), `wants_write()`,
// `on_writable()` and `on_readable()`.  Callbacks run while a pass serves
// may create or erase clients, so a pass collects the names first and looks
// each one up again before serving it; a socket replaced by `on_writable`
// is not read in the same pass.  Called under the lock of the half that owns
// the map.
#pragma once

#include <map>
#include <vector>

#include "core/format.h"
#include "core/log.h"
#include "core/str.h"
#include "net/poll_set.h"

template <class Client>
void client_map_poll_fill(poll_set& set, std::map<str, Client>& clients) {
    for (auto& [name, c] : clients)
        if (c.socket.fd() >= 0) set.add(c.socket.fd(), true, c.wants_write());
}

// `finished(client)` says whether a client may be erased after the pass.
template <class Client, class Finished>
void client_map_poll_serve(poll_set& set, std::map<str, Client>& clients, Finished finished) {
    std::vector<str> names;
    for (auto& [name, c] : clients)
        if (c.socket.fd() >= 0) names.push_back(name);
    for (const str& name : names) {
        auto found = clients.find(name);
        if (found == clients.end()) continue;
        Client& c = found->second;
        int fd = c.socket.fd();
        if (fd < 0) continue;
        bool readable = set.readable(fd);
        if (set.writable(fd)) c.on_writable();
        if (readable && c.socket.fd() == fd) c.on_readable();
    }
    for (auto it = clients.begin(); it != clients.end();) {
        if (!finished(it->second)) {
            ++it;
            continue;
        }
        log_message(log_category::webclient, 7, "Closing connection %s", format_arg_str(it->first));
        it = clients.erase(it);
    }
}
