// Fuzz target for the SOAP API's requests: the bytes as the body of a
// request of a system administrator (every action reads its content) and
// of a request without a login, in a small world ("pbx.example" with
// extension 40), and as the text of the request log.  Beyond not crashing:
// the status is 200 or 500, and the masked log text is never longer than
// the request and a mask per tag, or its length line.
#include <cstdint>
#include <cstdlib>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "db/schema.h"
#include "interfaces/soap/soap_request.h"
#include "system/registry.h"
#include "tests/fuzz_scratch.h"
#include "web/http/log_masking.h"
#include "web/http/web_sessions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        enter_fuzz_scratch("soap_request");
        init_settings();
        init_tables();
        create_domain({str("pbx.example")});
        create_user(find_domain_exact(str("pbx.example")), 0, {str("40")}, str("extensions"), true, false);
        return true;
    }();
    (void)ready;
    if (size > 16384) return 0;
    str request(data, static_cast<int>(size));
    for (int32_t level : {session_level_system_admin, session_level_none}) {
        http_session session;
        session.level = level;
        session.properties[str("domain")] = str(find_domain_exact(str("pbx.example")), 0);
        int32_t status = 200;
        str reason, reply;
        soap_process_request(session, request, status, reason, reply);
        if (status != 200 && status != 500) abort();
    }
    str masked = mask_xml(request);
    if (masked.length() > 64 + static_cast<int>(size) * 9) abort();
    return 0;
}
