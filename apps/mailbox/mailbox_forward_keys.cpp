// The keys that pass a message on to other mailboxes of the domain: the
// forward menu (move, copy, comment, urgent, private), the older entry that
// asks for the destination first, and the end of a composed message.
//
// The message forwarded is the first word of the message list; a move takes
// it out of the list at once, a copy leaves it there so that it can go to
// further destinations.
#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/mailbox/greeting_files.h"
#include "apps/mailbox/mailbox_keys.h"
#include "apps/mailbox/mailbox_menu_keys.h"
#include "apps/mailbox/message_flags.h"
#include "apps/mailbox/message_forwarding.h"
#include "apps/mailbox/message_waiting.h"
#include "apps/spoken_numbers.h"
#include "db/schema.h"

namespace {

bool mb_in_hand_is(const mailbox_cobj& m, const char* type) {
    return memory_table(table_id::messages).exists(m.message) &&
           memory_table(table_id::messages).get(m.message, str("type")) == type;
}

// After a move or copy: whom the message went to, by recorded name or by
// the digits of the extension.
str mb_destination_prompt(const mailbox_cobj& m, int32_t target) {
    if (get_account_setting(target, str("name_use")) == "true")
        return str(" $a/bi_to.wav ") + name_recording_file(target);
    str name = account_name(target);
    if (!is_dial_string(name)) return str();
    str language = memory_table(table_id::cobjs).get(m.call, str("lang"));
    return str(" $a/bi_to.wav $a/aa_extension.wav ") + say_digits(name, language);
}

void mb_play(mailbox_cobj& m, const str& list) {
    m.pending = list;
    m.play_prompts();
}

void mb_next_forward_state(mailbox_cobj& m) {
    m.enter_state(str(mailbox_has_forward_menu(m) ? "move_mb2" : "move_confirm"));
}

// Back from a finished move or copy: a composed message returns to the
// menu (which drops it), a message of the list to the messages.
void mb_forward_done(mailbox_cobj& m, bool voicemail_to_menu) {
    if (mb_in_hand_is(m, "msg") || (voicemail_to_menu && mb_in_hand_is(m, "vmail"))) m.enter_state(str("menu"));
    else m.select_next_message(false);
}

void mb_forward_menu_keys(mailbox_cobj& m, char key) {
    switch (key) {
    case '1':
    case '2':
        m.keys = str();
        m.enter_state(str(key == '1' ? "mm1" : "cc1"));
        return;
    case '3':
        m.enter_state(str("move_rec1"));
        return;
    case '4':
    case '5':
        add_message_flag(m.message, str(key == '4' ? "urgent" : "private"));
        mb_play(m, str(key == '4' ? "$a/mb_message_urgent.wav space20" : "$a/mb_message_private.wav space20"));
        return;
    case '*':
        m.enter_state(str(mb_in_hand_is(m, "msg") ? "menu" : "next_message"));
        return;
    default:
        return;
    }
}

void mb_move_keys(mailbox_cobj& m, char key) {
    mailbox_stop_playback(m);
    if (mailbox_is_digit(key)) {
        m.keys += key;
        return;
    }
    if (key != '#') {
        m.enter_state(str("move_mb2"));
        return;
    }
    int32_t target = find_account(m.domain(), m.keys);
    if (target == 0 || !account_is_extension(target)) {
        m.enter_state(str("mm2"));
        return;
    }
    int32_t id = mailbox_take_current_message(m);
    if (id == 0 || !memory_table(table_id::messages).exists(id)) return;
    db_table& messages = memory_table(table_id::messages);
    messages.set(id, str("type"), str("vmail"), db_write::none);
    messages.set(id, str("user"), str(target, 0), db_write::none);
    messages.set(id, str("new"), str("true"), db_write::none);
    messages.write_row(id, true);
    m.deliver_new_message(id);
    mb_play(m, str("$a/mb_moving.wav") + mb_destination_prompt(m, target));
    m.keys = str();
    update_mwi(m.owner);
}

void mb_copy_keys(mailbox_cobj& m, char key) {
    mailbox_stop_playback(m);
    if (mailbox_is_digit(key)) {
        m.keys += key;
    } else if (key == '*') {
        m.keys = str();
        m.enter_state(str("cc1"));
    } else if (prompt_key_is(key, mailbox_menu_keys::copies_done) && m.keys.empty()) {
        mb_forward_done(m, true);
    } else if (prompt_key_is(key, mailbox_menu_keys::copies_done)) {
        int32_t target = find_account(m.domain(), m.keys);
        int32_t id = mailbox_current_message(m);
        if (target != 0 && id != 0 && copy_message_to_account(target, m.owner, id, m.keys))
            mb_play(m, str("$a/mb_copied.wav") +
                           (account_is_extension(target) ? mb_destination_prompt(m, target) : str()));
        else
            mb_play(m, str("$a/aa_not_existing.wav"));
        m.keys = str();
    } else {
        m.enter_state(str("move_mb2"));
    }
}

void mb_destination_first_keys(mailbox_cobj& m, char key) {
    mailbox_stop_playback(m);
    if (mailbox_is_digit(key)) {
        m.keys += key;
        // The entry completes with the first digit that names an account.
        if (find_account(m.domain(), m.keys) != 0) m.on_dtmf(str("#"));
    } else if (key == '*') {
        if (m.keys.empty()) {
            m.enter_state(str("next_message"));
        } else {
            m.keys = str();
            m.enter_state(str("move_mailbox"));
        }
    } else if (key == '#') {
        if (find_account(m.domain(), m.keys) != 0) {
            m.enter_state(str("move_confirm"));
        } else {
            m.keys = str();
            mb_play(m, str("$a/mb_move_noexist.wav"));
        }
    }
}

void mb_confirm_keys(mailbox_cobj& m, char key) {
    if (key == '2') {
        m.enter_state(str("move_rec1"));
        return;
    }
    if (key == '*') {
        m.keys = str();
        m.enter_state(str("next_message"));
        return;
    }
    const bool copies = prompt_key_is(key, mailbox_menu_keys::forward_copy);
    if (key != '1' && !copies) return;
    int32_t target = find_account(m.domain(), m.keys);
    if (target == 0) return;
    if (copies) {
        int32_t id = mailbox_current_message(m);
        if (id == 0) return;
        if (copy_message_to_account(target, m.owner, id, m.keys)) {
            m.keys = str();
            m.enter_state(str("move_mailbox"));
        } else {
            mb_play(m, str("$a/mb_move_noexist.wav"));
        }
        return;
    }
    int32_t id = mailbox_take_current_message(m);
    if (id == 0 || !memory_table(table_id::messages).exists(id)) return;
    if (!account_is_extension(target)) {
        mb_play(m, str("$a/mb_move_noexist.wav"));
        return;
    }
    memory_table(table_id::messages).set(id, str("user"), str(target, 0), db_write::none);
    memory_table(table_id::messages).set(id, str("new"), str("true"), db_write::none);
    memory_table(table_id::messages).write_row(id, true);
    m.deliver_new_message(id);
    mb_play(m, str("$a/mb_moving.wav"));
}

}  // namespace

void mailbox_forward_keys(mailbox_cobj& m, char key) {
    const str& s = m.state;
    if (s == "move_mb2") {
        mb_forward_menu_keys(m, key);
    } else if (s == "mm1") {
        mb_move_keys(m, key);
    } else if (s == "mm2" || s == "mm3") {
        if (key == '#' || key == '*') mb_forward_done(m, false);
    } else if (s == "cc1") {
        mb_copy_keys(m, key);
    } else if (s == "move_mailbox") {
        mb_destination_first_keys(m, key);
    } else if (s == "move_confirm") {
        mb_confirm_keys(m, key);
    } else if (s == "move_rec1") {
        if (key == '#') m.enter_state(str("move_rec2"));
        else if (key == '*') mb_next_forward_state(m);
    } else if (s == "move_rec2") {
        if (key == '*') {
            int32_t id = mailbox_current_message(m);
            if (id != 0 && memory_table(table_id::messages).exists(id))
                memory_table(table_id::messages).set(id, str("comment"), str(), db_write::notify);
        }
        if (key == '#' || key == '*') mb_next_forward_state(m);
    }
}
