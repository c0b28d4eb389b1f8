// Fuzz target for a user's chat: one request ("METHOD QUERY" on the first
// line, the request's Content-Type on the second, the body after it) to the
// chat, chat-history and im resources of extension 40, in a small world
// (extensions 40 and 41, a conversation of 41 with a number holding one
// message).  Beyond not crashing: each request ends in exactly one answer,
// and 41's message stays.
#include <cstdlib>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "fuzz_user_world.h"
#include "rest/user_chat.h"
#include "rest/user_chat_history.h"
#include "rest/user_im.h"
#include "system/registry.h"
#include "web/connection_lifetime.h"
#include "web/http_request.h"

namespace {
int32_t foreign = 0;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int32_t account = [] {
        const int32_t own = make_fuzz_user_world("user_chat");
        const int32_t other = find_account(account_domain(own), str("41"));
        ctrl_write_registry(setting_chat_history_length, str("20"), false);
        disk_table& chist = disk_table_of(table_id::chist);
        const int32_t conversation = chist.new_row(false);
        chist.set(conversation, str("l"), str(other, 0), false);
        chist.set(conversation, str("n"), str("+4940111"), false);
        chist.write_row(conversation);
        disk_table& chat = disk_table_of(table_id::chat);
        foreign = chat.new_row(false);
        chat.set(foreign, str("r"), str(conversation, 0), false);
        chat.set(foreign, str("c"), str("image/png"), false);
        chat.set(foreign, str("t"), str("PNG"), false);
        chat.write_row(foreign);
        return own;
    }();
    if (size > 16384) return 0;
    const str input(data, static_cast<int>(size));
    const auto [method, query, rest] = read_fuzz_user_request(input);
    const str content_type = rest.line(0);
    const int newline = rest.find_char('\n');
    const str body = newline < 0 ? str() : rest.mid(newline + 1);
    for (int resource = 0; resource < 3; ++resource) {
        http_request& c = fuzz_connection("GET /rest HTTP/1.1\r\n");
        c.set_session(str("s1"));
        switch (resource) {
            case 0: rest_user_chat(c, account, method, body, content_type, query); break;
            case 1: rest_user_chat_history(c, account, method, query); break;
            default: rest_user_im(c, account, method, query, body); break;
        }
        if (!fuzz_answered_once()) abort();
    }
    if (!disk_table_of(table_id::chat).exists(foreign)) abort();
    return 0;
}
