// The IVR node's handle: loading and storing its working columns, start,
// prompts, keys and time-out (see the header).
#include "apps/ivr/ivrnode_cobj.h"

#include "accounts/account_names.h"
#include "accounts/number_form.h"
#include "apps/ivr/ivrnode_services.h"
#include "calls/call_applications.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_state.h"
#include "calls/call_state_times.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "calls/leg_recording.h"
#include "channel/call_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "core/regex.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

// The order is fixed: state, prompts, keys. The constructor and the destructor both go by the
// index, so a new column has to be added in the same place in each.
constexpr const char* iv_working_columns[3] = {"is", "if", "i1"};
const str iv_blanks(" \t\r\n");

db_table& iv_cobjs() { return memory_table(table_id::cobjs); }

// The first pattern of the blank-separated list whose result is not empty.
str iv_first_result(const str& text, const str& patterns) {
    for (const str& pattern : split_words(patterns, ' ')) {
        str result = regex_apply(text, pattern);
        if (!result.empty()) return result;
    }
    return str();
}

// The user part of a name-addr column of the call object.
str iv_user_of(int32_t call, const char* column) {
    return name_addr(iv_cobjs().get(call, str(column))).uri().get_user();
}

}  // namespace

// Account 12, for example, has "recordings/ivr12.wav".
str ivrnode_recording_file(int32_t account) { return str("recordings/ivr%d.wav", format_arg_int(account)); }

str ivrnode_playback_file(int32_t account, const str& field) {
    return field == "wavfile" ? ivrnode_recording_file(account) : str();
}

// Loads the handle for one event. A leg of 0 means the leg of the call object itself. The values
// as loaded are kept beside the working ones, so that the destructor can tell what has changed.
ivrnode_cobj::ivrnode_cobj(int32_t call, int32_t leg_id) : cobj(call), leg(leg_id) {
    db_table& cobjs = iv_cobjs();
    if (leg == 0) leg = cobjs.get(cobj, str("leg")).to_int();
    legid = memory_table(table_id::legs).get(leg, str("id"));
    node = cobjs.get(cobj, str("iu")).to_int();
    row = memory_table(table_id::users).get(node, str("id")).to_int();
    for (int i = 0; i < 3; ++i) loaded_[i] = cobjs.get(cobj, str(iv_working_columns[i]));
    state = loaded_[0];
    prompts = loaded_[1];
    keys = loaded_[2];
}

// Stores the working values that differ from those loaded, then writes the row once for all of
// them. Nothing is stored when dial has passed the call on, which leaves cobj at 0, or when the
// call object has gone in the meantime.
ivrnode_cobj::~ivrnode_cobj() {
    db_table& cobjs = iv_cobjs();
    if (cobj == 0 || !cobjs.exists(cobj)) return;
    const str* now[3] = {&state, &prompts, &keys};
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        if (*now[i] == loaded_[i]) continue;
        cobjs.set(cobj, str(iv_working_columns[i]), *now[i], db_write::none);
        changed = true;
    }
    if (changed) cobjs.write_row(cobj, true);
}

str ivrnode_cobj::node_column(const char* column) const {
    return memory_table(table_id::ivrnodes).get(row, str(column));
}

int32_t ivrnode_cobj::domain() const { return account_domain(node); }

// Takes over a call that may come from another application: its other legs and pending callbacks
// go first, then the match on the caller and on the called number is tried. A match ends the start
// at once, so no recording begins and no time-out is armed for a call that goes elsewhere.
void ivrnode_cobj::start() {
    update_call_state_times(cobj, str());
    disconnect_other_legs(cobj, leg, 486, str("Busy Here"));
    cancel_call_object_callbacks(cobj, false);
    str language = node_column("language");
    if (!language.empty()) {
        log_domain_message(log_category::app, 7, domain(), "IVR Node: Set language to %s", format_arg_str(language));
        iv_cobjs().set(cobj, str("lang"), language, db_write::notify);
    }
    // The constructor has loaded whatever the column held, possibly from an earlier application;
    // left in place, it would count as the first keys of the caller.
    keys = str();
    str from_patterns = node_column("match_from");
    if (!from_patterns.empty() && initial_match(iv_user_of(cobj, "from"), from_patterns)) return;
    str to_patterns = node_column("match_to");
    if (!to_patterns.empty() && initial_match(iv_user_of(cobj, "to"), to_patterns)) return;
    int32_t d = domain();
    if (node != 0 && account_type_flag(node, str("rec"), d, str("rec_acd")))
        start_leg_recording(cobj, leg, node, str("i"), 0, false);
    // In this mode the call is only shown as alerting and no prompt plays; answer connects it
    // later.
    if (node_column("csta") == "true") {
        log_domain_message(log_category::app, 7, d, "IVR Node: CSTA mode");
        update_call_state_times(cobj, str("dr"));
        set_call_state(cobj, str("alerting"));
    } else {
        take_call();
    }
    arm_timeout();
}

// Connects the call and begins the announcement from its first file. Answering, a direct start and
// a control list after an initial match all come through here.
void ivrnode_cobj::take_call() {
    update_call_state_times(cobj, str("dt"));
    set_call_state(cobj, str("connected"));
    state = str("announcement");
    prompts = node_column("wavfile");
    play_next();
}

void ivrnode_cobj::answer() { take_call(); }

bool ivrnode_cobj::initial_match(const str& text, const str& patterns) {
    str result = iv_first_result(text, patterns);
    if (result.empty()) return false;
    log_domain_message(log_category::app, 7, domain(), "IVR Node: Go to %s because of initial match",
                       format_arg_str(result));
    // Without a control list the call goes on to the destination unanswered. With one, it is
    // connected first and the list then runs.
    if (node_column("soap_uri").empty()) {
        go_to(result, false);
    } else {
        take_call();
        go_to(result, true);
    }
    return true;
}

// Takes the first file off the list and plays it: "a.wav b.wav" plays a.wav and leaves "b.wav".
// With an empty list it still posts the state, with no file, and returns false, by which on_eof
// knows that the announcement is over.
bool ivrnode_cobj::play_next() {
    str file;
    if (!prompts.empty()) {
        file = prompts.field(0, ' ');
        prompts = prompts.from_field(1, ' ').trim_set(iv_blanks);
    }
    dialog_state d;
    d.leg = leg;
    d.port = legid;
    d.audio = file;
    d.report_end = true;
    d.code = 200;
    d.reason = str("Ok");
    post_dialog_state(d);
    return !file.empty();
}

// Posts the same state as play_next but sets neither a file nor report_end.
void ivrnode_cobj::stop_audio() {
    dialog_state d;
    d.leg = leg;
    d.port = legid;
    d.code = 200;
    d.reason = str("Ok");
    post_dialog_state(d);
}

// Plays the list to its end, then starts it again from the node's column and enters "E" as if it
// were a key, so that a pattern can react to the end of the announcement.
void ivrnode_cobj::on_eof() {
    if (play_next()) return;
    prompts = node_column("wavfile");
    play_next();
    on_dtmf(str("E"));
}

// Collects keys until a pattern of the match column fits all of them together. The end of the
// prompts ("E") and the time-out ("T") arrive here too and are added to the keys, so patterns have
// to allow for them.
void ivrnode_cobj::on_dtmf(const str& key) {
    int32_t d = domain();
    if (key.length() != 1) {
        log_domain_message(log_category::app, 0, d, "IVR Node: Received unknown DTMF %s", format_arg_str(key));
        return;
    }
    log_domain_message(log_category::app, 6, d, "IVR Node: Received DTMF %s", format_arg_str(key));
    iv_cobjs().set(cobj, str("loop"), str("0"), db_write::notify);
    // Only the first key stops the announcement; the test must come before the key is added. A
    // mute of "false" lets the audio play on.
    if (keys.empty() && !(node_column("mute") == "false")) stop_audio();
    keys += key;
    for (const str& pattern : split_words(node_column("match"), ' ')) {
        str result = regex_apply(keys, pattern);
        if (result.empty()) continue;
        // A result of "-" stands for no destination, which makes go_to hang up unless a control
        // list decides. After go_to the call may belong to another application, so the function
        // ends here.
        go_to(result == "-" ? str() : result, true);
        return;
    }
    // A real key gives the caller the full time again. "T" must not do so, or each time-out would
    // set the next one.
    if (!(key == "E") && !(key == "T")) arm_timeout();
    char c = static_cast<char>(key.at(0));
    bool digit = (c >= '0' && c <= '9') || c == '#' || c == '*';
    // Reached only when no pattern matched, and only for digits, "#" and "*"; "E" and "T" are not
    // reported as keys.
    if (digit && ivrnode_hooks().csta_dtmf_detected_event) ivrnode_hooks().csta_dtmf_detected_event(node, cobj, key);
}

void ivrnode_cobj::on_timeout(const str& name, const str& argument) {
    if (name == "ivrto") on_dtmf(argument);
}

void ivrnode_cobj::arm_timeout() {
    str seconds = node_column("timeout");
    if (seconds.empty()) return;
    // A text that is no number reads 0: the time-out comes at once.
    schedule_call_object_callback(cobj, int64_t{seconds.to_int()} * 1000, str("ivrto"), str("T"), false);
}

// Chooses between the node's control list, hanging up and dialling. An empty destination hangs up
// only when no control list takes it.
void ivrnode_cobj::go_to(const str& destination, bool use_control_list) {
    if (use_control_list && !node_column("soap_uri").empty()) {
        run_control_list(destination);
        return;
    }
    if (destination.empty()) {
        hangup();
        return;
    }
    dial(destination);
}

void ivrnode_cobj::dial(const str& destination) {
    int32_t call = cobj;
    // The call object passes to the destination's application, whose
    // working columns must not be overwritten by this handle.
    cobj = 0;
    // domain() still works here because it reads the node and not the call object.
    dial_number(node, select_dial_plan(node), call, normalize_number(domain(), destination));
}

// After dial the handle has no call, and a hang-up then does nothing.
void ivrnode_cobj::hangup() {
    if (cobj == 0) return;
    hangup_call(cobj, 486, str("Busy Here"), false);
}

// Replaces the rest of the current list and plays at once. The keys collected so far are dropped
// unless clear is "false"; an empty list changes nothing, not even the keys.
void ivrnode_cobj::play_web_prompt(const str& prompt_list, const str& clear) {
    if (prompt_list.empty()) return;
    if (!(clear == "false")) keys = str();
    prompts = prompt_list;
    play_next();
}

namespace {

// The handle lives for this one statement; its destructor stores the changed columns when the
// event is done. The handlers below work the same way, so nothing kept only in a handle lasts
// until the next event.
void ivrnode_start(int32_t call, const call_start&) { ivrnode_cobj(call, 0).start(); }

void ivrnode_dtmf(int32_t call, int32_t leg, const str& key) { ivrnode_cobj(call, leg).on_dtmf(key); }

void ivrnode_eof(int32_t call) { ivrnode_cobj(call, 0).on_eof(); }

void ivrnode_timeout(int32_t call, int32_t, const str& name, const str& argument) {
    ivrnode_cobj(call, 0).on_timeout(name, argument);
}

// The responses pass their own leg and not 0, since on_failed needs the leg that failed, which
// need not be the one named in the call object.
void ivrnode_progress(int32_t call, int32_t leg, const call_response&) { ivrnode_cobj(call, leg).on_progress(); }

bool ivrnode_connected(int32_t call, int32_t leg, const call_response&) {
    ivrnode_cobj(call, leg).on_connected();
    return false;
}

void ivrnode_failed(int32_t call, int32_t leg, const call_response& response) {
    ivrnode_cobj(call, leg).on_failed(response.status, response.text, response.reason);
}

}  // namespace

void install_ivrnode_events() {
    call_application_handlers& h = call_application_to_install(call_application::ivrnode);
    h.start = ivrnode_start;
    h.on_progress = ivrnode_progress;
    h.on_connected = ivrnode_connected;
    h.on_failed = ivrnode_failed;
    h.on_eof = ivrnode_eof;
    h.on_dtmf = ivrnode_dtmf;
    h.on_timeout = ivrnode_timeout;
}
