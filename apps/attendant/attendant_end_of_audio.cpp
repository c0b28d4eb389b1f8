// What an attendant call does when the prompt list played to the caller
// ends: the menu loop of an auto attendant with its operator and loop-out
// timers, the prompts that repeat while ringing or asking, the endings
// after a final announcement, and the dialling of a pending redirect.
#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "apps/attendant/attendant_cobj.h"
#include "calls/call_hangup.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "channel/audio_posters.h"
#include "core/format.h"
#include "core/log.h"

namespace {

// The first blank-separated word of the text.
str eoa_first_word(const str& text) { return text.trim_left(' ').field(0, ' '); }

// States whose prompt plays again when it ends.
constexpr const char* eoa_repeating[] = {"ringing", "noise", "findapp", "search_name", "select_name",
                                         "ask3",    "ask4",  "action_pin", "wait"};
// States whose prompt ends the call.
constexpr const char* eoa_closing[] = {"callback_active", "action_thanks", "pdenied", "callback_added",
                                       "action_failed"};
// The endings of an extension call: an auto attendant offers its menu again.
constexpr const char* eoa_endings[] = {"busy", "no_answer", "not_existing", "blocked"};

// The array length is deduced from the argument, so a state can be added to one of the lists
// without a count to maintain.
template <size_t N>
bool eoa_one_of(const str& state, const char* const (&names)[N]) {
    for (const char* name : names)
        if (state == name) return true;
    return false;
}

}  // namespace

void attendant_cobj::hangup_busy() { hangup_call(call, 486, str("Busy Here"), false); }

void attendant_cobj::arm_operator_timer() {
    int32_t seconds = 0;
    // The timer needs both a "timeout" that reads as an integer and a named operator; if either is
    // absent, nothing is scheduled.
    if (!attendant_setting_integer(attendant_setting("timeout"), seconds)) return;
    if (eoa_first_word(attendant_setting("operator")).empty()) return;
    schedule(seconds, "operator");
}

// Reached from on_eof once the configured number of rounds is over. The state stays as it is and
// no prompt is started here, so the scheduled timer carries the call on: after 1 second to the
// operator, or after 10 to "loopout" if none is named.
void attendant_cobj::welcome_loop_end() {
    if (attendant_row == 0) return;
    if (!eoa_first_word(attendant_setting("operator")).empty())
        schedule(1, "operator");
    else
        schedule(10, "loopout");
}

void attendant_cobj::clear_collected_dtmf(int32_t account) {
    // Logged before the clearing below, since the message prints the digits about to be dropped.
    log_domain_message(log_category::app, 6, account_domain(account),
                       "No input for 5 seconds, clearing collected DTMF %s", format_arg_str(candidates));
    candidates = str();
}

void attendant_cobj::dial_operator() {
    // The other legs are released first, while call is still valid; dial_for gives it away. Of an
    // operator setting "100 200" only 100 is dialled.
    disconnect_other_legs(call, leg, 486, str("Busy Here"));
    dial_for(user, eoa_first_word(attendant_setting("operator")));
}

// Hands the call to a new dialling made in the name of from, whose dial plan is used. Fax
// detection and the port's audio are dealt with while the call is still held. Afterwards call is
// 0, so a caller of this method must not go on working with the call.
void attendant_cobj::dial_for(int32_t from, const str& target) {
    str number = normalize_number(domain, target);
    stop_fax_detection();
    post_set_mohfile(port, str(), str(), 0, -512);
    int32_t handed = call;
    call = 0;
    dial_number(from, select_dial_plan(from), handed, number);
}

void attendant_cobj::connect_dialled_extension(const str& name) {
    dest = find_account(domain, name);
    post_set_mohfile(port, str(), str(), 0, -512);
    // A "resident" extension is not rung; the call takes the path for an unavailable destination
    // instead.
    if (account_is_extension(dest) && get_account_setting(dest, str("euse")) == "resident") {
        log_message(log_category::app, 1, "Extension %s is a residential", format_arg_str(name));
        handle_unavailable();
        return;
    }
    call_destination();
}

void attendant_cobj::on_eof() {
    // The operator timer starts when the greeting has ended, not when the call begins, so the
    // length of the greeting does not use up the waiting time.
    if (state == "welcome") {
        arm_operator_timer();
        dest_name = str();
        set_state("ask_extension");
    } else if (state == "ask_extension") {
        str loop = attendant_setting("welcome_loop");
        // Without "welcome_loop" the question repeats with no limit set here, and welcome_count is
        // not touched.
        if (loop.empty()) {
            set_state("ask_extension");
            return;
        }
        ++welcome_count;
        // With "welcome_loop" at 3, the first and second end of the question play the greeting
        // again, and the third ends the loop.
        if (welcome_count == loop.to_int())
            welcome_loop_end();
        else
            set_state("welcome");
    } else if (state == "ask_cb" || state == "ask_cb2") {
        end_camp_on_offer();
    } else if (eoa_one_of(state, eoa_repeating)) {
        // Entering the same state again restarts its prompt. The argument is a separate copy of
        // the name, not the member itself.
        set_state(str(state));
    } else if (eoa_one_of(state, eoa_closing)) {
        hangup_busy();
    } else if (state == "redirecting") {
        log(5, str("Redirecting to %s", format_arg_str(number)));
        // The redirect is dialled in the name of dest, the redirecting account, and not of the
        // caller.
        dial_for(dest, number);
    } else if (eoa_one_of(state, eoa_endings)) {
        // Emptied before the menu returns, so the failed number does not become the start of the
        // next one.
        dest_name = str();
        if (attendant_row != 0) {
            set_state("ask_extension");
            return;
        }
        log(7, str("Hang up because of end of audio in state %s", format_arg_str(state)));
        hangup_busy();
    } else if (state == "name_not_existing") {
        set_state("search_name");
    } else if (state == "say_name") {
        // Second half of connect_selected: the name has been played, and the account is now looked
        // up again from dest_name.
        connect_dialled_extension(dest_name);
    } else if (state == "action_wrong_pin") {
        set_state("action_pin");
    } else if (state == "ask1") {
        set_state("ask2");
    } else if (state == "say_ip" || state == "say_ver") {
        dest_name = str();
        set_state("ask_extension");
    } else {
        // An unknown state is only logged; the call neither changes state nor ends here.
        log(0, str("State %s not handled", format_arg_str(state)));
    }
}
