/*
 * Lets only external calls through, converts their start into the domain's local time and hands
 * them to the installed slot, logging when the slot reports a posted charge.
 */
#include "billing/pms_charges.h"

#include "accounts/account_names.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"

namespace {
pms_charge_services services;
}  // namespace

pms_charge_services& pms_charge_services_to_install() { return services; }

void send_pms_cdr(int32_t domain, const str& call_type, const str& charged_account, const str& remote,
                  const str& start, int32_t duration, const str& cost) {
    if (call_type != "extcall" || !services.post_call_charge) return;
    // The parsed value is in milliseconds, so "1700000000.250" becomes 1700000000 before the zone
    // is applied.
    local_time t = get_localtime3(static_cast<uint32_t>(parse_seconds_ms(start) / 1000), domain_timezone(domain));
    if (services.post_call_charge(domain, remote, cost, account_name(charged_account.to_int()), t, duration))
        log_message(log_category::webserver, 8, "PMS: CDR sent from domain %s", format_arg_str(domain_name(domain)));
}
