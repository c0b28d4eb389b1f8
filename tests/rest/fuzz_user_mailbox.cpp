// Fuzz target for a user's mailbox, greetings, aliases and login tokens:
// one request ("METHOD QUERY" on the first line, the body after it; the
// query's first three "/"-separated fields are also the message id, expiry
// and digest of a signed link) to each resource, in a small world (two
// extensions, messages of both sharing a Call-ID, a stored greeting, a
// login token).  The aliases are asked by the domain's administrator,
// with the body also taken as audio.  Beyond not crashing: each request
// ends in exactly one answer, and the other extension keeps its messages
// unless the request deleted a copy of the shared call.
#include <cstdlib>

#include "accounts/account_names.h"
#include "db/schema.h"
#include "fuzz_user_world.h"
#include "rest/account_aliases.h"
#include "rest/login_tokens.h"
#include "rest/user_greetings.h"
#include "rest/user_messages.h"
#include "web/connection_lifetime.h"
#include "web/http_request.h"

namespace {
int32_t account = 0, other = 0, bare = 0;

int32_t message(int32_t owner, const char* call_id) {
    db_table& messages = memory_table(table_id::messages);
    int32_t row = messages.new_row(false);
    messages.set(row, str("user"), str(owner, 0), db_write::none);
    messages.set(row, str("type"), str("vmail"), db_write::none);
    messages.set(row, str("callid"), str(call_id), db_write::none);
    messages.set(row, str("delcopy"), str("true"), db_write::none);
    messages.set(row, str("new"), str("true"), db_write::none);
    messages.set(row, str("filename"), str("recordings/none.wav"), db_write::none);
    return row;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        account = make_fuzz_user_world("user_mailbox");
        const int32_t domain = account_domain(account);
        other = memory_table(table_id::user_alias).get(
            memory_table(table_id::user_alias).find2(str("domain"), str(domain, 0), str("name"), str("41")),
            str("user")).to_int();
        http_session admin;
        admin.level = session_level_domain_admin;
        admin.properties[str("domain")] = str(domain, 0);
        session_map()[str("s2")] = admin;
        return true;
    }();
    (void)ready;
    if (size > 16384) return 0;
    if (!memory_table(table_id::messages).exists(bare)) {
        message(account, "shared");
        message(other, "shared");
        bare = message(other, "");
    }
    create_login_token(account, 600);
    const auto [method, query, body] = read_fuzz_user_request(str(data, static_cast<int>(size)));
    const str id = query.field(0, '/'), expiry = query.field(1, '/'), digest = query.field(2, '/');
    for (int resource = 0; resource < 6; ++resource) {
        http_request& c = fuzz_connection("GET /rest HTTP/1.1\r\n");
        c.set_session(str(resource == 4 || resource == 5 ? "s2" : resource == 3 ? "" : "s1"));
        switch (resource) {
            case 0: rest_user_messages(c, account, method, body, query); break;
            case 1: rest_user_message(c, account, method, id, expiry, digest, body, query); break;
            case 2: rest_user_greetings(c, account, method, id, body); break;
            case 3: rest_system_token(c, method, body, query); break;
            case 4: rest_account_alias(c, account, method, body, str("application/json"), id); break;
            default: rest_account_alias(c, account, method, body, str("audio/wav"), id); break;
        }
        if (!fuzz_answered_once()) abort();
    }
    // Only a copy of the shared call may have left the other mailbox.
    if (!memory_table(table_id::messages).exists(bare)) abort();
    return 0;
}
