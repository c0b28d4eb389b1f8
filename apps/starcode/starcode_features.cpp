// The star codes for forwarding, do-not-disturb and blocking.
#include "apps/starcode/starcode_features.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_registrations.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/extension_change_log.h"
#include "accounts/permission_checks.h"
#include "apps/extension/do_not_disturb.h"
#include "apps/mailbox/message_waiting.h"
#include "apps/notices/extension_status.h"
#include "apps/starcode/starcode_cobj.h"
#include "apps/system_calls/camp_on_callbacks.h"
#include "core/format.h"
#include "db/permission_names.h"
#include "db/schema.h"

void starcode_change_log(const starcode_cobj& c, int32_t account, const str& text) {
    add_extlog_entry(account, leg_address_variables(c.leg), text);
}

void starcode_change_setting(const starcode_cobj& c, const char* log_text, const str& code, const char* name,
                             const str& value, bool notify) {
    starcode_change_log(c, c.iu, str(log_text, format_arg_str(code)));
    set_account_settings(c.iu, str(name), value);
    if (notify) send_extension_status(c.iu, true, false);
}

str starcode_forward(starcode_cobj& c, forward_kind kind, const str& code, const str& argument) {
    static constexpr const char* asking[] = {"cfae", "cfbe", "cfne"};
    if (argument.empty()) return str(asking[static_cast<int>(kind)]);
    c.i1 = argument;
    switch (kind) {
        case forward_kind::all:
            if (c.i1.at(0) == '-') c.i1 = c.i1.mid(1);
            if (find_account(c.domain, c.i1) == c.iu) {
                starcode_change_setting(c, "Call redirection (%s)", code, "cfa", str(), true);
                return str("cfad");
            }
            starcode_change_setting(c, "Set call redirection (%s)", code, "cfa", c.i1, true);
            return str("cfae2");
        case forward_kind::busy:
            starcode_change_setting(c, "Call forward on busy (%s)", code, "cfb", argument, true);
            return str("cfbe2");
        case forward_kind::no_answer:
            starcode_change_setting(c, "Call forward on no answer (%s)", code, "cfn", argument, true);
            return str("cfne2");
    }
    return str("unavail");
}

str starcode_group_redirection(starcode_cobj& c, const str& argument) {
    if (!has_permission(c.iu, str(permission_word::redir))) return str("not_allowed");
    c.i2 = argument;
    if (argument.empty()) return str("cfaa");
    int32_t group = find_account(c.domain, argument);
    if (group == 0) return str("not_exist");
    if (account_is_attendant(group) || account_is_acd(group) || account_is_hunt_group(group)) return str("cfaa");
    return str("not_allowed");
}

str starcode_do_not_disturb(starcode_cobj& c, const str& code) {
    auto is_code = [&](const char* column) {
        str value = c.code_column(column);
        return !value.empty() && code == value;
    };
    bool off = is_code("code_dndd");
    bool on = is_code("code_dnde");
    bool toggle = is_code("code_dndt");
    if (!off && !on && !toggle) return str();
    if (toggle || (off && on)) {
        off = get_account_setting(c.iu, str("dnd")) == "true";
        on = !off;
    }
    if (off) {
        starcode_change_log(c, c.iu, str("DND off (%s)", format_arg_str(code)));
        set_extension_dnd_default(c.iu, str("false"));
        // Idle but for this call: a call-back waiting for the user starts.
        int32_t own = memory_table(table_id::legs).get(c.leg, str("ext")) == str(c.iu, 0) ? 1 : 0;
        if (count_extension_legs(c.iu) == own) check_auto_callbacks(c.iu);
        return str("dndd");
    }
    starcode_change_log(c, c.iu, str("DND on (%s)", format_arg_str(code)));
    set_extension_dnd_default(c.iu, str("true"));
    return str("dnde");
}

str starcode_voicemail_email(starcode_cobj& c, const str& code, bool on) {
    if (!on) {
        starcode_change_setting(c, "Deactivate voicemail (%s)", code, "vmail_option", str("keep"), false);
        set_account_settings(c.iu, str("email_vmail"), str("none"));
        return str("vmd");
    }
    if (get_account_setting(c.iu, str("email_address")).empty()) return str("unavail");
    starcode_change_setting(c, "Activate voicemail (%s)", code, "vmail_option", str("read"), false);
    set_account_settings(c.iu, str("email_vmail"), str("attach"));
    return str("vme");
}

str starcode_clear_vm_indicator(starcode_cobj& c, const str& code) {
    starcode_change_setting(c, "Clear VM indicator (%s)", code, "vm_indicator", str(), false);
    notify_new_voicemail(c.iu, 0);
    return str("clrvm");
}
