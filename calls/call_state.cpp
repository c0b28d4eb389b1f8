#include "calls/call_state.h"

#include <map>
#include <set>
#include <string>

#include "calls/call_account_services.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_state_services.h"
#include "channel/audio_posters.h"
#include "channel/call_posters.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

db_table& cs_cobjs() { return memory_table(table_id::cobjs); }
db_table& cs_legs() { return memory_table(table_id::legs); }

// Primary Call-ID -> the extensions whose ringing was reported for it.
std::map<std::string, std::set<int32_t>>& crm_reports() {
    static std::map<std::string, std::set<int32_t>> reports;
    return reports;
}

void queue_dialog_state(int32_t account) {
    if (account > 0 && call_state_hooks().schedule_dialog_state) call_state_hooks().schedule_dialog_state(account);
}
void queue_call_state(int32_t domain) {
    if (call_state_hooks().schedule_call_state) call_state_hooks().schedule_call_state(domain);
}
void emit_event(const char* name, int32_t call, int32_t leg, int32_t extension) {
    if (call_state_hooks().emit_call_event) call_state_hooks().emit_call_event(str(name), call, leg, extension);
}

bool extension_account(const str& user_part, int32_t domain) {
    if (user_part.empty() || !db_accounts().find_account) return false;
    int32_t account = db_accounts().find_account(domain, user_part);
    return account > 0 && call_account_is_extension(account);
}

// The ringing of an extension's device, reported once per call to the CRM.
void report_ringing(int32_t call, int32_t extension) {
    db_table& c = cs_cobjs();
    std::string call_id(c.get(call, str("id")).view());
    if (!crm_reports()[call_id].insert(extension).second) return;
    if (!call_state_hooks().send_crm_call_event) return;
    crm_call_event e;
    e.call = call;
    e.domain = c.get(call, str("domain")).to_int();
    e.extension = str(extension, 0);
    e.inbound = true;
    e.from = c.get(call, str("from"));
    e.to = c.get(call, str("to"));
    e.duration = str("0");
    e.cmc = c.get(call, str("cmc"));
    e.kind = str("dr");
    call_state_hooks().send_crm_call_event(e);
}

void forget_reported_extension(int32_t call, int32_t extension) {
    auto it = crm_reports().find(std::string(cs_cobjs().get(call, str("id")).view()));
    if (it == crm_reports().end()) return;
    it->second.erase(extension);
    if (it->second.empty()) crm_reports().erase(it);
}

bool extension_still_ringing(int32_t call, int32_t extension) {
    db_table& l = cs_legs();
    for (int leg : l.select2(str("ref"), str(call, 0), str("ext"), str(extension, 0)))
        if (l.get(leg, str("state")) == "alerting") return true;
    return false;
}

// The script and CRM events of a leg's state change for its extension.
void raise_extension_events(int32_t leg, const str& old_state, const str& state) {
    db_table& l = cs_legs();
    int32_t call = l.get(leg, str("ref")).to_int();
    int32_t extension = l.get(leg, str("ext")).to_int();
    if (extension <= 0 || is_internal_call(call)) return;
    if (l.get(leg, str("inbound")) == "false") {
        if (state == "alerting") {
            emit_event("call-received", call, leg, extension);
            report_ringing(call, extension);
        } else if (state == "connected") {
            emit_event("call-answered", call, leg, extension);
        } else if (state == "terminated") {
            forget_reported_extension(call, extension);
            if (old_state == "alerting" && !extension_still_ringing(call, extension))
                emit_event("call-missed", call, leg, extension);
        }
    } else if (l.get(leg, str("inbound")) == "true") {
        if (state == "ringback") {
            emit_event("call-dialed-ringing", call, leg, extension);
        } else if (state == "connected") {
            emit_event("call-dialed-answered", call, leg, extension);
        } else if (state == "terminated") {
            if (old_state == "ringback")
                emit_event("call-dialed-missed", call, leg, extension);
            else if (old_state == "alerting")
                emit_event("call-error-rejected", call, leg, extension);
        }
    }
}

}  // namespace

void set_call_state(int32_t call, const str& state) {
    db_table& c = cs_cobjs();
    if (!c.exists(call)) return;
    bool changed = c.get(call, str("state")) != state;
    bool stamped = false;
    if (changed) c.set(call, str("state"), state, db_write::none);
    str now = format_seconds_ms(now_ms());
    if (c.get(call, str("t0")).empty()) {
        c.set(call, str("t0"), now, db_write::none);
        stamped = true;
    }
    if (state == "connected" && c.get(call, str("t1")).empty()) {
        c.set(call, str("t1"), now, db_write::none);
        stamped = true;
    }
    if (changed || stamped) c.write_row(call, false);
    if (changed) notify_call_state(call);
}

void notify_call_state(int32_t call) {
    db_table& c = cs_cobjs();
    log_domain_message(log_category::app, 8, c.get(call, str("domain")).to_int(), "Call %d: Notify state %s",
                       format_arg_int(call), format_arg_str(c.get(call, str("state"))));
    queue_dialog_state(c.get(call, str("iu")).to_int());
    db_table& l = cs_legs();
    for (int leg : l.select(str("ref"), str(call, 0))) queue_dialog_state(l.get(leg, str("ext")).to_int());
}

void set_leg_state(int32_t leg, const str& state) {
    db_table& l = cs_legs();
    if (!l.exists(leg)) return;
    str old_state = l.get(leg, str("state"));
    if (old_state == state) return;
    if (old_state != "terminated") {
        l.set(leg, str("prevstate"), old_state, db_write::none);
        l.set(leg, str("state"), state, db_write::silent);
        notify_leg_change(leg);
    }
    raise_extension_events(leg, old_state, state);
}

void notify_leg_change(int32_t leg) {
    db_table& l = cs_legs();
    int32_t extension = l.get(leg, str("ext")).to_int();
    if (extension > 0) {
        queue_dialog_state(extension);
        queue_call_state(cs_cobjs().get(l.get(leg, str("ref")).to_int(), str("domain")).to_int());
    }
    int line = memory_table(table_id::colines).find(str("leg"), str(leg, 0));
    if (line > 0) {
        // The line's account is the account of type "colines" whose "id" is
        // the line's row.
        queue_dialog_state(memory_table(table_id::users).find2(str("type"), str("colines"), str("id"), str(line, 0)));
    }
}

bool is_internal_call(int32_t call) {
    db_table& c = cs_cobjs();
    int32_t domain = c.get(call, str("domain")).to_int();
    name_addr from(c.get(call, str("ofrom")));
    name_addr to(c.get(call, str("oto")));
    return extension_account(from.uri().get_user(), domain) && extension_account(to.uri().get_user(), domain);
}

void answer_call(int32_t call, int32_t primary_leg, const str& primary_port, int32_t answering_leg,
                 const str& answering_port) {
    db_table& l = cs_legs();
    int32_t extension = l.get(primary_leg, str("ext")).to_int();
    if (extension > 0) call_set_account_setting(extension, "call_return", str());
    cancel_call_object_callbacks(call, false);
    for (int leg : l.select(str("ref"), str(call, 0))) {
        if (leg == primary_leg || leg == answering_leg || l.get(leg, str("teamshold")) == "true") continue;
        hangup_leg(call, leg, 1487, str("Request Terminated"));
    }
    connect_call_ports(primary_port, answering_port, true);
}

void connect_call_ports(const str& first, const str& second, bool answer) {
    post_set_mohfile(second, str(), str(), 0, 0);
    post_set_mohfile(first, str(), str(), 0, 0);
    if (answer) {
        db_table& l = cs_legs();
        dialog_state d;
        d.leg = l.find(str("id"), second);
        d.port = second;
        d.code = 200;
        d.reason = str("Ok");
        post_dialog_state(d);
        d.leg = l.find(str("id"), first);
        d.port = first;
        d.related_port = second;
        post_dialog_state(d);
    }
    post_connect_calls(second, first);
}

void forget_crm_reports(const str& call_id) { crm_reports().erase(std::string(call_id.view())); }
