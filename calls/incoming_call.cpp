/*
 * Takes a decoded incoming call from identifying its caller to creating the call object, or
 * answers it with an error code. The steps fill one incoming_call_context in turn, and later steps
 * read what earlier ones stored, so their order matters: caller and account, dial plan,
 * destination, CO line, limits, then spam score. A call whose caller details were looked up
 * elsewhere enters through resume_incoming_call, which corrects the record and runs the same path
 * from the start. Emergency calls pass the limit checks.
 */
#include "calls/incoming_call.h"

#include "calls/call_account_services.h"
#include "calls/call_creation.h"
#include "calls/call_limits.h"
#include "calls/call_lookups.h"
#include "calls/caller_identification.h"
#include "calls/dial_plan_selection.h"
#include "calls/emergency_numbers.h"
#include "calls/incoming_call_message.h"
#include "calls/incoming_call_services.h"
#include "calls/number_formats.h"
#include "calls/outgoing_legs.h"
#include "calls/trunk_destination.h"
#include "channel/call_posters.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "db/row_domain.h"
#include "db/schema.h"

namespace {

db_table& routing_domains() { return memory_table(table_id::domains); }
db_table& routing_trunks() { return memory_table(table_id::trunks); }

str routed_account_name(int32_t account) {
    return db_accounts().account_name ? db_accounts().account_name(account) : str();
}
int32_t routed_find_account(int32_t domain, const str& name) {
    return db_accounts().find_account ? db_accounts().find_account(domain, name) : 0;
}

bool emergency_destination(int32_t domain, const str& number) {
    // The list is compared exactly, so the number is first brought into the domain's local form.
    return is_emergency_number(domain, call_to_local_number(domain, number));
}

// Changes a copy; display name and parameters of the address stay as they were.
name_addr with_user(const name_addr& address, const str& user) {
    name_addr copy = address;
    sip_uri uri = copy.uri();
    uri.set_user(user);
    copy.set_uri(uri);
    return copy;
}

// Drops parameters carried inside the user part: "+15550100;verstat=x" becomes "+15550100".
str routed_user(const str& user) {
    int cut = user.find_char(';');
    return cut < 0 ? user : user.left(cut);
}

// Empty text means that no destination was found, which the caller answers with 404. Expects `c`
// to hold domain, trunk, account, called and caller already.
str find_incoming_destination(const incoming_call_record& record, const incoming_call_context& c,
                              const name_addr& diversion) {
    str destination;
    sip_uri called(record.called_uri);
    // An extension set to "teams" on a trunk marked the same way dials for itself, so the called
    // user is taken unchanged and the trunk's own destination rules are not asked.
    if (c.trunk != 0 && call_account_is_extension(c.account) && call_account_setting(c.account, "euse") == "teams" &&
        routing_trunks().get(c.trunk, str("teams")).to_lower() == "true")
        destination = called.get_user();
    // Night mode covers calls from trunks and loopback only, so extensions can dial normally at
    // night. It is tested second and therefore replaces a destination found above.
    if (c.trunk != 0 || c.loopback) {
        str night = night_mode_destination(c.domain, routing_domains().get(c.domain, str("flag")),
                                           routing_domains().get(c.domain, str("night")));
        if (!night.empty()) destination = night;
    }
    if (!destination.empty()) return destination;
    // Without a trunk the dialled number itself is the destination, once put into the domain's
    // form.
    if (c.trunk == 0) return number_in_context(c.domain, 0, name_addr::from_uri(called)).uri().get_user();
    return find_trunk_destination(c.trunk, number_in_context(c.domain, c.trunk, name_addr::from_uri(called)).uri(),
                                  c.called, c.caller, diversion)
        .destination;
}

}  // namespace

// The account decides first, then the inter-office trunk, then loopback. The result is 0 for a
// call from an ordinary trunk, which thus gets no dial plan.
int32_t incoming_call_dial_plan(int32_t domain, int32_t account, int32_t trunk, bool loopback, const str& port) {
    if (account != 0) return select_dial_plan(account);
    if (trunk != 0 && routing_trunks().get(trunk, str("interoffice")) == "true") {
        log_domain_message(log_category::general, 5, domain, "Port %s: Received incoming call from inter-office trunk",
                           format_arg_str(port));
        int32_t plan = routing_trunks().get(trunk, str("dialplan")).to_int();
        // An inter-office trunk naming a plan that is unset or no longer exists uses the domain's
        // default.
        if (plan > 0 && memory_table(table_id::dial_plan).exists(plan)) return plan;
        return routing_domains().get(domain, str("default_dialplan")).to_int();
    }
    if (loopback) return routing_domains().get(domain, str("default_dialplan")).to_int();
    return 0;
}

void answer_incoming_call(const str& port, int32_t code, const char* reason) {
    dialog_state answer;
    answer.port = port;
    answer.code = code;
    answer.reason = reason;
    post_dialog_state(answer);
}

// "486 Busy Here" gives 486 with "Busy Here"; an empty setting gives 500 "Line Unavailable".
busy_answer co_line_busy_answer(const str& cobusy) {
    busy_answer out;
    out.code = cobusy.field(0, ' ').to_int();
    // Only SIP failure codes may refuse a call. A setting of "200 OK" would otherwise accept it,
    // so the code becomes 500 while the text is kept.
    if (out.code < 400 || out.code > 699) out.code = 500;
    out.reason = cobusy.from_field(1, ' ');
    if (out.reason.empty()) out.reason = "Line Unavailable";
    return out;
}

// The result starts as the score passed in, is replaced by the setting's "default" if there is
// one, and finally by the mapping for the "verstat" value in the number. A number without that
// parameter keeps the default.
str stir_shaken_score(int32_t domain, const str& stir, const str& number, const str& score) {
    str result = score;
    log_domain_message(log_category::trunk, 9, domain, "Checking %s for STIR/SHAKEN", format_arg_str(number));
    json_value settings(stir);
    if (settings.has_number(str("default"))) {
        result = str(settings.get_int(str("default")), 0);
        log_domain_message(log_category::trunk, 8, domain, "Set default SPAM score to %s because of STIR/SHAKEN",
                           format_arg_str(result));
    } else {
        log_domain_message(log_category::trunk, 7, domain, "No default SPAM score for STIR/SHAKEN available");
    }
    str rest = number;
    // Each pass cuts the text behind the next semicolon. For
    // "+15550100;verstat=TN-Validation-Passed" the first pass leaves the parameter alone, and its
    // value is looked up as "tn-validation-passed", since the part was put in lower case.
    for (int cut = rest.find_char(';'); cut >= 0; cut = rest.find_char(';')) {
        rest = rest.mid(cut + 1);
        int end = rest.find_char(';');
        str part = (end < 0 ? rest : rest.left(end)).to_lower();
        int equals = part.find_char('=');
        if (equals < 0 || part.left(equals) != "verstat") continue;
        str value = part.mid(equals + 1);
        int more = value.find_char('=');
        // Text after a second equals sign is not part of the value.
        if (more >= 0) value = value.left(more);
        const json_value& mapping = settings.get_object(str("mapping"));
        if (mapping.has_number(value)) {
            result = str(mapping.get_int(value), 0);
            log_domain_message(log_category::trunk, 6, domain, "Set SPAM score to %s because of STIR/SHAKEN %s",
                               format_arg_str(result), format_arg_str(value));
        }
        // The first "verstat" settles the matter, even when the mapping has no score for it.
        break;
    }
    return result;
}

// Each early return has posted its answer to the port first, so a refused call does not stay
// unanswered.
void incoming_call(const incoming_call_record& record, const str& score, const str& melody) {
    const str& port = record.port;
    identified_caller who;
    identify_caller(record, who);
    incoming_call_context c;
    // The context only borrows the record, so it must not be used after this function's caller has
    // let the record go.
    c.record = &record;
    c.domain = who.domain;
    c.account = who.account;
    c.trunk = who.trunk;
    c.loopback = who.loopback;
    c.melody = melody;

    name_addr to(record.to);
    name_addr diversion(record.diversion);
    c.called = number_in_context(c.domain, c.trunk, to);
    // A first verdict from the called number, needed for the desk step below. It is taken again
    // once the real destination is known.
    bool emergency = emergency_destination(c.domain, c.called.uri().get_user());

    name_addr caller = who.caller;
    // A phone on which another extension has signed in places its calls as that extension: account
    // and caller number both change. Emergency calls and the number in "code_cfr" keep the phone's
    // own account.
    if (c.account != 0 && incoming_calls().find_extension_by_cfr) {
        int32_t desk = incoming_calls().find_extension_by_cfr(c.domain, routed_account_name(c.account));
        if (desk != 0 && !emergency && c.called.uri().get_user() != routing_domains().get(c.domain, str("code_cfr"))) {
            log_domain_message(log_category::app, 8, c.domain, "Port %s: Calling from Hot Desking extension %s",
                               format_arg_str(port), format_arg_str(routed_account_name(c.account)));
            c.account = desk;
            caller = with_user(caller, routed_account_name(desk));
        }
    }

    // Runs after the desk step so that the number put into context is that of the signed-in
    // extension.
    c.caller = number_in_context(c.domain, c.trunk, caller);
    name_addr diversion_in_context = number_in_context(c.domain, c.trunk, diversion);
    // The named forms are separate copies, so `c.caller` and `c.called` stay free of address book
    // names for routing.
    c.caller_named = set_caller_name_from_address_book(c.domain, c.account, c.caller);
    c.called_named = set_caller_name_from_address_book(c.domain, c.account, c.called);

    str origin;
    if (c.loopback)
        origin = " loopback";
    else if (c.trunk != 0)
        origin =
            str(" trunk %s (%d)", format_arg_str(routing_trunks().get(c.trunk, str("name"))), format_arg_int(c.trunk));
    str from_account;
    if (c.account != 0) from_account = str(" extension %s", format_arg_str(routed_account_name(c.account)));
    log_domain_message(log_category::app, 5, c.domain, "Port %s: Incoming call in domain %s on port %s%s%s",
                       format_arg_str(port), format_arg_str(call_domain_name(c.domain)), format_arg_str(port),
                       format_arg_str(origin), format_arg_str(from_account));

    // Chosen after the desk step, so the signed-in extension's plan applies, and before the
    // trunk's "from_user" replaces the account, which therefore has no influence on the plan.
    c.dial_plan = incoming_call_dial_plan(c.domain, c.account, c.trunk, c.loopback, port);

    if (c.trunk != 0) {
        set_dialog_credentials_from_trunk(port, str(c.trunk, 0));
        str from_user = routing_trunks().get(c.trunk, str("from_user"));
        // A "from_user" that matches no account of the domain leaves the account as it was.
        if (int32_t account = from_user.empty() ? 0 : routed_find_account(c.domain, from_user); account != 0) {
            log_domain_message(log_category::trunk, 8, c.domain,
                               "Port %s: Changing the user to %s because of trunk setting", format_arg_str(port),
                               format_arg_str(from_user));
            c.account = account;
        }
    }

    // Uses the account as the steps above left it, including a change made by "from_user".
    c.destination = find_incoming_destination(record, c, diversion_in_context);
    if (c.destination.empty()) {
        log_domain_message(log_category::app, 3, c.domain, "Port %s: No destination found for the call",
                           format_arg_str(port));
        answer_incoming_call(port, 404, "Not Found");
        return;
    }

    c.destination_account = call_find_account_alias(c.domain, c.destination).account;
    // Night mode or the trunk's rules may have led to another number than the one called, so the
    // verdict must follow the final destination; the limit checks below rely on it.
    emergency = emergency_destination(c.domain, c.destination);
    if (c.destination_account != 0 && emergency) {
        log_domain_message(log_category::app, 3, c.domain,
                           "Port %s: Calling user %s conflicts with an emergency number", format_arg_str(port),
                           format_arg_str(c.destination));
        // An extension with the same name as an emergency number must not receive the call, so the
        // account found is dropped and only the number remains.
        c.destination_account = 0;
    }

    // A call from a trunk takes a line before the limits are checked. The request carries the
    // called address with its user replaced by the destination found above.
    if (c.trunk != 0 && incoming_calls().allocate_co_line) {
        co_line_request request;
        request.trunk = c.trunk;
        request.excluded_type = "o";
        sip_uri destination(record.called_uri);
        destination.set_user(c.destination);
        request.destination_uri = destination.to_string();
        request.to = record.to;
        request.contact = record.contact;
        if (!incoming_calls().allocate_co_line(request, c.co_line)) {
            // When no line can be taken, "codest" names a substitute destination and the call goes
            // on. Only without one is the call refused, with the trunk's own busy code.
            str codest = routing_trunks().get(c.trunk, str("codest"));
            if (codest.empty()) {
                busy_answer busy = co_line_busy_answer(routing_trunks().get(c.trunk, str("cobusy")));
                dialog_state answer;
                answer.port = port;
                answer.code = busy.code;
                answer.reason = busy.reason;
                post_dialog_state(answer);
                return;
            }
            c.destination = call_normalize_number(c.domain, codest);
        }
    }

    // The domain's limit is tested before the extension's, and an emergency call skips both, so it
    // is not refused for load.
    if (!emergency && !check_call_limits(c.domain, 1, c.trunk != 0)) {
        log_domain_message(log_category::general, 2, c.domain,
                           "Port %s: Reject call because of too many calls in domain", format_arg_str(port));
        answer_incoming_call(port, 503, "Service Unavailable");
        return;
    }
    // A call without an account, such as one from a plain trunk, has no extension limit to meet.
    if (!emergency && c.account != 0 && !extension_can_take_call(c.account, offer_check{})) {
        log_domain_message(log_category::app, 5, c.domain,
                           "Port %s: Reject call because of too many calls for extension %s", format_arg_str(port),
                           format_arg_str(routed_account_name(c.account)));
        answer_incoming_call(port, 503, "Service Unavailable");
        return;
    }

    // The score passed in stands unless the trunk has "stir" settings, so calls from extensions
    // keep it.
    c.score = score;
    if (c.trunk != 0) {
        str stir = routing_trunks().get(c.trunk, str("stir"));
        str number = c.caller.uri().get_user();
        if (stir.empty()) {
            // Parameters in the number hint that the provider sends a verification result, but
            // without settings it is only logged and the number keeps them.
            if (number.contains_char(';'))
                log_domain_message(log_category::trunk, 7, c.domain,
                                   "Consider using STIK/SHAKEN to process number %s from trunk %s",
                                   format_arg_str(number), format_arg_str(routing_trunks().get(c.trunk, str("name"))));
        } else {
            c.score = stir_shaken_score(c.domain, stir, number, c.score);
            // The parameters are dropped once the score has been read from them, so that caller id
            // and later matching see the bare number. Both forms of the caller need the cut, as
            // they are separate copies.
            c.caller = with_user(c.caller, routed_user(number));
            c.caller_named = with_user(c.caller_named, routed_user(c.caller_named.uri().get_user()));
        }
    }
    create_incoming_call(c);
}

// Restores the call from its encoded message and overlays what the lookup found. Identification
// and routing then run on the corrected record, so a new caller number can change both.
void resume_incoming_call(const str& message, const lookup_answer& answer) {
    incoming_call_record record;
    decode_incoming_call(message, record);
    // Empty or overlong answers are ignored field by field, so one bad field does not discard the
    // others.
    auto usable = [](const str& text) { return !text.empty() && text.length() <= lookup_text_limit; };
    if (usable(answer.caller_display)) record.caller_display_name = answer.caller_display;
    str from = record.from, to = record.to;
    // Only the user part is exchanged; the rest of the address comes from the original text.
    if (usable(answer.caller_number)) record.from = with_user(name_addr(from), answer.caller_number).format();
    name_addr called(to);
    if (usable(answer.called_display)) called.set_display_name(answer.called_display);
    if (usable(answer.called_number)) called = with_user(called, answer.called_number);
    // The text is written back only if something changed, so an untouched address keeps its exact
    // original form.
    if (usable(answer.called_display) || usable(answer.called_number)) record.to = called.format();
    // The score is always passed on as a number in text, so a lookup without a rating arrives as
    // "0" and not as empty text.
    incoming_call(record, str(answer.score, 0), usable(answer.melody) ? answer.melody : str());
}
