// The keypad of star-code calls: forwarding destinations, hot desking
// (extension and mailbox PIN), intercom, park and retrieval by orbit, the
// confirmed room clean-up, the outbound-list offer, the echo test, and the
// call's hang-up.  The typed digits collect in "i1", except where it holds
// what the code stored (the room to clean up, the agent group).  Hot
// desking keeps the PIN to compare with in "i2", the extension taken over
// in "i3" and the number of wrong PINs in "i5": the third ends the call.
#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/extension_change_log.h"
#include "accounts/extension_reset.h"
#include "accounts/permission_checks.h"
#include "accounts/phone_resync.h"
#include "accounts/registration_credentials.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_counters.h"
#include "apps/attendant/attendant_cobj.h"
#include "apps/mailbox/message_waiting.h"
#include "apps/notices/extension_status.h"
#include "apps/park/park_orbits.h"
#include "apps/spoken_numbers.h"
#include "apps/starcode/room_cleanup_keys.h"
#include "apps/starcode/starcode_callme.h"
#include "apps/starcode/starcode_cobj.h"
#include "apps/starcode/starcode_features.h"
#include "apps/starcode/starcode_recording.h"
#include "apps/starcode/starcode_recording_player.h"
#include "apps/starcode/starcode_redirection.h"
#include "apps/starcode/starcode_wakeup.h"
#include "apps/typed_time.h"
#include "calls/call_applications.h"
#include "calls/call_hangup.h"
#include "calls/call_user.h"
#include "calls/leg_moves.h"
#include "channel/audio_posters.h"
#include "channel/call_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "crypto/hmac.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

constexpr int wrong_pin_limit = 3;

// A forwarding entry step: the silent wait, the setting, the texts of the
// change log and the steps that confirm a destination or its clearing.
struct forward_entry {
    const char* asking;
    const char* waiting;
    const char* setting;
    const char* set_text;
    const char* clear_text;
    const char* set_step;
    const char* clear_step;
};
constexpr forward_entry forward_entries[] = {
    {"cfae", "cfae1", "cfa", "Call forward to %s", "Clear call forward (%s)", "cfae2", "cfad"},
    {"cfbe", "cfbe1", "cfb", "Call forward on busy to %s", "Clear call forward on busy (%s)", "cfbe2", "cfbd"},
    {"cfne", "cfne1", "cfn", "Call forward on no answer to %s", "Clear call forward on no answer (%s)", "cfne2",
     "cfnd"},
};

bool is_digit_key(const str& key) { return key.length() == 1 && key.at(0) >= '0' && key.at(0) <= '9'; }

bool one_of(const str& step, std::initializer_list<const char*> steps) {
    for (const char* s : steps)
        if (step == s) return true;
    return false;
}

// Hot desking, extension entry: waits while the digits name no extension.
void hot_desk_extension(starcode_cobj& c, const str& key) {
    int32_t target = find_account(c.domain, c.i1);
    if (!account_is_extension(target)) return;
    // The leg's "ext" is the id of the extension whose identity the phone uses.
    if (memory_table(table_id::legs).get(c.leg, str("ext")).to_int() == target) {
        log_domain_message(log_category::app, 5, c.domain, "Extension %s cleared hot seating", format_arg_str(c.i1));
        starcode_change_log(c, target, str("Clear host desking (%s)", format_arg_str(key)));
        set_account_settings(target, str("cfr"), str());
        c.set_step(str("cfr4"));
        return;
    }
    str pin = get_account_setting(target, str("mb_pin"));
    if (pin.empty()) {
        log_domain_message(log_category::app, 5, c.domain,
                           "Extension %s has no PIN, hot desking not possible for that account", format_arg_str(c.i1));
        c.set_step(str("cfr5"));
        return;
    }
    c.i1 = str();
    c.i2 = pin;
    c.i3 = str(target, 0);
    c.set_step(str("cfr2"));
}

// Hot desking, PIN entry: decides when as many digits as the PIN has came.
void hot_desk_pin(starcode_cobj& c, const str& key) {
    if (c.i1.length() != c.i2.length()) return;
    int32_t target = c.i3.to_int();
    if (!secret_equals(c.i1, c.i2)) {
        c.i1 = str();
        int wrong = c.i5.to_int() + 1;
        c.i5 = str(wrong, 0);
        if (wrong >= wrong_pin_limit) {
            log_domain_message(log_category::app, 4, c.domain, "Hot desking by %s: third wrong PIN for extension %s",
                               format_arg_str(account_address(c.iu)), format_arg_str(account_address(target)));
            c.hangup_busy();
            return;
        }
        c.set_step(str("cfr6"));
        return;
    }
    str user = account_name(c.iu);
    str name = account_name(target);
    if (get_account_setting(target, str("cfr")) == user) {
        log_domain_message(log_category::app, 5, c.domain, "Extension %s cleared hot desking", format_arg_str(name));
        starcode_change_log(c, target, str("Clear host desking (%s)", format_arg_str(key)));
        set_account_settings(target, str("cfr"), str());
        c.set_step(str("cfr4"));
        return;
    }
    int32_t other = find_extension_by_cfr(c.domain, user);
    str multiple;
    ctrl_read_registry(setting_multiple_hot_destking, multiple);
    if (other != 0 && !(multiple == "true")) {
        log_domain_message(log_category::app, 5, c.domain, "Hot desking for extension %s is being replaced",
                           format_arg_str(name));
        starcode_change_log(c, other, str("Clear host desking (%s)", format_arg_str(key)));
        set_account_settings(other, str("cfr"), str());
    } else {
        log_domain_message(log_category::app, 5, c.domain, "Extension %s sets hot desking to %s",
                           format_arg_str(name), format_arg_str(user));
    }
    starcode_change_log(c, target, str("Set host desking to %s", format_arg_str(user)));
    set_account_settings(target, str("cfr"), user);
    c.set_step(str("cfr3"));
}

// Whether typed digits that name no account may still grow into an alias
// name of the domain; when not, the step becomes "not_exist".
bool may_name_more(starcode_cobj& c) {
    if (memory_table(table_id::user_alias).find_prefix(str("domain"), str(c.domain, 0), str("name"), c.i1)) return true;
    c.set_step(str("not_exist"));
    return false;
}

// Intercom: waits while the digits name no extension.
void intercom_entry(starcode_cobj& c) {
    int32_t target = find_account(c.domain, c.i1);
    if (target == 0) {
        may_name_more(c);
        return;
    }
    if (!account_is_extension(target)) return;
    if (!has_permission_on(c.iu, target, str(permission_word::intercom))) {
        c.set_step(str("not_allowed"));
        return;
    }
    int32_t call = c.id;
    str name = c.i1;
    c.id = 0;
    set_call_user(call, 0, str("attendant"), 0);
    attendant_cobj a(call, 0);
    a.start_intercom(name);
}

// Park ("pe") and retrieval ("re") on the orbit typed: wait while the
// digits name no orbit.  A retrieved call takes over this call's leg.
void orbit_entry(starcode_cobj& c) {
    int32_t orbit = find_account(c.domain, c.i1);
    if (orbit == 0) {
        may_name_more(c);
        return;
    }
    if (!account_is_orbit(orbit)) return;
    db_table& legs = memory_table(table_id::legs);
    if (c.is == "pe") {
        int32_t used = park_call(c.domain, c.iu, c.leg, c.i1);
        if (used == 0) {
            c.set_step(str("park_failed"));
            return;
        }
        c.i1 = account_name(used);
        post_dialog_cid(legs.get(c.leg, str("id")), account_name_addr(used));
        c.set_step(str("park"));
        return;
    }
    int32_t parked = find_parked_call(orbit, c.leg, c.i1);
    if (parked == 0) {
        c.set_step(str("retrieve_failed"));
        return;
    }
    id_set waiting = legs.select(str("ref"), str(parked, 0));
    if (waiting.empty()) return;
    c.id = 0;
    connect_leg_into_call(parked, c.leg, *waiting.begin());
}

// The confirmed clean-up of the room in "i1" (none after "*"): the
// message lamp off, the phones resynchronised, the extension reset for
// the next guest; then the call ends.
void cleanup_room(starcode_cobj& c) {
    int32_t room = c.i1.to_int();
    if (account_is_extension(room)) {
        set_account_settings(room, str("vm_indicator"), str("0/0 (0/0)"));
        notify_new_voicemail(room, 0);
        resync_account_phones(room);
        reset_extension(room, leg_address_variables(c.leg), true);
    }
    // A room cleaning itself up loses this call with its other calls.
    if (!memory_table(table_id::cobjs).exists(c.id) ||
        memory_table(table_id::legs).get(c.leg, str("state")) == "terminated") {
        c.id = 0;
        return;
    }
    c.hangup_busy();
}

// "1" starts the next call of the agent group's outbound list for the
// user on this call, which the group's call application takes over.
void outbound_offer_key(starcode_cobj& c, const str& key) {
    int32_t group = c.i1.to_int();
    if (!(key == "1") || !account_is_acd(group)) return;
    forget_outbound_try(c.iu);
    int32_t call = c.id;
    c.id = 0;
    acd_cobj list(call, 0);
    list.call_next_outbound(group, c.iu, true);
}

void forward_key(starcode_cobj& c, const forward_entry& f, const str& key) {
    bool asking = c.is == f.asking;
    if (is_digit_key(key)) {
        if (asking) {
            c.is = str(f.waiting);
            c.stop_prompt();
        }
        return;
    }
    if (key == "#" && !asking) {
        starcode_change_log(c, c.iu, str(f.set_text, format_arg_str(c.i1)));
        set_account_settings(c.iu, str(f.setting), c.i1);
        send_extension_status(c.iu, true, false);
        c.set_step(str(f.set_step));
    } else if (key == "*" && c.i1.empty()) {
        starcode_change_log(c, c.iu, str(f.clear_text, format_arg_str(key)));
        set_account_settings(c.iu, str(f.setting), str());
        send_extension_status(c.iu, true, false);
        c.set_step(str(f.clear_step));
    } else if (key == "*") {
        c.i1 = str();
    }
}

// Redirection of the group named by "i2", or of every auto attendant, hunt
// group and agent group of the domain; the number of groups changed.
int32_t redirect_groups(starcode_cobj& c, const str& destination) {
    constexpr const char* group_tables[] = {"attendants", "hunts", "acds"};
    const str flag("flag");
    const str night("night");
    if (c.i2.empty()) {
        int32_t total = 0;
        for (const char* table : group_tables)
            total += set_redirection_for_type(c.iu, c.domain, str(table), flag, night, destination);
        return total;
    }
    int32_t group = find_account(c.domain, c.i2);
    str type = memory_table(table_id::users).get(group, str("type"));
    for (const char* table : group_tables)
        if (group != 0 && type == table) return set_redirection(c.domain, c.iu, group, type, flag, night, destination);
    return 0;
}

// Wake-up time entry: stored as soon as the digits form a time, or at "#".
void wakeup_key(starcode_cobj& c, const str& key) {
    bool terminated = key == "#";
    if (key == "*") {
        c.i1 = str();
        set_wakeup_time(c.iu, str());
        c.set_step(str("wko"));
    } else if (wakeup_time_complete(c.i1, terminated)) {
        c.i1 = set_wakeup_time(c.iu, c.i1);
        c.set_step(str("wkc"));
    } else if (terminated || c.i1.length() >= 4) {
        c.i1 = str();
        c.set_step(str("wkw"));
    }
}

// The mailbox PIN asked before a protected code ("i2"): the code runs at
// the digit that completes the PIN.
void pin_key(starcode_cobj& c, const str& key) {
    if (key == "#" || key == "*") {
        c.i1 = str();
        c.set_step(str(key == "#" && c.is == "pin" ? "wrongpin" : "pin"));
        return;
    }
    if (!is_digit_key(key)) return;
    if (c.is == "wrongpin") {
        c.stop_prompt();
        c.i1 = key;
        c.is = str("pin");
    }
    str pin = get_account_setting(c.iu, str("mb_pin"));
    if (!pin.empty() && secret_equals(c.i1, pin)) {
        c.is = c.execute_code(c.i2, true);
        if (c.id == 0) return;
        c.if_ = c.step_prompt();
        c.play_next_prompt();
    } else if (c.i1.length() == pin.length()) {
        c.i1 = str();
        c.set_step(str("wrongpin"));
    }
}

}  // namespace

void starcode_cobj::on_dtmf(const str& key) {
    if (callme_key(*this, key)) return;
    if (is == "ob") {
        outbound_offer_key(*this, key);
        return;
    }
    if (is == "echo") {
        post_set_playfile(memory_table(table_id::legs).get(leg, str("id")),
                          say_digits(key, memory_table(table_id::cobjs).get(id, str("lang"))), false, false, str());
        return;
    }
    if (recording_player_key(*this, key) || starcode_recording_key(*this, key)) return;
    bool digit = is_digit_key(key);
    if (is == "cleanup") {
        if (key == room_cleanup_keys::confirm.keys)
            cleanup_room(*this);
        else if (key == "*")
            i1 = str();
        return;
    }
    if (digit) {
        i1 += key;
        if (one_of(is, {"cfr1", "cfr2", "cfr6", "ie", "pe", "re", "pin"}) && i1 == key) stop_prompt();
        if (is == "wkw" && i1.length() == 1) stop_prompt();
    }
    for (const forward_entry& f : forward_entries) {
        if (is == f.asking || is == f.waiting) {
            forward_key(*this, f, key);
            return;
        }
    }
    if (one_of(is, {"cfaa", "cfaa1"})) {
        if (digit && is == "cfaa") {
            is = str("cfaa1");
            stop_prompt();
        } else if (key == "#" && is == "cfaa1") {
            set_step(str(redirect_groups(*this, i1) < 1 ? "not_allowed" : "cfae2"));
        } else if (key == "*" && i1.empty()) {
            set_step(str(redirect_groups(*this, str()) < 1 ? "not_allowed" : "cfad"));
        } else if (key == "*") {
            i1 = str();
        }
        return;
    }
    if (is == "wkw") {
        wakeup_key(*this, key);
        return;
    }
    if (one_of(is, {"pin", "wrongpin"})) {
        pin_key(*this, key);
        return;
    }
    if (one_of(is, {"cfr1", "cfr2", "cfr6", "ie", "pe", "re"}) && (key == "#" || key == "*")) {
        i1 = str();
        set_step(is);
        return;
    }
    if (!digit) {
        if (key == "*") i1 = str();
        return;
    }
    if (is == "cfr1")
        hot_desk_extension(*this, key);
    else if (is == "cfr2" || is == "cfr6")
        hot_desk_pin(*this, key);
    else if (is == "ie")
        intercom_entry(*this);
    else if (is == "pe" || is == "re")
        orbit_entry(*this);
}

void starcode_cobj::on_hangup(int32_t ended_leg, int32_t primary_leg) {
    if (ended_leg != primary_leg && !(is == "connected")) return;
    // A user who came in over a trunk (a cell phone) takes the calls parked
    // for them along.
    db_table& legs = memory_table(table_id::legs);
    str extension = legs.get(leg, str("ext"));
    if (!extension.empty() && !legs.get(leg, str("trunk")).empty()) {
        for (int32_t parked : memory_table(table_id::cobjs).select2(str("type"), str("orbit"), str("ia"), extension)) {
            if (parked == id) continue;
            log_domain_message(log_category::app, 5, domain, "starcode cobj %d: hangup cobj %d too", format_arg_int(id),
                               format_arg_int(parked));
            hangup_call(parked, 486, str("Busy Here"), false);
        }
    }
    hangup_busy();
}

namespace {

void starcode_start(int32_t call, const call_start& begin) {
    starcode_cobj c(call);
    c.start(begin.number, begin.flag);
}

void starcode_hangup(int32_t call, int32_t leg, int32_t primary) {
    starcode_cobj c(call);
    c.on_hangup(leg, primary);
}

void starcode_eof(int32_t call) {
    starcode_cobj c(call);
    c.on_eof();
}

void starcode_dtmf(int32_t call, int32_t, const str& key) {
    starcode_cobj c(call);
    c.on_dtmf(key);
}

bool starcode_hold(int32_t, int32_t, bool, bool) { return true; }

}  // namespace

void install_starcode_events() {
    call_application_handlers& h = call_application_to_install(call_application::starcode);
    h.start = starcode_start;
    h.on_hangup = starcode_hangup;
    h.on_eof = starcode_eof;
    h.on_dtmf = starcode_dtmf;
    h.on_hold = starcode_hold;
}
