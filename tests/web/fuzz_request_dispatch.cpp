// Fuzz target for the request dispatcher: one request (head and body, as
// the connection input cuts it) through every stage, in a small world: a
// domain with an extension that has a web password, a logged-in session
// pinned to an Origin, a session of the login page, an administrator
// password, a "tftp" folder.  Beyond not crashing: no answer ever carries
// the file "pbx.xml" of the working directory, whatever the path says.  The
// file holds a text made from a hash of the request, which the request
// cannot carry itself: an answer echoing the request (an error page naming
// its path) is not taken for the file served.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "core/file.h"
#include "crypto/digest.h"
#include "db/schema.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "tests/fuzz_scratch.h"
#include "web/connection_lifetime.h"
#include "web/http/request_dispatch.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"
#include "web/installs.h"

namespace {
std::string sent_bytes;

std::string secret_for(const uint8_t* data, size_t size) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    char text[40];
    snprintf(text, sizeof text, "NEVER-SERVED-%016llx", static_cast<unsigned long long>(h));
    return text;
}

void collect(int32_t, const ip_adr&, const str& data) { sent_bytes.append(data.view()); }

void setting(int index, const char* value) { ctrl_write_registry(index, str(value), false); }

int32_t dispatch_domain = 0, dispatch_account = 0;

void sessions() {
    session_map().clear();
    http_session user;
    user.level = session_level_user;
    user.origin = str("https://good.example");
    user.properties[str("id")] = str(dispatch_account, 0);
    user.properties[str("domain")] = str(dispatch_domain, 0);
    session_map()[str("s1")] = user;
    session_map()[str("s2")] = http_session();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        enter_fuzz_scratch("dispatch");
        init_settings();
        init_tables();
        install_web();
        set_through_tunnel_sender(collect);
        request_dispatch_test_handler = nullptr;
        create_domain({str("pbx.example")});
        dispatch_domain = find_domain_exact(str("pbx.example"));
        dispatch_account = create_user(dispatch_domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        int32_t row = memory_table(table_id::extensions).new_row(false);
        memory_table(table_id::users).set(dispatch_account, str("id"), str(row, 0), db_write::none);
        memory_table(table_id::extensions).set(row, str("web_pass"), str("pw40"), db_write::none);
        setting(setting_pw_pass, std::string(md5_hex(str("adminpw")).view()).c_str());
        setting(setting_blacklist_attempts, "1000000");
        mkdir("tftp", 0755);
        write_file(str("cfg"), str("tftp/cfg.xml"));
        return true;
    }();
    (void)ready;
    if (size > 16384) return 0;
    std::string secret = secret_for(data, size);
    if (!write_file(str(secret.c_str()), str("pbx.xml"))) abort();
    sessions();
    sent_bytes.clear();
    http_request& c = connection_map()[1];
    c.connection_id = 1;
    c.protocol = listener_protocol::http;
    c.peer = ip_adr::from_bytes(parse_ip_address(str("192.0.2.1")), 40000);
    c.socket.attach_tunnel(9, c.peer, ip_adr());
    process_request(c, str(data, static_cast<int>(size)));
    resume(1);  // what a slow-down held back
    connection_map().clear();
    if (sent_bytes.find(secret) != std::string::npos) abort();
    return 0;
}
