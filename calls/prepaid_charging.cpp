/*
 * Runs the charging ticks of a priced call and picks the ringback file for an extension. A tick
 * finds the leg that carries the price, checks and takes credit through the installed services,
 * adds to the leg's running cost and arms the next tick, so the chain ends when a tick returns
 * early. What must last between ticks is kept in the columns of the legs row.
 */
#include "calls/prepaid_charging.h"

#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "channel/audio_posters.h"
#include "channel/ctrl_posters.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

prepaid_services pc_services;

db_table& pc_legs() { return memory_table(table_id::legs); }

bool has_credit(int32_t account, const str& amount) {
    return !pc_services.account_has_credit || pc_services.account_has_credit(account, amount);
}
void take_credit(int32_t account, const str& amount) {
    if (pc_services.charge_account_credit) pc_services.charge_account_credit(account, amount);
}
str add_money(const str& a, const str& b) {
    if (pc_services.money_sum) return pc_services.money_sum(a, b);
    return str(a.to_double() + b.to_double());
}

// The leg that carries the charge: the given one when it has an interval,
// else the call's lowest other leg.
int32_t charged_leg(int32_t call, int32_t leg) {
    db_table& l = pc_legs();
    if (!l.get(leg, str("cd")).empty()) return leg;
    for (int other : l.select(str("ref"), str(call, 0)))
        if (other != leg) return other;
    return 0;
}

// A policy of "true" or "false" decides alone; otherwise the second "/" field of the rate does.
// The rate "a" then gives advice on each tick, while "a/b" gives none.
bool advice_of_charge_due(const str& rate) {
    str policy;
    ctrl_read_registry(setting_aoc_policy, policy);
    if (policy == "true") return true;
    return rate.field(1, '/').empty() && policy != "false";
}

void send_advice_of_charge(int32_t call, int32_t domain, const str& cost) {
    if (!pc_services.aoc_d_xml) return;
    str currency = pc_services.billing_currency ? pc_services.billing_currency(domain) : str();
    str body = pc_services.aoc_d_xml(currency, cost);
    db_table& l = pc_legs();
    for (int leg : l.select(str("ref"), str(call, 0)))
        if (l.get(leg, str("trunk")).empty()) post_send_aoc(l.get(leg, str("id")), body);
}

// The first value naming an existing, non-empty file: a whole number is an
// "audiofiles" row, anything else a path.
str existing_audio_file(const str& value) {
    if (value.empty()) return str();
    // The text "12" gives the "name" column of row 12 as the path. A missing row or file ends in
    // an empty result, which lets the caller try its next choice.
    str path = value.is_integer() ? memory_table(table_id::audiofiles).get(value.to_int(), str("name")) : value;
    return !path.empty() && file_exists(path) ? path : str();
}

}  // namespace

prepaid_services& prepaid_services_to_install() { return pc_services; }

void charge_call(int32_t call, int32_t leg, const str& port, const str& connect_charge, bool first, bool take_money) {
    int32_t domain = memory_table(table_id::cobjs).get(call, str("domain")).to_int();
    log_domain_message(log_category::bill, 8, domain, "Call %d: Charge tick", format_arg_int(call));
    int32_t charged = charged_leg(call, leg);
    if (charged == 0) {
        log_domain_message(log_category::bill, 8, domain, "No trunk for charge");
        return;
    }
    db_table& l = pc_legs();
    // `charged_leg` picks its fallback leg without looking at the interval, so it is tested here,
    // before a tick could be armed without a delay.
    if (l.get(charged, str("cd")).empty()) {
        log_domain_message(log_category::bill, 8, domain, "No duration for charge");
        return;
    }
    int32_t interval = l.get(charged, str("cd")).to_int();
    int32_t account = l.get(charged, str("cu")).to_int();
    str price = l.get(charged, str("cp"));
    str rate = l.get(charged, str("rate"));
    bool connect_charged = connect_charge.to_double() > 0;
    if (first && take_money && connect_charged) {
        if (!has_credit(account, connect_charge)) {
            log_domain_message(log_category::app, 5, domain,
                               "Disconnect call because account does not have enough money left for connect charge");
            hangup_call(call, 402, str("Payment Required"), false);
            return;
        }
        take_credit(account, connect_charge);
    }
    if (!connect_charged && !has_credit(account, price)) {
        log_domain_message(log_category::app, 5, domain,
                           "Disconnect call because account does not have enough money left");
        hangup_call(call, 402, str("Payment Required"), false);
        return;
    }
    if (take_money && !connect_charged) take_credit(account, price);
    // The price is added even when `take_money` is false, so the cost and the advice of charge
    // keep counting for calls that draw on no credit.
    str cost = add_money(l.get(charged, str("cc")), price);
    l.set(charged, str("cc"), cost, db_write::silent);
    log_domain_message(log_category::bill, 8, domain, "Set cost to %s", format_arg_str(cost));
    // An interval of 30 gives a delay of 30000. The timer is set on the leg passed in, not on the
    // charged one, and carries `take_money` along as text.
    schedule_leg_callback(call, leg, interval * 1000, str("tocrg"), str(take_money ? "true" : "false"), true);
    if (!first) {
        str beep = memory_table(table_id::domains).get(domain, str("charge_beep"));
        if (beep != "never") {
            // This tick's price is already taken, so the test asks whether the next one can be
            // paid. With a price of 0.10, a credit of 0.25 and no connect charge, the first tick
            // leaves 0.15 and the second 0.05, which plays the warning; the third ends the call.
            if (!has_credit(account, price))
                post_set_playfile(port, str("$m/bi_charge3.wav"), false, false, str());
            else if (beep == "always")
                post_set_playfile(port, str("$m/bi_charge1.wav"), false, false, str());
        }
    }
    if (advice_of_charge_due(rate)) send_advice_of_charge(call, domain, cost);
}

str get_ringback_file(int32_t account) {
    db_table& users = memory_table(table_id::users);
    db_table& domains = memory_table(table_id::domains);
    int32_t domain = users.get(account, str("domain")).to_int();
    str found;
    if (pc_legs().find2(str("ext"), str(account, 0), str("state"), str("connected")) > 0) {
        found = existing_audio_file(users.get(account, str("rb")));
        if (found.empty()) found = existing_audio_file(domains.get(domain, str("rbb")));
    }
    if (found.empty()) found = existing_audio_file(users.get(account, str("rf")));
    // The column "rb" differs between the tables: here it is the domain's ordinary ringback, but
    // on the user's row it is the one for a busy extension.
    if (found.empty()) found = existing_audio_file(domains.get(domain, str("rb")));
    return found.empty() ? str("$t/ringback.wav") : found;
}
