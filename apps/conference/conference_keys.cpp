// The key menu of a joined call and the member list that a chair can have
// mailed.  The sequences are system settings read at each key; a sequence
// starts with '*' and is matched after each further digit, so "*1" then
// "1" makes "*11", which matches nothing until the next '*'.
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/conference/conference_cobj.h"
#include "apps/notices/template_notices.h"
#include "channel/call_posters.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/registry.h"

namespace {

enum class menu_action : uint8_t { terminate, list, mute, unmute, mute_all, unmute_all };

struct menu_entry {
    menu_action action;
    int setting;
    bool chair_only;
};

// In the order in which a sequence is matched.
constexpr menu_entry menu[] = {
    {menu_action::terminate, setting_conf_terminate, true}, {menu_action::list, setting_conf_list, true},
    {menu_action::mute, setting_conf_mute, false},          {menu_action::unmute, setting_conf_unmute, false},
    {menu_action::mute_all, setting_conf_muteall, true},    {menu_action::unmute_all, setting_conf_unmuteall, true},
};

// Keys since the last '*' are a short sequence; a member who keeps typing
// digits without a '*' is not stored without end.
constexpr int key_buffer_limit = 32;

str two_digits(int32_t v) { return str("%02d", format_arg_int(v)); }

}  // namespace

void conference_cobj::key_menu(const str& keys) {
    if (keys.empty()) return;
    char first = static_cast<char>(keys.at(0));
    if (first == '*') {
        keys_ = str("*");
        return;
    }
    if (first < '0' || first > '9') return;
    if (keys_.length() + keys.length() > key_buffer_limit) return;
    keys_ += keys;
    bool chair = role_ == "chair";
    for (const menu_entry& entry : menu) {
        str sequence = ctrl_read_registry(entry.setting);
        if (sequence.empty() || sequence != keys_ || (entry.chair_only && !chair)) continue;
        int32_t caller = memory_table(table_id::legs).get(leg_, str("ext")).to_int();
        switch (entry.action) {
            case menu_action::terminate:
                log_domain_message(log_category::app, 4, domain(), "Conference cleared up by pressing %s",
                                   format_arg_str(sequence));
                hang_up_others(sequence);
                break;
            case menu_action::list:
                if (caller == 0) break;
                send_participant_list(caller);
                log_domain_message(log_category::app, 8, domain(),
                                   "Conference: %s is pressed, sending the participant list", format_arg_str(keys_));
                break;
            case menu_action::mute:
                log_domain_message(log_category::app, 8, domain(), "Conference: %s is pressed, mute the leg %s",
                                   format_arg_str(keys_), format_arg_str(port_));
                post_call_mute(port_, true, caller);
                break;
            case menu_action::unmute:
                log_domain_message(log_category::app, 8, domain(), "Conference: %s is pressed, unmute the leg %s",
                                   format_arg_str(keys_), format_arg_str(port_));
                post_call_mute(port_, false, caller);
                stop_moh_of_others(cobj_);
                break;
            case menu_action::mute_all:
                log_domain_message(log_category::app, 8, domain(), "Conference: %s is pressed, mute the conf %s users",
                                   format_arg_str(keys_), format_arg_str(key_));
                post_conf_mute(mixer_key(), true);
                break;
            case menu_action::unmute_all:
                log_domain_message(log_category::app, 8, domain(),
                                   "Conference: %s is pressed, unmute the conf %s users", format_arg_str(keys_),
                                   format_arg_str(key_));
                post_conf_mute(mixer_key(), false);
                stop_moh_of_others(cobj_);
                break;
        }
        return;
    }
}

void conference_cobj::send_participant_list(int32_t extension) {
    if (get_account_setting(extension, str("email_address")).empty()) return;
    db_table& cobjs = memory_table(table_id::cobjs);
    str zone = extension_timezone(extension);
    str rows;
    for (int32_t member : cobjs.select2(str("iu"), str(room_, 0), str("i4"), key_)) {
        uint64_t joined = parse_seconds_ms(cobjs.get(member, str("i5")));
        local_time t = get_localtime3(static_cast<uint32_t>(joined / 1000), zone);
        str when("%s/%s/%s %s:%s:%s", format_arg_str(str("%04d", format_arg_int(t.year))),
                 format_arg_str(two_digits(t.month)), format_arg_str(two_digits(t.day)),
                 format_arg_str(two_digits(t.hour)), format_arg_str(two_digits(t.minute)),
                 format_arg_str(two_digits(t.second)));
        str caller = name_addr(cobjs.get(member, str("from"))).uri().get_user();
        rows += str("<tr><td>%s</td><td>%s</td>\r\n", format_arg_str(when), format_arg_str(caller));
    }
    variable_map variables;
    variables[str("conference")] = account_name(room_);
    variables[str("participants")] = rows;
    variables[str("user")] = str(extension, 0);
    email_header_list headers;
    str body = expand_notice("email_confstat.htm", account_domain(extension), account_notice_language(extension), variables,
                             headers);
    mail_notice_to_user(extension, body, headers, {});
}
