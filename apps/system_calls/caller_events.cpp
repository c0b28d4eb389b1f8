// The caller application's event handlers: answer, refusal, end of audio,
// keys and time-outs, the prompts, and the report of a missed wake-up call
// (see the header).
#include <initializer_list>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_outbound.h"
#include "apps/attendant/attendant_cobj.h"
#include "apps/system_calls/caller_cobj.h"
#include "apps/system_calls/caller_keys.h"
#include "apps/conference/conference_cobj.h"
#include "apps/mailbox/mailbox_cobj.h"
#include "apps/spoken_numbers.h"
#include "apps/notices/text_emails.h"
#include "calls/call_applications.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_state.h"
#include "calls/call_state_times.h"
#include "calls/call_user.h"
#include "calls/number_variables.h"
#include "channel/call_posters.h"
#include "channel/record_posters.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "system/resource_usage.h"
#include "trunks/external_call.h"
#include "trunks/trunk_failover.h"

namespace {

db_table& cev_cobjs() { return memory_table(table_id::cobjs); }
db_table& ce_legs() { return memory_table(table_id::legs); }

// The words joined by single blanks; empty words leave no gap.
str ce_join(std::initializer_list<str> words) {
    // The blank goes in front of a word, and only when something precedes it: "a", "" and "b" give
    // "a b", with no blank at either end.
    str out;
    for (const str& w : words) {
        if (w.empty()) continue;
        if (!out.empty()) out += " ";
        out += w;
    }
    return out;
}

local_time ce_local_now(int32_t account) {
    return get_localtime3(static_cast<uint32_t>(now_ms() / 1000), extension_timezone(account));
}

// The two modes exclude each other. With `report_end` the audio plays once and its end comes back
// through `on_eof`; without it the audio loops until a key or the time-out ends the wait.
void ce_play(int32_t leg, const str& port, const str& audio, bool report_end) {
    dialog_state d;
    d.leg = leg;
    d.port = port;
    d.audio = audio;
    d.loop = !report_end;
    d.report_end = report_end;
    d.code = 200;
    d.reason = str("Ok");
    post_dialog_state(d);
}

}  // namespace

// Expects a valid time of day. One subtraction is enough, since 59 plus 5 is 64. For 23:57 the
// minute becomes 62, then 2, and the hour 24, then 0, which gives "0:2": the parts are not padded
// with zeros.
str snooze_time(int32_t hour, int32_t minute) {
    minute += 5;
    if (minute > 59) {
        minute -= 60;
        ++hour;
    }
    if (hour > 23) hour = 0;
    return str("%d:%d", format_arg_int(hour), format_arg_int(minute));
}

// Gives the audio words separated by blanks. The kinds "c2d2", "acd", "alert" and "ccb" have no
// entry, because `on_connected` passes them on before it asks for a prompt; they would get an
// empty list.
str caller_cobj::build_prompt() const {
    if (kind == "camp")
        return ce_join({str("$a/aa_extension.wav"), say_digits(account_name(account)), str("$a/aa_now_available.wav"),
                        str("space50")});
    if (kind == "mwi") return str("$a/mb_your_mailbox.wav space50");
    if (kind == "c2d")
        return ce_join({str("$a/aa_clickdial.wav"), say_phone_number(call, domain_id(), second_party),
                        str("$a/bi_press_1.wav"), str("space50")});
    if (kind == "cb") return str("space20");
    if (kind == "wakeup") {
        // The time is taken when the phone is answered, in the extension's time zone, and spoken
        // in the language stored in the call's row.
        local_time now = ce_local_now(account);
        str time("%d:%d", format_arg_int(now.hour), format_arg_int(now.minute));
        return ce_join({str("$a/wk_call.wav"), str("space10"), str("$a/wk_curr_time.wav"),
                        say_time(time, cev_cobjs().get(call, str("lang"))), str("space10"), str("$a/wk_snooze.wav"),
                        press_key_prompt(1), str("space50")});
    }
    if (kind == "fax") return str("$m/bi_cng.wav space35");
    if (kind == "conf") return str("$a/co_welcome_conference.wav $a/co_join.wav space50");
    return str();
}

// The first leg to answer wins: it becomes the primary leg, the call's other legs are ended, and
// the kind decides what follows. Some kinds leave for another application or dial on at once; the
// rest are marked connected and hear their prompt.
void caller_cobj::on_connected(const str& answering_port) {
    db_table& legs = ce_legs();
    // The handle was loaded with the previous primary leg, which need not be the one that
    // answered. Leg, port and call are therefore taken anew from the port; a port without a leg is
    // ignored.
    int32_t answering = legs.find(str("id"), answering_port);
    if (answering == 0) return;
    leg = answering;
    port = answering_port;
    call = legs.get(leg, str("ref")).to_int();
    // Later events build their handle with leg 0 and so take the leg from this column. Without the
    // update they would act on a leg that is being ended below.
    cev_cobjs().set(call, str("leg"), str(leg, 0), db_write::notify);
    for (int32_t other : legs.select(str("ref"), str(call, 0))) {
        if (other == leg) continue;
        dialog_state d;
        d.leg = other;
        d.port = legs.get(other, str("id"));
        d.code = 1487;
        d.reason = str("Request Terminated");
        post_dialog_state(d);
    }
    // The time-out counts from the answer, so it limits the wait for a key and not the ringing.
    // The product is formed in 64 bits, because a time-out above 2147483 would overflow 32 bits
    // when multiplied by 1000.
    schedule_call_object_callback(call, int64_t{answer_timeout} * 1000, kind, str(), false);
    if (kind == "c2d2") {
        // The answered leg's state is emptied before the second party is dialled, as `on_dtmf`
        // does for "c2d" once the key is pressed.
        legs.set(leg, str("state"), str(), db_write::none);
        legs.set(leg, str("prevstate"), str(), db_write::notify);
        cev_cobjs().set(call, str("melody"), str(), db_write::notify);
        dial_second_party();
        return;
    }
    if (kind == "acd") {
        join_agent_group_queue();
        return;
    }
    // The kind word serves as the name of the application that takes over. `call` is cleared
    // first, so that this handle's destructor does not write into columns now used by that
    // application.
    if (kind == "alert") {
        set_call_user(call, account, kind, 0);
        int32_t handed = call;
        call = 0;
        start_call_application(handed, str("alert"), call_start());
        return;
    }
    if (kind == "ccb") {
        // A callback destination set for the account is dialled directly. Without one the call
        // goes to the "starcode" application, with the domain's "code_cm" as the number.
        if (!get_account_setting(account, str("cell_callback_dest")).empty()) {
            second_party = get_account_setting(account, str("cell_callback_dest"));
            dial_second_party();
            return;
        }
        call_start start;
        start.number = memory_table(table_id::domains).get(domain_id(), str("code_cm"));
        start.flag = true;
        set_call_user(call, account, str("starcode"), 0);
        int32_t handed = call;
        call = 0;
        start_call_application(handed, str("starcode"), start);
        return;
    }
    set_call_state(call, str("connected"));
    update_call_state_times(call, str("dw"));
    // "cb" and "fax" go on when their audio ends, so they need the report; the other kinds wait
    // for a key and loop.
    ce_play(leg, port, build_prompt(), kind == "cb" || kind == "fax");
}

// A refusal passes three stages: another route is tried for a trunk leg, then any remaining legs
// are left to ring, and only the refusal of the last leg ends the call.
void caller_cobj::on_failed(int32_t status, const str& failed_port, const str&, const str& response) {
    db_table& legs = ce_legs();
    int32_t failed = legs.find(str("id"), failed_port);
    if (failed == 0) return;
    int32_t trunk = legs.get(failed, str("trunk")).to_int();
    if (trunk != 0 && trunk_failover_allowed(trunk, status, legs.get(failed, str("number")), response)) {
        external_call_request request;
        request.call = call;
        request.calling_leg = leg;
        request.account = account;
        request.dialled = legs.get(failed, str("number"));
        // The search resumes from the failed leg's own preference instead of starting again at the
        // lowest. The dialled number and the cell phone mark are carried over too, so the new leg
        // stands in for the old one.
        request.start_preference = legs.get(failed, str("prio")).to_int();
        request.alerting = !legs.get(failed, str("cell_leg")).empty();
        int32_t next = 0;
        if (start_external_call(request, next).kind == dial_outcome_kind::routed) return;
    }
    // The failed leg still has its row and is counted. With two legs ringing, the first refusal
    // finds 2 and returns; a refusal that finds 1 concerns the last leg.
    if (legs.count(str("ref"), str(call, 0)) != 1) return;
    cev_cobjs().set(call, str("leg"), str(failed, 0), db_write::notify);
    log_domain_message(log_category::app, 6, domain_id(),
                       "Caller: Called party rejected or did not press any DTMF after connecting");
    // The reports come before the hang-up, which clears `call`; the wake-up report also reads the
    // leg's row to find the extension.
    if (kind == "wakeup") report_missed_wakeup(call, failed, str("error"));
    if (kind == "acd") outbound_attempt_failed(ref_id);
    hangup_busy();
}

void caller_cobj::on_eof() {
    if (kind == "cb") {
        hand_to_extcall();
    } else if (kind == "fax") {
        post_start_t38(port, str(), false, true);
    }
}

void caller_cobj::on_dtmf(const str& digits) {
    // Input of any other length, including none, is logged and dropped before the callbacks are
    // cancelled, so the time-out keeps running.
    if (digits.length() != 1) {
        log_domain_message(log_category::app, 0, domain_id(), "Caller: Received unknown DTMF %s",
                           format_arg_str(digits));
        return;
    }
    cancel_call_object_callbacks(call, false);
    char key = static_cast<char>(digits.at(0));
    // A callback going on as an external call takes any key; the other
    // kinds only the keys their words name.
    if (kind != "cb" && !caller_takes_key(kind.view(), key)) return;
    if (kind == "camp") {
        if (key == '1') {
            // `account` is the party that has become available, the one named in the prompt. The
            // attendant is restarted with its name, so the person who answered does not have to
            // dial it.
            set_call_user(call, 0, str("attendant"), 0);
            int32_t handed = call;
            call = 0;
            // The new handle works on the same row as this one. `call` has to be 0 by now, or this
            // handle's destructor could later overwrite what the attendant stored.
            attendant_cobj attendant(handed, 0);
            attendant.restart_with_name(account_name(account), false);
        } else if (key == '2') {
            hangup_busy();
        }
    } else if (kind == "mwi") {
        set_call_user(call, account, str("mailbox"), 0);
        set_call_diversion(call, account, str("follow-me"));
        int32_t handed = call;
        call = 0;
        mailbox_cobj mailbox(handed, 0);
        mailbox.start(true, 0);
    } else if (kind == "c2d") {
        ce_legs().set(leg, str("state"), str(), db_write::none);
        ce_legs().set(leg, str("prevstate"), str(), db_write::notify);
        dial_second_party();
    } else if (kind == "wakeup") {
        local_time now = ce_local_now(account);
        // An accepted key means snooze: the account's wake-up time is moved to five minutes from
        // now and this call ends. A key at 6:58 stores "7:3".
        set_account_settings(account, str("wakeup"), snooze_time(now.hour, now.minute));
        hangup_busy();
    } else if (kind == "cb") {
        hand_to_extcall();
    } else if (kind == "conf") {
        join_conference();
    }
}

void caller_cobj::join_conference() {
    // A schedule's called parties sit in its room, with the callers who
    // dialled its PINs; a room's own call-outs are placed for the room.
    int32_t schedule_room = memory_table(table_id::schedules).get(ref_id, str("id")).to_int();
    // With `ref_id` 12 and a schedule whose "id" is 40, the room is 40. With `ref_id` 0, or a
    // schedule that gives no room, the placing account is the room.
    int32_t room = ref_id != 0 && schedule_room != 0 ? schedule_room : account;
    set_call_user(call, room, str("conference"), 0);
    int32_t handed = call;
    call = 0;
    conference_cobj conference(handed, 0);
    conference.join_scheduled(room, first_party, ref_id);
}

// The columns are emptied before the `acd_cobj` is built, as its handle works from the same row.
// `ref_id` survives in this handle's field and is passed to `start` from there.
void caller_cobj::join_agent_group_queue() {
    // The queue reads the same working columns with its own meaning.
    for (const char* column : {"is", "i1", "i2", "i3", "i4", "i5", "i6"})
        cev_cobjs().set(call, str(column), str(), db_write::none);
    set_call_user(call, account, str("acd"), 0);
    int32_t handed = call;
    call = 0;
    acd_cobj queued(handed, 0);
    queued.start(ref_id);
}

// Reached from the end of the audio or from a key, whichever comes first; the cleared `call` keeps
// this handle out of the row afterwards.
void caller_cobj::hand_to_extcall() {
    set_call_user(call, ref_id, str("extcall"), 0);
    // "i1" changes its meaning here, from the placing account's id to its name. It is written
    // straight to the row, since the destructor will not store anything once `call` is 0.
    cev_cobjs().set(call, str("i1"), account_name(account), db_write::notify);
    int32_t handed = call;
    call = 0;
    start_call_application(handed, str("extcall"), call_start());
}

void caller_cobj::on_timeout(int32_t timer_leg) {
    log_domain_message(log_category::app, 6, domain_id(), "Caller: No answer from called party, hanging up");
    // The extension is found through the timer's leg, so a time-out without a leg ends the call
    // with no report.
    if (timer_leg != 0 && kind == "wakeup") report_missed_wakeup(call, timer_leg, str("timeout"));
    hangup_busy();
}

// The extension comes from the leg's "ext", not from the call. A leg without one, or with an
// account of another kind, produces neither action URLs nor an e-mail.
void report_missed_wakeup(int32_t, int32_t leg, const str& reason) {
    int32_t account = ce_legs().get(leg, str("ext")).to_int();
    if (account == 0 || !account_is_extension(account)) return;
    int32_t domain = account_domain(account);
    db_table& users = memory_table(table_id::users);
    db_table& domains = memory_table(table_id::domains);
    if (const auto send = action_url_services_to_install().send_action_url) {
        action_variables variables;
        variables[str("domain")] = domain_name(domain);
        variables[str("extension")] = account_name(account);
        variables[str("email_vmail")] = get_account_setting(account, str("email_vmail"));
        variables[str("email_address")] = get_account_setting(account, str("email_address"));
        // The names differ in spelling: the user's columns "param1" to "param3" become the
        // variables "parm1" to "parm3".
        for (const char* p : {"1", "2", "3"}) variables[str("parm") + p] = users.get(account, str("param") + p);
        // The extension's own URL and the domain's are both handed over with the same variables;
        // one does not replace the other.
        send(domain, users.get(account, str("acturl_missedwakeup")), variables);
        send(domain, domains.get(domain, str("acturl_missedwakeup")), variables);
    }
    str address = get_account_setting(account, str("wakeup_fail_email"));
    // For the e-mail, in contrast, the domain's address is a fallback, used when the extension has
    // none. With neither set no e-mail goes out, though the URLs have been handed over by then.
    if (address.empty()) address = domains.get(domain, str("wakeup_fail_email"));
    if (address.empty()) return;
    send_text_email(address,
                    str("Wakeup service: %s did not answer the wakeup call.", format_arg_str(account_address(account))),
                    str("Reason %s\n. Please send someone to the guest room and wake them up!", format_arg_str(reason)),
                    str());
}

namespace {

// Nothing is left to do at the start: the starters of `caller_cobj` ring the first party
// themselves.
void caller_start(int32_t, const call_start&) {}

// Like the handlers below, this builds a handle for one event, and its destructor stores the
// changes on return. Leg 0 loads the primary leg, which `on_connected` then replaces with the
// answering one.
bool caller_connected(int32_t call, int32_t, const call_response& response) {
    caller_cobj handle(call, 0);
    handle.on_connected(response.port);
    return false;
}

void caller_failed(int32_t call, int32_t, const call_response& response) {
    caller_cobj handle(call, 0);
    handle.on_failed(response.status, response.port, response.reason, response.text);
}

void caller_eof(int32_t call) {
    caller_cobj handle(call, 0);
    handle.on_eof();
}

void caller_dtmf(int32_t call, int32_t, const str& key) {
    caller_cobj handle(call, 0);
    handle.on_dtmf(key);
}

// The timer's leg is passed on separately, because the handle itself loads the primary leg.
void caller_timeout(int32_t call, int32_t leg, const str&, const str&) {
    caller_cobj handle(call, 0);
    handle.on_timeout(leg);
}

// A leg's end leaves the call to the generic handling: the call object
// goes with its last leg, and a refused fork does not end the others.
void caller_hangup(int32_t, int32_t, int32_t) {}

// A system-placed call gets no hold music.
bool caller_hold(int32_t, int32_t, bool, bool) { return false; }

}  // namespace

void install_caller_events() {
    // `h` refers to the record itself, so the assignments install the handlers directly.
    call_application_handlers& h = call_application_to_install(call_application::caller);
    h.start = caller_start;
    h.on_connected = caller_connected;
    h.on_failed = caller_failed;
    h.on_hangup = caller_hangup;
    h.on_eof = caller_eof;
    h.on_dtmf = caller_dtmf;
    h.on_timeout = caller_timeout;
    h.on_hold = caller_hold;
}
