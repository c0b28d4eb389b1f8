// What a mailbox call hears on entering each state: the announcement with
// its greeting, the escape and cell-phone offers, the message counts, the
// envelope of a message, the menus and the fixed lists.
#include <set>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/caller_texts.h"
#include "apps/mailbox/greeting_files.h"
#include "apps/mailbox/mailbox_cobj.h"
#include "apps/mailbox/mailbox_menu_keys.h"
#include "apps/mailbox/message_store.h"
#include "apps/spoken_numbers.h"
#include "calls/call_account_services.h"
#include "calls/call_lookups.h"
#include "channel/audio_posters.h"
#include "core/clock.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/audio_languages.h"
#include "system/registry.h"

namespace {

// States whose list is a fixed text.
struct mb_fixed_prompt {
    const char* state;
    const char* list;
};
constexpr mb_fixed_prompt mb_fixed_prompts[] = {
    {"announcement2", "$a/mb_leave_msg_after_tone.wav $m/mb_beep.wav"},
    {"announcement3", "$a/mb_leave_msg_after_tone.wav $m/mb_beep.wav"},
    {"annfax", "space10 $m/bi_ced.wav space50 $m/bi_ced.wav space50 $a/busy.wav"},
    {"full", "$a/mb_full.wav"},
    {"ask_pin", "$a/ex_enter_access_code.wav"},
    {"record", ""},
    {"wait_pin", ""},
    {"pin_enter", ""},
    {"name_rec", ""},
    {"greet_rec", ""},
    {"rec2", ""},
    {"move_rec2", ""},
    {"thanks", "$a/mb_thank_you_for_message.wav"},
    {"thanks2", "$a/mb_message_deleted.wav"},
    {"wrong_pin", "$a/mb_wrong_pin.wav space20"},
    {"name_greet", "$a/mb_no_name_ask1.wav $a/mb_no_name_ask2.wav $a/mb_no_name_ask3.wav space20"},
    {"name_prerec", "$a/mb_record_name_start.wav $m/mb_beep.wav"},
    {"greet_prerec", "$a/mb_record_greet_start.wav $m/mb_beep.wav"},
    {"rec1", "$a/mb_recordmessage.wav $m/mb_beep.wav"},
    {"name_postrec", "$a/mb_record_name_verify.wav space20"},
    {"greet_postrec", "$a/mb_record_name_verify.wav space20"},
    {"pin_greet", "$a/mb_pin_greet.wav space20"},
    {"move_mailbox", "$a/mb_move_mailbox.wav space20"},
    {"mm1", "$a/code_speeda.wav space20"},
    {"mm2", "$a/aa_not_existing.wav space20"},
    {"mm3", "space10"},
    {"cc1", "$a/mb_sendmessagerecipalm.wav space20"},
    {"move_rec1", "$a/code_record_start.wav $m/mb_beep.wav"},
    {"message_deleted", "$a/mb_message_deleted.wav"},
    {"starcode", "space20"},
    {"fax", "space5 $m/bi_ced.wav space5"},
};

void mb_add(str& list, const str& item) {
    if (item.empty()) return;
    if (!list.empty()) list += str(" ");
    list += item;
}
void mb_add(str& list, const char* item) { mb_add(list, str(item)); }

// The spoken name of the box: the recorded name, else a numeric account
// name digit by digit; empty for none.
str mb_box_name(int32_t owner, const str& language) {
    if (get_account_setting(owner, str("name_use")) == "true") return name_recording_file(owner);
    str name = account_name(owner);
    if (is_dial_string(name)) return say_digits(name, language);
    return str();
}

// "one" as its own prompt, other counts as numbers.
str mb_count(int32_t n, const str& language) { return n == 1 ? str("$a/bi_1f.wav") : say_number(n, language); }

str mb_record_announcement(int32_t owner, int32_t domain) {
    str value = get_account_setting(owner, str("record_annoucement"));
    if (value.empty()) value = memory_table(table_id::domains).get(domain, str("record_annoucement"));
    if (value.empty()) ctrl_read_registry(setting_record_annoucement, value);
    return value;
}

}  // namespace

str mailbox_cobj::mailbox_prompts(int32_t greeting) {
    const int32_t dom = domain();
    const str language = memory_table(table_id::cobjs).get(call, str("lang"));
    str out;
    if (state == "announcement" || state == "anorec") {
        if (owner_setting("mb_enable") == "fax")
            return str("space50 $m/bi_ced.wav space50 $m/bi_ced.wav space50 $a/busy.wav");
        str personal = owner_setting("personal");
        if (greeting != 0 && words_contain(owner_setting("personal_greetings"), str(greeting, 0), ' '))
            personal = str(greeting, 0);
        bool offers = true;
        if (!personal.empty()) {
            mb_add(out, personal_greeting_file(owner, personal));
            offers = mb_record_announcement(owner, dom) != "false";
        } else {
            str name = mb_box_name(owner, language);
            if (!name.empty()) {
                mb_add(out, "$a/mb_this_is_the_mailbox_of.wav");
                mb_add(out, name);
            } else {
                mb_add(out, "$a/mb_you_have_reached.wav");
            }
        }
        if (offers) {
            if (state != "anorec") mb_add(out, "$a/mb_leave_msg_after_tone.wav");
            bool offered = false;
            if (!mailbox_escape_target(dom, owner).empty()) {
                mb_add(out, "$a/mb_connect_operator.wav");
                mb_add(out, press_key_prompt(0));
                offered = true;
            }
            str caller = name_addr(memory_table(table_id::cobjs).get(call, str("from"))).uri().get_user();
            if (mailbox_announcement_offers_cell(dom, owner, call_to_global_number(dom, caller))) {
                mb_add(out, mailbox_menu_keys::cell_phone.prompt);
                offered = true;
            }
            if (offered) mb_add(out, "space20");
        }
        if (state == "announcement") mb_add(out, "$m/mb_beep.wav");
        return out;
    }
    if (state == "greet_list") {
        std::set<str> keys = split_words_to_set(owner_setting("personal_greetings"), ' ');
        std::set<str> kept;
        for (const str& key : keys) {
            str file = personal_greeting_file(owner, key);
            int32_t n = key.to_int();
            if (key.is_integer() && n >= 1 && n <= 5 && file_size(file) > 0) {
                mb_add(out, "$a/aa_for.wav");
                mb_add(out, file);
                mb_add(out, press_key_prompt(n));
                mb_add(out, "space10");
                kept.insert(key);
            } else if (!file.empty()) {
                post_delete_file(dom, file, false);
            }
        }
        if (kept.size() != keys.size()) set_account_settings(owner, str("personal_greetings"), join_set_blank(kept));
        str name = mb_box_name(owner, language);
        if (!name.empty()) {
            mb_add(out, "$a/aa_for.wav $a/mb_this_is_the_mailbox_of.wav");
            mb_add(out, name);
            mb_add(out, press_key_prompt(0));
            mb_add(out, "space10");
        }
        mb_add(out, "$a/aa_for.wav $a/mb_you_have_reached.wav");
        mb_add(out, press_key_prompt(9));
        mb_add(out, "space50");
        return out;
    }
    if (state == "read_messages") {
        int32_t fresh = mailbox_new_count();
        int32_t heard = mailbox_saved_count();
        mb_add(out, "$a/mb_you_have.wav");
        if (fresh > 0) {
            mb_add(out, mb_count(fresh, language));
            mb_add(out, "$a/mb_new.wav");
        }
        if (fresh > 0 && heard > 0) mb_add(out, "$a/mb_and.wav");
        if (heard > 0) {
            mb_add(out, mb_count(heard, language));
            mb_add(out, "$a/mb_saved.wav");
        }
        int32_t total = fresh + heard;
        if (total == 1) {
            mb_add(out, "$a/mb_message.wav");
        } else if (total > 1) {
            mb_add(out, "$a/mb_messages.wav");
        } else {
            mb_add(out, say_number(0, language));
            mb_add(out, "$a/mb_messages.wav space20");
        }
        return out;
    }
    if (state == "read_short" || state == "read_env") return message_prompts(language);
    if (state == "menu") {
        namespace menu = mailbox_menu_keys;
        mb_add(out, "$a/mb_main_menu.wav");
        mb_add(out, menu::listen.prompt);
        if (owner_setting("euse") != "hotel") {
            for (const prompt_keys& item : {menu::change_pin, menu::record_name, menu::record_greeting})
                mb_add(out, item.prompt);
            if (has_optional_prompt(str("$a/mb_enter_choice2.wav"), get_call_language(call))) {
                mb_add(out, "$a/mb_enter_choice2.wav");
                mb_add(out, press_key_prompt(5));
            }
            if (!memory_table(table_id::domains).get(dom, str("code_cm")).empty() &&
                caller_is_owner_cell(dom, owner, call)) {
                mb_add(out, "$a/ex_call_vpa.wav");
                mb_add(out, press_key_prompt(8));
            }
            mb_add(out, menu::choose_greeting.prompt);
        }
        mb_add(out, "space50");
        return out;
    }
    if (state == "next_message") {
        mb_add(out, "$a/mb_end_of_message.wav $a/mb_to_repeat.wav");
        mb_add(out, press_key_prompt(4));
        mb_add(out, "space5 $a/mb_to_delete.wav");
        mb_add(out, press_key_prompt(7));
        mb_add(out, "space5");
        int32_t current = list.field(0, ' ').field(0, ':').to_int();
        db_table& m = memory_table(table_id::messages);
        str from = address_user(m.get(current, str("from")));
        if (m.exists(current) && is_dial_string(from) && mailbox_callback_allowed(from)) {
            mb_add(out, "$a/mb_to_callback.wav");
            mb_add(out, press_key_prompt(8));
            mb_add(out, "space5");
        }
        if (play_envelope_enabled(dom, owner)) {
            mb_add(out, "$a/mb_to_envelope.wav");
            mb_add(out, press_key_prompt(5));
            mb_add(out, "space5");
        }
        mb_add(out, "$a/mb_to_help.wav");
        mb_add(out, press_key_prompt(0));
        mb_add(out, "space20");
        return out;
    }
    if (state == "after_recording") {
        mb_add(out, "$a/mb_after_recording.wav");
        if (!mailbox_escape_target(dom, owner).empty()) {
            mb_add(out, "$a/mb_connect_operator.wav");
            mb_add(out, press_key_prompt(0));
        }
        mb_add(out, "space10 $a/mb_to_send.wav");
        mb_add(out, mb_box_name(owner, language));
        mb_add(out, press_key_prompt(9));
        mb_add(out, "space20");
        return out;
    }
    if (state == "move_mb2") {
        mb_add(out, "$a/mb_move.wav");
        mb_add(out, press_key_prompt(1));
        mb_add(out, "$a/mb_copy.wav");
        mb_add(out, press_key_prompt(2));
        if (memory_table(table_id::messages).get(message, str("type")) != "msg") {
            mb_add(out, "$a/mb_to_comment.wav");
            mb_add(out, press_key_prompt(3));
        }
        str call_language = get_call_language(call);
        if (has_optional_prompt(str("$a/mb_to_mark_urgent.wav"), call_language)) {
            mb_add(out, "$a/mb_to_mark_urgent.wav");
            mb_add(out, press_key_prompt(4));
        }
        if (has_optional_prompt(str("$a/mb_to_mark_private.wav"), call_language)) {
            mb_add(out, "$a/mb_to_mark_private.wav");
            mb_add(out, press_key_prompt(5));
        }
        mb_add(out, "space20");
        return out;
    }
    if (state == "move_confirm") {
        mb_add(out, "$a/mb_to_send.wav");
        mb_add(out, say_digits(keys, language));
        // The comment's key is named: its words are shared with the forward
        // menu, where the key differs.
        mb_add(out, "$a/bi_press_1.wav space10 $a/mb_to_comment.wav $a/bi_press_2.wav space10 $a/mb_to_copy.wav space20");
        return out;
    }
    if (state == "name_play") return name_recording_file(owner);
    if (state == "greet_play") return personal_greeting_file(owner, str("1"));
    if (state == "pin_verify") {
        mb_add(out, "$a/mb_pin_verify1.wav");
        mb_add(out, say_digits(keys, language));
        mb_add(out, "$a/mb_pin_verify2.wav space20");
        return out;
    }
    if (state == "call_back") {
        mb_add(out, "$a/mb_callback_number.wav");
        mb_add(out, say_digits(keys, language));
        mb_add(out, "$a/mb_confirm.wav $a/bi_press_1.wav $a/mb_cancel.wav $a/bi_press_star.wav space20");
        return out;
    }
    for (const mb_fixed_prompt& p : mb_fixed_prompts)
        if (state == p.state) return str(p.list);
    log_domain_message(log_category::app, 7, dom, "Mailbox: Illegal state %s", format_arg_str(state));
    return str();
}

// The current message with its number, envelope and flags, then its file.
str mailbox_cobj::message_prompts(const str& language) {
    str word = list.field(0, ' ');
    int32_t id = word.field(0, ':').to_int();
    if (id == 0) return str();
    int32_t ordinal = word.field(1, ':').to_int();
    const int32_t dom = domain();
    db_table& m = memory_table(table_id::messages);
    str from = address_user(m.get(id, str("from")));
    str to = address_user(m.get(id, str("to")));
    str system_language;
    ctrl_read_registry(setting_language_audio, system_language);
    str received = say_date_time(static_cast<int64_t>(parse_seconds_ms(m.get(id, str("start")))),
                                 static_cast<int64_t>(now_ms()), system_language, extension_timezone(owner));
    str out;
    if (state == "read_env") {
        mb_add(out, "$a/bi_received.wav");
        mb_add(out, received);
        mb_add(out, "space5");
        if (is_dial_string(from)) {
            mb_add(out, "$a/bi_from.wav space5");
            mb_add(out, say_phone_number(call, dom, from));
            mb_add(out, "space5");
        }
        if (is_dial_string(to)) {
            mb_add(out, "space5 $a/bi_to.wav space5");
            mb_add(out, say_phone_number(call, dom, to));
            mb_add(out, "space5");
        }
    } else {
        if (ordinal > 0) {
            mb_add(out, "$a/mb_number.wav");
            mb_add(out, say_number(ordinal, language));
            mb_add(out, "space5");
        }
        if (play_envelope_enabled(dom, owner)) {
            mb_add(out, "$a/bi_received.wav");
            mb_add(out, received);
            mb_add(out, "space5");
            if (is_dial_string(from)) {
                mb_add(out, "$a/bi_from.wav");
                mb_add(out, say_phone_number(call, dom, from));
                mb_add(out, "space5");
            }
            int32_t listener = memory_table(table_id::legs).get(leg, str("ext")).to_int();
            int32_t dest = m.get(id, str("dest")).to_int();
            if (is_dial_string(to) && account_is_extension(listener) && listener != dest && dest != 0) {
                mb_add(out, "$a/bi_to.wav");
                mb_add(out, say_phone_number(call, dom, to));
                mb_add(out, "space5");
            }
        }
    }
    for (const char* flag : {"urgent", "private", "deleted"})
        if (message_has_flag(id, str(flag))) mb_add(out, str("$a/mb_marked_%s.wav", format_arg_str(str(flag))));
    mb_add(out, m.get(id, str("filename")));
    return out;
}
