#include "calls/crm_call_events.h"

#include "calls/call_account_services.h"
#include "channel/call_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

str address_user(const str& address) { return name_addr(address).uri().get_user(); }

void emit(const char* name, int32_t call, const str& account) {
    if (call_state_hooks().emit_call_event) call_state_hooks().emit_call_event(str(name), call, 0, account.to_int());
}

// The CRM record: only with the account's user name, password and address.
void crm_record_call(const crm_call_event& e, const str& number, const str& direction) {
    int32_t account = e.extension.to_int();
    crm_call_record r;
    r.domain = e.domain;
    r.account = account;
    r.user = call_account_setting(account, "crm_username");
    r.password = call_account_setting(account, "crm_password");
    r.address = call_account_setting(account, "crm_address");
    r.type = call_account_setting(account, "crm_type");
    if (r.user.empty() || r.password.empty() || r.address.empty()) return;
    r.number = number;
    r.direction = direction;
    r.duration = e.duration;
    r.cmc = e.cmc;
    r.final = e.final;
    if (call_state_hooks().record_crm_call) {
        call_state_hooks().record_crm_call(r);
        return;
    }
    log_domain_message(log_category::app, 7, e.domain, "Call %d: CRM record of %s for %s (%s) has no connector",
                       format_arg_int(e.call), format_arg_str(direction), format_arg_str(number),
                       format_arg_str(e.extension));
}

}  // namespace

void send_crm_call_event(const crm_call_event& e) {
    if (e.extension.empty()) return;
    str number = address_user(e.inbound ? e.from : e.to);
    str direction(e.inbound ? "Inbound" : "Outbound");
    if (e.kind == "dr" && e.duration == "0") {
        str popup(R"({ "action": "crmcall", "direction":%j, "number":%j })", format_arg_str(direction),
                  format_arg_str(number));
        const call_poster_services& s = call_poster_services_to_install();
        if (s.notify_account_web_clients)
            s.notify_account_web_clients(e.extension.to_int(), popup);
        else
            log_domain_message(log_category::app, 9, e.domain, "Call %d: CRM pop-up for %s: %s", format_arg_int(e.call),
                               format_arg_str(e.extension), format_arg_str(popup));
    }
    int32_t account = e.extension.to_int();
    if (memory_table(table_id::users).get(account, str("type")) == "extensions" &&
        !call_account_setting(account, "crm_address").empty())
        crm_record_call(e, number, direction);
}

void raise_call_state_events(int32_t call, int32_t domain, const str& from, const str& to, const str& type,
                             const str& answering, const str& duration, const str& cmc, bool final, const str& state) {
    str caller = address_user(from);
    int alias = caller.empty() ? 0
                               : memory_table(table_id::user_alias)
                                     .find2(str("domain"), str(domain, 0), str("name"), caller.to_lower());
    bool talked = duration.to_int() != 0;
    crm_call_event e;
    e.call = call;
    e.domain = domain;
    e.from = from;
    e.to = to;
    e.duration = duration;
    e.cmc = cmc;
    e.final = final;
    e.kind = state;
    if (type == "extcall") {
        if (alias <= 0) return;
        e.extension = memory_table(table_id::user_alias).get(alias, str("user"));
        e.inbound = false;
        if ((state.empty() && talked) || state == "dr") send_crm_call_event(e);
        if (state.empty() && talked) emit("call-dialed", call, e.extension);
        return;
    }
    if (alias > 0) return;
    if (!state.empty() || !talked) return;
    e.extension = answering;
    e.inbound = true;
    send_crm_call_event(e);
    if (type != "mailbox" && memory_table(table_id::cobjs).get(call, str("tr")) != "missed")
        emit("call-hungup", call, answering);
}
