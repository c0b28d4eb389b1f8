// Starting an external call: checks, then a trunk, loopback or account leg.
#include "trunks/external_call.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/registered_contacts.h"
#include "calls/call_account_services.h"
#include "calls/call_callbacks.h"
#include "calls/call_lookups.h"
#include "calls/call_objects.h"
#include "calls/caller_authorisation.h"
#include "calls/caller_identification.h"
#include "calls/capture_setting.h"
#include "calls/co_line_legs.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "calls/history_info.h"
#include "calls/incoming_call_services.h"
#include "calls/outgoing_legs.h"
#include "channel/call_posters.h"
#include "channel/record_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/resource_usage.h"
#include "trunks/co_lines.h"
#include "trunks/do_not_call.h"
#include "trunks/number_styles.h"
#include "trunks/stir_shaken.h"
#include "trunks/trunk_call_headers.h"
#include "trunks/trunk_call_limits.h"
#include "trunks/trunk_failover.h"

namespace {

// The helpers below read columns as text, and a flag counts as set when it equals "true" unless a
// line compares it otherwise, as "codec_lock" and "dnc" do.
db_table& cobjs() { return memory_table(table_id::cobjs); }
db_table& legs() { return memory_table(table_id::legs); }
db_table& trunks() { return memory_table(table_id::trunks); }
str call_column(int32_t call, const char* name) { return cobjs().get(call, str(name)); }
str trunk_column(int32_t trunk, const char* name) { return trunks().get(trunk, str(name)); }
// Changes the row in memory only. A group of these calls has to be followed by `write_row`, as
// both leg builders below do, so that the row is written once and complete.
void set_leg(int32_t leg, const char* name, const str& value) { legs().set(leg, str(name), value, db_write::none); }

// What the steps work out on the way.
struct external_call {
    // Borrowed, not copied: the request must outlive this object, which holds because each one
    // lives on the stack of the function that received the request.
    const external_call_request* request = nullptr;
    int32_t domain = 0;
    int32_t plan = 0;
    // The number form that the do-not-call lists and the rating work on; `styled_number` is the
    // form the dial plan is matched against.
    str global_number;
    str styled_number;
    bool emergency = false;
    // 0 means that no trunk was chosen; the final choice in `start_external_call` then looks at
    // `loopback` and `destination`.
    int32_t trunk = 0;
    str destination;
    // Where in the dial plan the match was found. It is stored as the leg's "prio" and is the
    // starting point when the call is tried again after a missing CO line.
    int32_t preference = 0;
    bool loopback = false;
    bool teams = false;
};

// The domain's lowest trunk with "teams" "true"; 0 when none.
int32_t domain_teams_trunk(int32_t domain) {
    for (int trunk : trunks().select(str("domain"), str(domain, 0)))
        if (trunk_column(trunk, "teams") == "true") return trunk;
    return 0;
}

// A dialled text "number;param;x-m=value" from a call that came in over a
// Teams trunk.
bool teams_routed(const external_call& c) {
    // Fields count from 0, so "123;a;x-m=b" gives "x-m=b" here. The name before "=" must be
    // exactly "x-m" and the value must not be empty.
    str third = c.request->dialled.field(2, ';');
    if (third.field(0, '=') != "x-m" || third.from_field(1, '=').empty()) return false;
    // The text alone is not enough: the call's primary leg must have a trunk, and that trunk must
    // be a Teams one. A call begun by an extension therefore goes through the dial plan even when
    // its dialled text has this form.
    int32_t primary = cobjs().get(c.request->call, str("leg")).to_int();
    int32_t came_in = legs().get(primary, str("trunk")).to_int();
    return came_in != 0 && trunk_column(came_in, "teams") == "true";
}

// Withheld caller ID.
bool caller_id_blocked(const external_call& c) {
    // The order of the tests decides. The call's own "clip" wins over everything, emergency calls
    // included; then a calling card's setting; then service accounts, which never block; and the
    // extension's setting counts only when the call is no emergency.
    int32_t account = c.request->account;
    if (call_column(c.request->call, "clip") == "true") return true;
    str type = memory_table(table_id::users).get(account, str("type"));
    if (type == "callingcards") {
        // For this account type the user row's "id" is the key of the "callingcards" row, which
        // holds the setting.
        int32_t card = memory_table(table_id::users).get(account, str("id")).to_int();
        return memory_table(table_id::callingcards).get(card, str("block_cid")) == "true";
    }
    for (const char* kind : {"acds", "hunts", "attendants", "ivrnodes", "alerts"})
        if (type == kind) return false;
    if (c.emergency) return false;
    return account_is_extension(account) && get_account_setting(account, str("block_cid")) == "true";
}

// The user part of the destination gets the trunk's block prefix.
str with_block_prefix(const str& destination, const str& prefix) {
    // Only the user part changes, so host and port stay as routed: prefix "*67" turns
    // "sip:5550100@host" into "sip:*675550100@host".
    sip_uri uri(destination);
    uri.set_user(prefix + uri.get_user());
    return uri.to_string();
}

dial_outcome trunk_call(external_call& c, int32_t& leg_id);

// A CO line, or the failover that its absence allows.
bool take_co_line(external_call& c, int32_t& line, dial_outcome& retry, int32_t& leg_id) {
    // True lets the call go on, but `line` may still be 0, so later steps test it before use.
    // False means the call is already decided: `retry` holds the outcome to return, either
    // unreachable or that of a complete second start.
    co_line_request lines;
    lines.trunk = c.trunk;
    lines.excluded_type = str("i");
    lines.user = c.request->account;
    if (allocate_co_line(lines, line)) return true;
    if (!trunk_failover_allowed(c.trunk, 500, c.request->dialled, str())) {
        retry = {dial_outcome_kind::unreachable, str()};
        return false;
    }
    // The second start runs on a copy, because the request is const, and begins at the preference
    // of the trunk that had no line. It repeats all checks, and its leg id reaches the first
    // caller through the same `leg_id`.
    external_call_request again = *c.request;
    again.start_preference = c.preference;
    retry = start_external_call(again, leg_id);
    return false;
}

// The CO line's parameter on the To URI or the Request-URI.
void add_co_line_parameter(int32_t line, trunk_headers& headers) {
    // "on" is the parameter's name and "ov" its value; "oh" chooses the header. Only "to" selects
    // the To URI, and any other content, empty included, selects the Request-URI.
    db_table& colines = memory_table(table_id::colines);
    str name = colines.get(line, str("on"));
    if (name.empty()) return;
    str value = colines.get(line, str("ov"));
    if (colines.get(line, str("oh")) == "to") {
        name_addr to(headers.to);
        sip_uri uri = to.uri();
        uri.set_parameter(name, value);
        to.set_uri(uri);
        headers.to = to.to_string();
    } else {
        sip_uri uri(headers.request_uri);
        uri.set_parameter(name, value);
        headers.request_uri = uri.to_string();
    }
}

dial_outcome trunk_call(external_call& c, int32_t& leg_id) {
    const external_call_request& r = *c.request;
    // Stays empty when the domain has no billing plan; the empty `name` later keeps the price
    // columns from being written to the leg.
    trunk_call_rate rate;
    if (memory_table(table_id::domains).get(c.domain, str("bill_plan")).to_int() != 0) {
        // Rating comes before the CO line is taken, so a call refused for its rate or credit holds
        // no line.
        dial_outcome rated =
            check_rate_and_credit(c.domain, r.account, c.trunk, true, c.global_number, c.destination, rate);
        if (rated.kind != dial_outcome_kind::routed) return rated;
    }
    int32_t line = 0;
    dial_outcome retry;
    if (!take_co_line(c, line, retry, leg_id)) return retry;

    bool blocked = caller_id_blocked(c);
    str bcp = trunk_column(c.trunk, "bcp");
    // Must precede the header request, which copies the destination. An emergency number is left
    // without the prefix, since that would change the number dialled, but `blocked` is still
    // passed on to the headers.
    if (blocked && !c.emergency && !bcp.empty()) c.destination = with_block_prefix(c.destination, bcp);
    trunk_call_request header_request;
    header_request.trunk = c.trunk;
    header_request.domain = c.domain;
    header_request.account = r.account;
    header_request.call = r.call;
    header_request.destination = c.destination;
    header_request.blocked = blocked;
    trunk_headers headers;
    build_trunk_headers(header_request, headers);
    if (headers.request_uri.empty() || headers.from.empty()) {
        log_domain_message(log_category::trunk, 3, c.domain, "Trunk %s: No Request-URI or From for the call to %s",
                           format_arg_str(trunk_column(c.trunk, "name")), format_arg_str(c.destination));
        return {dial_outcome_kind::no_route, str()};
    }
    if (line != 0) add_co_line_parameter(line, headers);

    dialog_start d;
    d.domain = c.domain;
    d.call_id = new_call_id();
    d.trunk = str(c.trunk, 0);
    d.other_port = legs().get(r.calling_leg, str("id"));
    // Media is secured only if the calling leg's is and the trunk is not marked trusted; a trusted
    // trunk gets plain media even from a secure caller.
    d.secure_media = legs().get(r.calling_leg, str("sec")) == "true" && trunk_column(c.trunk, "trusted") != "true";
    trunk_credentials(c.trunk, d.credentials);
    if (trunk_column(c.trunk, "identity").equals_nocase("stir/shaken")) {
        int64_t issued = 0;
        stir_shaken_identity(c.domain, c.trunk, headers.request_uri, headers.from, d.identity, issued);
        d.identity_time = static_cast<uint32_t>(issued);
    }
    d.targets = str("<%s>", format_arg_str(headers.request_uri));
    d.from = headers.from;
    d.to = headers.to;
    // A Teams call keeps the dialled text with its parameters as target and To, replacing what the
    // header builder made. From and the identity headers stay as built.
    if (c.teams) d.targets = d.to = r.dialled;
    d.outbound_proxy = headers.outbound;
    d.preferred_identity = headers.ppi;
    d.asserted_identity = headers.pai;
    d.remote_party_id = headers.rpid;
    d.privacy = headers.privacy;
    d.charging_vector = headers.charging_vector;
    if (c.teams) d.referred_by = call_column(r.call, "referred_by");
    d.geolocation = headers.geolocation;
    d.spam_score = call_column(r.call, "score");
    d.diversion = headers.diversion;
    d.follow_redirect = trunk_column(c.trunk, "redirect") == "true";
    d.codecs = trunk_column(c.trunk, "codecs");
    // The defaults differ: the codec lock is on unless the column says "false", while redirects
    // are followed only when theirs says "true".
    d.codec_lock = trunk_column(c.trunk, "codec_lock") != "false";
    int32_t count = trunk_column(c.trunk, "codec_count").to_int();
    // 0 stands for no limit of the trunk's own and becomes 256; a count of 3 is passed on as 3.
    d.codec_limit = count == 0 ? 256 : count;
    d.dtmf_mode = trunk_column(c.trunk, "dtmf_mode");
    d.header_lines = headers.other;
    bool capture = check_pcap_setting(c.trunk) || !call_column(r.call, "pcap").empty();

    new_leg leg;
    leg.call_id = d.call_id;
    leg.from = d.from;
    leg.to = d.to;
    leg.call = r.call;
    leg.secure = d.secure_media;
    // The dialog and the leg share one call id, which ties later events of the dialog to this row.
    // The leg is created before the dialog start is posted, so it exists when the first answer
    // arrives.
    leg_id = create_leg(leg);
    if (r.alerting) set_leg(leg_id, "cell_leg", str("alerting"));
    // Fills `d.history_info`, so it has to run before `d` is posted.
    history_add_target(r.call, sip_uri(headers.request_uri), d.history_info);
    post_start_dialog(d);
    if (capture) post_call_pcap(d.call_id, r.call);

    set_leg(leg_id, "trunk", str(c.trunk, 0));
    set_leg(leg_id, "cu", str(r.account, 0));
    // The global form is stored here, whereas a loopback leg stores the styled number in the same
    // column.
    set_leg(leg_id, "cr", c.global_number);
    set_leg(leg_id, "cl", account_name(r.account));
    // A rate without a name means the call was not rated, and the columns stay untouched.
    if (!rate.name.empty()) {
        set_leg(leg_id, "cp", rate.price);
        set_leg(leg_id, "cd", str(rate.interval, 0));
        set_leg(leg_id, "cc", rate.connect_charge);
        set_leg(leg_id, "rate", rate.name);
        set_leg(leg_id, "cn", rate.connect_charge);
    }
    set_leg(leg_id, "to", d.to);
    set_leg(leg_id, "from", d.from);
    set_leg(leg_id, "inbound", str("false"));
    set_leg(leg_id, "prio", str(c.preference, 0));
    set_leg(leg_id, "number", r.dialled);
    // Writes everything set since `create_leg` in one go; a column set with `set_leg` after this
    // line would stay in memory only.
    legs().write_row(leg_id, true);
    usage_count_trunk_calls(c.trunk);
    if (d.follow_redirect)
        log_domain_message(log_category::trunk, 5, c.domain, "Charge user %s for redirecting calls",
                           format_arg_str(account_name(r.account)));
    if (line != 0) assign_co_line_to_leg(line, leg_id);
    int32_t timeout = trunk_column(c.trunk, "request_timeout").to_int();
    if (timeout != 0) {
        log_domain_message(log_category::trunk, 5, c.domain, "Setting request timeout to %d", format_arg_int(timeout));
        // The timer hangs on the calling leg, not on the new one. The value is widened before it
        // is multiplied, so a large setting cannot overflow 32 bits; 30 becomes 30000.
        schedule_leg_callback(r.call, r.calling_leg, int64_t{timeout} * 1000, str("request-timeout"), str(), false);
    }
    return {dial_outcome_kind::routed, str()};
}

dial_outcome loopback_call(const external_call& c, int32_t& leg_id) {
    const external_call_request& r = *c.request;
    dialog_start d;
    d.domain = c.domain;
    d.call_id = new_call_id();
    // The text "lo" stands where a trunk call has the trunk's id, here and in the leg's "trunk"
    // column, so readers of that column must expect a value that is not a number.
    d.trunk = str("lo");
    d.other_port = legs().get(r.calling_leg, str("id"));
    name_addr from(call_column(r.call, "from"));
    str ani = account_ani(r.account);
    if (find_account(c.domain, from.uri().get_user()) != 0 && !ani.empty()) from.uri().set_user(ani);
    d.from = from.to_string();
    // The destination may be a bare number; it is made a full URI of the domain first, and To,
    // target and history all derive from that one URI.
    sip_uri target(destination_sip_uri(c.destination, c.domain));
    d.to = name_addr::from_uri(target).to_string();
    d.targets = str("<%s>", format_arg_str(target.to_string()));
    d.asserted_identity = account_name_addr(r.account);
    d.outbound_proxy = str("sip:loopback");
    d.secure_media = legs().get(r.calling_leg, str("sec")) == "true";
    d.diversion = call_column(r.call, "diversion");
    d.spam_score = call_column(r.call, "score");
    d.codec_limit = 256;
    new_leg leg;
    leg.call_id = d.call_id;
    leg.from = d.from;
    leg.to = d.to;
    leg.call = r.call;
    leg.secure = d.secure_media;
    leg_id = create_leg(leg);
    history_add_target(r.call, target, d.history_info);
    post_start_dialog(d);
    set_leg(leg_id, "trunk", str("lo"));
    set_leg(leg_id, "cu", str(r.account, 0));
    set_leg(leg_id, "cl", account_name(r.account));
    set_leg(leg_id, "cr", c.styled_number);
    set_leg(leg_id, "inbound", str("false"));
    set_leg(leg_id, "number", r.dialled);
    legs().write_row(leg_id, true);
    return {dial_outcome_kind::routed, str()};
}

dial_outcome account_call(const external_call& c, int32_t& leg_id) {
    const external_call_request& r = *c.request;
    // Reached when neither a trunk nor loopback applies, so the destination is taken as the name
    // of an account in the same domain.
    int32_t account = find_account(c.domain, c.destination);
    if (account == 0) return {dial_outcome_kind::no_route, str()};
    if (!account_is_extension(account)) {
        // Other kinds of account are dialled like any number, with the dial plan of the calling
        // account. No leg is reported: `leg_id` keeps its value, and the outcome `to_extension`
        // tells the caller so.
        dial_number(r.account, select_dial_plan(r.account), r.call, c.destination);
        return {dial_outcome_kind::to_extension, str()};
    }
    registered_contacts contacts = get_registered_contacts(account);
    offer_check check;
    check.call_waiting = true;
    // A calling leg without an "ext" belongs to no extension, so the call counts as external for
    // the busy check.
    check.external = legs().get(r.calling_leg, str("ext")).empty();
    if (contacts.count() == 0 || !extension_can_take_call(account, check)) {
        log_domain_message(log_category::app, 5, c.domain,
                           "Could not start call to extension %s because there is no registration or the extension "
                           "is busy",
                           format_arg_str(c.destination));
        return {dial_outcome_kind::unreachable, str()};
    }
    // Comes after the availability check, so a call that cannot be offered is not marked.
    mark_call_private(r.call, account);
    // Both names are looked up for the called account, so its user sees the names from the address
    // book that applies to him.
    str from = set_caller_name_from_address_book(c.domain, account, name_addr(call_column(r.call, "from"))).to_string();
    str to = set_caller_name_from_address_book(c.domain, account, name_addr(call_column(r.call, "to"))).to_string();
    leg_destinations destinations{contacts.contacts, contacts.teams_accounts, contacts.push_tokens};
    id_set made = create_call_legs(destinations, r.call, r.calling_leg, from, to, r.account,
                                   legs().get(r.calling_leg, str("sec")) == "true", false);
    if (made.empty()) return {dial_outcome_kind::unreachable, str()};
    // One leg may be made per contact, but `leg_id` has room for one: it gets the first of the
    // set, and the others are found through the call.
    leg_id = *made.begin();
    return {dial_outcome_kind::routed, str()};
}

}  // namespace

dial_outcome start_loopback_call(const external_call_request& request, int32_t& leg_id) {
    external_call c;
    // Skips the permission check, the do-not-call lists and the dial plan. The destination is the
    // dialled text itself, and fields that only trunk calls use keep their defaults.
    c.request = &request;
    c.domain = call_column(request.call, "domain").to_int();
    c.destination = request.dialled;
    c.styled_number = call_to_local_number(c.domain, request.dialled);
    c.loopback = true;
    return loopback_call(c, leg_id);
}

dial_outcome start_external_call(const external_call_request& request, int32_t& leg_id) {
    external_call c;
    c.request = &request;
    c.domain = call_column(request.call, "domain").to_int();
    // Comes first, so an extension limited to "mailbox" is refused before any list, plan or trunk
    // is consulted.
    if (account_is_extension(request.account) && get_account_setting(request.account, str("euse")) == "mailbox") {
        log_domain_message(log_category::trunk, 5, c.domain, "Extension %s has no permission for outbound calls",
                           format_arg_str(account_name(request.account)));
        return {dial_outcome_kind::forbidden, str()};
    }
    c.plan = call_column(request.call, "dialplan").to_int();
    db_table& plans = memory_table(table_id::dial_plan);
    str style = plans.get(c.plan, str("glob"));
    // Worked out first, because the styled form below may be derived from it. A plan without a
    // "glob" style is matched on the local form instead.
    c.global_number = call_to_global_number(c.domain, request.dialled);
    if (style.empty()) {
        c.styled_number = call_to_local_number(c.domain, request.dialled);
    } else {
        db_table& domains = memory_table(table_id::domains);
        c.styled_number = format_number_style(c.global_number, style, domains.get(c.domain, str("country_code")),
                                              domains.get(c.domain, str("area_code")));
    }
    c.emergency = call_column(request.call, "priority") == "911";
    // Checking is the default: only an explicit "false" in the plan turns it off.
    if (plans.get(c.plan, str("dnc")) != "false") {
        const char* list = nullptr;
        dial_outcome_kind kind = dial_outcome_kind::routed;
        // The user's list is asked first, so a number on both lists is reported as `dnc_user`, the
        // kind that concerns the caller's own list.
        if (on_user_dnc_list(c.domain, request.account, c.global_number)) {
            list = "user";
            kind = dial_outcome_kind::dnc_user;
        } else if (on_domain_dnc_list(c.domain, c.global_number)) {
            list = "domain";
            kind = dial_outcome_kind::dnc_domain;
        }
        if (list) {
            log_domain_message(log_category::trunk, 5, c.domain, "Dialplan \"%s\": %s is on to do-not-call list of the %s",
                               format_arg_str(plans.get(c.plan, str("name"))), format_arg_str(c.styled_number),
                               format_arg_str(str(list)));
            return {kind, str()};
        }
    }
    // Both conditions are needed: a Teams trunk in the domain and a call that came in over one.
    // Such a call takes its trunk directly, so the plan is not evaluated and `preference` stays 0.
    int32_t teams_trunk = domain_teams_trunk(c.domain);
    if (teams_trunk != 0 && teams_routed(c)) {
        log_domain_message(log_category::trunk, 7, c.domain, "Call Teams number");
        c.teams = true;
        c.trunk = teams_trunk;
        c.destination = request.dialled;
    } else {
        dial_plan_request q;
        q.plan = c.plan;
        q.domain = c.domain;
        q.account = request.account;
        q.number = c.styled_number;
        q.co_line = call_column(request.call, "tp").to_int();
        q.start_preference = request.start_preference;
        dial_plan_match match;
        dial_outcome evaluated = evaluate_dial_plan(q, match);
        // Only a forbidden match ends the call here. Any other result is judged by what `match`
        // holds; if that is empty, the last line returns `no_route`.
        if (evaluated.kind == dial_outcome_kind::forbidden) {
            log_domain_message(log_category::trunk, 5, c.domain, "Destination %s is forbidden",
                               format_arg_str(match.destination));
            return evaluated;
        }
        c.trunk = match.trunk;
        c.destination = match.destination;
        c.preference = match.preference;
        c.loopback = match.loopback;
        // Emergency calls are not held to the domain's trunk limit.
        if (!c.emergency && !check_domain_trunk_limit(c.domain)) return {dial_outcome_kind::forbidden, str()};
    }
    // The order matters: trunk, loopback, account. A trunk id whose row no longer exists does not
    // fail at once; without loopback, the destination is then looked up as an account, which gives
    // `no_route` when none has that name.
    if (c.trunk != 0 && !c.destination.empty() && trunks().exists(c.trunk)) return trunk_call(c, leg_id);
    if (c.loopback) return loopback_call(c, leg_id);
    if (!c.destination.empty()) return account_call(c, leg_id);
    return {dial_outcome_kind::no_route, str()};
}
