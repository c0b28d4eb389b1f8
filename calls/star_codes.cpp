// The domain's star codes: recognising them and carrying out the ones that
// act on other calls (see the header).
#include "calls/star_codes.h"

#include "calls/call_account_services.h"
#include "calls/call_applications.h"
#include "calls/call_hangup.h"
#include "calls/call_state.h"
#include "calls/call_user.h"
#include "calls/dial_number.h"
#include "calls/emergency_numbers.h"
#include "calls/leg_moves.h"
#include "calls/outgoing_legs.h"
#include "channel/call_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"

namespace {

// Starts with null pointers and is filled through `star_code_services_to_install`. Each use below
// tests its pointer first, so the codes keep working without a service and take the path for
// "nothing found".
star_code_services sc_services;

db_table& sc_cobjs() { return memory_table(table_id::cobjs); }

str domain_code(int32_t domain, const char* column) { return memory_table(table_id::domains).get(domain, str(column)); }

// The codes that the star-code application takes, in the order they are
// tried; "code_dnc" is not among them (see `match_star_code`).
constexpr const char* application_codes[] = {
    "code_park",    "code_return",      "code_redial",      "code_cfr",          "code_cfaa",         "code_cfae",
    "code_cfad",    "code_cfat",        "code_cfbe",        "code_cfbd",         "code_cfne",         "code_cfnd",
    "code_bcide",   "code_bcidd",       "code_banoe",       "code_banod",        "code_dnde",         "code_dndd",
    "code_dndt",    "code_roomcleaned", "code_agent_login", "code_agent_logout", "code_agent_toggle", "code_play_recs",
    "code_clrvm",   "code_intercom",    "code_govm",        "code_sa",           "code_rec",          "code_transfer",
    "code_conf",    "code_trace",       "code_vme",         "code_vmd",          "code_barge",        "code_listen",
    "code_teach",   "code_mixin",       "code_white",       "code_black",        "code_page",         "code_seize",
    "code_unseize", "code_readvm",      "code_callcell",    "code_wakeup",       "code_credit",       "code_cleanup",
    "code_c2",      "code_c3",          "code_cm",          "code_ob",
};

// The dialling call becomes a star-code application call of the user that
// runs the code.  Without that application nobody would ever serve the
// call, so it ends with 404 instead.
void hand_to_application(int32_t call, int32_t user, const str& code) {
    set_call_user(call, user, str("starcode"), 0);
    call_start start;
    start.number = code;
    if (!start_call_application(call, str("starcode"), start)) hangup_call(call, 404, str("Not Found"), false);
}

void log_failure(int32_t domain, const char* text, const str& code) {
    log_domain_message(log_category::app, 5, domain, text, format_arg_str(code));
}

// The lowest leg of the call; 0 when it has none.
int32_t lowest_leg(int32_t call) {
    id_set of_call = memory_table(table_id::legs).select(str("ref"), str(call, 0));
    return of_call.empty() ? 0 : *of_call.begin();
}

// A leg id written as decimal digits; 0 for anything else.
int32_t leg_id_of(const str& text) {
    // Nine digits keep the value inside int32_t: 999999999 fits, while ten digits could exceed
    // 2147483647. Since 0 also stands for bad text, callers treat it as no leg.
    if (text.empty() || text.length() > 9) return 0;
    for (char c : text.view())
        if (c < '0' || c > '9') return 0;
    return text.to_int();
}

// What follows the code decides the form: "*" takes the call in the user's own mailbox, and other
// text names an orbit. With a retrieve code of *86, dialling *8670 leaves "70". The result is true
// on every path, because a failed retrieval still hands the call to the application.
bool retrieve(int32_t call, int32_t leg, int32_t user, int32_t domain, const str& code) {
    str rest = code.mid(domain_code(domain, "code_retrieve").length());
    // The user's own setting wins, and the domain's list counts only when that setting is empty.
    // The value merely picks the branch below and is logged; `find_parked_call` gets the user, not
    // this list.
    str orbits = call_account_setting(user, "orbits");
    if (orbits.empty()) orbits = domain_code(domain, "orbits");
    log_domain_message(log_category::app, 8, domain, "Code retrieve %s from orbits %s", format_arg_str(rest),
                       format_arg_str(orbits));
    // With orbits "*" and no orbit dialled, no lookup is tried and the application gets the whole
    // code. With another list, the empty name goes on to `find_parked_call`.
    if (rest.empty() && orbits == "*") {
        hand_to_application(call, user, code);
        return true;
    }
    if (rest == "*") {
        int32_t mailbox = sc_cobjs().find2(str("iu"), str(user, 0), str("type"), str("mailbox"));
        if (mailbox != 0) {
            int32_t its_leg = sc_cobjs().get(mailbox, str("leg")).to_int();
            // Read before the legs are joined: the re-INVITE is posted after the join, when rows
            // may have changed or ended.
            str port = memory_table(table_id::legs).get(its_leg, str("id"));
            set_call_user(call, user, str("starcode"), 0);
            connect_leg_into_call(mailbox, leg, its_leg);
            post_send_reinvite(port, call_account_name_addr(user));
            return true;
        }
        log_domain_message(log_category::app, 8, domain, "No call found for mailbox %s",
                           format_arg_str(call_account_name(user)));
    } else {
        int32_t parked = sc_services.find_parked_call ? sc_services.find_parked_call(user, leg, rest) : 0;
        // A parked call that has no leg left counts as not found, so the code takes the failure
        // path instead of joining a call with nobody in it.
        int32_t parked_leg = parked != 0 ? lowest_leg(parked) : 0;
        if (parked_leg != 0) {
            // The port and the "to" value are both fetched ahead of the join and used after it, so
            // that the re-INVITE does not depend on what the join does to the leg's row.
            str port = memory_table(table_id::legs).get(parked_leg, str("id"));
            str to = memory_table(table_id::legs).get(parked_leg, str("to"));
            connect_leg_into_call(parked, leg, parked_leg);
            // A party parked after a talk waited unanswered: its talk with
            // the retriever starts now.
            set_call_state(parked, str("connected"));
            post_send_reinvite(port, to);
            return true;
        }
        log_domain_message(log_category::app, 8, domain, "Could not retrieve from orbit %s", format_arg_str(rest));
    }
    // Reached when neither the mailbox nor the orbit gave a leg. Nothing has been moved by then,
    // so the dialling call can still be handed over whole.
    log_failure(domain, "Code retrieve failed %s", code);
    hand_to_application(call, user, code);
    return true;
}

// The picked leg's call stops ringing elsewhere (487 with "Call completed
// elsewhere" towards the other phones) and the dialling leg joins it.
void join_picked_leg(int32_t leg, int32_t target) {
    int32_t other = memory_table(table_id::legs).get(target, str("ref")).to_int();
    // The other legs must go before the join. Afterwards the dialling leg would itself be one of
    // the call's other legs and would be disconnected with them.
    disconnect_other_legs(other, target, 1487, str("Request Terminated"));
    connect_leg_into_call(other, leg, target);
}

// Text after the code names the account to pick up from, and a bare code takes the undirected
// service. With a pickup code of *87, dialling *8741 asks for "41" and *87 alone asks for any call
// in scope.
void pickup(int32_t call, int32_t leg, int32_t user, int32_t domain, const str& code) {
    log_domain_message(log_category::app, 8, domain, "Code pickup %s", format_arg_str(code));
    str rest = code.mid(domain_code(domain, "code_pickup").length());
    int32_t target = 0;
    if (!rest.empty())
        target = sc_services.directed_pickup ? sc_services.directed_pickup(user, leg, rest, true) : 0;
    else
        target = sc_services.undirected_pickup ? sc_services.undirected_pickup(user, leg) : 0;
    if (target != 0) {
        join_picked_leg(leg, target);
        return;
    }
    log_failure(domain, "Code pickup failed %s", code);
    hand_to_application(call, user, code);
}

// The user's call on a trunk (its cell phone's) moves to the dialling
// phone: the trunk leg ends busy and the far party is connected instead.
void pickup_cell(int32_t call, int32_t leg, int32_t user, int32_t domain, const str& code) {
    log_domain_message(log_category::app, 8, domain, "Code pickup cell %s", format_arg_str(code));
    for (int trunk_leg : memory_table(table_id::legs).select(str("ext"), str(user, 0))) {
        // The dialling leg can belong to the same user, so it is skipped; otherwise the phone
        // asking for the call could be hung up itself. Legs without a trunk are not the ones to
        // move.
        if (trunk_leg == leg || memory_table(table_id::legs).get(trunk_leg, str("trunk")).empty()) continue;
        // The call's id is taken before the hang-up, since the trunk leg's row may be gone after
        // it.
        int32_t other = memory_table(table_id::legs).get(trunk_leg, str("ref")).to_int();
        hangup_leg(other, trunk_leg, 486, str("Busy Here"));
        for (int far : memory_table(table_id::legs).select(str("ref"), str(other, 0))) {
            // The leg just hung up may still have a row that points to this call, so it must not
            // be taken for the far party.
            if (far == trunk_leg) continue;
            connect_leg_into_call(other, leg, far);
            return;
        }
    }
    log_failure(domain, "Code pickup cell failed %s", code);
    hand_to_application(call, user, code);
}

void connect(int32_t call, int32_t leg, int32_t user, int32_t domain, const str& code) {
    log_domain_message(log_category::app, 8, domain, "Code connect %s", format_arg_str(code));
    // With a connect code of *55, dialling *55123 gives leg 123, while *5512a gives 0 and fails
    // below.
    int32_t target = leg_id_of(code.mid(domain_code(domain, "code_connect").length()));
    // The target must be another leg that still exists, and `may_connect_to_call` has the last
    // word. The order matters: the permission is asked only for a leg whose row was found.
    if (target != 0 && target != leg && memory_table(table_id::legs).exists(target) &&
        may_connect_to_call(leg, target)) {
        join_picked_leg(leg, target);
        return;
    }
    log_failure(domain, "Connect failed %s", code);
    hand_to_application(call, user, code);
}

}  // namespace

star_code_services& star_code_services_to_install() { return sc_services; }

bool starts_with_code(const str& text, const str& code) { return !code.empty() && text.left(code.length()) == code; }

bool is_star_or_emergency_number(int32_t domain, const str& number, int32_t& emergency_index) {
    if (number.at(0) == '*') return true;
    if (starts_with_code(number, domain_code(domain, "code_govm"))) return true;
    // These two codes must match the whole number, while the codes in the next loop match as
    // prefixes. A wakeup code of 62 therefore leaves 6200 to the tests that follow.
    for (const char* exact : {"code_wakeup", "code_credit"}) {
        str code = domain_code(domain, exact);
        if (!code.empty() && number == code) return true;
    }
    for (const char* prefix : {"code_intercom", "code_callcell", "code_ob"})
        if (starts_with_code(number, domain_code(domain, prefix))) return true;
    int32_t index = emergency_number_index(domain, call_normalize_number(domain, number));
    if (index < 0) return false;
    // Written only once an index was found, so a caller can set its own "none" value beforehand
    // and still find it there after a star code or a plain number.
    emergency_index = index;
    return true;
}

bool match_star_code(int32_t domain, const str& code) {
    for (const char* column : application_codes)
        if (starts_with_code(code, domain_code(domain, column))) return true;
    // The dialled text is not compared with this code; its presence is enough. In a domain that
    // has it, `handle_star_code` returns false only for an empty code.
    return !domain_code(domain, "code_dnc").empty();
}

bool extension_has_trunk_leg(int32_t account) {
    if (account == 0) return false;
    for (int leg : memory_table(table_id::legs).select(str("ext"), str(account, 0)))
        if (!memory_table(table_id::legs).get(leg, str("trunk")).empty()) return true;
    return false;
}

// The order of the tests is part of the behaviour. With a retrieve code of *8 and a pickup code of
// *87, dialling *8741 is a retrieval with "741" left over, and pickup is never tried. The codes
// acted on here are tested before the application's list.
bool handle_star_code(int32_t call, int32_t leg, int32_t user, int32_t domain, const str& code) {
    if (code.empty()) return false;
    log_domain_message(log_category::app, 8, domain, "Handle star code %s", format_arg_str(code));
    if (starts_with_code(code, domain_code(domain, "code_retrieve"))) return retrieve(call, leg, user, domain, code);
    if (starts_with_code(code, domain_code(domain, "code_pickup"))) {
        pickup(call, leg, user, domain, code);
        return true;
    }
    str c1 = domain_code(domain, "code_c1"), c3 = domain_code(domain, "code_c3");
    // Both codes must match in full. The first always means the cell pickup; the second does so
    // only while the user has a leg on a trunk. Without one it falls through to `match_star_code`,
    // whose list holds "code_c3", and the application takes it.
    if ((!c1.empty() && code == c1) || (!c3.empty() && code == c3 && extension_has_trunk_leg(user))) {
        pickup_cell(call, leg, user, domain, code);
        return true;
    }
    if (starts_with_code(code, domain_code(domain, "code_connect"))) {
        connect(call, leg, user, domain, code);
        return true;
    }
    if (!match_star_code(domain, code)) {
        log_failure(domain, "%s does not match any star code", code);
        return false;
    }
    log_domain_message(log_category::app, 8, domain, "Other star code %s", format_arg_str(code));
    hand_to_application(call, user, code);
    // Comes after the hand-over, and only on this path: the codes carried out above return before
    // it.
    release_seized_co_line(user);
    return true;
}
