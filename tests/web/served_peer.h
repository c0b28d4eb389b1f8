// What the web server's tests with real peers share: a shell command run
// while this thread's main loop serves, the plain web listener the peers
// reach, a logged-in session, and a modified copy of a web file (a row of "webpages") for the
// pages they fetch.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "../hand_clock.h"
#include "../run_command.h"
#include "../serve_while.h"
#include "db/schema.h"
#include "net/ip_adr.h"
#include "net/listening_ports.h"
#include "system/control_loop.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

// A web listener on a free port of 127.0.0.1, plain or (with the default
// certificates installed first) TLS; its port.
inline int open_web_listener(bool tls = false) {
    listener_entry& l = listener_list().emplace_back();
    l.type = listener_protocol::web;
    l.tls = tls;
    EXPECT_TRUE(l.listener.listen(0, parse_ip_address(str("127.0.0.1")), tls));
    return l.port();
}

// Closes the served connections and the listeners.
inline void close_web_listeners() {
    // One at a time: a tunnelled connection's socket tells its tunnel when
    // it goes, and the tunnel is looked up in the map.
    while (!connection_map().empty()) connection_map().erase(connection_map().begin());
    listener_list().clear();
}

// A logged-in user session of the account under `id`, tied to `origin`.
inline void add_user_session(const char* id, int32_t account, int32_t domain, const char* origin) {
    http_session s;
    s.level = session_level_user;
    s.origin = str(origin);
    s.properties[str("id")] = str(account, 0);
    s.properties[str("domain")] = str(domain, 0);
    session_map()[str(id)] = s;
}

// A system-wide copy of a web file, the super administrator's (which every
// tier sees).
inline void web_page(const char* name, const char* content) {
    db_table& t = memory_table(table_id::webpages);
    int row = t.new_row(false);
    t.set(row, str("name"), str(name), db_write::none);
    t.set(row, str("content"), str(content), db_write::none);
    t.set(row, str("tier"), str("0"), db_write::none);
}
