// The recording player: choosing, announcing, marking and following up
// call recordings ("recs" rows; the call's "cdr" row tells who called).
#include "apps/starcode/starcode_recording_player.h"

#include <algorithm>
#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/permission_checks.h"
#include "apps/spoken_numbers.h"
#include "apps/starcode/recording_access.h"
#include "apps/starcode/starcode_cobj.h"
#include "channel/audio_posters.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/setting_list.h"
#include "core/time_zone.h"
#include "db/disk_table.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/email_services.h"
#include "system/registry.h"

namespace {

bool may_play(int32_t user, int32_t owner) {
    return has_permission_on(user, owner, str(permission_word::playrec)) ||
           has_permission_on(user, owner, str(permission_word::manrec));
}

bool recording_enabled(int32_t domain) {
    str enabled = memory_table(table_id::domains).get(domain, str("rec_enabled"));
    if (enabled.empty()) enabled = ctrl_read_registry(setting_rec_default_enabled);
    return enabled == "true";
}

// The unlistened recordings of the owner, oldest (lowest id) first.
std::vector<int32_t> unlistened(int32_t owner) {
    disk_table& recs = disk_table_of(table_id::recs);
    std::vector<int32_t> ids;
    for (int32_t id : recs.select(str(account_is_extension(owner) ? "e" : "a"), str(owner, 0)))
        if (recs.get(id, str("s")).empty()) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

int cdr_of_recording(int32_t recording) {
    str call = disk_table_of(table_id::recs).get(recording, str("c"));
    return call.empty() ? 0 : disk_table_of(table_id::cdr).find(str("i"), call);
}

str user_part(const str& address) { return name_addr(address).uri().get_user(); }

str press_key_item(const char* key, const char* prompt) {
    return str("%s %s space10", format_arg_str(str(prompt)), format_arg_str(press_key_prompt_named(str(key))));
}

str announcement(starcode_cobj& c) {
    int32_t recording = c.i2.to_int();
    disk_table& recs = disk_table_of(table_id::recs);
    str items;
    auto add = [&items](const str& more) {
        if (more.empty()) return;
        items = items.empty() ? more : str("%s %s", format_arg_str(items), format_arg_str(more));
    };
    if (!c.i5.empty()) {
        str language = memory_table(table_id::cobjs).get(c.id, str("lang"));
        str t = recs.get(recording, str("t"));
        int64_t event_ms = t.field(0, '.').to_int64() * 1000 + t.field(1, '.').left(3).to_int();
        add(str("$a/bi_received.wav"));
        add(say_date_time(event_ms, static_cast<int64_t>(now_ms()), language, extension_timezone(c.iu)));
        int cdr = cdr_of_recording(recording);
        if (cdr != 0) {
            disk_table& cdrs = disk_table_of(table_id::cdr);
            str from = user_part(cdrs.get(cdr, str("f")));
            str to = user_part(cdrs.get(cdr, str("t")));
            if (is_dial_string(from)) add(str("$a/bi_from.wav %s", format_arg_str(say_phone_number(c.id, c.domain, from))));
            if (is_dial_string(to)) add(str("$a/bi_to.wav %s", format_arg_str(say_phone_number(c.id, c.domain, to))));
        }
    }
    add(str("%s %s", format_arg_str(recs.get(recording, str("f"))), format_arg_str(str("$m/bi_gong1.wav"))));
    if (recording_access_hooks().log_recording_access) {
        db_table& legs = memory_table(table_id::legs);
        recording_access_hooks().log_recording_access(recording, account_name(c.iu), legs.get(c.leg, str("ua")),
                                                      legs.get(c.leg, str("source")));
    }
    return items;
}

void set_speed(starcode_cobj& c, int32_t speed) {
    post_set_playback_speed(memory_table(table_id::legs).get(c.leg, str("id")), speed);
    c.i3 = str(speed, 0);
}

}  // namespace

str starcode_play_recordings_code(starcode_cobj& c, bool exact, const str& argument) {
    if (exact) {
        if (!has_permission(c.iu, str(permission_word::playrec)) && !has_permission(c.iu, str(permission_word::manrec)))
            return str("not_allowed");
        c.i1 = str();
    } else {
        c.i1 = argument;
    }
    c.i2 = str();
    c.i3 = str();
    if (exact) return str("rec_play1");
    int32_t owner = find_account(c.domain, argument);
    return str(recording_enabled(c.domain) && owner != 0 && may_play(c.iu, owner) ? "rec_play1" : "not_allowed");
}

str starcode_cobj::select_recording(int32_t count) {
    int32_t owner = iu;
    if (!i1.empty()) {
        owner = find_account(domain, i1);
        if (owner == 0) return str("not_exist");
        if (owner != iu && !may_play(iu, owner)) return str("not_allowed");
    }
    std::vector<int32_t> list = unlistened(owner);
    int32_t current = i2.to_int();
    if (current == 0) {
        current = list.empty() ? 0 : list.back();
    } else {
        // The current recording counts as listed even when it was just
        // marked listened: the move starts from it.
        auto at = std::lower_bound(list.begin(), list.end(), current);
        if (at == list.end() || *at != current) at = list.insert(at, current);
        int64_t position = (at - list.begin()) + static_cast<int64_t>(count);
        current = position < 0 || position >= static_cast<int64_t>(list.size()) ? 0 : list[position];
    }
    i2 = str(current, 0);
    return str("rec_play2");
}

void starcode_cobj::mark_recording(bool listened) {
    int32_t recording = i2.to_int();
    disk_table& recs = disk_table_of(table_id::recs);
    if (!recs.exists(recording)) return;
    recs.set(recording, str("s"), str(listened ? "r" : ""), true);
}

bool starcode_cobj::send_recording_follow_up() {
    int cdr = cdr_of_recording(i2.to_int());
    if (cdr == 0) return false;
    disk_table& cdrs = disk_table_of(table_id::cdr);
    local_time start = get_localtime3(static_cast<uint32_t>(cdrs.get(cdr, str("t0")).to_int64()),
                                      extension_timezone(iu));
    str when("%s%s%s%s%s%s", format_arg_str(str(start.year, 4)), format_arg_str(str(start.month, 2)),
             format_arg_str(str(start.day, 2)), format_arg_str(str(start.hour, 2)),
             format_arg_str(str(start.minute, 2)), format_arg_str(str(start.second, 2)));
    str body("From: %s\r\nTo: %s\r\nDomain: %s\r\nStart: %s\r\n", format_arg_str(cdrs.get(cdr, str("f"))),
             format_arg_str(cdrs.get(cdr, str("t"))), format_arg_str(domain_name(cdrs.get(cdr, str("d")).to_int())),
             format_arg_str(when));
    email_header_list headers;
    email_set_header(str("Content-Type"), str("text/plain"), headers, true);
    email_set_header(str("Subject"), str("Follow-up on recording"), headers, true);
    if (const auto send = email_hooks().send_email_to_user) send(iu, body, headers, {});
    return true;
}

str recording_player_prompt(starcode_cobj& c) {
    if (c.is == "rec_play1") return press_key_item("6", "$a/aa_play_mark.wav");
    if (c.is == "rec_play2") return c.i2.to_int() == 0 ? str("$a/mb_end_of_message.wav space50") : announcement(c);
    if (!(c.is == "rec_play3")) return str();
    struct item {
        const char* key;
        const char* prompt;
    };
    constexpr item menu[] = {
        {"1", "$a/aa_play_reverse.wav"}, {"2", "$a/aa_play_stop.wav"},   {"3", "$a/aa_play_fastforward.wav"},
        {"4", "$a/aa_play_again.wav"},   {"5", "$a/aa_play_toggle.wav"}, {"6", "$a/aa_play_mark.wav"},
        {"7", "$a/aa_play_prev10.wav"},  {"8", "$a/aa_play_unread.wav"}, {"9", "$a/aa_play_next10.wav"},
        {"*", "$a/aa_play_prev.wav"},    {"#", "$a/aa_play_next.wav"},
    };
    str items;
    for (const item& i : menu) {
        str one = press_key_item(i.key, i.prompt);
        items = items.empty() ? one : str("%s %s", format_arg_str(items), format_arg_str(one));
    }
    return items;
}

bool recording_player_key(starcode_cobj& c, const str& key) {
    if (!(c.is == "rec_play1") && !(c.is == "rec_play2") && !(c.is == "rec_play3")) return false;
    struct move {
        const char* key;
        int32_t count;
        int8_t mark;  // -1 none, 0 unlistened, 1 listened
        bool follow_up;
    };
    constexpr move moves[] = {
        {"#", -1, 1, false}, {"*", 1, -1, false}, {"7", 10, -1, false}, {"9", -10, -1, false},
        {"8", -1, 0, false}, {"4", 0, -1, false}, {"6", -1, 1, true},
    };
    for (const move& m : moves) {
        if (!(key == m.key)) continue;
        if (m.mark >= 0) c.mark_recording(m.mark == 1);
        if (m.follow_up) c.send_recording_follow_up();
        c.set_step(c.select_recording(m.count));
        return true;
    }
    int32_t speed = c.i3.to_int();
    if (key == "5") c.i5 = str(c.i5.empty() ? "true" : "");
    else if (key == "1") set_speed(c, speed < 0 ? speed - 1 : -1);
    else if (key == "2") set_speed(c, c.i3.empty() || c.i3 == "1" ? 0 : 1);
    else if (key == "3") set_speed(c, speed < 2 ? 2 : speed + 1);
    else if (key == "0") c.set_step(str("rec_play3"));
    return true;
}

bool recording_player_eof(starcode_cobj& c) {
    if (!(c.is == "rec_play1") && !(c.is == "rec_play2") && !(c.is == "rec_play3")) return false;
    if (c.is == "rec_play2") c.mark_recording(true);
    c.set_step(c.select_recording(-1));
    return true;
}
