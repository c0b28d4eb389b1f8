/*
 * Runs a page to a group as a state machine kept in the call's row. The constructor reads the
 * working columns and the destructor writes back what changed, so a later object for the same call
 * goes on where the last one stopped. `start` checks the permission and picks a recorded, stored,
 * multicast or live page; `set_state` carries out what a new state needs, and the event handlers
 * move it on. A live page goes from "i" (members being called) through "a" (start tone) and "s"
 * (talking) to "d" (end tone).
 */
#include "apps/paging/hoot_cobj.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/permission_checks.h"
#include "apps/paging/page_destinations.h"
#include "apps/paging/stored_pages.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_limits.h"
#include "calls/call_lookups.h"
#include "calls/call_objects.h"
#include "calls/call_state.h"
#include "calls/call_state_times.h"
#include "calls/caller_authorisation.h"
#include "calls/outgoing_legs.h"
#include "channel/audio_posters.h"
#include "channel/call_posters.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "media/ringtone_header.h"
#include "sip/name_addr.h"

namespace {

db_table& hc_cobjs() { return memory_table(table_id::cobjs); }
db_table& hc_legs() { return memory_table(table_id::legs); }

// The order is shared with `loaded_` and with the array in the destructor: state, files, members,
// pending, message, file. A change here has to be made in all three places.
constexpr const char* hoot_working_columns[6] = {"is", "if", "i1", "i2", "i3", "i4"};

// The ports of the answered members: the non-empty tab-separated entries.
std::vector<str> member_ports(const str& members) {
    std::vector<str> out;
    for (const str& p : split_words(members, '\t')) out.push_back(p);
    return out;
}

// The tone of an "audiofiles" row named by the column, when its file is
// there; else the resolved default prompt.
str tone_file(const str& row_text, const char* fallback, const str& language_port) {
    int32_t row = row_text.to_int();
    // The text must be exactly the row number: "12" is taken, "012" is not, as 12 is written back
    // as "12". A missing or empty file also leads to the default prompt.
    if (row > 0 && str(row, 0) == row_text) {
        str name = memory_table(table_id::audiofiles).get(row, str("name"));
        if (!name.empty() && file_exists(name) && file_size(name) > 0) return name;
    }
    return resolve_audio_names(language_port, str(fallback));
}

}  // namespace

// A leg of 0 means the leg named in the call's row. When that is missing too, `port` stays empty,
// which the methods that use it for audio check.
hoot_cobj::hoot_cobj(int32_t call_id, int32_t leg_id) : call(call_id), leg(leg_id) {
    db_table& cobjs = hc_cobjs();
    if (leg == 0) leg = cobjs.get(call, str("leg")).to_int();
    if (leg != 0) port = hc_legs().get(leg, str("id"));
    user = cobjs.get(call, str("iu")).to_int();
    // The values as read are kept so that the destructor can tell which columns this object
    // changed.
    for (int i = 0; i < 6; ++i) loaded_[i] = cobjs.get(call, str(hoot_working_columns[i]));
    state = loaded_[0];
    files = loaded_[1];
    members = loaded_[2];
    pending = loaded_[3].to_int();
    message = loaded_[4];
    file = loaded_[5];
}

// Saves the state, so an object must end before another one for the same call is made; otherwise
// the second starts from old values. Nothing is written when the call's row has gone in the
// meantime, for instance after a hangup.
hoot_cobj::~hoot_cobj() {
    if (call == 0) return;
    db_table& cobjs = hc_cobjs();
    if (!cobjs.exists(call)) return;
    const str now[6] = {state, files, members, str(pending, 0), message, file};
    bool changed = false;
    for (int i = 0; i < 6; ++i) {
        // `pending` is compared as a number, so a column that was empty and a count that is still
        // 0 are no change.
        bool differs = i == 3 ? pending != loaded_[3].to_int() : !(now[i] == loaded_[i]);
        if (!differs) continue;
        // The columns are set without a write of their own; the single `write_row` below stores
        // them together.
        cobjs.set(call, str(hoot_working_columns[i]), now[i], db_write::none);
        changed = true;
    }
    if (changed) cobjs.write_row(call, true);
}

int32_t hoot_cobj::domain() const { return account_domain(user); }

// Two steps: the "id" column of the account's users row is the number of the row in hoots that
// holds the group's settings.
str hoot_cobj::group_column(const char* column) const {
    int32_t row = memory_table(table_id::users).get(user, str("id")).to_int();
    return memory_table(table_id::hoots).get(row, str(column));
}

void hoot_cobj::log(int level, const str& text) const {
    log_domain_message_lazy(log_category::app, level, domain(), [&] { return text; });
}

// 0 when there is no leg or its account is not an extension; callers then use the group's own
// account as the sender.
int32_t hoot_cobj::calling_extension() const {
    if (leg == 0) return 0;
    int32_t account = hc_legs().get(leg, str("ext")).to_int();
    return account_is_extension(account) ? account : 0;
}

// Answers with 200 and loops the audio, so the caller hears something while the members are being
// called.
void hoot_cobj::answer_caller(const str& audio) {
    dialog_state d;
    d.leg = leg;
    d.port = port;
    d.audio = audio;
    d.loop = true;
    d.code = 200;
    d.reason = str("Ok");
    post_dialog_state(d);
}

str hoot_cobj::start_audio(const str& language_port) const {
    return tone_file(group_column("start_page_audio"), "$m/page_begin.wav", language_port);
}

str hoot_cobj::end_audio(const str& language_port) const {
    return tone_file(group_column("end_page_audio"), "$m/page_end.wav", language_port);
}

void hoot_cobj::start() {
    members = str();
    update_call_state_times(call, str());
    disconnect_other_legs(call, leg, 486, str("Busy Here"));
    set_call_state(call, str("idle"));
    update_call_state_times(call, str("dr"));
    pending = 0;
    // The permission is checked for the leg's account whatever its kind, not for
    // `calling_extension`, which would turn other kinds into 0.
    int32_t caller = hc_legs().get(leg, str("ext")).to_int();
    if (!has_permission_on(caller, user, str(permission_word::page))) {
        // None of the event handlers acts on "n", so the hangup that follows triggers no tone and
        // no page e-mail.
        set_state(str("n"));
        hangup_call(call, 403, str("Permission Denied"), false);
        return;
    }
    name_addr to = name_addr::from_uri(
        sip_uri(str("sip:%s@%s", format_arg_str(account_name(user)), format_arg_str(domain_name(domain())))));
    to.set_display_name(group_column("display"));
    // Has to be set before the branches below: `call_members` and `start_stream` read "to" again
    // as the address for the new legs.
    hc_cobjs().set(call, str("to"), to.to_string(), db_write::notify);
    // The recording setting goes before the mode, so a group with "record" set to one of the three
    // words never pages by multicast.
    str record = group_column("record");
    if (record == "true")
        set_state(str("pr"));
    else if (record == "static")
        set_state(str("ps"));
    else if (record == "trigger")
        page_trigger();
    else if (group_column("mode") == "multicast")
        page_multicast();
    else
        page_live();
}

void hoot_cobj::page_live() {
    page_registrations found;
    id_set destinations = collect_page_destinations(domain(), group_column("ext"), 3, found);
    apply_playback_rule(destinations, user, calling_extension(), found);
    if (destinations.empty()) {
        log(5, str("Paging: No registered destinations at this moment"));
        set_call_state(call, str("idle"));
        hangup_call(call, 404, str("Not Found"), false);
        return;
    }
    // Asked with the number of destinations before any leg is made, so a page that would exceed
    // the limit calls nobody at all.
    if (!check_call_limits(domain(), static_cast<int32_t>(destinations.size()), false)) {
        log(5, str("Paging: Paging would cause too many active calls"));
        set_state(str("n"));
        hangup_call(call, 503, str("Service Unavailable"), false);
        return;
    }
    answer_caller(str("$m/noise.wav"));
    // Assigned directly, as `set_state` has nothing to do for "i". The destructor stores it
    // together with `pending` for the members' answers.
    state = str("i");
    call_members(destinations, found, hc_legs().get(leg, str("sec")) == "true", false);
    // The timer ends the wait in `on_timeout`, so one member who does not answer cannot hold up
    // the page for the others.
    if (pending > 0) {
        schedule_leg_callback(call, leg, 3000, str(), str(), false);
        return;
    }
    // Nobody could be called: the caller would only hear the noise.
    hangup_call(call, 486, str("Busy Here"), false);
}

void hoot_cobj::call_members(const id_set& destinations, const page_registrations& found, bool secure,
                             bool member_timer) {
    str group_address = hc_cobjs().get(call, str("to"));
    int32_t from = calling_extension();
    for (int32_t account : destinations) {
        // A group inside the group gets its own stored page with its "wavfile" and adds nothing to
        // `pending`; without a file it is skipped.
        if (account_is_hoot(account)) {
            str wav = get_account_setting(account, str("wavfile"));
            if (wav.empty()) continue;
            start_hoot_request(from != 0 ? from : account, domain(), account_name(account), wav, true);
            set_page_file(wav, 0);
            continue;
        }
        offer_check check;
        check.call_waiting = true;
        check.single_call = true;
        check.external = true;
        if (!extension_can_take_call(account, check)) continue;
        id_set contacts = registrations_to_page(account, found);
        if (contacts.empty()) continue;
        const auto intercom = ringtone_services_to_install().intercom_ringtone;
        hc_cobjs().set(call, str("melody"), intercom ? intercom() : str(), db_write::notify);
        id_set made = create_call_legs(leg_destinations{contacts, {}, {}}, call, leg, group_address, group_address,
                                       account, secure, false);
        // Counts legs, not accounts: a member with two registered phones adds 2, and each leg
        // takes 1 off when it answers or fails.
        pending += static_cast<int32_t>(made.size());
        if (made.empty()) continue;
        if (has_permission_on(account, account, str(permission_word::privacy))) mark_call_private(call, account);
        // The timer carries the account's name, which `on_timeout` passes on to `member_timeout`.
        if (member_timer)
            for (int32_t member : made) schedule_leg_callback(call, member, 3000, str(), account_name(account), false);
    }
}

void hoot_cobj::page_multicast() {
    answer_caller(str("$m/noise.wav"));
    state = str("i");
    start_stream();
    // A second answer without audio takes over from the looping noise before the caller's sound is
    // directed to the stream.
    dialog_state d;
    d.leg = leg;
    d.port = port;
    d.code = 200;
    d.reason = str("Ok");
    post_dialog_state(d);
    post_change_rtp_dest(port, members);
    set_call_state(call, str("connected"));
    set_state(str("a"));
}

void hoot_cobj::start_stream() {
    // The stream's call id is stored as the one member, so `play_to` sends the tones to it just as
    // to the port of an answered phone.
    members = new_call_id();
    str label = group_column("display");
    if (label.empty()) label = str("PA");
    post_start_page_dialog(domain(), members, str("ip:%s", format_arg_str(group_column("ip"))), label,
                           group_column("codec"));
    new_leg stream;
    stream.call_id = members;
    stream.from = hc_cobjs().get(call, str("from"));
    stream.to = hc_cobjs().get(call, str("to"));
    stream.call = call;
    create_leg(stream);
}

void hoot_cobj::page_trigger() {
    str wav = group_column("wavfile");
    if (wav.empty()) {
        log(3, str("Paging: No file defined for playback"));
        hangup_call(call, 404, str("Not Found"), false);
        return;
    }
    int32_t from = calling_extension();
    // The page itself runs as a separate request; this call merely plays the start tone to the
    // caller in state "tt" and ends in `on_eof`.
    start_hoot_request(from != 0 ? from : user, domain(), account_name(user), wav, true);
    set_page_file(wav, 0);
    set_state(str("tt"));
}

// Plays the tone once to the caller (when asked) and every answered member.
void hoot_cobj::play_to(const str& tone, bool with_caller) {
    std::vector<str> ports;
    if (with_caller && !port.empty()) ports.push_back(port);
    for (const str& p : member_ports(members)) ports.push_back(p);
    if (!ports.empty()) post_set_playfile_multi(ports, tone, true, false, true);
}

void hoot_cobj::set_state(const str& next) {
    // Entering the current state again does nothing, so its tone, answer or notice is not
    // repeated.
    if (state == next) return;
    state = next;
    if (state == "a") {
        str tone = start_audio(port);
        // With a tone, the state stays "a" until `on_eof` reports its end; without one, or with
        // "announce" set to "false", talking starts at once.
        if (!tone.empty() && file_exists(tone) && group_column("announce") != "false") {
            play_to(tone, true);
        } else {
            if (tone.empty() || !file_exists(tone)) log(5, str("File %s not found for paging", format_arg_str(tone)));
            set_state(str("s"));
            // The inner call has already sent the start notice for "s". Going on to the end of
            // this method would send it again, because `state` is now "s".
            return;
        }
    } else if (state == "d") {
        str tone = end_audio(port);
        // The caller has left by now, so the tone goes to the members alone and `on_member_eof`
        // then ends their legs. Without a tone the whole call is hung up here.
        if (!tone.empty() && file_exists(tone) && group_column("announce") != "false") {
            play_to(tone, false);
        } else {
            if (tone.empty() || !file_exists(tone)) log(5, str("File %s not found for paging", format_arg_str(tone)));
            hangup_call(call, 486, str("Busy Here"), false);
        }
    } else if (state == "pr") {
        dialog_state d;
        d.leg = leg;
        d.port = port;
        d.audio = str("$m/mb_beep.wav");
        // Asks for the end of the beep to be reported: `on_eof` starts the recording from there by
        // entering "dr".
        d.report_end = true;
        d.code = 200;
        d.reason = str("Ok");
        post_dialog_state(d);
    } else if (state == "dr") {
        start_page_recording();
    } else if (state == "ps") {
        dialog_state d;
        d.leg = leg;
        d.port = port;
        d.report_end = true;
        d.code = 200;
        d.reason = str("Ok");
        post_dialog_state(d);
        members_settled();
    } else if (state == "tt") {
        dialog_state d;
        d.leg = leg;
        d.port = port;
        d.audio = start_audio(str());
        d.report_end = true;
        d.code = 200;
        d.reason = str("Ok");
        post_dialog_state(d);
    }
    if (state == "s" || state == "tt" || state == "2r") notify_start();
}

// Called when `pending` reaches 0, and directly by `set_state` for "ps", which has no members to
// wait for. In other states, such as "s", it does nothing.
void hoot_cobj::members_settled() {
    if (state == "i") {
        update_call_state_times(call, str("dt"));
        set_call_state(call, str("connected"));
        set_state(str("a"));
    } else if (state == "2r" || state == "ps1") {
        play_stored_members();
    } else if (state == "ps") {
        start_static_page();
    }
}

// Directs the caller's audio to the members that have answered so far, for the case that the wait
// ran out.
void hoot_cobj::connect_members() {
    if (port.empty()) return;
    for (const str& p : member_ports(members)) post_change_rtp_dest(port, p);
}

void hoot_cobj::drop_ringing_members() {
    db_table& legs = hc_legs();
    for (int32_t member : legs.select(str("ref"), str(call, 0))) {
        // Connected members are left alone, as they still have the end tone to hear.
        if (legs.get(member, str("state")) != "alerting") continue;
        log(6, str("Paging ended. Member %s is still ringing. Disconnecting now...",
                   format_arg_str(legs.get(member, str("to")))));
        hangup_leg(call, member, 486, str("Busy Here"));
    }
}

void hoot_cobj::arm_max_duration() {
    int32_t seconds = memory_table(table_id::users).get(user, str("max_call_duration")).to_int();
    // 0, an empty setting or a negative value means no limit.
    if (seconds <= 0) return;
    log(4, str("Paging %s: Paging will be disconnected after %d seconds", format_arg_str(account_name(user)),
               format_arg_int(seconds)));
    // Widened before the multiplication: 3,000,000 seconds are 3,000,000,000 ms, more than 32 bits
    // can hold. `on_timeout` recognises the timer by this name.
    schedule_call_object_callback(call, static_cast<int64_t>(seconds) * 1000, str("max-duration"), str(), false);
}

void hoot_cobj::on_progress() {
    if (state == "i") set_call_state(call, str("alerting"));
}

void hoot_cobj::on_connected(const str& member_port) {
    db_table& legs = hc_legs();
    int32_t member = legs.find(str("id"), member_port);
    // A port without a leg is ignored before `pending` is touched; otherwise the count would reach
    // 0 too early.
    if (member == 0) return;
    if (!port.empty()) post_change_rtp_dest(port, member_port);
    // Ports are joined by tabs: "p1", then "p1" and "p2" with a tab between. `member_ports` splits
    // them again.
    members = members.empty() ? member_port : str("%s\t%s", format_arg_str(members), format_arg_str(member_port));
    str now = legs.get(member, str("state"));
    if (now != "connected") {
        // The earlier state is stored silently first, so whoever is notified by the next line
        // finds both columns up to date.
        legs.set(member, str("prevstate"), now, db_write::none);
        legs.set(member, str("state"), str("connected"), db_write::notify);
    }
    // A member may answer after the timeout. With 2 pending when the page began, late answers take
    // the count to 1 and 0, and `members_settled` finds a state in which it has nothing to do.
    if (--pending == 0) members_settled();
}

void hoot_cobj::on_failed(const str& member_port) {
    if (hc_legs().find(str("id"), member_port) == 0) return;
    // A failure counts like an answer, so the page starts as soon as the last open leg is decided,
    // even if some failed.
    if (--pending == 0) members_settled();
}

void hoot_cobj::on_hangup(int32_t ended_leg, int32_t primary_leg) {
    if (ended_leg != primary_leg) {
        // A member's hangup matters just for a stored message in "2r": when no other leg is left,
        // the message is dropped.
        if (state == "2r" && other_legs_left(ended_leg) == 0) drop_page_message(message.to_int());
        return;
    }
    // The e-mail at the end goes out if there was talk or a recording, unless "emailstart" is
    // "start". It is tested here because the next lines change the state.
    if ((state == "s" || state == "dr") && get_account_setting(user, str("emailstart")) != "start")
        send_page_email(true);
    if (state == "s") {
        // The call is not hung up here, so that the members can hear the end tone; those still
        // ringing are dropped at once.
        set_state(str("d"));
        drop_ringing_members();
        return;
    }
    // The recording is queued while the call still exists, before the hangup.
    if (state == "dr") queue_recording();
    hangup_call(call, 486, str("Busy Here"), false);
}

void hoot_cobj::on_eof() {
    if (state == "a") {
        set_state(str("s"));
        // The limit is armed when the tone or beep has ended, so their length does not count
        // towards it.
        arm_max_duration();
    } else if (state == "pr") {
        set_state(str("dr"));
        arm_max_duration();
    } else if (state == "tt") {
        hangup_call(call, 486, str("Busy Here"), false);
    }
}

void hoot_cobj::on_member_eof(int32_t member_leg) {
    if (state == "d") {
        // Ends just the leg whose end tone is over, so another member's tone is not cut off.
        hangup_leg(call, member_leg, 486, str("Busy Here"));
    } else if (state == "2r") {
        drop_page_message(message.to_int());
        hangup_call(call, 486, str("Busy Here"), false);
    } else if (state == "ps1") {
        hangup_call(call, 486, str("Busy Here"), false);
    }
}

void hoot_cobj::on_timeout(int32_t timer_leg, const str& name, const str& text) {
    if (name == "max-duration") {
        log(6, str("Paging max call duration timeout"));
        // A recording that reaches the limit is kept and queued just as when the caller hangs up.
        if (state == "dr") queue_recording();
        hangup_call(call, 486, str("Busy Here"), false);
    } else if (state == "i") {
        // Starts with the members that have answered; the others can still join through
        // `on_connected`.
        set_state(str("a"));
        connect_members();
    } else if (state == "2r" || state == "ps1") {
        member_timeout(timer_leg, text);
    }
}
