#include "rest/sync_rpc.h"

#include <map>

#include "accounts/account_names.h"
#include "core/clock.h"
#include "core/log.h"
#include "provisioning/rps_registration.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/maintenance.h"
#include "web/http_request.h"

namespace {

constexpr uint64_t acme_interval_ns = 60ull * 1000000000ull;

// Scheduler-clock time at which each domain's certificate work last started.
std::map<int32_t, uint64_t>& acme_started() {
    static std::map<int32_t, uint64_t> started;
    return started;
}

void start_domain_acme(int32_t domain) {
    const uint64_t now = clock_ns();
    auto [at, added] = acme_started().try_emplace(domain, now);
    if (!added) {
        if (now - at->second < acme_interval_ns) return;
        at->second = now;
    }
    domain_acme(domain);
}

void sync_unsupported(http_request& c) {
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call");
    rest_answer_not_found(c);
}

}  // namespace

void rest_system_syncrpc(http_request& c, const str& method, const str&) {
    if (method != "POST") return sync_unsupported(c);
    rps_resync_macs();
    rest_answer_json(c, str("true"));
}

void rest_domain_syncrpc(http_request& c, int32_t domain, const str& method, const str&) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method != "POST") return sync_unsupported(c);
    rps_resync_domain_macs(domain);
    start_domain_acme(domain);
    rest_answer_json(c, str("true"));
}

void rest_user_syncrpc(http_request& c, int32_t account, const str& method, const str&) {
    if (!rest_is_user(c, account)) return rest_answer_denied(c);
    if (method != "POST") return sync_unsupported(c);
    rps_resync_user_macs(account_domain(account), account);
    rest_answer_json(c, str("true"));
}

void reset_syncrpc_for_test() { acme_started().clear(); }
