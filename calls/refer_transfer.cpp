/*
 * Handles a REFER from a call leg by joining two calls, parking the call or dialling a new target
 * for the party that stays. The request is resolved to a leg, call, extension and domain in one
 * context that the later steps share. A Replaces header leads to the attended way, and a Teams
 * trunk may find its consultation call; what is left is parked or transferred blind. In a blind
 * transfer the old leg is released or held first, then the staying party is moved to a new call,
 * and only then is the target dialled there.
 */
#include "calls/refer_transfer.h"

#include "calls/attended_transfer.h"
#include "calls/call_account_services.h"
#include "calls/call_applications.h"
#include "calls/call_creation.h"
#include "calls/call_event_services.h"
#include "calls/call_hangup.h"
#include "calls/call_lookups.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "calls/emergency_notice.h"
#include "calls/emergency_numbers.h"
#include "calls/leg_moves.h"
#include "calls/star_codes.h"
#include "calls/transfer_parties.h"
#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/format.h"
#include "core/log.h"
#include "db/permission_names.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "sip/sip_uri.h"

namespace {

db_table& rt_legs() { return memory_table(table_id::legs); }
db_table& rt_cobjs() { return memory_table(table_id::cobjs); }
db_table& rt_trunks() { return memory_table(table_id::trunks); }

// One REFER being handled: its answer and the facts every step reads.
struct refer_context {
    const refer_request& request;
    int32_t leg = 0;
    // `move_on` replaces this with the id of the call in which the staying party goes on.
    int32_t call = 0;
    // Zero for a leg without an extension; a blind transfer then goes by the rules of the trunk.
    int32_t ext = 0;
    int32_t domain = 0;
    sip_uri target{};
    void answer(int32_t status, const char* reason) const {
        post_refer_response(request.port, request.cseq, status, str(reason));
    }
};

int32_t find_account(int32_t domain, const str& name) {
    return db_accounts().find_account ? db_accounts().find_account(domain, name) : 0;
}

bool account_of_kind(int32_t account, const char* kind) {
    return account != 0 && memory_table(table_id::users).get(account, str("type")) == kind;
}

// A paging group that does not take transferred calls.
bool closed_page(int32_t account) {
    return account_of_kind(account, "hoots") && call_account_setting(account, "transfer") != "true";
}

bool is_teams_trunk(int32_t trunk) { return trunk != 0 && rt_trunks().get(trunk, str("teams")) == "true"; }

// The ";"-separated field `index` of the text is a parameter of that name
// with a value.
bool has_valued_parameter(const str& text, int index, const char* name) {
    // In "<sip:501@host>;x-m=1" field 1 is "x-m=1", which counts for the name "x-m"; "x-m=" does
    // not, as its value is empty. The position is fixed: the same parameter in another field is
    // not found, and semicolons inside the angle brackets count too.
    str field = text.field(index, ';').trim(' ');
    return field.field(0, '=').trim(' ') == name && !field.from_field(1, '=').trim(' ').empty();
}

void attended(const refer_context& c, const str& replaces) {
    // Named: a loop over the view of a temporary field would read a
    // private copy that is already gone.
    const str named = replaces.field(0, ';');
    str call_id;
    for (char ch : named.view())
        if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') call_id += ch;
    // The lookup takes the whole Replaces value; `call_id`, its first field without white space,
    // serves the log lines alone.
    int32_t target_leg = find_replaced_leg(c.domain, replaces);
    if (target_leg == 0) {
        c.answer(404, "Not Found");
        log_domain_message(log_category::sip, 5, c.domain, "Replaces: Call-ID %s not found", format_arg_str(call_id));
        return;
    }
    int32_t target_call = rt_legs().get(target_leg, str("ref")).to_int();
    // Either call may be the one with a closed page, so the "iu" account of both is tested before
    // they are joined.
    if (closed_page(rt_cobjs().get(c.call, str("iu")).to_int()) ||
        closed_page(rt_cobjs().get(target_call, str("iu")).to_int())) {
        c.answer(403, "Forbidden");
        log_domain_message(log_category::sip, 5, c.domain, "Replaces: Tranfer into %s not permitted",
                           format_arg_str(call_id));
        return;
    }
    attended_transfer(c.call, c.leg, target_call, target_leg, c.request.port, c.request.cseq);
}

// A Teams trunk leg asks to join a consultation call it already has with
// the target: the last leg of the domain to that number on the same trunk
// and extension.  False when there is none.
bool teams_consultation(const refer_context& c, int32_t trunk) {
    db_table& l = rt_legs();
    str cc = rt_trunks().get(trunk, str("country_code"));
    // Both numbers are brought to global form with the trunk's country code, so that different
    // spellings of one number can compare equal.
    str wanted = call_to_global_number_cc(cc, str(), c.target.get_user());
    str own_trunk = l.get(c.leg, str("trunk"));
    str own_ext = l.get(c.leg, str("ext"));
    int32_t found = 0;
    for (int other : l.select(str("domain"), str(c.domain, 0))) {
        str to_user = name_addr(l.get(other, str("to"))).uri().get_user();
        if (call_to_global_number_cc(cc, str(), to_user) == wanted && l.get(other, str("trunk")) == own_trunk &&
            l.get(other, str("ext")) == own_ext)
            found = other;
    }
    // Nothing has been changed or answered up to here, so the caller can still go on with a blind
    // transfer.
    if (found == 0) return false;
    l.set(c.leg, str("state"), str("holding"), db_write::none);
    attended_transfer(c.call, c.leg, l.get(found, str("ref")).to_int(), found, c.request.port, c.request.cseq);
    return true;
}

void park(const refer_context& c, const str& number, bool orbit_named) {
    // The answer goes out before the orbit is tried, so a failure to park can only be logged.
    c.answer(202, "Accepted");
    str code = memory_table(table_id::domains).get(c.domain, str("code_park"));
    // With the code "*85" the number "*85701" gives the orbit "701"; a number that is itself an
    // orbit account is used whole.
    str orbit = orbit_named ? number : number.mid(code.length());
    const call_event_services& events = call_events();
    if (!(events.park_call && events.park_call(c.domain, c.ext, 0, orbit)))
        log_domain_message(log_category::app, 5, c.domain, "Failed to park the call on %s", format_arg_str(orbit));
}

// Teams: the target as an account of the domain (with "+" or "+" and the
// trunk's country code before it), else the number as given; the legs the
// dial step starts report their progress to the transferring leg.
void dial_teams_target(const refer_context& c, int32_t trunk, const str& number) {
    teams_target t = teams_extension_target(c.domain, trunk, number);
    str target = t.form == teams_form::number ? number : t.number;
    if (t.form == teams_form::plus_account)
        log_domain_message(log_category::app, 7, c.domain, "Teams transfer to extension %s",
                           format_arg_str(call_account_name(find_account(c.domain, target))));
    else if (t.form == teams_form::plus_cc_account)
        log_domain_message(log_category::app, 7, c.domain, "Teams transfer to extension %s", format_arg_str(target));
    else
        log_domain_message(log_category::app, 7, c.domain, "Teams transfer to number %s", format_arg_str(number));
    // The ids are noted before dialling because the call can already hold legs, such as that of
    // the staying party. Only legs that are new when `dial_number` returns get "refnot", the id of
    // the transferring leg.
    id_set before = rt_legs().select(str("ref"), str(c.call, 0));
    dial_number(c.ext, select_dial_plan(c.ext), c.call, target);
    for (int leg : rt_legs().select(str("ref"), str(c.call, 0)))
        if (!before.contains(leg)) rt_legs().set(leg, str("refnot"), str(c.leg, 0), db_write::none);
}

// The parties of a call before its blind transfer: the leg and address of
// the one that stays and the one that transferred (the REFER's
// Referred-By, else the address of the transferring leg's side).
struct blind_parties {
    int32_t staying_leg = 0;
    str staying;
    str transferred_by;
};

// The talk before the transfer ends as a call of its own; the one that
// stays goes on in the call the target is dialled from.
void move_on(refer_context& c, const str& number, const blind_parties& parties) {
    // Later steps must read the call from the context, since an id copied before this line names
    // the old call.
    c.call = move_to_transferred_call(c.call, parties.staying_leg, parties.staying, number, parties.transferred_by);
}

void transfer_by_extension(refer_context& c, int32_t trunk, str number, const blind_parties& parties) {
    c.answer(202, "Accepted");
    // A Teams transfer needs "x-m" as the second field of Referred-By and a leg on a Teams trunk.
    // If the fourth field of Refer-To is also "x-t", the transferring leg is marked and kept;
    // otherwise it is hung up.
    bool teams = has_valued_parameter(c.request.referred_by, 1, "x-m") && is_teams_trunk(trunk);
    if (teams && has_valued_parameter(c.request.refer_to, 3, "x-t"))
        rt_legs().set(c.leg, str("teamshold"), str("true"), db_write::none);
    else
        hangup_leg(c.call, c.leg, 486, str("Busy Here"));
    move_on(c, number, parties);
    if (teams && number.empty()) number = c.request.refer_to;
    if (teams)
        dial_teams_target(c, trunk, number);
    else
        dial_number(c.ext, select_dial_plan(c.ext), c.call, number);
    const call_application_handlers* application = call_application_of(rt_cobjs().get(c.call, str("type")));
    if (rt_cobjs().get(c.call, str("type")) == "attendant" && application && application->on_refer)
        application->on_refer(c.call, c.ext);
}

void transfer_by_trunk(refer_context& c, int32_t trunk, int32_t other, const str& number,
                       const blind_parties& parties) {
    if (trunk == 0) {
        c.answer(404, "Not Found");
        return;
    }
    bool redirect = rt_trunks().get(trunk, str("redirect")) == "true";
    int32_t plan = rt_trunks().get(trunk, str("dialplan")).to_int();
    // This is the account of the leg that stays, not of the one that sent the REFER.
    int32_t account = rt_legs().get(other, str("cu")).to_int();
    // The account wins over the trunk's plan: "cu" 12 dials with the plan selected for account 12,
    // while "cu" 0 and "dialplan" 7 dial as account 0 with plan 7, provided that row 7 exists.
    // With neither, or without "redirect", the REFER is refused.
    if (redirect && (account != 0 || (plan != 0 && memory_table(table_id::dial_plan).exists(plan)))) {
        c.answer(202, "Accepted");
        hangup_leg(c.call, c.leg, 486, str("Busy Here"));
        move_on(c, number, parties);
        dial_number(account, account != 0 ? select_dial_plan(account) : plan, c.call, number);
        return;
    }
    log_domain_message(log_category::app, 5, rt_trunks().get(trunk, str("domain")).to_int(),
                       "REFER without a valid extension is not accepted on trunk %d %d", format_arg_int(trunk),
                       format_arg_int(account));
    c.answer(403, "Forbidden");
}

void blind_or_park(refer_context& c) {
    int32_t other = first_active_leg(c.call, c.leg);
    if (other == 0) {
        log_message(log_category::app, 4, "REFER without existing call");
        c.answer(404, "Not Found");
        return;
    }
    int32_t trunk = rt_legs().get(c.leg, str("trunk")).to_int();
    str number = call_normalize_number(c.domain, c.target.get_user());
    db_table& domains = memory_table(table_id::domains);
    str park_code = domains.get(c.domain, str("code_park"));
    // Parking is tested before the transfer code is cut off, so a number that fits both is parked.
    // Without a park code, orbit accounts are not looked for here either.
    if (!park_code.empty()) {
        bool orbit_named = account_of_kind(find_account(c.domain, number), "orbits");
        if (orbit_named || starts_with_code(number, park_code)) {
            park(c, number, orbit_named);
            return;
        }
    }
    str transfer_code = domains.get(c.domain, str("code_transfer"));
    // With the code "*77" the number "*77501" becomes "501". The steps below use the shortened
    // number, which is why the account is looked up again.
    if (starts_with_code(number, transfer_code)) number = number.mid(transfer_code.length());
    int32_t emergency = emergency_number_index(c.domain, number);
    // Index 0 is a match as well. The notice goes out ahead of the checks below and does not
    // depend on their outcome.
    if (emergency >= 0) send_emergency_notice(c.call, c.leg, c.domain, c.ext, emergency, number);
    int32_t target = find_account(c.domain, number);
    bool extension = target != 0 && call_account_is_extension(target);
    // Asks whether the transferring extension may call the target; outside numbers and legs
    // without an extension skip this test.
    if (c.ext != 0 && extension && !call_has_permission_on(target, c.ext, permission_word::call)) {
        log_domain_message(log_category::app, 7, c.domain, "Call to extension %s is not allowed",
                           format_arg_str(call_account_name(target)));
        c.answer(403, "Forbidden");
        return;
    }
    offer_check check;
    check.call_waiting = true;
    check.external = true;
    // Only an extension has a limit to test. A refusal here comes before any leg is hung up or
    // moved, so the present talk goes on.
    if (extension && !extension_can_take_call(target, check)) {
        log_domain_message(log_category::app, 7, c.domain, "Extension %s cannot have more calls",
                           format_arg_str(call_account_name(target)));
        c.answer(486, "Busy Here");
        return;
    }
    if (closed_page(target)) {
        log_domain_message(log_category::app, 5, c.domain, "Redirect into page %s is forbidden",
                           format_arg_str(call_account_name(target)));
        c.answer(403, "Forbidden");
        return;
    }
    // Both addresses are read while the two legs are still in the call; later the sender's leg may
    // be hung up and the other one moved.
    blind_parties parties{other, own_party(c.call, other), c.request.referred_by};
    if (parties.transferred_by.empty()) parties.transferred_by = own_party(c.call, c.leg);
    rt_cobjs().set(c.call, str("leg"), str(other, 0), db_write::none);
    log_domain_message(log_category::app, 5, c.domain, "Redirecting call to %s", format_arg_str(number));
    if (c.ext != 0)
        transfer_by_extension(c, trunk, number, parties);
    else
        transfer_by_trunk(c, trunk, other, number, parties);
}

}  // namespace

void handle_refer_request(const refer_request& request) {
    refer_context c{request};
    c.leg = request.port.empty() ? 0 : rt_legs().find(str("id"), request.port);
    // With no leg for the port, the handling ends without an answer to the REFER.
    if (c.leg <= 0) {
        log_message(log_category::sip, 1, "Refer: Call %s not found", format_arg_str(request.port));
        return;
    }
    c.call = rt_legs().get(c.leg, str("ref")).to_int();
    c.domain = call_domain(c.call);
    // A value such as "Bob <sip:501@host>" is parsed as a name-addr; a bare "sip:501@host" is
    // taken as the URI itself.
    if (request.refer_to.right(1) == ">")
        c.target = name_addr(request.refer_to).uri();
    else
        c.target.assign(request.refer_to);
    // Replaces must be read before `clear_headers` drops it; what is left is the plain target that
    // a blind transfer dials.
    str replaces = c.target.get_header(str("Replaces"));
    c.target.clear_headers();
    if (c.target.host_lowercase().empty()) c.target.set_host(call_domain_name(c.domain));
    c.ext = rt_legs().get(c.leg, str("ext")).to_int();
    // This stands ahead of the choice between the kinds of transfer, so it holds for attended and
    // blind ones and for parking.
    if (call_account_setting(c.ext, "euse") == euse_hotel) {
        log_domain_message(log_category::app, 5, c.domain, "User %s is not allowed to transfer a call",
                           format_arg_str(call_account_name(c.ext)));
        c.answer(404, "Not Found");
        return;
    }
    if (!replaces.empty()) {
        attended(c, replaces);
        return;
    }
    int32_t trunk = rt_legs().get(c.leg, str("trunk")).to_int();
    // On a Teams trunk a REFER without Replaces can still mean a consultation call; if no leg
    // fits, it is handled as a blind transfer.
    if (is_teams_trunk(trunk) && teams_consultation(c, trunk)) return;
    blind_or_park(c);
}

void ctrl_on_refer(const str& payload) {
    msg_fields f(payload);
    refer_request r;
    r.port = f.text(msg_tag::port);
    r.refer_to = f.text(msg_tag::refer_to);
    r.referred_by = f.text(msg_tag::referred_by);
    r.user_agent = f.text(msg_tag::user_agent);
    r.cseq = f.to_unsigned(msg_tag::cseq);
    // The context keeps a reference to the request, so `r` has to live until the handling returns.
    handle_refer_request(r);
}
