// What the attendant does when the legs it rings answer, fail, ring or hang
// up, when the caller holds or transfers the call, and when one of its
// call-object callbacks fires.
#include <map>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "apps/attendant/attendant_cobj.h"
#include "apps/starcode/starcode_cobj.h"
#include "apps/park/orbit_cobj.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_lookups.h"
#include "calls/call_state.h"
#include "calls/call_state_services.h"
#include "calls/call_state_times.h"
#include "calls/call_user.h"
#include "core/format.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "trunks/external_call.h"
#include "trunks/trunk_failover.h"

namespace {

db_table& hd_cobjs() { return memory_table(table_id::cobjs); }
db_table& hd_legs() { return memory_table(table_id::legs); }

// An empty id gives 0 without a search, so it cannot hit a leg whose own id is still empty. The
// handlers below treat 0 as an unknown leg.
int32_t hd_leg_of(const str& leg_id) {
    if (leg_id.empty()) return 0;
    return hd_legs().find(str("id"), leg_id);
}

}  // namespace

// Places the failed trunk leg's call again as a new external call, built from what the failed leg
// stored: its account, number and priority, and whether it was a cell phone leg. True is returned
// when the new call was routed, and on_failed then treats the failure as covered. A leg without a
// trunk, or a status the trunk does not allow failover for, gives false.
bool attendant_cobj::fail_over_trunk_leg(int32_t failed_leg, int32_t status, const str& detail) {
    int32_t trunk = hd_legs().get(failed_leg, str("trunk")).to_int();
    str number = hd_legs().get(failed_leg, str("number"));
    if (trunk == 0 || !trunk_failover_allowed(trunk, status, number, detail)) return false;
    external_call_request request;
    request.call = call;
    request.calling_leg = leg;
    request.account = hd_legs().get(failed_leg, str("cu")).to_int();
    request.dialled = number;
    request.start_preference = hd_legs().get(failed_leg, str("prio")).to_int();
    request.alerting = !hd_legs().get(failed_leg, str("cell_leg")).empty();
    int32_t new_leg = 0;
    return start_external_call(request, new_leg).kind == dial_outcome_kind::routed;
}

// A phone has begun to ring, so the "timeout" callback, which would hang up an unanswered call, is
// removed while the other callbacks stay.
void attendant_cobj::on_progress() {
    cancel_call_object_callback(call, str("timeout"));
    str call_state = hd_cobjs().get(call, str("state"));
    // A caller who is already connected, for instance while hearing the attendant, or who is on
    // hold must not fall back to alerting.
    if (!(call_state == "connected") && !(call_state == "holding") && !(call_state == "onhold"))
        set_call_state(call, str("alerting"));
    // Just the two states before ringing move on. In "ask3", for example, the state must stay,
    // because on_connected recognises by it that the answer needs screening.
    if (state == "noise" || state == "findapp") set_state("ringing");
}

// A failure passes three gates before it decides the call: trunk failover may replace the leg, a
// lone failed leg ends the ringing, and with several legs a status from the domain's "urc" list
// does. Failing these, the other phones ring on.
void attendant_cobj::on_failed(int32_t status, const str& leg_id, const str& contact, const str& failover) {
    int32_t failed = hd_leg_of(leg_id);
    if (failed == 0) return;
    hd_cobjs().set(call, str("sc"), str(status, 0), db_write::notify);
    if (!hd_legs().get(failed, str("trunk")).empty() && fail_over_trunk_leg(failed, status, failover)) return;
    id_set legs = hd_legs().select(str("ref"), str(call, 0));
    // The failed leg still counts here, so two legs mean the caller and the one that failed:
    // nobody else is ringing.
    if (legs.size() == 2) {
        cancel_call_object_callbacks(call, false);
        handle_failure_status(status, failed, contact, true);
        return;
    }
    // "urc" holds status codes separated by blanks. With "486 603" and three phones ringing, a 603
    // from one stops the other two, while a 480 leaves them ringing. The loop below ends at the
    // first empty field.
    str urc = memory_table(table_id::domains).get(domain, str("urc"));
    str code(status, 0);
    bool listed = false;
    for (int i = 0; !urc.field(i, ' ').empty(); ++i)
        if (urc.field(i, ' ') == code) listed = true;
    if (!listed) return;
    cancel_call_object_callbacks(call, false);
    // The caller's leg is marked inbound and is spared, as the call goes on to its next
    // destination. The failed leg needs no hangup.
    for (int32_t other : legs)
        if (other != failed && !(hd_legs().get(other, str("inbound")) == "true"))
            hangup_leg(call, other, 1487, str("Request Terminated"));
    // The false rules out the park orbit case, so a redirect to an orbit is then dialled like
    // another target.
    handle_failure_status(status, failed, contact, false);
}

// The decision after a failure that ends the ringing: a phone's redirect
// (own mailbox, the voicemail code, a park orbit, else the target), busy,
// or unavailable.
void attendant_cobj::handle_failure_status(int32_t status, int32_t failed_leg, const str& contact, bool orbit_case) {
    // A 3xx without a contact gives no target and ends as unavailable, as does another status
    // apart from 486. The branches may hand the call to another object, so on_failed returns right
    // after this.
    if (status >= 300 && status <= 399 && !contact.empty()) {
        str target = name_addr(contact).uri().get_user();
        int32_t account = find_account(domain, target);
        int32_t own = hd_legs().get(failed_leg, str("ext")).to_int();
        str govm = memory_table(table_id::domains).get(domain, str("code_govm"));
        // A phone that redirects to its own extension, or to the domain's voicemail code, means
        // the mailbox of that extension. Without an enabled mailbox the target goes to redirect()
        // below, which turns a redirect to dest itself into the unavailable ending.
        if ((account != 0 && account == own && mailbox_enabled(own)) ||
            (!govm.empty() && target == govm && mailbox_enabled(own))) {
            send_to_mailbox(str("user-busy"), 0);
            return;
        }
        if (orbit_case && account != 0 && account_is_orbit(account)) {
            // A call that already names this orbit in "iu" occupies it, so this one cannot be
            // parked there.
            if (hd_cobjs().find(str("iu"), str(account, 0)) != 0) {
                handle_unavailable();
                return;
            }
            // The member is cleared before the orbit takes the call, so this object lets go of it
            // first. The dialog state of the orbit is scheduled after that, when the call is
            // parked.
            int32_t handed = call;
            call = 0;
            orbit_cobj::create(domain, hd_legs().get(leg, str("ext")).to_int(), handed, leg, 0, account, false);
            call_schedule_dialog_state(account);
            return;
        }
        redirect(target, str("user-busy"));
        return;
    }
    if (status == 486) {
        handle_busy();
        return;
    }
    handle_unavailable();
}

// True lets the connection go ahead; false means the answering party hears the screening prompt
// first and the caller is not joined yet. An internal answer skips the screening. On false the
// callbacks keep running, since the call counts as unanswered until the party accepts.
bool attendant_cobj::on_connected(const str& leg_id, bool internal) {
    int32_t answering = hd_leg_of(leg_id);
    if (answering == 0) return true;
    if (!internal) {
        str trunk = hd_legs().get(answering, str("trunk"));
        int32_t ext = hd_legs().get(answering, str("ext")).to_int();
        // A trunk leg that belongs to an extension is its cell phone, and with "cell_conn" set the
        // answer has to be confirmed there. The other phones keep ringing and the state does not
        // change.
        if (!trunk.empty() && ext != 0 && !get_account_setting(ext, str("cell_conn")).empty()) {
            answer_leg_with_prompt(answering, screening_prompt());
            return false;
        }
        if (state == "ask3") {
            // In "ask3" the first to answer is the one who is asked, so the rest stop ringing. The
            // caller's leg is left out of the hangup.
            for (int32_t other : hd_legs().select(str("ref"), str(call, 0)))
                if (other != answering && other != leg) hangup_leg(call, other, 1487, str("Request Terminated"));
            answer_leg_with_prompt(answering, screening_prompt());
            set_state("ask4");
            return false;
        }
    }
    cancel_call_object_callbacks(call, false);
    hd_cobjs().set(call, str("sc"), str("200"), db_write::notify);
    set_state("connected");
    return true;
}

// The prompt has played to its end without a decision, so it is started again for as long as the
// state shows that the party is still choosing.
void attendant_cobj::on_eof_other_leg(const str& leg_id) {
    int32_t other = hd_leg_of(leg_id);
    if (other == 0) return;
    if (state == "ask4" || state == "callback_added") answer_leg_with_prompt(other, screening_prompt());
}

bool attendant_cobj::on_hold() { return state == "connected"; }

// The whole call ends when the caller's leg is gone or the parties were connected. In other states
// a called leg has ended while the caller is still waiting, and just "ask4" needs a step back
// then.
void attendant_cobj::on_hangup(int32_t ended_leg, int32_t primary_leg) {
    if (ended_leg == primary_leg || state == "connected") {
        cancel_call_object_callbacks(call, false);
        delete_name_recording();
        // These states mean that nobody had answered yet, so the caller gave up: the call is noted
        // as 487 and as missed. This must precede hangup_call, as the record is written into the
        // call's row.
        if (state == "noise" || state == "findapp" || state == "ringing" || state == "redirecting" ||
            state == "no_answer") {
            hd_cobjs().set(call, str("sc"), str("487"), db_write::notify);
            record_missed_call();
        }
        int32_t caller_ext = hd_legs().get(primary_leg, str("ext")).to_int();
        // An extension of the caller with "euse" set to "teams" skips the cell phone handling in
        // both branches below.
        bool teams = caller_ext != 0 && account_is_extension(caller_ext) &&
                     get_account_setting(caller_ext, str("euse")) == "teams";
        str cell = hd_legs().get(ended_leg, str("cell_leg"));
        if (!teams && !cell.empty()) {
            str parker = hd_legs().get(ended_leg, str("ext"));
            // The leg that ended was a cell phone, so calls of type "orbit" that carry its
            // extension in "ia" are hung up along with this one.
            for (int32_t orbit_call : hd_cobjs().select2(str("type"), str("orbit"), str("ia"), parker))
                hangup_call(orbit_call, 486, str("Busy Here"), false);
            hangup_call(call, 486, str("Busy Here"), false);
        } else {
            // When the other side hangs up and a confirmed cell phone remains, its leg is moved to
            // a call of its own first. Left in this call, it would end with the hangup below.
            if (!teams && state == "connected") {
                int32_t other = first_active_leg(call, ended_leg);
                if (other != 0 && hd_legs().get(other, str("cell_leg")) == "confirmed") split_cell_phone_off(other);
            }
            hangup_call(call, 486, str("Busy Here"), false);
        }
        call_schedule_dialog_state(dest);
        return;
    }
    // The called party hung up while listening to the options: back to
    // ringing with the caller's name, without replaying anything.
    if (state == "ask4") state = str("ask3");
}

// Copies the call's row into a new call and moves the remaining leg over, so that on_hangup can
// end the old call while the cell phone stays on the line. The star code from "code_cm" then takes
// over the new call; without that code nothing is started.
void attendant_cobj::split_cell_phone_off(int32_t other_leg) {
    db_table& cobjs = hd_cobjs();
    std::map<str, str> row;
    cobjs.get_row(call, row);
    int32_t split = cobjs.new_row(false);
    // The copied id would overwrite the one that the new row has just received.
    row.erase(str("id"));
    cobjs.set_row(split, row, true);
    // Both directions have to change together: the leg's "ref" names its call, and the call's
    // "leg" names the leg.
    hd_legs().set(other_leg, str("ref"), str(split, 0), db_write::notify);
    cobjs.set(split, str("leg"), str(other_leg, 0), db_write::notify);
    str code = memory_table(table_id::domains).get(domain, str("code_cm"));
    if (code.empty()) return;
    log(8, str("Split cell phone off"));
    int32_t ext = hd_legs().get(other_leg, str("ext")).to_int();
    set_call_user(split, ext, str("starcode"), 0);
    start_star_code(split, code);
}

// With "trback" at 30, the transferring account is noted and a "blind" callback fires after 30
// seconds, which returns the call if it is still unanswered. Until then next_dest also makes
// send_to_mailbox and destination_unavailable go back to the origin. An unset or zero value turns
// this off.
void attendant_cobj::on_refer(int32_t transferring_account) {
    int32_t seconds = memory_table(table_id::domains).get(domain, str("trback")).to_int();
    if (seconds <= 0) return;
    next_dest = account_name(transferring_account);
    schedule(seconds, "blind");
}

// The names down to "cell" are complete in themselves. What is left are the ring timers
// "extension", "noanswer" and "mailbox", which share the forward and camp-on decisions at the end.
void attendant_cobj::on_timeout(const str& name, const str& argument) {
    if (name == "press") {
        on_dtmf(argument);
        return;
    }
    bool connected = state == "connected";
    if (name == "max_call_duration") {
        log(5, str("Hangup due to max duration"));
        hangup_busy();
        return;
    }
    if (name == "timeout" || name == "loopout") {
        // The callback may still fire after the answer, and a running conversation must not be cut
        // off by it.
        if (connected) {
            log(8, str("Received timeout when connected"));
            return;
        }
        log(8, str("Timeout in state %s", format_arg_str(state)));
        hangup_busy();
        return;
    }
    if (name == "blind") {
        // The transfer has been answered or has ended otherwise, so there is nothing left to bring
        // back.
        if (!attendant_state_is_calling(state)) return;
        log(5, str("Transfer call back to the origin"));
        return_to_origin();
        return;
    }
    if (name == "operator") {
        if (!connected) dial_operator();
        return;
    }
    if (name == "wait") {
        if (connected) return;
        set_state("welcome");
        update_call_state_times(call, str("dt"));
        return;
    }
    if (name == "on_dtmf_timeout") {
        clear_collected_dtmf(user);
        return;
    }
    if (name == "cell") {
        if (connected) return;
        // The count is needed by the call but not used here: this timer just adds cell phones to
        // the phones that are already ringing.
        int64_t numbers = 0;
        ring_cell_phones(numbers);
        return;
    }
    // Once the camp-on offer plays, its own end decides: a later ring timer
    // would start it over.
    if (connected || state == "ask4" || state == "ask_cb" || state == "ask_cb2") return;
    if (!(name == "extension") && !(name == "noanswer") && !(name == "mailbox")) return;
    // The forward on no answer of "extension" and "noanswer".
    str target = normalize_number(domain, get_account_setting(dest, str("cfn")));
    // Worked out once for "extension" and "noanswer", while "mailbox" does not use it. The
    // condition is judged on the caller's leg, which the disconnects below leave in place.
    bool forward = !target.empty() && !caller_is(target) &&
                   forwarding_condition_met(domain, dest, get_account_setting(dest, str("cfn_times")), leg,
                                            get_account_setting(dest, str("cfn_numbers")));
    if (name == "extension") {
        // Without a forward this timer changes nothing and the phones go on ringing. That is why
        // it returns before the legs are dropped.
        if (!forward) return;
        disconnect_other_legs(call, leg, 486, str("Busy Here"));
        redirect(target, str("no-answer"));
        return;
    }
    // From here on the ringing is over for both remaining timers. Camp-on is offered ahead of the
    // forward, the reverse of handle_busy, where the forward comes first.
    disconnect_other_legs(call, leg, 486, str("Busy Here"));
    if (camp_on_allowed(call, leg, domain, dest)) {
        offer_camp_on("ask_cb2");
        return;
    }
    if (name == "noanswer") {
        if (forward) {
            redirect(target, str("no-answer"));
            return;
        }
        // Nobody answered and nothing takes the call over: a missed call.
        record_missed_call();
        destination_unavailable(str("no_answer"), 408, str("Request Timeout"));
        return;
    }
    if (mailbox_enabled(dest)) send_to_mailbox(str("no-answer"), 0);
}
