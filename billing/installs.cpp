/*
 * Connects billing to the folders below it by storing its functions in their service tables, so
 * that they can call billing without including it. Functions whose signature already fits are
 * stored directly; the small adapters here reshape the rest, mostly between amounts as text at the
 * hooks and the money type inside billing. Installing only registers: rates, credit and records
 * are touched when a hook is called later.
 */
#include "billing/installs.h"

#include "billing/account_cdr_report.h"
#include "billing/call_cdr_delivery.h"
#include "billing/call_snapshot.h"
#include "billing/co_line_list.h"
#include "billing/domain_cdr_report.h"
#include "billing/cdr_cleanup.h"
#include "billing/cdr_times.h"
#include "billing/extension_cdr.h"
#include "billing/extension_cdr_email.h"
#include "billing/extension_lastcall.h"
#include "billing/leg_cdr.h"
#include "billing/money_amount.h"
#include "billing/performance_email.h"
#include "billing/mos_charts.h"
#include "billing/prepaid_credit.h"
#include "billing/rate_plans.h"
#include "billing/usage_readouts.h"
#include "accounts/account_registrations.h"
#include "apps/system_calls/fax_sending.h"
#include "calls/call_state_services.h"
#include "calls/incoming_call_services.h"
#include "calls/prepaid_charging.h"
#include "system/automatic_reboot.h"
#include "system/database_services.h"
#include "system/maintenance.h"
#include "system/memory_report.h"
#include "system/performance_probe.h"
#include "trunks/trunk_call_limits.h"
#include "trunks/extcall_prompt_services.h"
#include "trunks/trunk_co_line_services.h"

namespace {

// The inbound rate of a trunk call, matched against the called number in
// global form like every rate.
trunk_call_rate inbound_rate(int32_t domain, int32_t, int32_t, const str&, const str& global_number) {
    // The two unnamed numbers and the first text are part of the hook's signature but play no part
    // in the match. When no rate is found the result is a default-made one, as this hook has no
    // other way to report a miss.
    found_rate rate;
    if (!find_rate(domain, false, global_number, rate)) return {};
    return {rate.connect_charge.to_str(), rate.interval, rate.price.to_str(), rate.label};
}

// Unlike the inbound hook, this one reports a miss by its result and leaves the output as the
// caller passed it.
bool call_rate(int32_t domain, bool outbound, const str& number, trunk_call_rate& out) {
    found_rate rate;
    if (!find_rate(domain, outbound, number, rate)) return false;
    out = {rate.connect_charge.to_str(), rate.interval, rate.price.to_str(), rate.label};
    return true;
}
// The connect charge and the price are asked for as one sum: with 0.10 and 0.05 the credit is
// tested against 0.15, so a credit of 0.12 is not accepted for covering each alone.
bool credit_covers(int32_t account, const str& connect_charge, const str& price) {
    return has_credit(account, money_amount::of(connect_charge) + money_amount::of(price));
}

// The charging tick keeps its amounts as the text of the leg's cells.
bool account_has_credit(int32_t account, const str& amount) {
    return has_credit(account, money_amount::of(amount));
}
// Trunk administration asks through its session, whose domain is the
// trunk's anyway; new lines get the trunk's domain.
void sync_co_lines(int32_t trunk, const str& list, http_session*) { set_co_line_list(trunk, list); }
// The hook returns its text while the list function fills a parameter, which it empties first.
str co_lines_text(int32_t trunk) {
    str text;
    co_line_list(trunk, text);
    return text;
}

void charge_account_credit(int32_t account, const str& amount) { charge_credit(account, money_amount::of(amount)); }
// Added as money and turned back into text, so the caller can store the result in a cell and pass
// it in again on the next tick.
str money_sum(const str& a, const str& b) { return (money_amount::of(a) + money_amount::of(b)).to_str(); }
// The hook takes the currency first and the body function the amount first. Both are strings, so
// the compiler would not notice if the swap were lost.
str aoc_d_xml(const str& currency, const str& amount) { return aoc_d_body(amount, currency); }

}  // namespace

// Has to run before the services it fills are used, above all before the database start-up, which
// loads the rate index through its hook. The assignments do not depend on each other's order.
void install_billing() {
    database_start_services& database = database_services_to_install();
    database.cdr_start_date = cdr_start_date;
    database.load_rate_tables = load_rate_index;
    // Trunk calls get their inbound rate through this table, while the rating table below serves
    // both directions by a flag.
    incoming_call_services_to_install().inbound_call_rate = inbound_rate;
    trunk_rating_services& rating = trunk_rating_services_to_install();
    rating.find_call_rate = call_rate;
    rating.credit_covers = credit_covers;
    trunk_co_line_services& co_lines = trunk_co_line_services_to_install();
    co_lines.sync_trunk_colines = sync_co_lines;
    co_lines.trunk_colines_text = co_lines_text;
    // The charging tick gets its check, its charge and its sum together; all three must read
    // amounts in the same way, or a charge could differ from what was checked.
    prepaid_services& prepaid = prepaid_services_to_install();
    prepaid.account_has_credit = account_has_credit;
    prepaid.charge_account_credit = charge_account_credit;
    prepaid.money_sum = money_sum;
    prepaid.billing_currency = plan_currency;
    prepaid.aoc_d_xml = aoc_d_xml;
    performance_sources& performance = performance_sources_to_install();
    performance.mos_history_json = system_mos_json;
    performance.mos_history_restore = restore_system_mos;
    // The memory report keeps its sources by member, so this one is registered by a call and not
    // by filling a table.
    set_meminfo_source(meminfo_member::extcall, extcall_statistics_json);
    call_state_services& call_state = call_state_services_to_install();
    call_state.call_cdr_snapshot = call_cdr_snapshot;
    call_state.write_leg_cdr = write_leg_cdr;
    // The same function also goes into the registration removal table below; a replacement has to
    // be made in both places.
    call_state.set_extension_lastcall = set_extension_lastcall;
    call_state.deliver_call_cdr = deliver_call_cdr;
    call_state.prune_call_records = cleanup_cdrs;
    call_state.send_extension_cdr_email = send_extension_cdr_email;
    registration_removal_services_to_install().set_extension_lastcall = set_extension_lastcall;
    maintenance_services& maintenance = maintenance_services_to_install();
    maintenance.take_usage_readouts = take_usage_readouts;
    // The domain report and the account report are separate hooks with separate functions behind
    // them.
    maintenance.send_cdr_report_email = send_cdr_report_email;
    maintenance.send_account_cdr_email = send_account_cdr_report_email;
    reboot_services_to_install().send_performance_email = send_nightly_performance_email;
    extcall_prompt_services_to_install().low_credit = low_credit_prompts;
    // A fax that failed before any page has no extension leg to write its row, so the fax sender
    // records it through this hook.
    fax_sending_services_to_install().record_failed_fax = write_failed_fax_cdr;
}
