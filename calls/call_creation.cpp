/*
 * Turns an incoming call into a call row and a first leg row and sends it to its first
 * destination. `create_incoming_call` writes both rows, charges the call, sets the port's codecs
 * and the CO line, saves the rows and routes last, because routing may already end the call.
 * `first_routing_step` then picks one way: a Replaces takeover, one of the two routes for trunks
 * flagged `teams`, the cell phone menu, or plain dialling. The steps share one constant
 * `incoming_call_context` and pass results on through the rows.
 */
#include "calls/call_creation.h"

#include "calls/call_account_services.h"
#include "calls/call_applications.h"
#include "calls/call_event_services.h"
#include "calls/call_hangup.h"
#include "calls/call_objects.h"
#include "calls/call_state.h"
#include "calls/call_user.h"
#include "calls/caller_authorisation.h"
#include "calls/capture_setting.h"
#include "calls/co_line_legs.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "calls/history_info.h"
#include "calls/incoming_call_services.h"
#include "calls/leg_moves.h"
#include "calls/number_variables.h"
#include "calls/prepaid_charging.h"
#include "calls/star_codes.h"
#include "channel/call_posters.h"
#include "channel/record_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "system/registry.h"
#include "system/resource_usage.h"

namespace {

db_table& creation_cobjs() { return memory_table(table_id::cobjs); }
db_table& creation_legs() { return memory_table(table_id::legs); }
db_table& creation_trunks() { return memory_table(table_id::trunks); }
db_table& creation_domains() { return memory_table(table_id::domains); }

// Sets one column with `db_write::none`; `create_incoming_call` calls `write_row` for the leg and
// the call once their columns are filled.
void cell(db_table& t, int32_t row, const char* column, const str& value) {
    t.set(row, str(column), value, db_write::none);
}

// Gives 0 without the service, which the target functions below read as "no such account", so they
// fall through to the plain number.
int32_t created_find_account(int32_t domain, const str& name) {
    return db_accounts().find_account ? db_accounts().find_account(domain, name) : 0;
}
str account_address(int32_t account) {
    return incoming_calls().account_address ? incoming_calls().account_address(account) : str();
}

bool system_codec_lock() {
    str lock;
    ctrl_read_registry(setting_codec_lock, lock);
    // Only the exact text "true" locks; an empty setting does not. A trunk's own `codec_lock`
    // works the other way round, see `set_caller_port_codecs`.
    return lock == "true";
}

bool teams_trunk(int32_t trunk) { return creation_trunks().get(trunk, str("teams")).to_lower() == "true"; }

int32_t write_call_object(const incoming_call_context& c) {
    const incoming_call_record& r = *c.record;
    db_table& cobjs = creation_cobjs();
    int32_t call = cobjs.new_row(false);
    str caller = c.caller.to_string(), called = c.called.to_string();
    cell(cobjs, call, "from", caller);
    // `from` can change later, when a transfer brings in a new caller; here both columns start
    // with the same text, as do `to` and `oto`.
    cell(cobjs, call, "ofrom", caller);
    cell(cobjs, call, "to", called);
    cell(cobjs, call, "oto", called);
    cell(cobjs, call, "id", r.call_id);
    cell(cobjs, call, "domain", str(c.domain, 0));
    cell(cobjs, call, "lang", call_language(c.domain, c.caller.uri().get_user()));
    cell(cobjs, call, "clip", str(r.privacy_id ? "true" : "false"));
    cell(cobjs, call, "score", c.score);
    cell(cobjs, call, "melody", c.melody);
    log_domain_message(log_category::app, 5, c.domain, "Call %d: New call created with Call-ID %s",
                       format_arg_int(call), format_arg_str(r.call_id));
    return call;
}

// The leg learns its call through `spec.call`. The call row does not name the leg yet;
// `create_incoming_call` adds that link afterwards.
int32_t write_first_leg(const incoming_call_context& c, int32_t call) {
    const incoming_call_record& r = *c.record;
    new_leg spec;
    spec.inbound = true;
    spec.port = r.port;
    spec.call_id = r.call_id;
    // The leg takes the named forms of both addresses, whereas the call row was given `caller` and
    // `called`.
    spec.from = c.caller_named.to_string();
    spec.to = c.called_named.to_string();
    spec.user_agent = r.user_agent;
    spec.call = call;
    int32_t leg = create_leg(spec);
    db_table& legs = creation_legs();
    // A trunk call that also has an account comes from that extension's cell phone.
    // `cell_phone_menu_wanted` starts from the same pair of conditions.
    cell(legs, leg, "cell_leg", str(c.trunk != 0 && c.account != 0 ? "confirmed" : ""));
    cell(legs, leg, "cl", spec.to);
    cell(legs, leg, "cr", spec.from);
    // Loopback is tested first: such a leg carries the text "lo" in place of a trunk row number
    // and is not counted as a trunk call.
    if (c.loopback) {
        cell(legs, leg, "trunk", str("lo"));
    } else if (c.trunk != 0) {
        cell(legs, leg, "trunk", str(c.trunk, 0));
        usage_count_trunk_calls(c.trunk);
    }
    if (c.account != 0) {
        cell(legs, leg, "ext", str(c.account, 0));
        usage_count_extension_calls(c.account);
        mark_call_private(call, c.account);
    }
    // May be overwritten: `charge_inbound_call` runs next and puts the destination account here
    // when the trunk call has a rate.
    cell(legs, leg, "cu", c.account != 0 ? str(c.account, 0) : str());
    cell(legs, leg, "reg", r.registration);
    cell(legs, leg, "source", r.source);
    cell(legs, leg, "ppi", r.ppi);
    cell(legs, leg, "pai", r.pai);
    cell(legs, leg, "rpi", r.rpi);
    // The request named no user agent, so the one stored with the registration is used; the first
    // row with that Call-ID is enough.
    if (r.user_agent.empty() && !r.registration.empty()) {
        db_table& registrations = memory_table(table_id::registrations);
        for (int row : registrations.select(str("callid"), r.registration)) {
            cell(legs, leg, "ua", registrations.get(row, str("user_agent")));
            break;
        }
    }
    // The record is constant, so the Request-URI is added to a copy of its history.
    std::vector<str> history = r.history;
    history_add_request_uri(history, sip_uri(r.called_uri));
    cell(legs, leg, "history", history_join(history));
    return leg;
}

// Needs the leg to exist already, since the rate is stored on it. Calls without a trunk are not
// charged here, and neither is any call when no rate service is installed.
void charge_inbound_call(const incoming_call_context& c, int32_t call, int32_t leg) {
    const incoming_call_services& services = incoming_calls();
    if (c.trunk == 0 || !services.inbound_call_rate) return;
    // The service gets the destination twice, as dialled and in the trunk's global form.
    trunk_call_rate rate = services.inbound_call_rate(c.domain, c.destination_account, c.trunk, c.destination,
                                                      call_to_global_number_trunk(c.domain, c.trunk, c.destination));
    // An interval of 0 or less means that there is no charge, and the leg keeps the values it had.
    if (rate.interval <= 0) return;
    log_domain_message(log_category::bill, 5, c.domain, "Call %d: Charge inbound call on leg %d with price %s (%ds)",
                       format_arg_int(call), format_arg_int(leg), format_arg_str(rate.price),
                       format_arg_int(rate.interval));
    db_table& legs = creation_legs();
    // These columns are filled before `charge_call`, which is handed the connect charge but
    // neither the price nor the interval.
    cell(legs, leg, "cu", str(c.destination_account, 0));
    cell(legs, leg, "cp", rate.price);
    cell(legs, leg, "cd", str(rate.interval, 0));
    cell(legs, leg, "rate", rate.name);
    cell(legs, leg, "cn", rate.connect_charge);
    charge_call(call, leg, c.record->port, rate.connect_charge, true, false);
}

void set_caller_port_codecs(const incoming_call_context& c, int32_t call) {
    const str& port = c.record->port;
    // The account goes before the trunk, so a cell phone call that arrives by a trunk gets the
    // account's codecs and not the trunk's. A call with no account, trunk or loopback mark posts
    // nothing.
    if (c.account != 0) {
        post_set_codecs(port, call_account_setting(c.account, "codecs"), system_codec_lock(), 256, str());
        if (call_account_setting(c.account, "pcap") == "true") post_call_pcap(port, call);
    } else if (c.trunk != 0) {
        db_table& trunks = creation_trunks();
        int32_t count = trunks.get(c.trunk, str("codec_count")).to_int();
        // Any `codec_lock` other than "false" locks, an empty one included. A count of 0 is
        // replaced by 256, the value that the other two branches pass.
        post_set_codecs(port, trunks.get(c.trunk, str("codecs")), trunks.get(c.trunk, str("codec_lock")) != "false",
                        count == 0 ? 256 : count, trunks.get(c.trunk, str("dtmf_mode")));
        // Either side can ask for the capture: the trunk, or the called extension through its own
        // setting.
        if (check_pcap_setting(c.trunk) || (call_account_is_extension(c.destination_account) &&
                                            call_account_setting(c.destination_account, "pcap") == "true"))
            post_call_pcap(port, call);
    } else if (c.loopback) {
        post_set_codecs(port, str(), system_codec_lock(), 256, str());
    }
}

void take_co_line(const incoming_call_context& c, int32_t call, int32_t leg) {
    const incoming_call_services& services = incoming_calls();
    // A line that is already known is assigned to the leg at once, and the account's own lines are
    // not looked at.
    if (c.co_line != 0) {
        assign_co_line_to_leg(c.co_line, leg);
        return;
    }
    if (c.account == 0) return;
    db_table& colines = memory_table(table_id::colines);
    for (int line : colines.select(str("user"), str(c.account, 0))) {
        // A filled `leg` column marks a line that is in use, so it is passed over, as is a line
        // whose seizure has expired. A line that remains is only noted in the call row and not
        // assigned to the leg.
        if (!colines.get(line, str("leg")).empty()) continue;
        if (services.co_line_seize_expired && services.co_line_seize_expired(line)) continue;
        cell(creation_cobjs(), call, "tp", str(line, 0));
    }
}

// The Replaces takeover: the new leg takes the place of the named leg in
// that leg's call, and the new call ends.
void replace_leg(const incoming_call_context& c, int32_t call) {
    int32_t replaced = find_replaced_leg(c.domain, c.record->replaces);
    if (replaced == 0) {
        // No leg matches the Replaces value: the new call is refused, not dialled as an ordinary
        // one.
        hangup_call(call, 404, str("Not Available"), false);
        return;
    }
    join_replacing_leg(replaced, call_primary_leg(call));
}

void route_teams_extension(const incoming_call_context& c, int32_t call) {
    // Starts from the user part of the called URI, not from `c.destination`. The form found
    // affects only the log text; the number is dialled in either case.
    teams_target target = teams_extension_target(c.domain, c.trunk, sip_uri(c.record->called_uri).get_user());
    if (target.form == teams_form::number)
        log_domain_message(log_category::app, 7, c.domain, "Received call for TEAMS extension %s, call destination %s",
                           format_arg_str(account_address(c.account)), format_arg_str(target.number));
    else
        log_domain_message(log_category::app, 7, c.domain, "Received call for TEAMS extension %s, call account %s",
                           format_arg_str(account_address(c.account)), format_arg_str(target.number));
    dial_number(c.account, c.dial_plan, call, target.number);
}

void route_teams_trunk(const incoming_call_context& c, int32_t call) {
    teams_target target = teams_trunk_target(c.domain, c.trunk, sip_uri(c.record->called_uri).get_user());
    // The switch only chooses the log line; all three forms go to the same `dial_number` below.
    switch (target.form) {
        case teams_form::plus_cc_account:
            log_domain_message(log_category::app, 7, c.domain, "Call from TEAMS trunk with +CC to account %s",
                               format_arg_str(target.number));
            break;
        case teams_form::plus_account:
            log_domain_message(log_category::app, 7, c.domain, "Call from TEAMS trunk with + to account %s",
                               format_arg_str(target.number));
            break;
        case teams_form::number:
            log_domain_message(log_category::app, 7, c.domain, "Call from TEAMS trunk with no +CC to number %s",
                               format_arg_str(target.number));
            break;
    }
    dial_number(c.account, c.dial_plan, call, target.number);
}

// True when an extension's cell phone reaches the extension itself or an attendant that allows it.
// For example, account 12 calling by a trunk with destination account 12 qualifies at once; with
// another extension as the destination it does not, and the call is routed normally.
bool cell_phone_menu_wanted(const incoming_call_context& c) {
    if (c.trunk == 0 || c.account == 0) return false;
    bool own_or_attendant = c.destination_account == c.account;
    if (!own_or_attendant && c.destination_account != 0 &&
        memory_table(table_id::users).get(c.destination_account, str("type")) == "attendants") {
        db_table& attendants = memory_table(table_id::attendants);
        // The user row's `id` column holds the row number in the attendants table. Only an
        // `att_vpa` of "false" rules the attendant out, so an empty one allows the menu.
        int32_t row = memory_table(table_id::users).get(c.destination_account, str("id")).to_int();
        own_or_attendant = attendants.get(row, str("att_vpa")) != "false";
    }
    // The domain's `code_cm` is also what `cell_phone_menu` passes to the star code application,
    // so without it there is nothing to start.
    return own_or_attendant && call_account_setting(c.account, "no_vpa") != "true" &&
           !creation_domains().get(c.domain, str("code_cm")).empty();
}

void cell_phone_menu(const incoming_call_context& c, int32_t call) {
    const incoming_call_services& services = incoming_calls();
    // With this setting no menu starts: a wake-up entry is queued with the caller's number, the
    // call goes to alerting with a looped announcement, and routing ends here.
    if (call_account_setting(c.account, "cell_callback") == "true") {
        if (services.add_wakeup_element)
            services.add_wakeup_element(10, c.account, str("cell_callback"), c.caller.uri().get_user(), str());
        int32_t leg = call_primary_leg(call);
        const call_event_services& events = call_events();
        // 180 is sent only when the service is installed and asks for it for this leg; otherwise
        // 183. The reason text below has to follow the same choice.
        int32_t code = events.leg_wants_180_ringing && events.leg_wants_180_ringing(leg) ? 180 : 183;
        set_call_state(call, str("alerting"));
        dialog_state ringing;
        ringing.leg = leg;
        ringing.port = creation_legs().get(leg, str("id"));
        ringing.code = code;
        ringing.reason = code == 180 ? "Ringing" : "Session Progress";
        ringing.audio = "$a/ex_hangup.wav space10 $a/mb_callback_number.wav";
        ringing.loop = true;
        post_dialog_state(ringing);
        return;
    }
    log_domain_message(log_category::app, 7, c.domain,
                       "Received call from cell phone of extension %s, play cell phone options",
                       format_arg_str(account_address(c.account)));
    // Comes before the start below, because an application is started on a call object whose type
    // has already been set.
    set_call_user(call, c.account, str("starcode"), 0);
    call_start menu;
    menu.flag = true;
    menu.number = creation_domains().get(c.domain, str("code_cm"));
    // Without a start handler nothing would take the call on, so it is ended here.
    if (!start_call_application(call, str("starcode"), menu))
        hangup_call(call, 480, str("Temporarily Unavailable"), false);
}

void first_routing_step(const incoming_call_context& c, int32_t call) {
    db_table& domains = creation_domains();
    // A Replaces from a caller without an account is ignored. So is one sent with a pickup or
    // retrieve code in front of the destination, which goes on to the later steps with the code
    // intact.
    if (!c.record->replaces.empty() && c.account != 0 &&
        !starts_with_code(c.destination, domains.get(c.domain, str("code_pickup"))) &&
        !starts_with_code(c.destination, domains.get(c.domain, str("code_retrieve")))) {
        replace_leg(c, call);
        return;
    }
    bool teams_extension =
        c.account != 0 && call_account_is_extension(c.account) && call_account_setting(c.account, "euse") == "teams";
    // Has to stand before the cell phone menu: this call has both a trunk and an account too, and
    // could otherwise be taken for a cell phone call.
    if (c.trunk != 0 && teams_extension && teams_trunk(c.trunk)) {
        route_teams_extension(c, call);
        return;
    }
    if (cell_phone_menu_wanted(c)) {
        cell_phone_menu(c, call);
        return;
    }
    // Reached by calls on a flagged trunk that neither belong to a flagged extension nor want the
    // menu.
    if (c.trunk != 0 && teams_trunk(c.trunk)) {
        route_teams_trunk(c, call);
        return;
    }
    // `c` is the routed copy here, so the destination may already carry the intercom code.
    dial_number(c.account, c.dial_plan, call, c.destination);
}

}  // namespace

// Finds what to dial for the called user, in global form by the trunk's country code. With code
// "1" and a global form of "+1201" it looks for account "1201", then for account "201", and
// otherwise returns "+1201" itself.
teams_target teams_extension_target(int32_t domain, int32_t trunk, const str& called_user) {
    str cc = creation_trunks().get(trunk, str("country_code"));
    str global = call_to_global_number_cc(cc, str(), called_user);
    if (global.at(0) == '+' && created_find_account(domain, global.mid(1)) != 0)
        return {global.mid(1), teams_form::plus_account};
    str plus_cc = "+" + cc;
    if (global.left(plus_cc.length()) == plus_cc && created_find_account(domain, global.mid(plus_cc.length())) != 0)
        return {global.mid(plus_cc.length()), teams_form::plus_cc_account};
    return {global, teams_form::number};
}

// Works on the user part as received, without converting it, and tries the country code first:
// with code "1", "+1201" is looked up as "201" and then as "1201". The order matters when both
// accounts exist, and it is the reverse of `teams_extension_target`. A user without "+" is
// returned unchanged.
teams_target teams_trunk_target(int32_t domain, int32_t trunk, const str& called_user) {
    str plus_cc = "+" + creation_trunks().get(trunk, str("country_code"));
    if (called_user.left(plus_cc.length()) == plus_cc &&
        created_find_account(domain, called_user.mid(plus_cc.length())) != 0)
        return {called_user.mid(plus_cc.length()), teams_form::plus_cc_account};
    if (called_user.at(0) == '+' && created_find_account(domain, called_user.mid(1)) != 0)
        return {called_user.mid(1), teams_form::plus_account};
    return {called_user, teams_form::number};
}

void create_incoming_call(const incoming_call_context& c) {
    int32_t call = write_call_object(c);
    int32_t leg = write_first_leg(c, call);
    charge_inbound_call(c, call, leg);
    // Links the call back to its first leg before routing, which asks for the call's primary leg
    // by the call id alone.
    cell(creation_cobjs(), call, "leg", str(leg, 0));
    set_call_state(call, str("idle"));

    str destination_url = memory_table(table_id::users).get(c.destination_account, str("acturl_newcall"));
    // Run twice: first with the new-call URL and the account of the destination, then with the
    // domain's URL and the caller's account. Both use the destination as it was before any
    // intercom code is added.
    set_ani_variables(call, leg, c.domain, destination_url, c.destination, c.loopback, c.trunk, c.destination_account);
    set_ani_variables(call, leg, c.domain, creation_domains().get(c.domain, str("acturl_newcall")), c.destination,
                      c.loopback, c.trunk, c.account);

    // Only routing sees the changed destination; the context passed in stays as it is for the
    // other steps.
    incoming_call_context routed = c;
    // Auto-answer becomes an intercom call only for an account that did not come by a trunk. When
    // the domain has no intercom code, the call goes on to its plain destination.
    if (c.record->auto_answer && c.trunk == 0 && c.account != 0) {
        str intercom = creation_domains().get(c.domain, str("code_intercom"));
        if (intercom.empty()) {
            log_domain_message(
                log_category::app, 6, c.domain,
                "Call %d: intercom star code is not set on domain %s or dialing a non-extension destination",
                format_arg_int(call), format_arg_str(call_domain_name(c.domain)));
        } else {
            // With code "*90" and destination "201" the call is routed to "*90201".
            routed.destination = intercom + c.destination;
            log_domain_message(log_category::app, 6, c.domain, "Call %d: Changing the destination to %s",
                               format_arg_int(call), format_arg_str(routed.destination));
        }
    }
    set_caller_port_codecs(c, call);
    take_co_line(c, call, leg);
    // Both rows are saved before routing, since a step there can hang the call up and leave `call`
    // and `leg` naming rows that have gone. For the same reason nothing follows
    // `first_routing_step`.
    creation_legs().write_row(leg, false);
    creation_cobjs().write_row(call, false);
    first_routing_step(routed, call);
}
