// The entry of the mailbox keypad and the keys of the states a caller is in:
// the announcement with its escapes, the full box, the PIN login, fax
// detection, and the choices after recording a message.
//
// Wrong PINs are capped per call: the domain's "mb_fail_count" when it is a
// positive number, else 10.  A box without a cap would let a caller guess
// the PIN endlessly, and the PIN opens call-backs and star codes dialled
// with the owner's dial plan.
#include <cctype>

#include "accounts/account_names.h"
#include "accounts/number_form.h"
#include "apps/mailbox/mailbox_keys.h"
#include "apps/mailbox/mailbox_menu_keys.h"
#include "apps/mailbox/message_flags.h"
#include "apps/mailbox/message_store.h"
#include "calls/call_account_services.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_lookups.h"
#include "channel/call_posters.h"
#include "channel/record_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "crypto/hmac.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/audio_languages.h"
#include "system/registry.h"

namespace {

// Turns each DTMF character into a state change of the mailbox call. `on_dtmf` renews the timers,
// looks for fax signals first, then finds the state's group in the table and passes the key to the
// caller, owner or forward handlers. The caller handlers share `m.keys`, which gathers PIN digits
// from key to key: the digit that interrupts an announcement is stored there and `mb_pin_keys`
// appends the rest. `m.wrong_pins` carries the failures from one attempt to the next. Exits that
// dial away or hang up do their bookkeeping first, while `m.call` is still the box's call.
constexpr int32_t mb_default_pin_cap = 10;

// One row per state name. `on_dtmf` scans from the top and stops at the first match, so a state
// listed twice would only ever use its upper row.
struct mb_key_row {
    const char* state;
    mailbox_key_group group;
};
// The state's group; a state not listed ignores every key.
constexpr mb_key_row mb_key_rows[] = {
    {"fax", mailbox_key_group::fax},
    {"announcement", mailbox_key_group::announcement},
    {"anorec", mailbox_key_group::announcement},
    {"full", mailbox_key_group::full},
    {"wait_pin", mailbox_key_group::pin},
    {"ask_pin", mailbox_key_group::pin},
    {"wrong_pin", mailbox_key_group::wrong_pin},
    {"read_messages", mailbox_key_group::owner_menu},
    {"menu", mailbox_key_group::owner_menu},
    {"greet_list", mailbox_key_group::owner_menu},
    {"starcode", mailbox_key_group::owner_menu},
    {"next_message", mailbox_key_group::owner_menu},
    {"read_short", mailbox_key_group::owner_menu},
    {"read_env", mailbox_key_group::owner_menu},
    {"call_back", mailbox_key_group::owner_menu},
    {"name_greet", mailbox_key_group::owner_menu},
    {"name_prerec", mailbox_key_group::before_recording},
    {"greet_prerec", mailbox_key_group::before_recording},
    {"rec1", mailbox_key_group::before_recording},
    {"name_rec", mailbox_key_group::owner_recording},
    {"greet_rec", mailbox_key_group::owner_recording},
    {"rec2", mailbox_key_group::composing},
    {"name_postrec", mailbox_key_group::owner_settings},
    {"name_play", mailbox_key_group::owner_settings},
    {"greet_postrec", mailbox_key_group::owner_settings},
    {"greet_play", mailbox_key_group::owner_settings},
    {"pin_greet", mailbox_key_group::owner_settings},
    {"pin_enter", mailbox_key_group::owner_settings},
    {"pin_verify", mailbox_key_group::owner_settings},
    {"record", mailbox_key_group::caller_recording},
    {"after_recording", mailbox_key_group::caller_recording},
    {"move_mailbox", mailbox_key_group::forwarding},
    {"move_mb2", mailbox_key_group::forwarding},
    {"mm1", mailbox_key_group::forwarding},
    {"mm2", mailbox_key_group::forwarding},
    {"mm3", mailbox_key_group::forwarding},
    {"cc1", mailbox_key_group::forwarding},
    {"move_confirm", mailbox_key_group::forwarding},
    {"move_rec1", mailbox_key_group::forwarding},
    {"move_rec2", mailbox_key_group::forwarding},
};

// States in which a fax tone or a T.38 offer turns the call into fax
// reception, whatever else the state does with keys.
bool mb_detects_fax(const str& state) {
    // Compared by full name. "announcement2", "announcement3" and "annfax" have no row in the key
    // table, so in those states the fax signals are the only keys with an effect.
    for (const char* s : {"announcement", "announcement2", "announcement3", "anorec", "full", "annfax"})
        if (state == s) return true;
    return false;
}

// The caller, global for the domain, as the cell-phone offer compares it.
str mb_global_caller(const mailbox_cobj& m) {
    str user = name_addr(memory_table(table_id::cobjs).get(m.call, str("from"))).uri().get_user();
    return call_to_global_number(m.domain(), user);
}

// Moves from a playing prompt into PIN entry without losing the key that interrupted it. With the
// PIN 4711, pressing 4 leaves "4" in `m.keys`, and `mb_pin_keys` needs just 7, 1 and 1. A key that
// is no digit starts with an empty entry.
void mb_enter_pin_entry(mailbox_cobj& m, const char* state, char key) {
    mailbox_stop_playback(m);
    m.keys = mailbox_is_digit(key) ? str(key, 1) : str();
    m.enter_state(str(state));
}

void mb_announcement_keys(mailbox_cobj& m, char key) {
    // The escapes go first: 0, 3 and 9 leave the box when they are configured. When they are not,
    // the same digits fall through and can be the first digit of a PIN.
    if (mailbox_announcement_key(m, key)) return;
    if (key == '*') {
        m.keys = str();
        m.enter_state(str("ask_pin"));
        return;
    }
    // Applies to "announcement" alone. In "anorec" pound falls through to the checks below and can
    // open PIN entry with no digit stored.
    if (key == '#' && m.state == "announcement") {
        // The beep's end ends the announcement as its own end would.
        dialog_state d;
        d.leg = m.leg;
        d.port = m.port;
        d.audio = str("$m/mb_beep.wav");
        d.report_end = true;
        d.code = 200;
        d.reason = str("Ok");
        post_dialog_state(d);
        return;
    }
    // With this setting on, a plain digit no longer starts the login; star, handled above, still
    // does.
    if (ctrl_read_registry(setting_mb_pinstar) == "true") return;
    if (m.owner_setting("mb_pin").length() < 2) return;
    mb_enter_pin_entry(m, "wait_pin", key);
}

void mb_wrong_pin(mailbox_cobj& m) {
    m.keys = str();
    int32_t cap = memory_table(table_id::domains).get(m.domain(), str("mb_fail_count")).to_int();
    if (cap <= 0) cap = mb_default_pin_cap;
    // The count is compared before it is raised. With a cap of 3, the counts 0, 1 and 2 lead to
    // "wrong_pin", and the next wrong entry finds 3 and hangs up.
    if (m.wrong_pins++ < cap) {
        m.enter_state(str("wrong_pin"));
        return;
    }
    m.wrong_pins = 0;
    log_domain_message(log_category::app, 3, m.domain(),
                       "User %s failed %d times trying to access the mailbox. Hangup cobj %d",
                       format_arg_str(account_address(m.owner)), format_arg_int(cap), format_arg_int(m.call));
    hangup_call(m.call, 486, str("Busy Here"), false);
}

void mb_pin_keys(mailbox_cobj& m, char key) {
    // `on_dtmf` has just cancelled "nopin", so each key here starts the full delay again; without
    // this line a caller who stops typing would no longer be timed.
    schedule_call_object_callback(m.call, 10000, str("nopin"), str(), false);
    // An empty entry means that the prompt may still be playing; the first key silences it. This
    // has to be tested before the key is appended below.
    if (m.keys.empty()) mailbox_stop_playback(m);
    if (mailbox_is_digit(key)) m.keys += key;
    else if (key == '*') m.keys = str();
    const str pin = m.owner_setting("mb_pin");
    // The entry is judged as soon as it is as long as the PIN, so pound is not needed. Pound
    // judges a shorter entry at once: "47" and pound against a four-digit PIN counts as a wrong
    // attempt.
    if (key != '#' && m.keys.length() != pin.length()) return;
    // The test for an empty PIN matters: without it an owner with no PIN would be matched by an
    // empty entry and pound.
    if (!pin.empty() && m.keys.length() == pin.length() && secret_equals(m.keys, pin)) {
        m.keys = str();
        m.enter_state(str(m.mailbox_new_count() >= 1 ? "read_messages" : "menu"));
        return;
    }
    mb_wrong_pin(m);
}

void mb_after_recording_keys(mailbox_cobj& m, char key) {
    db_table& cobjs = memory_table(table_id::cobjs);
    switch (key) {
    case '0': {
        str target = mailbox_escape_target(m.domain(), m.owner);
        if (target.empty()) return;
        // The status and the delivery come before `dial_away`, because the hand-over leaves
        // `m.call` 0 and the recorded message would otherwise stay undelivered. With no escape
        // target the key has returned above and the message is untouched.
        cobjs.set(m.call, str("sc"), str("200"), db_write::notify);
        m.deliver_new_message(m.message);
        post_fax_detection(m.port, false);
        m.dial_away(0, normalize_number(m.domain(), target));
        return;
    }
    case '1':
    case '2':
        // Both keys discard the recording; they differ in what follows, "thanks2" for 1 and
        // "announcement3" for 2.
        delete_voicemail_message(m.message);
        m.enter_state(str(key == '1' ? "thanks2" : "announcement3"));
        return;
    case '3':
    case '4':
        // The state does not change, so the caller can press the other key as well, giving the
        // message both flags, and still has to finish with another key such as 9.
        add_message_flag(m.message, str(key == '3' ? "urgent" : "private"));
        m.pending = str(key == '3' ? "$a/mb_message_urgent.wav space10" : "$a/mb_message_private.wav space10");
        m.play_prompts();
        return;
    case '9':
        cobjs.set(m.call, str("sc"), str("200"), db_write::notify);
        m.deliver_new_message(m.message);
        m.enter_state(str("thanks"));
        return;
    default:
        return;
    }
}

}  // namespace

// Plain comparisons accept ASCII digits only and are defined for negative `char` values, which
// `std::isdigit` is not.
bool mailbox_is_digit(char key) { return key >= '0' && key <= '9'; }

void mailbox_stop_playback(mailbox_cobj& m) {
    dialog_state d;
    d.leg = m.leg;
    d.port = m.port;
    d.code = 200;
    d.reason = str("Ok");
    post_dialog_state(d);
}

// Looks the key up against the domain's and the owner's settings. A false result tells
// `mb_announcement_keys` that the key is still free to be used for the PIN.
bool mailbox_announcement_key(mailbox_cobj& m, char key) {
    const int32_t dom = m.domain();
    const str cell_code = memory_table(table_id::domains).get(dom, str("code_callcell"));
    switch (key) {
    case '0': {
        str target = mailbox_escape_target(dom, m.owner);
        if (target.empty()) return false;
        // Fax detection is switched off before the hand-over, so that a tone in the following
        // conversation is not reported to a box that has let the call go.
        post_fax_detection(m.port, false);
        m.dial_away(m.owner, normalize_number(dom, target));
        return true;
    }
    // `prompt_key` gives a compile-time constant, so the key comes from the same entry as its
    // prompt. If that entry were changed to 0 or 9, the duplicate case label would stop the build.
    case prompt_key(mailbox_menu_keys::cell_phone):
        if (!mailbox_announcement_offers_cell(dom, m.owner, mb_global_caller(m))) return false;
        post_fax_detection(m.port, false);
        m.dial_away(m.owner, cell_code + account_name(m.owner));
        return true;
    case '9':
        if (!(m.owner_setting("mailbox_escape9") == "true")) return false;
        post_fax_detection(m.port, false);
        if (cell_code.empty()) return false;
        m.dial_away(0, cell_code + account_name(m.owner));
        return true;
    default:
        return false;
    }
}

bool mailbox_has_forward_menu(const mailbox_cobj& m) {
    return has_optional_prompt(str("$a/mb_to_move2.wav"), get_call_language(m.call));
}

// Words are separated by blanks and the id ends at the colon: "12:3 15:1" gives "12:3", then "12",
// then 12.
int32_t mailbox_current_message(const mailbox_cobj& m) { return m.list.field(0, ' ').field(0, ':').to_int(); }

// Reads the id before cutting the list. "12:3 15:1" returns 12 and leaves "15:1"; a last word
// without a blank after it leaves an empty list, for which the next call returns 0.
int32_t mailbox_take_current_message(mailbox_cobj& m) {
    int32_t id = mailbox_current_message(m);
    int blank = m.list.find_char(' ');
    m.list = blank < 0 ? str() : m.list.mid(blank + 1).trim(' ');
    return id;
}

void mailbox_caller_keys(mailbox_cobj& m, mailbox_key_group group, char key) {
    switch (group) {
    case mailbox_key_group::fax:
        // Reached after a CNG tone has already put the call into "fax"; the offer that follows
        // starts the reception.
        if (key != 'G') return;
        log_domain_message(log_category::app, 5, m.domain(), "Received FAX T38 offer after CNG");
        m.start_fax_reception(false);
        return;
    case mailbox_key_group::announcement:
        mb_announcement_keys(m, key);
        return;
    case mailbox_key_group::full:
        if (key == '*' || mailbox_is_digit(key)) mb_enter_pin_entry(m, "ask_pin", key);
        return;
    case mailbox_key_group::pin:
        mb_pin_keys(m, key);
        return;
    case mailbox_key_group::wrong_pin:
        // The key that interrupts the wrong-PIN prompt already counts as the first digit of the
        // next attempt.
        m.keys = mailbox_is_digit(key) ? str(key, 1) : str();
        m.enter_state(str("wait_pin"));
        return;
    case mailbox_key_group::caller_recording:
        if (m.state == "after_recording") {
            mb_after_recording_keys(m, key);
        } else if (key == '#' || key == '*') {
            schedule_call_object_callback(m.call, 30000, str("inactive"), str(), false);
            m.enter_state(str("after_recording"));
        } else if (key == 'S') {
            // The id is saved first, so the hang-up does not depend on what `on_hangup` leaves in
            // `m.call`.
            int32_t ended = m.call;
            m.on_hangup();
            hangup_call(ended, 486, str("Busy Here"), false);
        }
        return;
    // These groups are handled elsewhere. They are listed in place of a `default` so that a
    // compiler can warn when a new group is added and not handled here.
    case mailbox_key_group::owner_menu:
    case mailbox_key_group::before_recording:
    case mailbox_key_group::owner_recording:
    case mailbox_key_group::composing:
    case mailbox_key_group::owner_settings:
    case mailbox_key_group::forwarding:
        return;
    }
}

void mailbox_cobj::on_dtmf(const str& text) {
    // Also keeps an empty text from reaching `at(0)` below. A rejected text leaves both timers as
    // they were.
    if (text.length() != 1) {
        log_domain_message(log_category::app, 0, domain(), "Received unknown DTMF %s", format_arg_str(text));
        return;
    }
    arm_inactivity_timer(0);
    cancel_call_object_callback(call, str("nopin"));
    const char key = static_cast<char>(std::toupper(text.at(0)));
    // Tested before the table, because "announcement" and "full" have key handlers of their own
    // that would take F or G for ordinary keys. F enters "fax" and waits for the offer; G enters
    // it and starts the reception at once.
    if (mb_detects_fax(state) && (key == 'F' || key == 'G')) {
        log_domain_message(log_category::app, 5, domain(), key == 'F' ? "Received FAX CNG tone"
                                                                      : "Received FAX T38 offer");
        enter_state(str("fax"));
        if (key == 'G') start_fax_reception(false);
        return;
    }
    // A state without a row runs off the end of the loop, and the key has then done no more than
    // renew the inactivity timer and cancel "nopin".
    for (const mb_key_row& row : mb_key_rows) {
        if (!(state == row.state)) continue;
        switch (row.group) {
        case mailbox_key_group::fax:
        case mailbox_key_group::announcement:
        case mailbox_key_group::full:
        case mailbox_key_group::pin:
        case mailbox_key_group::wrong_pin:
        case mailbox_key_group::caller_recording:
            mailbox_caller_keys(*this, row.group, key);
            return;
        case mailbox_key_group::owner_menu:
        case mailbox_key_group::owner_recording:
        case mailbox_key_group::composing:
        case mailbox_key_group::owner_settings:
            mailbox_owner_keys(*this, row.group, key);
            return;
        case mailbox_key_group::forwarding:
            mailbox_forward_keys(*this, key);
            return;
        case mailbox_key_group::before_recording:
            return;
        }
    }
}
