// Trunk failover and its failure notice.
#include "trunks/trunk_failover.h"

#include "accounts/account_names.h"
#include "calls/call_state_services.h"
#include "core/format.h"
#include "core/line_break.h"
#include "db/schema.h"
#include "system/system_notice.h"

namespace {

// The decision rests on the text of the setting: "only_5xx" passes 503 and 408 but not 486, and
// "except_busy" passes 404 but not 486. An empty or unknown setting falls through to false, so
// trunk_failover_allowed then sends no notice.
bool status_allows(const str& failover, int32_t status) {
    if (failover == "always") return true;
    if (failover == "only_5xx") return status >= 500 || status == 408;
    if (failover == "except_busy") return status != 486;
    return false;
}

// Without an installed translation hook the item's key itself becomes the text, so the notice can
// still be built.
str translated(const char* item, const str& language) {
    const call_state_services& hooks = call_state_hooks();
    return hooks.translate_text ? hooks.translate_text(str("g"), str(item), language) : str(item);
}

}  // namespace

void send_trunk_failure_notice(int32_t trunk, int32_t status, const str& number, const str& detail) {
    db_table& trunks = memory_table(table_id::trunks);
    int32_t domain = trunks.get(trunk, str("domain")).to_int();
    const call_state_services& hooks = call_state_hooks();
    // The language follows the domain that owns the trunk's row; "en" stands in when no hook is
    // installed.
    str language = hooks.domain_language ? hooks.domain_language(domain) : str("en");
    str subject("%s %s@%s %s %d", format_arg_str(translated("trunk_fail_subj1", language)),
                format_arg_str(trunks.get(trunk, str("name"))), format_arg_str(domain_name(domain)),
                format_arg_str(translated("trunk_fail_subj2", language)), format_arg_int(status));
    str body = break_lines(str("%s %s %s", format_arg_str(translated("trunk_fail_body1", language)),
                               format_arg_str(number), format_arg_str(translated("trunk_fail_body2", language))),
                           72);
    // The detail is appended after the wrapping, so its own line layout stays as the caller passed
    // it.
    if (!detail.empty()) body += str("\r\n") + detail;
    send_system_notice(domain, setting_email_trunk_failover, subject, body, str());
}

bool trunk_failover_allowed(int32_t trunk, int32_t status, const str& number, const str& detail) {
    // The setting is tested first, so a refused failover sends nothing; two allowed calls send two
    // notices.
    if (!status_allows(memory_table(table_id::trunks).get(trunk, str("failover")), status)) return false;
    send_trunk_failure_notice(trunk, status, number, detail);
    return true;
}
