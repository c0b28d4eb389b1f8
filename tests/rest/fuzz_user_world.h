// What the fuzz targets of a user's own resources share: the world
// ("pbx.example" with extensions 40 and 41, a user session "s1" of 40) and
// the request read from the input ("METHOD QUERY" on the first line, the
// body after it).
#pragma once

#include <cstdint>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "db/schema.h"
#include "fuzz_answers.h"
#include "system/registry.h"
#include "tests/fuzz_scratch.h"
#include "web/web_sessions.h"

// Makes the world in the scratch folder of that name; 40's account.
inline int32_t make_fuzz_user_world(const char* scratch) {
    enter_fuzz_scratch(scratch);
    init_settings();
    init_tables();
    set_through_tunnel_sender(fuzz_collect);
    create_domain({str("pbx.example")});
    const int32_t domain = find_domain_exact(str("pbx.example"));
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
