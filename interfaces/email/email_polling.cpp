/*
 * Connects the SMTP clients to the main loop. The fill drops finished clients and registers the
 * sockets of the rest; the serve then turns readiness into calls on each client. Both share the
 * map `email_clients()` and gather keys before acting, so that no loop runs over the map while
 * entries are erased or clients run.
 */
#include "interfaces/email/email_polling.h"

#include <vector>

#include "core/format.h"
#include "core/log.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "interfaces/email/email_client.h"
#include "system/location_scope.h"

namespace {

void email_rows_fill(poll_set& set) { email_poll_fill(set); }
void email_rows_serve(poll_set& set, uint64_t) { email_poll_serve(set); }

void serve_client(email_client& c, poll_set& set) {
    int fd = c.socket.fd();
    if (fd < 0) return;
    bool readable = set.readable(fd);
    if (set.writable(fd)) {
        if (c.socket.has_output()) c.socket.send(str());
        if (c.state == email_state::connect && (!c.socket.is_connecting() || c.socket.finish_connect()))
            c.on_connected();
    }
    // Completing the connect or flushing can close or replace the socket; `readable` was taken for
    // the old descriptor, so it no longer counts then.
    if (!readable || c.socket.fd() != fd) return;
    str data = c.socket.receive();
    if (!data.empty()) {
        c.on_input(data);
        return;
    }
    // Readable with nothing to read: the end of the stream or an error.
    if (c.socket.failed() || !c.socket.is_open()) c.on_closed();
}

}  // namespace

void pick_up_stored_emails() {
    disk_table& t = disk_table_of(table_id::emails);
    int32_t first = t.first();
    if (first == 0) return;
    str server = t.get(first, str("adr"));
    // Just the lowest row is looked at: when its server already has a client, rows of other
    // servers wait for a later call.
    if (email_clients().count(server)) return;
    email_client& c = email_client_for(server);
    if (c.state == email_state::idle) c.start_sending();
}

void email_poll_fill(poll_set& set) {
    std::vector<str> removable;
    for (auto& [key, c] : email_clients()) {
        if (c.is_removable()) {
            removable.push_back(key);
            continue;
        }
        set.add(c.socket.fd(), true, c.state == email_state::connect || c.socket.has_output());
    }
    for (const str& key : removable) {
        log_message(log_category::email, 7, "Closing connection %s", format_arg_str(key));
        email_clients().erase(key);
    }
    // Runs after the loops because it may add a client to the map; that client's socket joins the
    // poll set at the next fill.
    if (!removable.empty()) pick_up_stored_emails();
}

void email_poll_serve(poll_set& set) {
    std::vector<str> names;
    for (auto& [key, c] : email_clients())
        if (c.socket.fd() >= 0) names.push_back(key);
    for (const str& key : names) {
        auto it = email_clients().find(key);
        if (it == email_clients().end()) continue;
        location_scope scope("Email client");
        serve_client(it->second, set);
    }
}

poll_source_row email_client_poll_row() {
    poll_source_row row;
    row.fill = email_rows_fill;
    row.serve = email_rows_serve;
    return row;
}
