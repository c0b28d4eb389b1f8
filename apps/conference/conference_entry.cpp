// Entering a conference room: the start of a dialled call, the entry timer,
// the end of each prompt, the keys before the join (language, PIN, end of
// the name recording), admission, the direct joins, and the application's
// handler record.
//
// A caller sent to "later" hears the prompt and is then hung up with 486:
// left answered in silence it would hold a line of the room for ever.
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/conference/conference_cobj.h"
#include "apps/conference/conference_web_events.h"
#include "calls/call_applications.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_state.h"
#include "calls/call_state_times.h"
#include "channel/call_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// Covers the whole entry: start() arms it once, and no prompt or key in this file restarts it.
constexpr int64_t entry_timeout_ms = 90000;

db_table& ce_cobjs() { return memory_table(table_id::cobjs); }

// The states in which a caller has yet to get through the entry. "later" is left out because the
// end of its prompt hangs up, so a timer that fires there, or after the join, does nothing.
bool entering(const str& state) {
    for (const char* s : {"sellang", "welcome", "enterpin", "wrongpin", "ask", "rec"})
        if (state == s) return true;
    return false;
}

void hang_up_busy(int32_t cobj) { hangup_call(cobj, 486, str("Busy Here"), false); }

}  // namespace

void conference_cobj::start() {
    update_call_state_times(cobj_, str());
    disconnect_other_legs(cobj_, leg_, 486, str("Busy Here"));
    set_call_state(cobj_, str("connected"));
    ce_cobjs().set(cobj_, str("sc"), str("200"), db_write::notify);
    digits_ = str();
    keys_ = str();
    role_ = str();
    schedule_ = 0;
    str language = room_setting("language");
    if (!language.empty()) ce_cobjs().set(cobj_, str("lang"), language, db_write::notify);
    state_ = initial_state();
    queue_ = prompt();
    play_next();
    // The empty name is what conference_timeout() lets through to on_timeout(); a named timer
    // would be ignored.
    schedule_call_object_callback(cobj_, entry_timeout_ms, str(), str(), false);
}

str conference_cobj::initial_state() {
    str limit = room_setting("limit");
    // With a limit of 10 a count of 10 still enters and 11 is sent away; a limit that is no
    // integer sets no bound.
    if (limit.trim(' ').is_integer() && count_calls(false) > limit.to_int()) return str("later");
    int32_t extension = memory_table(table_id::legs).get(leg_, str("ext")).to_int();
    if (extension != 0) {
        str use = get_account_setting(extension, str("euse"));
        if (use == "hotel" || use == "resident") return str("later");
    }
    return room_setting("conflangs").empty() ? str("welcome") : str("sellang");
}

void conference_cobj::on_timeout() {
    if (entering(state_)) hang_up_busy(cobj_);
}

// Runs when a prompt file has ended. While play_next() finds another one the state stays; after
// the last it advances, for example from welcome to enterpin, or from wrongpin back to enterpin.
// States without a branch, such as sellang and rec, wait for a key.
void conference_cobj::on_eof() {
    if (play_next()) return;
    if (state_ == "welcome") {
        if (!needs_pin()) {
            // Room 40 gets the key "-40", the same text that join_room() builds, so callers who
            // dial in and callers put in directly share one key.
            set_key(str("-") + str(room_, 0));
            admit();
        } else {
            set_state(str("enterpin"));
        }
    } else if (state_ == "wrongpin") {
        set_state(str("enterpin"));
    } else if (state_ == "entconf") {
        keys_ = str();
        set_state(str("conference"));
    } else if (state_ == "ask") {
        set_state(str("rec"));
    } else if (state_ == "later") {
        hang_up_busy(cobj_);
    }
}

// The conference test comes first, so the menu also sees an empty key string; the other states
// drop it.
void conference_cobj::on_dtmf(const str& keys) {
    if (state_ == "conference") return key_menu(keys);
    if (state_ == "ask" || keys.empty()) return;
    if (state_ == "rec") {
        if (keys.at(0) == '#') set_state(str("entconf"));
        return;
    }
    if (state_ == "wrongpin") {
        // The key that cuts the refusal short is kept as the first one of the next attempt; it is
        // compared when the next key reaches pin_input().
        digits_ += keys;
        set_state(str("enterpin"));
        return;
    }
    if (state_ == "sellang") {
        digits_ += keys;
        if (digits_.at(digits_.length() - 1) != '#') return;
        str number = digits_.left(digits_.length() - 1);
        // "12#" gives 12. Zero, from a lone '#' or other text, picks no language: the language
        // stays as it was and the caller goes on to the welcome.
        int32_t n = number.is_integer() ? number.to_int() : 0;
        std::vector<str> languages = conference_languages(cobj_);
        if (n >= 1 && n <= 21 && n <= static_cast<int32_t>(languages.size()) && !languages[n - 1].empty())
            ce_cobjs().set(cobj_, str("lang"), languages[n - 1], db_write::notify);
        digits_ = str();
        set_state(str("welcome"));
        return;
    }
    pin_input(keys);
}

// Collects keys until they form a PIN. With terminate on, the length decides when an entry is
// complete; with it off, '#' does. A match sets role and key and then calls admit().
void conference_cobj::pin_input(const str& keys) {
    if (digits_.empty()) stop_prompt();
    bool terminate = ctrl_read_registry(setting_terminate_dtmf) != "false";
    // '#' and '*' sort before "0", so with terminate off they stay out of digits_ and '#' can
    // serve as the end mark.
    if (terminate || (keys.view() >= "0" && keys.view() <= "9")) digits_ += keys;
    // A PIN is a handful of keys; a caller who keeps typing is refused
    // rather than stored without end.
    if (digits_.length() > 64) {
        digits_ = str();
        set_state(str("wrongpin"));
        return;
    }
    if (room_setting("type") == "scheduled") {
        bool complete = terminate ? digits_.length() == room_setting("length").to_int() : keys == "#";
        if (!complete) return;
        db_table& schedules = memory_table(table_id::schedules);
        str room(room_, 0);
        // The participant PIN is looked up first, so a value that is both PINs of a schedule gives
        // the participant role. Row 0 means no match.
        int32_t row = schedules.find2(str("id"), room, str("upin"), digits_);
        if (row != 0) {
            role_ = str("participant");
        } else if ((row = schedules.find2(str("id"), room, str("mpin"), digits_)) != 0) {
            role_ = str("chair");
        } else {
            digits_ = str();
            set_state(str("wrongpin"));
            return;
        }
        schedule_ = row;
        // A participant is keyed by the moderator PIN too; otherwise the two roles would end up
        // under different keys.
        set_key(schedules.get(row, str("mpin")));
        admit();
        return;
    }
    str pin = room_setting("pin"), upin = room_setting("upin");
    // The reverse order of the scheduled case: here equal PINs make the caller the chair.
    if (digits_.length() == pin.length() && digits_ == pin) {
        role_ = str("chair");
    } else if (digits_.length() == upin.length() && digits_ == upin) {
        role_ = str("participant");
    } else {
        bool wrong = terminate ? digits_.length() == pin.length() || digits_.length() == upin.length() : keys == "#";
        if (wrong) {
            digits_ = str();
            set_state(str("wrongpin"));
        }
        return;
    }
    set_key(str("-") + str(room_, 0));
    admit();
}

// set_key() has to run before this, as the state set here may be the conference itself. Any intro
// setting other than "ask_name" and "none", an empty one included, goes through the entry
// announcement first.
void conference_cobj::admit() {
    str intro = intro_setting();
    if (intro == "ask_name")
        set_state(str("ask"));
    else if (intro == "none")
        set_state(str("conference"));
    else
        set_state(str("entconf"));
}

void conference_cobj::tell_web_clients_joined() {
    if (const auto joined = conference_web_hooks().call_joined) {
        db_table& cobjs = ce_cobjs();
        int32_t primary = cobjs.get(cobj_, str("leg")).to_int();
        joined(cobj_, cobjs.get(cobj_, str("from")), cobjs.get(cobj_, str("to")),
               memory_table(table_id::legs).get(primary, str("inbound")));
    }
}

void conference_cobj::join_room(int32_t room) {
    set_call_state(cobj_, str("connected"));
    digits_ = str();
    keys_ = str();
    role_ = str();
    schedule_ = 0;
    set_key(str(-room, 0));
    admit();
    tell_web_clients_joined();
}

void conference_cobj::join_scheduled(int32_t account, const str& name, int32_t schedule) {
    set_call_state(cobj_, str("connected"));
    digits_ = str();
    keys_ = str();
    db_table& schedules = memory_table(table_id::schedules);
    int32_t moderator = schedules.get(schedule, str("moderator")).to_int();
    if (moderator != 0) role_ = str(name == account_name(moderator) ? "chair" : "participant");
    schedule_ = schedule;
    // The called parties meet the callers who dialled the schedule's PINs:
    // both are keyed by its moderator PIN.
    str mpin = schedules.get(schedule, str("mpin"));
    set_key(mpin.empty() ? str(-account, 0) : mpin);
    admit();
}

// Works as join_room() does, except that the role is fixed as participant instead of being left
// empty.
void conference_cobj::add_caller(int32_t account) {
    set_call_state(cobj_, str("connected"));
    digits_ = str();
    keys_ = str();
    role_ = str("participant");
    schedule_ = 0;
    set_key(str(-account, 0));
    admit();
    tell_web_clients_joined();
}

namespace {

void conference_start(int32_t cobj, const call_start&) {
    // A handle lives for one event, so what must last until the next, such as state_ and digits_,
    // has to be kept with the call and not just in the handle.
    conference_cobj handle(cobj, 0);
    handle.start();
}

void conference_hangup(int32_t cobj, int32_t leg, int32_t primary) {
    // The end of a secondary leg leaves the member in the conference.
    if (leg != primary) return;
    conference_cobj handle(cobj, 0);
    handle.on_hangup();
}

void conference_eof(int32_t cobj) {
    conference_cobj handle(cobj, 0);
    handle.on_eof();
}

void conference_dtmf(int32_t cobj, int32_t, const str& keys) {
    conference_cobj handle(cobj, 0);
    handle.on_dtmf(keys);
}

void conference_timeout(int32_t cobj, int32_t, const str& name, const str&) {
    if (!name.empty()) return;
    conference_cobj handle(cobj, 0);
    handle.on_timeout();
}

}  // namespace

void install_conference_events() {
    call_application_handlers& h = call_application_to_install(call_application::conference);
    h.start = conference_start;
    h.on_hangup = conference_hangup;
    h.on_eof = conference_eof;
    h.on_dtmf = conference_dtmf;
    h.on_timeout = conference_timeout;
}
