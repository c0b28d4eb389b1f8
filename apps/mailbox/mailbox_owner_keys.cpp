// The keys of the mailbox's owner after the PIN login: the main menu, the
// messages with their playback speed, deletion, saving and calling back,
// star codes dialled from the box, the choice and recording of greetings
// and name, and the change of the PIN.
//
// Leaving the box by dialling purges what the owner deleted or composed
// first: the call object belongs to the dialled number afterwards, and no
// mailbox hang-up will run for it.  Copies of a message are found by call
// id; a message without one (forwarded or composed) has no copies.
#include <set>

#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/caller_texts.h"
#include "accounts/extension_change_log.h"
#include "accounts/number_form.h"
#include "apps/mailbox/greeting_files.h"
#include "apps/mailbox/mailbox_keys.h"
#include "apps/mailbox/mailbox_menu_keys.h"
#include "apps/mailbox/message_flags.h"
#include "apps/mailbox/message_store.h"
#include "apps/mailbox/message_waiting.h"
#include "apps/spoken_numbers.h"
#include "calls/call_lookups.h"
#include "channel/audio_posters.h"
#include "channel/record_posters.h"
#include "core/format.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "system/audio_languages.h"

namespace {

// Maps the keys of a logged-in owner to state changes, setting writes and message edits.
// `mailbox_owner_keys` chooses a handler by group and then by `m.state`. `m.list` holds the
// messages with the current one first, and `m.keys` carries typed or chosen text into the next
// state: a star code, a new PIN or the number to call back. Deleting a message flags the owner's
// row and removes the copies at once; the flagged row goes when `mb_leave` purges, and saving can
// take the flag off before that.
db_table& ok_messages() { return memory_table(table_id::messages); }

str mb_domain_column(const mailbox_cobj& m, const char* column) {
    return memory_table(table_id::domains).get(m.domain(), str(column));
}

// Handlers call this after their checks have passed and before they write the setting, so a key
// that is ignored leaves no log entry.
void mb_log_change(const mailbox_cobj& m, const char* text) {
    add_extlog_entry(m.owner, leg_address_variables(m.leg), str(text));
}

void mb_set(const mailbox_cobj& m, const char* column, const char* value) {
    set_account_settings(m.owner, str(column), str(value));
}

// The owner leaves the box towards the number with the own dial plan.
void mb_leave(mailbox_cobj& m, bool stop_fax_detection, const str& number) {
    // The order counts: the purge comes before `update_mwi`, so that the indication is refreshed
    // from what remains, and `dial_away` comes last because it gives up the call that the box
    // works on.
    purge_deleted_messages(m.owner);
    update_mwi(m.owner);
    purge_composed_messages(m.owner);
    if (stop_fax_detection) post_fax_detection(m.port, false);
    m.dial_away(m.owner, number);
}

void mb_menu_keys(mailbox_cobj& m, char key) {
    struct row {
        char key;
        const char* next;
    };
    namespace menu = mailbox_menu_keys;
    // Keys that need nothing but a new state. All but 5 take their digit from the prompt entry, so
    // changing a key there changes menu and prompt together. 8 and star have conditions or extra
    // work and are handled below.
    static constexpr row simple[] = {
        {menu::listen.keys[0], "read_messages"},
        {menu::change_pin.keys[0], "pin_greet"},
        {menu::record_name.keys[0], "name_prerec"},
        {menu::record_greeting.keys[0], "greet_prerec"},
        {'5', "rec1"},
        {menu::choose_greeting.keys[0], "greet_list"},
    };
    for (const row& r : simple) {
        if (r.key != key) continue;
        m.enter_state(str(r.next));
        return;
    }
    if (key == '8') {
        str code = mb_domain_column(m, "code_cm");
        // Without a configured code, or when the call does not come from the owner's cell phone,
        // the key is ignored and the menu stays.
        if (!code.empty() && caller_is_owner_cell(m.domain(), m.owner, m.call)) mb_leave(m, false, code);
    } else if (key == '*') {
        // The star that opened the entry is part of the code: star, 6, 7 and pound leaves the box
        // towards "*67".
        m.keys = str("*");
        m.enter_state(str("starcode"));
    }
}

void mb_greet_list_keys(mailbox_cobj& m, char key) {
    if (key == '0') {
        // Without a recorded name the choice is ignored and the owner stays in the list, so the
        // name greeting cannot be selected while there is nothing to play.
        if (!has_name_recording(m.owner)) return;
        mb_log_change(m, "Mailbox use name greeting");
        mb_set(m, "personal", "");
        mb_set(m, "name_use", "true");
    } else if (key >= '1' && key <= '5') {
        // Only greetings that exist can be chosen: with "1 3" in the setting, 3 is taken and 2 is
        // ignored.
        if (!words_contain(m.owner_setting("personal_greetings"), str(key, 1), ' ')) return;
        mb_log_change(m, "Mailbox set personal greeting");
        set_account_settings(m.owner, str("personal"), str(key, 1));
    } else if (key == '9') {
        mb_log_change(m, "Mailbox use anonymous greeting");
        mb_set(m, "personal", "");
        mb_set(m, "name_use", "false");
    } else if (key != '*') {
        // Star skips this return and reaches the menu with nothing changed; other unknown keys
        // stay in the list.
        return;
    }
    m.enter_state(str("menu"));
}

void mb_starcode_keys(mailbox_cobj& m, char key) {
    if (mailbox_is_digit(key)) {
        m.keys += key;
    } else if (key == '*') {
        // Star normally cancels, but directly after the domain's recording code it belongs to the
        // number. If that code were "*98", a star after "*98" gives "*98*" and digits can follow;
        // one more star no longer matches and returns to the menu.
        if (m.keys == mb_domain_column(m, "code_rec")) m.keys += '*';
        else m.enter_state(str("menu"));
    } else if (key == '#') {
        mb_leave(m, true, normalize_number(m.domain(), m.keys));
    }
}

// Builds one prompt list for all message keys. The number spoken after an item is its position in
// the array, so the order must match the cases of `mb_message_keys`: the seventh item is deletion
// and key 7 deletes.
void mb_help(mailbox_cobj& m) {
    const bool forward_menu = mailbox_has_forward_menu(m);
    // The sixth item depends on the same test that key 6 uses to choose its state, so the help
    // describes the forward entry that the key really opens.
    const char* items[] = {
        "$a/mb_reverse.wav",      "$a/mb_stop_playback.wav", "$a/mb_fastforward.wav",
        "$a/mb_to_repeat.wav",    "$a/mb_to_envelope.wav",
        forward_menu ? "$a/mb_to_move2.wav" : "$a/mb_to_move.wav",
        "$a/mb_to_delete.wav",    "$a/mb_to_callback.wav",   "$a/mb_to_save.wav",
    };
    str out;
    int32_t n = 1;
    for (const char* item : items) {
        out += str(item);
        out += ' ';
        out += press_key_prompt(n++);
        out += ' ';
    }
    out += str("space20");
    m.pending = out;
    m.play_prompts();
}

// Keys 1-3 while a message plays: reverse (faster each time), pause or
// resume at normal speed, fast forward (faster each time).
void mb_speed_key(mailbox_cobj& m, char key) {
    // Negative values play backwards, 0 pauses and 1 is normal. Pressing 1 repeatedly gives -1,
    // -2, -3, and pressing 3 then jumps to 2 and goes on to 3.
    int32_t s = m.speed.to_int();
    if (key == '1') s = s < 0 ? s - 1 : -1;
    else if (key == '2') s = m.speed.empty() || m.speed == "1" ? 0 : 1;
    else s = s < 2 ? 2 : s + 1;
    post_set_playback_speed(m.port, s);
    // Stored because the next key computes its step from this value.
    m.speed = str(s, 0);
}

void mb_delete_current(mailbox_cobj& m) {
    // Taken off the list first, so the state entered at the end finds the following message in
    // front.
    int32_t id = mailbox_take_current_message(m);
    if (id != 0 && ok_messages().exists(id)) {
        // The owner's own row is only marked here; the purge removes it later.
        add_message_flag(id, str("deleted"));
        str call_id = ok_messages().get(id, str("callid"));
        // Without this test an empty call id would select all other messages that have none, and
        // unrelated ones would be deleted.
        if (!call_id.empty()) {
            for (int copy : ok_messages().select(str("callid"), call_id)) {
                if (copy == id) continue;
                // The copy's owner has to be read before the deletion, as the row is gone
                // afterwards and the indication to refresh is that owner's.
                int32_t copy_owner = ok_messages().get(copy, str("user")).to_int();
                delete_voicemail_message(copy);
                update_mwi(copy_owner);
            }
        }
    }
    m.enter_state(str("message_deleted"));
}

void mb_call_back_current(mailbox_cobj& m) {
    int32_t id = mailbox_current_message(m);
    if (id == 0 || !ok_messages().exists(id)) return;
    str number = address_user(ok_messages().get(id, str("from")));
    // The sender's number is text taken from the message, so it must have the form of a dial
    // string and be allowed for this box. Otherwise the key is ignored and the message stays new.
    if (!is_dial_string(number) || !m.mailbox_callback_allowed(number)) return;
    ok_messages().set(id, str("new"), str("false"), db_write::notify);
    update_mwi(m.owner);
    // Nothing is dialled yet. The number waits in `m.keys` until the owner confirms with 1 in
    // "call_back"; star goes to "next_message" instead.
    m.keys = number;
    m.enter_state(str("call_back"));
}

void mb_save_current(mailbox_cobj& m) {
    int32_t id = mailbox_current_message(m);
    if (id != 0 && ok_messages().exists(id)) {
        // Takes back an earlier deletion that has not been purged yet, then marks the messages of
        // the same call as read.
        remove_message_flag(id, str("deleted"));
        mark_call_messages_read(ok_messages().get(id, str("callid")));
    }
    m.select_next_message(true);
}

void mb_message_keys(mailbox_cobj& m, char key) {
    // Speed keys need a running playback. In "next_message", the third state that arrives here, 1
    // to 3 do nothing.
    const bool playing = m.state == "read_short" || m.state == "read_env";
    switch (key) {
    case '0':
        mb_help(m);
        return;
    case '1':
    case '2':
    case '3':
        if (playing) mb_speed_key(m, key);
        return;
    case '4':
        m.enter_state(str("read_short"));
        return;
    case '5':
        m.enter_state(str("read_env"));
        return;
    case '6':
        // `m.keys` may still hold a number from a call-back that was cancelled with star;
        // uncleared, it would be carried into the forward entry.
        m.keys = str();
        m.enter_state(str(mailbox_has_forward_menu(m) ? "move_mb2" : "move_mailbox"));
        return;
    case '7':
        mb_delete_current(m);
        return;
    case '8':
        mb_call_back_current(m);
        return;
    case '9':
        mb_save_current(m);
        return;
    case '#':
        m.select_next_message(true);
        return;
    case '*':
        m.enter_state(str("menu"));
        return;
    default:
        return;
    }
}

// In this review `break` means finished and leads to the state that `menu_entry_state` gives,
// while `return` follows a change to another state or an ignored key.
void mb_name_review_keys(mailbox_cobj& m, char key) {
    switch (key) {
    case prompt_key(mailbox_menu_keys::review_play):
        m.enter_state(str("name_play"));
        return;
    case prompt_key(mailbox_menu_keys::review_use):
        if (!has_name_recording(m.owner)) return;
        mb_log_change(m, "Mailbox use name");
        mb_set(m, "name_use", "true");
        break;
    case prompt_key(mailbox_menu_keys::review_again):
        m.enter_state(str("name_prerec"));
        return;
    case prompt_key(mailbox_menu_keys::review_delete):
        mb_log_change(m, "Mailbox don't use name");
        // The setting is switched off before the file is deleted, so the name is no longer in use
        // when its recording goes.
        mb_set(m, "name_use", "false");
        post_delete_file(m.domain(), name_recording_file(m.owner), false);
        break;
    case '*':
        break;
    default:
        return;
    }
    m.enter_state(m.menu_entry_state());
}

void mb_greeting_review_keys(mailbox_cobj& m, char key) {
    switch (key) {
    case prompt_key(mailbox_menu_keys::review_play):
        m.enter_state(str("greet_play"));
        return;
    case prompt_key(mailbox_menu_keys::review_use):
        mb_log_change(m, "Mailbox use personal recording");
        // The greeting recorded over the phone is number 1, the same number that the deletion
        // below removes from the list.
        mb_set(m, "personal", "1");
        break;
    case prompt_key(mailbox_menu_keys::review_again):
        m.enter_state(str("greet_prerec"));
        return;
    case prompt_key(mailbox_menu_keys::review_delete): {
        post_delete_file(m.domain(), personal_greeting_file(m.owner, str("1")), false);
        // The setting is a blank-separated list, edited as a set: "1 3" becomes "3", and a list
        // without 1 stays as it is apart from order and repeats.
        std::set<str> keys = split_words_to_set(m.owner_setting("personal_greetings"), ' ');
        keys.erase(str("1"));
        set_account_settings(m.owner, str("personal_greetings"), join_set_blank(keys));
        break;
    }
    case '*':
        break;
    default:
        return;
    }
    m.enter_state(m.menu_entry_state());
}

void mb_pin_change_keys(mailbox_cobj& m, char key) {
    if (m.state == "pin_greet") {
        if (mailbox_is_digit(key)) {
            // The first digit replaces whatever `m.keys` held, which is why a star in "pin_enter"
            // can return here without clearing the digits typed so far.
            m.keys = str(key, 1);
            m.enter_state(str("pin_enter"));
        } else if (key == '*') {
            m.enter_state(str("menu"));
        }
    } else if (m.state == "pin_enter") {
        if (mailbox_is_digit(key)) {
            m.keys += key;
            int32_t size = mb_domain_column(m, "mb_pinsize").to_int();
            if (size <= 0) size = 4;
            // The first digit came from "pin_greet". With the default size of 4, three more digits
            // in "pin_enter" complete the PIN and lead to "pin_verify" without pound.
            if (m.keys.length() == size) m.enter_state(str("pin_verify"));
        } else if (key == '*') {
            m.enter_state(str("pin_greet"));
        }
    } else if (prompt_key_is(key, mailbox_menu_keys::pin_store)) {
        mb_log_change(m, "Mailbox set new PIN");
        // The PIN is stored from `m.keys` before that is cleared; clearing it keeps the digits
        // from turning up in a later entry.
        set_account_settings(m.owner, str("mb_pin"), m.keys);
        m.keys = str();
        m.enter_state(str("menu"));
    } else if (prompt_key_is(key, mailbox_menu_keys::pin_cancel)) {
        m.keys = str();
        m.enter_state(str("menu"));
    }
}

void mb_owner_menu_keys(mailbox_cobj& m, char key) {
    // A reference, so it changes as soon as `enter_state` runs. The chain is sound because `s` is
    // compared only until one branch is taken and not read after that.
    const str& s = m.state;
    if (s == "read_messages") {
        if (key == '*') m.enter_state(str("menu"));
        else if (key == '#') m.select_next_message(false);
    } else if (s == "menu") {
        mb_menu_keys(m, key);
    } else if (s == "greet_list") {
        mb_greet_list_keys(m, key);
    } else if (s == "starcode") {
        mb_starcode_keys(m, key);
    } else if (s == "call_back") {
        // The number from `mb_call_back_current` is normalized only now, as it is dialled; other
        // keys keep waiting for 1 or star.
        if (key == '1') mb_leave(m, true, normalize_number(m.domain(), m.keys));
        else if (key == '*') m.enter_state(str("next_message"));
    } else if (s == "name_greet") {
        if (prompt_key_is(key, mailbox_menu_keys::name_now)) {
            m.enter_state(str("name_prerec"));
        } else if (prompt_key_is(key, mailbox_menu_keys::name_never)) {
            mb_log_change(m, "Mailbox don't use name");
            mb_set(m, "name_use", "false");
            m.enter_state(m.menu_entry_state());
        }
    } else {
        // What remains are the message states "next_message", "read_short" and "read_env". A new
        // state put into the owner menu group would also end up here unless it gets its own branch
        // above.
        mb_message_keys(m, key);
    }
}

}  // namespace

void mailbox_owner_keys(mailbox_cobj& m, mailbox_key_group group, char key) {
    switch (group) {
    case mailbox_key_group::owner_menu:
        mb_owner_menu_keys(m, key);
        return;
    case mailbox_key_group::owner_recording:
        // Pound or star ends the recording, and the state name alone decides whether the name or
        // the greeting is reviewed.
        if (key == '#' || key == '*') m.enter_state(str(m.state == "name_rec" ? "name_postrec" : "greet_postrec"));
        return;
    case mailbox_key_group::composing:
        if (key != '#' && key != '*') return;
        // The composed message becomes the whole list, in the form that `mailbox_current_message`
        // reads: message 57 gives "57:1", which reads back as 57.
        m.list = str("%d:1", format_arg_int(m.message));
        m.enter_state(str("move_mb2"));
        return;
    case mailbox_key_group::owner_settings: {
        const bool playing = m.state == "name_play" || m.state == "greet_play";
        // Tested before the review handlers, where star would leave for the menu. During playback
        // star and pound just return to the review, while the review digits work without waiting
        // for the end.
        if (playing && (key == '#' || key == '*')) {
            m.enter_state(str(m.state == "name_play" ? "name_postrec" : "greet_postrec"));
        } else if (m.state == "name_postrec" || m.state == "name_play") {
            mb_name_review_keys(m, key);
        } else if (m.state == "greet_postrec" || m.state == "greet_play") {
            mb_greeting_review_keys(m, key);
        } else {
            mb_pin_change_keys(m, key);
        }
        return;
    }
    case mailbox_key_group::fax:
    case mailbox_key_group::announcement:
    case mailbox_key_group::full:
    case mailbox_key_group::pin:
    case mailbox_key_group::wrong_pin:
    case mailbox_key_group::before_recording:
    case mailbox_key_group::caller_recording:
    case mailbox_key_group::forwarding:
        return;
    }
}
