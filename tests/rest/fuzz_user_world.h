// What the fuzz targets of a user's own resources share: the world
// ("pbx.example" with extensions 40 and 41, a user session "s1" of 40) and
// the request read from the input ("METHOD QUERY" on the first line, the
// body after it).
#pragma once

#include <cstdint>

#include "accounts/user_creation.h"
#include "db/schema.h"
#include "fuzz_world.h"
#include "web/connection_lifetime.h"
#include "web/http/web_sessions.h"

// Makes the world in the scratch folder of that name; 40's account.
inline int32_t make_fuzz_user_world(const char* scratch) {
    start_fuzz_world(scratch);
    const int32_t domain = add_fuzz_domain("pbx.example");
    const int32_t account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
    create_user(domain, 0, {str("41")}, str("extensions"), true, false);
    http_session user;
    user.level = session_level_user;
    user.properties[str("id")] = str(account, 0);
    user.properties[str("domain")] = str(domain, 0);
    session_map()[str("s1")] = user;
    return account;
}

struct fuzz_user_request {
    str method, query, body;
};

inline fuzz_user_request read_fuzz_user_request(const str& input) {
    const str first = input.line(0);
    const int newline = input.find_char('\n');
    return {first.field(0, ' '), first.field(1, ' '), newline < 0 ? str() : input.mid(newline + 1)};
}

// Whether the request was answered exactly once; the connection is gone
// afterwards.
inline bool fuzz_answered_once() {
    const bool once = fuzz_status_lines(fuzz_sent_bytes()) == 1;
    connection_map().clear();
    return once;
}
