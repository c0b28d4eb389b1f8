// Fuzz target for the login resource: one request body (the first line
// names the method, the rest is the body) through /rest/system/session
// with its JSON members, the "auth" value's fields, the challenge form, the
// app login's name, the code requests and the session actions, in a small
// world (a domain with an extension that has web and app passwords, an
// administrator password, a second factor by e-mail).  Beyond not
// crashing: every request gets exactly one answer, and a 200 answer's body
// is one JSON value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "accounts/user_creation.h"
#include "core/json.h"
#include "crypto/digest.h"
#include "db/schema.h"
#include "fuzz_world.h"
#include "rest/login/session_resource.h"
#include "system/registry.h"
#include "web/connection_lifetime.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        start_fuzz_world("session_request");
        int32_t domain = add_fuzz_domain("pbx.example");
        int32_t account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        int32_t row = memory_table(table_id::extensions).new_row(false);
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
        memory_table(table_id::extensions).set(row, str("web_pass"), str("web-pw"), db_write::none);
        memory_table(table_id::extensions).set(row, str("app_pass"), str("app-pw"), db_write::none);
        ctrl_write_registry(setting_pw_user, str("admin"), false);
        ctrl_write_registry(setting_pw_pass, md5_hex(str("adminpw")), false);
        ctrl_write_registry(setting_blacklist_attempts, str("1000000"), false);
        ctrl_write_registry(setting_login_storage_duration, str("0"), false);
        ctrl_write_registry(setting_two_step_auth, str("email sms"), false);
        return true;
    }();
    (void)ready;
    if (size > 16384) return 0;
    str input(data, static_cast<int>(size));
    str method = input.line(0);
    int body_start = input.find_char('\n');
    str body = body_start < 0 ? str() : input.mid(body_start + 1);

    http_request& c = fuzz_connection("POST /rest/system/session HTTP/1.1\r\nHost: pbx.example\r\n");
    rest_system_session(c, method, body, str("pbx.example"));
    if (fuzz_status_lines(fuzz_sent_bytes()) != 1) abort();
    size_t end = fuzz_sent_bytes().find("\r\n\r\n");
    if (fuzz_sent_bytes().compare(0, 15, "HTTP/1.1 200 Ok") == 0) {
        std::string answer = end == std::string::npos ? std::string() : fuzz_sent_bytes().substr(end + 4);
        if (answer.empty() || json_value(str(answer.data(), static_cast<int>(answer.size()))).type() == json_type::null)
            abort();
    }
    connection_map().clear();
    session_map().clear();
    return 0;
}
