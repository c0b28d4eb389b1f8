// Fuzz target for the system administration resources: one request (its
// first line "RESOURCE METHOD QUERY", the rest the body) to the list of
// system administrators, the certificates (the upload's JSON members and
// PEM texts, listings, deletions, renewals without a script engine) or a
// GET of the settings, by the super administrator's Basic credentials in a
// small world (two system administrators, a certificate row).  Beyond not
// crashing: every request gets exactly one answer, a 200 JSON answer is one
// JSON value, and no answer holds a password or a private key.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/json.h"
#include "crypto/digest.h"
#include "db/schema.h"
#include "fuzz_world.h"
#include "rest/system_administrators.h"
#include "rest/system_certs.h"
#include "rest/system_config.h"
#include "system/builtin_certificates.h"
#include "system/registry.h"
#include "web/http/web_sessions.h"

namespace {
void admin(const char* name, const char* password) {
    db_table& admins = memory_table(table_id::admins);
    int32_t row = admins.new_row(false);
    admins.set(row, str("name"), str(name), db_write::none);
    admins.set(row, str("password"), str(password), db_write::none);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        start_fuzz_world("administration_request");
        set_public_root_bundle_for_test(str("no-bundle.crt"));
        ctrl_write_registry(setting_pw_user, str("admin"), false);
        ctrl_write_registry(setting_pw_pass, md5_hex(str("adminpw")), false);
        ctrl_write_registry(setting_blacklist_attempts, str("1000000"), false);
        ctrl_write_registry(setting_email_pass, str("mail-secret"), false);
        admin("ops", "ops-secret");
        admin("old", "old-secret");
        db_table& certificates = memory_table(table_id::certificates);
        int32_t row = certificates.new_row(false);
        certificates.set(row, str("subject"), str("a.example"), db_write::none);
        certificates.set(row, str("type"), str("ss-default"), db_write::none);
        certificates.set(row, str("private"), str("key-secret"), db_write::none);
        return true;
    }();
    (void)ready;
    if (size > 16384) return 0;
    str input(data, static_cast<int>(size));
    str first = input.line(0);
    str resource = first.field(0, ' '), method = first.field(1, ' '), query = first.field(2, ' ');
    int body_start = input.find_char('\n');
    str body = body_start < 0 ? str() : input.mid(body_start + 1);

    http_request& c = fuzz_connection(
        "POST /rest/system HTTP/1.1\r\nHost: pbx.example\r\nAuthorization: Basic YWRtaW46YWRtaW5wdw==\r\n");
    if (resource == "administrators")
        rest_system_administrators(c, method, body);
    else if (resource == "certs")
        rest_system_certs(c, method, body, query);
    else
        rest_system_config(c, str("GET"), body, query);
    if (fuzz_status_lines(fuzz_sent_bytes()) != 1) abort();
    const std::string& sent = fuzz_sent_bytes();
    for (const char* secret : {"ops-secret", "old-secret", "mail-secret", "key-secret", "PRIVATE KEY"})
        if (sent.find(secret) != std::string::npos && body.find(str(secret)) < 0) abort();
    size_t end = sent.find("\r\n\r\n");
    if (sent.compare(0, 15, "HTTP/1.1 200 Ok") == 0 && sent.find("application/json") < end) {
        std::string answer = sent.substr(end + 4);
        if (answer.empty() || json_value(str(answer.data(), static_cast<int>(answer.size()))).type() == json_type::null)
            abort();
    }
    connection_map().clear();
    session_map().clear();
    return 0;
}
