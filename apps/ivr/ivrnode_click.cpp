// Click to node and the node's handlers for the responses to its own
// outgoing leg (see the header).
#include "apps/ivr/ivrnode_click.h"

#include <climits>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "apps/ivr/ivrnode_cobj.h"
#include "calls/call_account_services.h"
#include "calls/call_hangup.h"
#include "calls/call_objects.h"
#include "calls/call_state.h"
#include "calls/call_state_services.h"
#include "calls/call_state_times.h"
#include "calls/call_user.h"
#include "calls/dial_plan_selection.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/resource_usage.h"
#include "trunks/external_call.h"
#include "trunks/trunk_failover.h"

namespace {

db_table& ck_cobjs() { return memory_table(table_id::cobjs); }
db_table& ck_legs() { return memory_table(table_id::legs); }

// The called side: an account of the domain by its name-addr, else the
// number at the domain.
str ck_called(int32_t domain, const str& number) {
    int32_t account = find_account(domain, number);
    if (account != 0) return account_name_addr(account);
    return str("<%s>", format_arg_str(sip_uri(str("sip"), number, domain_name(domain), str()).to_string()));
}

// The caller side: the node itself, or the caller number under the node's
// display name.
str ck_caller(int32_t domain, int32_t node, const str& caller_number) {
    if (caller_number.empty()) return account_name_addr(node);
    name_addr caller;
    caller.set_display_name(account_display_name(node));
    // The number is normalised for the domain, whereas ck_called takes its number as given. The
    // display name remains that of the node even when another number is shown.
    caller.set_uri(sip_uri(str("sip"), normalize_number(domain, caller_number), domain_name(domain), str()));
    return caller.to_string();
}

}  // namespace

// Builds the call object by hand, since no incoming leg exists that could supply its columns, then
// starts the outgoing leg and links the two. The object has to be complete, with user and state,
// before the external call starts, because that call works on it.
bool ivr_click_to_node(const str& call_id, int32_t node, const str& number, const str& caller_number) {
    int32_t domain = account_domain(node);
    log_domain_message(log_category::app, 7, domain, "IVR node: Click to node %s", format_arg_str(number));
    str called = ck_called(domain, number);
    str caller = ck_caller(domain, node, caller_number);
    db_table& cobjs = ck_cobjs();
    int32_t call = cobjs.new_row(false);
    cobjs.set(call, str("id"), call_id.empty() ? new_call_id() : call_id, db_write::none);
    cobjs.set(call, str("domain"), str(domain, 0), db_write::none);
    cobjs.set(call, str("lang"), get_domain_audio_language(domain), db_write::none);
    cobjs.set(call, str("ofrom"), caller, db_write::none);
    cobjs.set(call, str("oto"), called, db_write::none);
    cobjs.set(call, str("from"), caller, db_write::none);
    cobjs.set(call, str("to"), called, db_write::none);
    // The dial plan is the last column of the group and the only one written with notify, so the
    // row is announced when all of it is filled in.
    cobjs.set(call, str("dialplan"), str(select_dial_plan(node), 0), db_write::notify);
    set_call_user(call, node, str("ivrnode"), 0);
    set_call_state(call, str("idle"));

    external_call_request request;
    request.call = call;
    request.account = node;
    request.dialled = number;
    // The lowest possible value, so that no rule is passed over at the first attempt. on_failed
    // gives the preference of the failed leg here instead.
    request.start_preference = INT32_MIN;
    int32_t leg = 0;
    if (start_external_call(request, leg).kind != dial_outcome_kind::routed) {
        log_domain_message(log_category::app, 7, domain, "IVR node: Number not found %s", format_arg_str(number));
        // The call object already exists at this point, so it has to be hung up and not merely
        // forgotten.
        hangup_call(call, 486, str("Busy Here"), false);
        return false;
    }
    update_call_state_times(call, str("dr"));
    // The link goes both ways: the call object names its leg, and the leg names the call object in
    // ref. Handlers that are given no leg find it through the first of the two.
    cobjs.set(call, str("leg"), str(leg, 0), db_write::notify);
    ck_legs().set(leg, str("ref"), str(call, 0), db_write::notify);
    return true;
}

void ivrnode_cobj::on_progress() { set_call_state(cobj, str("alerting")); }

void ivrnode_cobj::on_connected() { take_call(); }

// Tries another route for the failed leg and otherwise ends the call. A new leg inherits the
// extension and the party of the failed one, so that it counts for the same member.
void ivrnode_cobj::on_failed(int32_t status, const str& response, const str& reason) {
    db_table& legs = ck_legs();
    // Without a leg id, or when the leg is gone, failed is 0; the test below then rules out a
    // further attempt and the call is hung up.
    int32_t failed = legid.empty() ? 0 : legs.find(str("id"), legid);
    int32_t trunk = legs.get(failed, str("trunk")).to_int();
    str number = legs.get(failed, str("number"));
    if (failed != 0 && trunk != 0 && trunk_failover_allowed(trunk, status, number, response)) {
        int32_t extension = legs.get(failed, str("ext")).to_int();
        bool is_extension = extension != 0 && call_account_is_extension(extension);
        external_call_request request;
        request.call = cobj;
        request.calling_leg = leg;
        request.account = node;
        request.dialled = number;
        // Starting from the preference of the failed leg keeps the search from beginning again
        // with the rules already tried.
        request.start_preference = legs.get(failed, str("prio")).to_int();
        request.alerting = !legs.get(failed, str("cell_leg")).empty();
        int32_t next = 0;
        if (start_external_call(request, next).kind == dial_outcome_kind::routed) {
            if (is_extension) {
                legs.set(next, str("ext"), str(extension, 0), db_write::none);
                usage_count_extension_calls(extension);
            }
            legs.set(next, str("party"), legs.get(failed, str("party")), db_write::notify);
            // The hook may be unset, so it is tested before the call.
            if (is_extension && call_state_hooks().schedule_dialog_state)
                call_state_hooks().schedule_dialog_state(extension);
            // The new leg carries the call: its responses and keys are the
            // node's, and the failed leg's end no longer ends the call.
            if (failed == call_primary_leg(cobj)) ck_cobjs().set(cobj, str("leg"), str(next, 0), db_write::notify);
            hangup_leg(cobj, failed, status, reason);
            return;
        }
    }
    // Nothing more will answer: the call ends with the failure.
    hangup_call(cobj, status, reason, false);
}
