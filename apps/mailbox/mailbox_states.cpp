// A mailbox call's moves outside the keypad: entering a state with its
// timers, recordings and message rows; the end of a deposited message;
// stepping through the owner's messages; the end of audio, the timers and
// the start of fax reception.
#include <set>

#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "apps/mailbox/greeting_files.h"
#include "apps/mailbox/mailbox_cobj.h"
#include "apps/mailbox/message_flags.h"
#include "apps/mailbox/message_store.h"
#include "apps/mailbox/message_waiting.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_lookups.h"
#include "calls/call_state_times.h"
#include "channel/audio_posters.h"
#include "channel/call_posters.h"
#include "channel/record_posters.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "system/audio_languages.h"
#include "system/registry.h"

namespace {

db_table& mb_messages() { return memory_table(table_id::messages); }

bool mb_is_recording_state(const str& state) {
    return state == "record" || state == "name_rec" || state == "greet_rec" || state == "rec2" ||
           state == "move_rec2";
}

bool mb_is_playback_state(const str& state) { return state == "read_short" || state == "read_env"; }

// The longest message (and spoken comment) in seconds; 0 or less: no limit.
int32_t mb_max_duration(int32_t domain) {
    str value = memory_table(table_id::domains).get(domain, str("max_mb_duration"));
    if (value.empty()) ctrl_read_registry(setting_max_mb_duration, value);
    return value.to_int();
}

str mb_compress(int32_t domain) { return memory_table(table_id::domains).get(domain, str("mb_compress")); }

}  // namespace

void mailbox_cobj::enter_state(const str& next) {
    const int32_t dom = domain();
    const str old = state;
    const int32_t longest = mb_max_duration(dom);
    if (mb_is_playback_state(old) || next == "record") arm_inactivity_timer(longest > 0 ? longest : 3300);
    if (next == "record") {
        disk_table& cdre = disk_table_of(table_id::cdre);
        id_set rows;
        cdre.select2_into(rows, str("i"), memory_table(table_id::cobjs).get(call, str("id")), str("u"),
                          str(owner, 0));
        for (int row : rows) {
            if (cdre.get(row, str("ct")) == "m") cdre.set(row, str("rd"), str("true"), true);
            break;
        }
    }
    if (next == "menu") purge_composed_messages(owner);
    update_call_state_times(call, state_time_column(next));
    if (!(next == old) && old == "record") finish_recording(0);
    state = next;
    if (mb_is_playback_state(next)) speed = str("1");
    else if (next == "wait_pin") schedule_call_object_callback(call, 5000, str("nopin"), str(), false);
    if (mb_is_playback_state(old)) post_set_playback_speed(port, 1);
    pending = mailbox_prompts(0);
    if (!pending.empty()) {
        if (mb_is_recording_state(old)) post_set_recording(port, str("mailbox"), str(), str(), false, str());
        play_prompts();
        return;
    }
    auto answer = [&] {
        dialog_state d;
        d.leg = leg;
        d.port = port;
        d.code = 200;
        d.reason = str("Ok");
        post_dialog_state(d);
    };
    if (next == "record") {
        message = new_message_file(call, owner, str("com"), str("wav"));
        answer();
        post_set_recording(port, str("mailbox"), mb_messages().get(message, str("filename")), mb_compress(dom), false,
                           str());
        if (longest > 0) schedule_call_object_callback(call, int64_t{longest} * 1000, str("stop"), str(), false);
    } else if (next == "rec2") {
        message = new_message_file(call, owner, str("msg"), str("wav"));
        answer();
        post_set_recording(port, str("mailbox"), mb_messages().get(message, str("filename")), str("ulaw"), false,
                           str());
    } else if (next == "name_rec") {
        answer();
        post_set_recording(port, str("mailbox"), name_recording_file(owner), str("ulaw"), false, str());
    } else if (next == "greet_rec") {
        std::set<str> keys = split_words_to_set(owner_setting("personal_greetings"), ' ');
        keys.insert(str("1"));
        set_account_settings(owner, str("personal_greetings"), join_set_blank(keys));
        answer();
        post_set_recording(port, str("mailbox"), personal_greeting_file(owner, str("1")), str("ulaw"), false, str());
    } else if (next == "move_rec2") {
        int32_t current = list.field(0, ' ').field(0, ':').to_int();
        if (current == 0) return;
        str file = comment_file_name(current);
        mb_messages().set(current, str("comment"), file, db_write::notify);
        answer();
        post_set_recording(port, str("mailbox"), file, mb_compress(dom), false, str());
        if (longest > 0) schedule_call_object_callback(call, int64_t{longest} * 1000, str("comment"), str(), false);
    }
}

void mailbox_cobj::finish_recording(int32_t minimum_seconds) {
    post_set_recording(port, str("mailbox"), str(), str(), false, str());
    db_table& m = mb_messages();
    uint64_t start = parse_seconds_ms(m.get(message, str("start")));
    uint64_t now = now_ms();
    int64_t length = now > start ? static_cast<int64_t>(now - start) : 0;
    if (minimum_seconds <= 0 || length >= int64_t{minimum_seconds} * 1000) {
        m.set(message, str("type"), str("vmail"), db_write::none);
        m.set(message, str("callid"), memory_table(table_id::legs).get(leg, str("cid")), db_write::none);
        m.set(message, str("duration"), str(static_cast<int32_t>(length / 1000), 0), db_write::none);
        // A row whose file the disk refused is gone again.
        const str from = m.get(message, str("from"));
        if (!m.write_row(message, true))
            log_domain_message(log_category::app, 5, domain(), "Voicemail from %s to %s could not be stored, discarding it",
                               format_arg_str(from), format_arg_str(account_name(owner)));
        return;
    }
    log_domain_message(log_category::app, 5, domain(), "Voicemail from %s to %s too short, discarding it",
                       format_arg_str(m.get(message, str("from"))), format_arg_str(account_name(owner)));
    delete_voicemail_message(message);
}

void mailbox_cobj::select_next_message(bool advance) {
    db_table& m = mb_messages();
    for (;;) {
        if (advance) {
            int blank = list.find_char(' ');
            list = blank < 0 ? str() : list.mid(blank + 1).trim(' ');
        }
        if (list.empty()) {
            enter_state(str("menu"));
            return;
        }
        message = list.field(0, ' ').field(0, ':').to_int();
        if (m.exists(message)) break;
        advance = true;
    }
    str call_id = m.get(message, str("callid"));
    if (m.get(message, str("delcopy")) == "true" && !call_id.empty()) {
        for (int copy : m.select(str("callid"), call_id)) {
            if (copy == message) continue;
            int32_t copy_owner = m.get(copy, str("user")).to_int();
            delete_voicemail_message(copy);
            update_mwi(copy_owner);
        }
    }
    enter_state(str("read_short"));
}

void mailbox_cobj::end_call() {
    update_call_state_times(call, str());
    dialog_state d;
    d.leg = leg;
    d.port = port;
    d.code = 487;
    d.reason = str("Temporarily Unavailable");
    post_dialog_state(d);
}

void mailbox_cobj::on_eof() {
    if (play_prompts()) return;
    // States whose prompts repeat until a key or the inactivity timer.
    for (const char* repeat : {"menu", "name_greet", "name_postrec", "greet_postrec", "after_recording", "move_mb2"}) {
        if (state == repeat) {
            enter_state(state);
            return;
        }
    }
    if (state == "full" || state == "thanks" || state == "thanks2" || state == "anorec" || state == "annfax") {
        end_call();
    } else if (state == "announcement" || state == "announcement2" || state == "announcement3") {
        if (owner_setting("mb_enable") == "fax") end_call();
        else enter_state(str("record"));
    } else if (state == "record") {
        enter_state(str("thanks"));
    } else if (state == "read_messages" || state == "message_deleted" || state == "move_confirm") {
        select_next_message(false);
    } else if (mb_is_playback_state(state)) {
        enter_state(str("next_message"));
    } else if (state == "next_message") {
        int32_t heard = list.field(0, ' ').field(0, ':').to_int();
        select_next_message(true);
        if (mb_messages().exists(heard)) mb_messages().set(heard, str("new"), str("false"), db_write::notify);
    } else if (state == "move_rec2") {
        enter_state(str(has_optional_prompt(str("$a/mb_to_move2.wav"), get_call_language(call)) ? "move_mb2"
                                                                                                 : "move_confirm"));
    } else if (state == "mm2") {
        enter_state(str(list.empty() ? "menu" : "move_mb2"));
    } else if (state == "mm3") {
        if (mb_messages().exists(message) && mb_messages().get(message, str("type")) == "msg")
            enter_state(str("menu"));
        else
            select_next_message(false);
    } else if (state == "fax") {
        start_fax_reception(false);
    } else {
        struct step {
            const char* from;
            const char* to;
        };
        static constexpr step steps[] = {
            {"rec1", "rec2"},           {"name_prerec", "name_rec"},    {"greet_prerec", "greet_rec"},
            {"name_rec", "name_postrec"}, {"name_play", "name_postrec"}, {"greet_rec", "greet_postrec"},
            {"greet_play", "greet_postrec"}, {"wrong_pin", "ask_pin"},   {"move_rec1", "move_rec2"},
            {"mm1", "mm3"},
        };
        for (const step& s : steps) {
            if (state == s.from) {
                enter_state(str(s.to));
                return;
            }
        }
    }
}

void mailbox_cobj::on_timeout(const str& name) {
    if (name == "stop") {
        if (!(state == "record")) return;
        schedule_call_object_callback(call, 30000, str("inactive"), str(), false);
        enter_state(str("after_recording"));
    } else if (name == "comment") {
        if (state == "move_rec2") on_eof();
    } else if (name == "nopin") {
        if (state == "wait_pin" || state == "ask_pin") enter_state(str("wrong_pin"));
    } else if (name == "inactive") {
        if (mb_is_playback_state(state) || state == "next_message") {
            schedule_call_object_callback(call, 300000, str("inactive"), str(), false);
            return;
        }
        int32_t ended = call;
        on_hangup();
        hangup_call(ended, 486, str("Busy Here"), false);
    } else if (name == "force_t38") {
        if (!(state == "annfax")) return;
        state = str("fax");
        start_fax_reception(true);
    }
}

void mailbox_cobj::start_fax_reception(bool answer_tone) {
    cancel_call_object_callbacks(call, false);
    int32_t id = new_message_file(call, owner, str("fax"), str("pdf"));
    str file = mb_messages().get(id, str("filename"));
    int32_t trunk = memory_table(table_id::legs).get(leg, str("trunk")).to_int();
    str allowed;
    if (trunk != 0) allowed = memory_table(table_id::trunks).get(trunk, str("t38_enabled"));
    else ctrl_read_registry(setting_t38_enabled, allowed);
    post_start_t38(port, file, answer_tone, allowed != "false");
}
