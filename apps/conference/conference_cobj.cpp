// The conference handle: its working columns, prompts, play queue and state
// change (see the header).  Entering, joining and the key menu are in the
// neighbouring conference_*.cpp files.
#include "apps/conference/conference_cobj.h"

#include "accounts/wipe_list.h"
#include "apps/spoken_numbers.h"
#include "calls/call_state_times.h"
#include "calls/dial_number.h"
#include "channel/call_posters.h"
#include "channel/record_posters.h"
#include "core/format.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// The order is shared with `loaded_`, the constructor's assignments and the destructor's `now`
// array, and set_state() and set_key() use the indexes 0 and 5 directly; change them all together.
// "i5" is absent, so the destructor does not write it back.
constexpr const char* working_columns[7] = {"is", "if", "i1", "i2", "i3", "i4", "i6"};
const str queue_blanks(" \t\r\n");

db_table& cc_cobjs() { return memory_table(table_id::cobjs); }

// Kept in memory only, so numbering starts again at 1 with the process and earlier file names come
// round again. The plain increment relies on the control half's mutex.
int32_t name_recordings = 0;

}  // namespace

int32_t next_name_recording_number() { return ++name_recordings; }

str conference_recording_file(const str& key) {
    return str("%s/conference%s.wav", format_arg_cstr("recordings"), format_arg_str(key));
}

// A language's place in the result decides its menu digit, so words without audio are dropped
// before numbering: with "en xx de" offered and audio for "en de", "de" gets digit 2, not 3.
std::vector<str> conference_languages(int32_t cobj) {
    str audio = ctrl_read_registry(setting_languages_audio);
    int32_t room = cc_cobjs().get(cobj, str("iu")).to_int();
    int32_t row = memory_table(table_id::users).get(room, str("id")).to_int();
    str offered = memory_table(table_id::conferences).get(row, str("conflangs"));
    std::vector<str> languages;
    for (const str& word : split_words(offered, ' '))
        if (words_contain(audio, word, ' ')) languages.push_back(word);
    return languages;
}

// Takes a snapshot of the working columns, which the destructor compares against. "i3" holds two
// words: "x 12" gives role "x" and schedule 12.
conference_cobj::conference_cobj(int32_t cobj, int32_t leg) : cobj_(cobj), leg_(leg) {
    db_table& cobjs = cc_cobjs();
    if (leg_ == 0) leg_ = cobjs.get(cobj_, str("leg")).to_int();
    port_ = memory_table(table_id::legs).get(leg_, str("id"));
    room_ = cobjs.get(cobj_, str("iu")).to_int();
    for (int i = 0; i < 7; ++i) loaded_[i] = cobjs.get(cobj_, str(working_columns[i]));
    state_ = loaded_[0];
    queue_ = loaded_[1];
    digits_ = loaded_[2];
    keys_ = loaded_[3];
    role_ = loaded_[4].field(0, ' ');
    schedule_ = loaded_[4].field(1, ' ').to_int();
    key_ = loaded_[5];
    name_file_ = loaded_[6];
}

// Writes back only the columns that differ from the snapshot, so a column this handle left alone
// does not overwrite a newer value in the row. The changed columns are set first and the row is
// written once at the end.
conference_cobj::~conference_cobj() {
    db_table& cobjs = cc_cobjs();
    if (cobj_ == 0 || !cobjs.exists(cobj_)) return;
    // The schedule is left out when 0, the same form the constructor splits, so an untouched "i3"
    // compares equal.
    str role_and_schedule = schedule_ != 0 ? role_ + " " + str(schedule_, 0) : role_;
    const str* now[7] = {&state_, &queue_, &digits_, &keys_, &role_and_schedule, &key_, &name_file_};
    bool changed = false;
    for (int i = 0; i < 7; ++i) {
        if (*now[i] == loaded_[i]) continue;
        cobjs.set(cobj_, str(working_columns[i]), *now[i], db_write::none);
        changed = true;
    }
    if (changed) cobjs.write_row(cobj_, true);
}

int32_t conference_cobj::domain() const { return call_domain(cobj_); }

str conference_cobj::room_setting(const char* column) const {
    int32_t row = memory_table(table_id::users).get(room_, str("id")).to_int();
    return memory_table(table_id::conferences).get(row, str(column));
}

str conference_cobj::schedule_setting(const char* column) const {
    return memory_table(table_id::schedules).get(schedule_, str(column));
}

// Written at once, not in the destructor, because count_calls() on other calls selects by "i4".
// The snapshot follows, so the destructor does not write the key again.
void conference_cobj::set_key(const str& key) {
    key_ = key;
    loaded_[5] = key;
    cc_cobjs().set(cobj_, str("i4"), key, db_write::notify);
}

// A room of type "scheduled" needs a PIN even when both of its own PIN columns are empty.
bool conference_cobj::needs_pin() const {
    return room_setting("type") == "scheduled" || !room_setting("upin").empty() || !room_setting("pin").empty();
}

int32_t conference_cobj::count_calls(bool joined_only) const {
    db_table& cobjs = cc_cobjs();
    id_set calls = key_.empty() ? cobjs.select(str("iu"), str(room_, 0))
                                : cobjs.select2(str("iu"), str(room_, 0), str("i4"), key_);
    int32_t n = 0;
    for (int32_t c : calls) {
        if (!joined_only) {
            ++n;
            continue;
        }
        // This call's state comes from the handle, which can be ahead of the row until the
        // destructor runs.
        const str state = c == cobj_ ? state_ : cobjs.get(c, str("is"));
        if (state == "conference") ++n;
    }
    return n;
}

// Mostly a lookup from state to a blank-separated play list, but not free of side effects:
// "welcome" can move the call straight into the conference. An empty result means there is nothing
// to play.
str conference_cobj::prompt() {
    if (state_ == "sellang") {
        str list;
        std::vector<str> languages = conference_languages(cobj_);
        for (size_t i = 0; i < languages.size(); ++i) {
            str folder = str("audio_") + languages[i];
            list += folder + "/bi_for_language.wav ";
            list += folder + str("/bi_press_%d.wav ", format_arg_int(static_cast<int32_t>(i) + 1));
            list += folder + "/mb_record_menu4b.wav ";
        }
        return list;
    }
    if (state_ == "welcome") {
        if (intro_setting() == "none" && !needs_pin()) {
            // The key must be set before the state, since set_state() goes straight into join()
            // and mixer_number() is read from the key. Room 57 gets the key "-57". The empty list
            // returned afterwards keeps the outer set_state() from playing a prompt.
            set_key(str("-") + str(room_, 0));
            set_state(str("conference"));
            return str();
        }
        return str("space10 $a/co_welcome_conference.wav");
    }
    if (state_ == "enterpin") return str("$a/co_enter_pin.wav");
    if (state_ == "wrongpin") return str("$a/co_wrong_pin.wav");
    if (state_ == "later") return str("$a/aa_try_later.wav");
    if (state_ == "ask") return str("$a/co_say_name.wav $m/mb_beep.wav");
    if (state_ == "entconf") {
        str list("$a/co_right_pin.wav");
        // This call is still in "entconf" and so is not counted: 0 means the caller will be alone,
        // 1 means one other member, and from 2 on the number is spoken.
        int32_t n = count_calls(true);
        if (n == 0) {
            list += " $a/co_only_one.wav";
        } else if (n == 1) {
            list += " $a/co_there_is.wav";
        } else {
            list += " $a/co_there_are.wav ";
            list += say_number(n, cc_cobjs().get(cobj_, str("lang")));
            list += " $a/co_more_participants.wav";
        }
        if (recording_enabled()) list += " $a/co_record.wav";
        return list;
    }
    return str();
}

// Sends one word of the queue and keeps the rest: "a.wav b.wav" plays a.wav and leaves "b.wav".
// File names therefore cannot contain blanks. The end of the file is reported, as the next word
// needs another call of this method.
bool conference_cobj::play_next() {
    if (queue_.empty()) return false;
    str rest = queue_.trim_set(queue_blanks);
    int end = 0;
    while (end < rest.length() && rest.at(end) != ' ') ++end;
    str word = rest.left(end);
    queue_ = rest.mid(end).trim_set(queue_blanks);
    dialog_state d;
    d.leg = leg_;
    d.port = port_;
    d.audio = word;
    d.report_end = true;
    d.code = 200;
    d.reason = str("Ok");
    post_dialog_state(d);
    return true;
}

// A state without audio and with code 200 silences the leg. `queue_` is not touched, so words
// still waiting there remain.
void conference_cobj::stop_prompt() {
    dialog_state quiet;
    quiet.leg = leg_;
    quiet.port = port_;
    quiet.code = 200;
    quiet.reason = str("Ok");
    post_dialog_state(quiet);
}

// Setting the current state again does nothing, so no prompt restarts and no time is booked twice.
void conference_cobj::set_state(const str& next) {
    if (next == state_) return;
    update_call_state_times(cobj_, str(next == "conference" ? "dt" : "dw"));
    // Leaving "rec" ends the name recording by posting the same name with an empty file.
    if (state_ == "rec") post_set_recording(port_, str("recname"), str(), str(), false, str());
    if (next == "rec") {
        name_file_ = str("%s/conf%d.wav", format_arg_cstr("recordings"), format_arg_int(next_name_recording_number()));
        // The wipe entry is filed under the conference key, so the key has to be known before the
        // state becomes "rec".
        register_wipe_file(domain(), str("c:") + key_, name_file_);
        stop_prompt();
        post_set_recording(port_, str("recname"), name_file_, str("ulaw"), false, str());
    }
    // State, snapshot and row are updated before join() or prompt() runs, because prompt() chooses
    // by `state_` and may call set_state() again.
    state_ = next;
    loaded_[0] = next;
    cc_cobjs().set(cobj_, str("is"), next, db_write::notify);
    if (next == "conference") {
        join();
        return;
    }
    queue_ = prompt();
    if (!queue_.empty()) play_next();
}
