// Joining the mixer and leaving it: the entry and departure announcements,
// the moderator rules, music on hold for a lone member, the call-outs of a
// room of type "call", and the conference's recording from its second
// member to its last.
//
// Choices where the obvious reading would misbehave:
//  - A recorded name of "false" counts as no name, on arrival as on
//    departure (no file of that name exists).
//  - A caller who hangs up before joining wipes no names: the names under
//    the conference key belong to the members still in the mixer.  Its own
//    unused name recording is wiped alone.
//  - The recording's own "recs" row is the only one: its entry in the last
//    member's recording list carries its start and duration in the list's
//    form and is skipped when the leg's records are written.
#include <algorithm>

#include "accounts/account_names.h"
#include "accounts/number_form.h"
#include "accounts/wipe_list.h"
#include "apps/conference/conference_cobj.h"
#include "apps/conference/conference_web_events.h"
#include "apps/system_calls/wakeup_list.h"
#include "calls/call_hangup.h"
#include "calls/call_state_times.h"
#include "calls/call_user.h"
#include "calls/recording_list.h"
#include "channel/audio_posters.h"
#include "channel/call_posters.h"
#include "channel/record_posters.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "core/time_zone.h"
#include "db/disk_table.h"
#include "db/schema.h"

namespace {

db_table& cj_cobjs() { return memory_table(table_id::cobjs); }
db_table& cj_legs() { return memory_table(table_id::legs); }

bool has_name(const str& file) { return !file.empty() && file != "false"; }

// Built on first use, so it exists whenever an installer runs. Both accessors return this one
// record, and a hook in it may be unset, which is why the calls here test it first.
conference_web_services& web_services() {
    static conference_web_services services;
    return services;
}

}  // namespace

conference_web_services& conference_web_services_to_install() { return web_services(); }
const conference_web_services& conference_web_hooks() { return web_services(); }

// Three cases: a recorded name plays after the tone; the name "false" gives the tone alone; with
// no name at all the tone plays unless the intro setting is "none".
void conference_cobj::announce(const str& tone) {
    str announcement;
    if (has_name(name_file_))
        announcement = tone + " " + name_file_;
    else if (name_file_ == "false" || intro_setting() != "none")
        announcement = tone;
    if (!announcement.empty()) post_conference_announcement(port_, mixer_key(), announcement);
}

// Puts the leg into the mixer, then announces, records, mutes and sets the music. The dialog state
// goes first, since later posts address the conference it names.
void conference_cobj::join() {
    bool chair = role_ == "chair";
    dialog_state d;
    d.leg = leg_;
    d.port = port_;
    d.code = 200;
    d.reason = str("Ok");
    d.conference = mixer_key();
    d.chair = chair;
    post_dialog_state(d);
    cj_cobjs().set(cobj_, str("i5"), format_seconds_ms(now_ms()), db_write::notify);

    announce(str("$m/dingdong.wav"));

    int32_t recording = mixer_number();
    // Recording starts with the second member. The test for a running one matters when the count
    // falls to 1 and rises to 2 again, as a recording goes on until the last member leaves.
    if (count_calls(true) == 2 && !conf_recording_active(recording) && recording_enabled()) {
        str codec = room_setting("compress");
        if (codec.empty()) codec = str("gsm");
        // Room 40 outside a schedule could give recordings/conf-1700000000-40.wav: Unix seconds,
        // then the room.
        str file = schedule_ != 0 ? conference_recording_file(key_)
                                  : str("%s/conf-%s-%s.wav", format_arg_cstr("recordings"),
                                        format_arg_str(str(static_cast<uint32_t>(now_ms() / 1000))),
                                        format_arg_str(str(room_, 0)));
        post_set_conf_recording(recording, str("conference"), file, codec, true);
    }

    // A count of 1 means that this member is alone and gets music; from the second member on, the
    // others' music is stopped.
    auto music_rule = [this] {
        if (count_calls(true) == 1)
            start_moh(*this);
        else
            stop_moh_of_others(cobj_);
    };
    str enter = moderator_enter_action();
    int32_t caller = cj_legs().get(leg_, str("ext")).to_int();
    // Tested before the role, so a chair is muted as well. The mute is for this member's port,
    // while post_conf_mute() below works on the whole conference.
    if (enter == "mute_all") {
        log_domain_message(log_category::app, 8, domain(),
                           "Conference %s is configured to mute participants when entering", format_arg_str(key_));
        post_call_mute(port_, true, caller);
        music_rule();
    } else if (chair) {
        if (enter == "unmute_enter") {
            log_domain_message(log_category::app, 8, domain(),
                               "Conference %s is configured to unmute when the moderator enters",
                               format_arg_str(key_));
            post_conf_mute(mixer_key(), false);
        } else if (enter == "unmute_explicit") {
            log_domain_message(log_category::app, 8, domain(),
                               "Conference %s is configured to unmute explicitily by the moderator",
                               format_arg_str(key_));
            post_conf_mute(mixer_key(), true);
        }
        music_rule();
    } else if (!has_chair()) {
        // No chair yet: both settings keep the conference muted, and the newcomer waits with music
        // even if other participants are there.
        if (enter == "unmute_enter" || enter == "unmute_explicit") {
            log_domain_message(log_category::app, 8, domain(), "No moderator present in conference %s yet",
                               format_arg_str(key_));
            post_conf_mute(mixer_key(), true);
            start_moh(*this);
        } else {
            music_rule();
        }
    } else if (enter != "unmute_explicit") {
        stop_moh_of_others(cobj_);
    }
    // For a schedule the member count has the last word on music, whichever branch ran above.
    if (schedule_ != 0) music_rule();

    // Just the first member triggers the call-outs, so later arrivals do not ring the numbers
    // again. Each number is queued as due now.
    if (room_setting("type") == "call" && count_calls(true) == 1) {
        int32_t room_domain = account_domain(room_);
        for (const str& number : split_words(room_setting("numbers").trim_set(str(" \t\r\n")), ' '))
            add_wakeup_element(now_ms(), room_, str("conf_join"), normalize_number(room_domain, number), str());
    }
}

void conference_cobj::hang_up_others(const str& pressed) {
    db_table& cobjs = cj_cobjs();
    // Both cells are needed: one room can hold several conferences, each schedule under its own
    // key.
    for (int32_t other : cobjs.select2(str("iu"), str(room_, 0), str("i4"), key_)) {
        if (other == cobj_) continue;
        update_call_state_times(other, str());
        hangup_call(other, 486, str("Busy Here"), false);
        // The argument selects the log text alone; leave_conference() passes it empty.
        if (pressed.empty())
            log_domain_message(log_category::app, 8, domain(),
                               "Conference is configured to clear call %d when last moderator exited",
                               format_arg_int(other));
        else
            log_domain_message(log_category::app, 8, domain(), "Conference call %d cleared up by pressing %s",
                               format_arg_int(other), format_arg_str(pressed));
    }
}

void conference_cobj::end_recording() {
    int32_t recording = mixer_number();
    uint64_t start_ms = 0;
    str codec, file;
    // The call fills start_ms, codec and file. An empty file means that there is no recording to
    // enter, so neither row nor list entry is made.
    post_end_conf_recording(recording, start_ms, codec, file);
    if (file.empty()) return;
    uint64_t now = now_ms();
    // The clock may have been set back; the comparison keeps the unsigned difference from wrapping
    // round and gives 0 instead.
    int64_t seconds = now > start_ms ? static_cast<int64_t>((now - start_ms) / 1000) : 0;
    int32_t moderator = schedule_ != 0 ? schedule_setting("moderator").to_int() : 0;
    int32_t call_domain = domain();
    disk_table& recs = disk_table_of(table_id::recs);
    int row = recs.new_row(false);
    const std::pair<const char*, str> cells[] = {
        {"c", file},
        {"t", format_seconds_ms(start_ms)},
        {"r", format_local_date(static_cast<uint32_t>(start_ms / 1000), domain_timezone(call_domain))},
        {"f", file},
        {"D", str(static_cast<int32_t>(seconds), 0)},
        {"C", codec},
        {"a", str(room_, 0)},
        {"e", schedule_ != 0 ? str(moderator, 0) : str()},
        {"d", str(call_domain, 0)},
        {"F", account_name_addr(moderator)},
        {"T", account_name_addr(room_)},
    };
    // The flag is true for the last cell alone, once all the others are in, so a new column
    // belongs in the array and not after the loop.
    for (size_t i = 0; i < std::size(cells); ++i)
        recs.set(row, str(cells[i].first), cells[i].second, i + 1 == std::size(cells));

    // The entry's start on the scheduler clock: as long before now as the
    // recording ran.
    uint64_t clock_now = clock_ns();
    // Milliseconds to nanoseconds: 90 s of recording are 90000 ms, or 90000000000 ns. With
    // start_ms ahead of now the result is 0.
    uint64_t ran_ns = static_cast<uint64_t>(now - std::min(now, start_ms)) * 1000000;
    recording_entry e;
    e.id = str("conference");
    e.filename = file;
    e.codec = codec;
    e.automatic = true;
    e.extension = moderator;
    e.group = room_;
    e.start = u64_to_hex(clock_now > ran_ns ? clock_now - ran_ns : 0);
    e.duration = str(static_cast<int32_t>(seconds), 0);
    std::vector<recording_entry> list;
    // The list is read, extended and written back whole, so that entries from earlier recordings
    // of this leg stay in it.
    parse_recording_list(cj_legs().get(leg_, str("reci")), list);
    list.push_back(e);
    cj_legs().set(leg_, str("reci"), recording_list_json(list), db_write::notify);
}

// The count still includes the member who is leaving: 2 means that one stays behind. With 1 the
// conference is over, so its recording is ended and its name files are wiped.
void conference_cobj::leave_conference(int32_t members) {
    if (members > 1) {
        announce(str("$m/dongding.wav"));
        if (role_ == "chair" && no_other_moderator()) {
            str exit = moderator_exit_action();
            if (exit == "mute_all") {
                log_domain_message(log_category::app, 8, domain(),
                                   "Conference %s is configured to mute when last moderator exited",
                                   format_arg_str(key_));
                post_conf_mute(mixer_key(), true);
            } else if (exit == "hangup_all") {
                log_domain_message(log_category::app, 5, domain(),
                                   "Conference %s is configured to hang up all when the last moderator exited",
                                   format_arg_str(key_));
                hang_up_others(str());
            }
        }
        return;
    }
    end_recording();
    wipe_files_of_context(str("c:") + key_);
}

void conference_cobj::on_hangup() {
    int32_t members = count_calls(true);
    if (state_ == "conference") {
        leave_conference(members);
    } else if (!name_file_.empty() && name_file_ != "false") {
        // Its own name, recorded for a conference it never joined.
        register_wipe_file(domain(), str("c:left:") + str(cobj_, 0), name_file_);
        // Registering comes first, as the wipe works by context; the call's number in it keeps the
        // members' names out of reach.
        wipe_files_of_context(str("c:left:") + str(cobj_, 0));
        name_file_ = str();
    }
    update_call_state_times(cobj_, str());
    // The web side is told in both cases, also when the caller hung up before getting into the
    // conference.
    if (const auto left = conference_web_hooks().call_left) {
        db_table& cobjs = cj_cobjs();
        left(cobj_, cobjs.get(cobj_, str("from")), cobjs.get(cobj_, str("to")));
    }
}

// Answers the kept leg and makes its call a participant. The order counts: the other legs go
// first, then the kept one is answered, and the call is given to the room before the handle is
// built, so that the handle works on a call already assigned.
void move_call_into_room(int32_t call, int32_t kept, int32_t room, int32_t extension) {
    str port = cj_legs().get(kept, str("id"));
    disconnect_other_legs(call, kept, 486, str("Busy Here"));
    dialog_state answered;
    answered.leg = kept;
    answered.port = port;
    answered.code = 200;
    answered.reason = str("Ok");
    post_dialog_state(answered);
    post_set_mohfile(port, str(), str(), 0, -512);
    set_call_user(call, room, str("conference"), 0);
    conference_cobj handle(call, 0);
    handle.add_caller(extension);
}
