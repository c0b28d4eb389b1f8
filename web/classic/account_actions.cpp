// Actions on selected accounts (see the header).
#include "web/classic/account_actions.h"

#include <set>

#include "accounts/account_deletion.h"
#include "accounts/account_enabling.h"
#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/click_to_dial_links.h"
#include "accounts/extension_reset.h"
#include "accounts/extension_security.h"
#include "accounts/mac_account_index.h"
#include "accounts/mac_binding.h"
#include "accounts/phone_resync.h"
#include "accounts/registered_contacts.h"
#include "apps/extension/do_not_disturb.h"
#include "apps/mailbox/greeting_files.h"
#include "apps/notices/credential_notices.h"
#include "channel/audio_posters.h"
#include "core/clock.h"
#include "core/random.h"
#include "core/split_join.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "provisioning/function_keys.h"
#include "system/registry.h"
#include "web/classic/form_permissions.h"
#include "web/http/own_origins.h"
#include "web/http/request_author.h"
#include "web/http_request.h"

namespace {

// What every account of one action shares.
struct action_context {
    http_request& c;
    int32_t domain;
    extlog_author author;
};

enum class accounts_of { found, extensions };
using account_effect = void (*)(action_context& context, int32_t account);

struct account_action {
    const char* word;
    accounts_of kind;
    const char* log_text;  // nullptr: none, or the effect writes its own
    account_effect effect;
};

db_table& users() { return memory_table(table_id::users); }

void set_setting(int32_t account, const char* column, const str& value) {
    set_account_settings(account, str(column), value);
}

// The app's push registrations go with their registrations.
void remove_cellphone(action_context&, int32_t account) {
    set_setting(account, "cell_dis", str());
    set_setting(account, "cell_in", str());
    db_table& pushes = memory_table(table_id::fcmregs);
    db_table& regs = memory_table(table_id::registrations);
    for (int32_t push : pushes.select(str("user"), str(account, 0))) {
        const str token = pushes.get(push, str("token"));
        if (!token.empty())
            for (int32_t reg : regs.select(str("callid"), token)) regs.delete_row(reg);
        pushes.delete_row(push);
    }
}

void open_pnp(action_context& k, int32_t account) {
    int32_t minutes = ctrl_read_registry(setting_pnp_duration).to_int();
    if (minutes <= 0) minutes = 10;
    open_plug_and_play(account, minutes, k.author);
}

void set_visible(int32_t account, const char* value) {
    if (users().exists(account)) users().set(account, str("visible"), str(value), db_write::notify);
}

void reset_name(action_context&, int32_t account) {
    for (const char* column : {"first_name", "display_name", "position"}) set_setting(account, column, str());
    users().set(account, str("department"), str(), db_write::none);
    users().set(account, str("building"), str(), db_write::notify);
}

void clear_picture(action_context& k, int32_t account) {
    const str file = picture_file(account);
    if (!file.empty()) post_delete_file(k.domain, file, false);
    set_setting(account, "picture", str());
}

// The links of a welcome e-mail: the domain's own web address when the
// administrator works on the machine itself ("localhost" is no address
// for the user), else the address the administrator reached.
void send_welcome(action_context& k, int32_t account) {
    send_welcome_email(account, k.c.host == "localhost" ? domain_base_url(k.domain) : request_origin(k.c));
}

void clear_history(action_context&, int32_t account) {
    disk_table& history = disk_table_of(table_id::cdre);
    history.delete_rows(history.select(str("u"), str(account, 0)));
}

void reset_phone_passwords(action_context&, int32_t account) {
    db_table& macs = memory_table(table_id::macs);
    for (int32_t mac : macs_of_account(account)) macs.set(mac, str("pass"), random_alnum(16), db_write::notify);
}

void reset_buttons(action_context&, int32_t account) {
    db_table& macs = memory_table(table_id::macs);
    for (int32_t mac : macs_of_account(account)) {
        macs.set(mac, str("buttons"), str(), db_write::none);
        macs.set(mac, str("templ"), str(), db_write::notify);
        load_account_buttons(mac, str());
    }
}

// clang-format off
constexpr account_action account_actions[] = {
    {"reboot_selected",  accounts_of::found,      nullptr, [](action_context&, int32_t a) { reboot_account_phones(a); }},
    {"open_pnp",         accounts_of::extensions, nullptr, open_pnp},
    {"resync_selected",  accounts_of::found,      nullptr, [](action_context&, int32_t a) { resync_account_phones(a); }},
    {"remove_cellphone", accounts_of::extensions, "Remove cell phone", remove_cellphone},
    {"remove_email",     accounts_of::extensions, "Remove email address",
     [](action_context&, int32_t a) { set_setting(a, "email_address", str()); }},
    {"remove_mac",       accounts_of::extensions, "Remove MAC",
     [](action_context&, int32_t a) { set_user_mac_addresses(a, account_domain(a), std::set<str>()); }},
    {"clear_reg",        accounts_of::found,      nullptr,
     [](action_context&, int32_t a) { delete_account_registrations(a); }},
    {"reset_dnd",        accounts_of::extensions, "Reset DND",
     [](action_context&, int32_t a) { set_extension_dnd_default(a, str("false")); }},
    {"adrbook_on",       accounts_of::found,      nullptr, [](action_context&, int32_t a) { set_visible(a, "true"); }},
    {"adrbook_off",      accounts_of::found,      nullptr, [](action_context&, int32_t a) { set_visible(a, "false"); }},
    {"turnoff_vpa",      accounts_of::extensions, "Turn VPA off",
     [](action_context&, int32_t a) { set_setting(a, "no_vpa", str("true")); }},
    {"secure_extension", accounts_of::extensions, nullptr,
     [](action_context& k, int32_t a) { secure_extension(a, k.author); }},
    {"welcome_email",    accounts_of::extensions, nullptr, send_welcome},
    {"cleanup_ext",      accounts_of::extensions, nullptr,
     [](action_context& k, int32_t a) { cleanup_extension(a, k.author, true); }},
    {"delete_vmail",     accounts_of::extensions, nullptr,
     [](action_context&, int32_t a) { delete_all_voicemail(a); }},
    {"ext_type_hotel",   accounts_of::extensions, nullptr,
     [](action_context&, int32_t a) { set_setting(a, "euse", str("hotel")); }},
    {"ext_type_class",   accounts_of::extensions, nullptr,
     [](action_context&, int32_t a) { set_setting(a, "euse", str("class")); }},
    {"ext_type_none",    accounts_of::extensions, nullptr, [](action_context&, int32_t a) { set_setting(a, "euse", str()); }},
    {"set_dialplan",     accounts_of::found,      nullptr,
     [](action_context& k, int32_t a) {
         users().set(a, str("dial_plan"), form_value(k.c.params, "set_dialplan"), db_write::notify);
     }},
    {"reset_web_pass",   accounts_of::found,      nullptr,
     [](action_context&, int32_t a) { set_setting(a, "web_pass", random_token16()); }},
    {"reset_sip_pass",   accounts_of::found,      nullptr,
     [](action_context&, int32_t a) { set_setting(a, "password", random_token16()); }},
    {"reset_pin",        accounts_of::found,      nullptr, [](action_context&, int32_t a) { set_setting(a, "mb_pin", str()); }},
    {"reset_name",       accounts_of::found,      nullptr, reset_name},
    {"reset_mailbox",    accounts_of::found,      nullptr, [](action_context&, int32_t a) { reset_mailbox(a); }},
    {"clear_history",    accounts_of::found,      nullptr, clear_history},
    {"clear_picture",    accounts_of::found,      nullptr, clear_picture},
    {"reset_mac_pass",   accounts_of::found,      nullptr, reset_phone_passwords},
    {"reset_buttons",    accounts_of::found,      nullptr, reset_buttons},
};
// clang-format on
static_assert(std::size(account_actions) == 28, "one row per word of the actions menu");

// The account of each selected name, through the domain's aliases (so
// that disabled accounts are found).
template <class Act>
void for_aliased_accounts(int32_t domain, const std::map<str, str>& params, Act act) {
    db_table& aliases = memory_table(table_id::user_alias);
    for (const str& name : split_words(form_value(params, "accounts"), ' ')) {
        const int32_t alias = aliases.find2(str("domain"), str(domain, 0), str("name"), name);
        const int32_t account = alias == 0 ? 0 : aliases.get(alias, str("user")).to_int();
        if (account != 0) act(account);
    }
}

}  // namespace

bool account_action_by_name(http_request& c, int32_t domain, const str& word) {
    for (const account_action& action : account_actions) {
        if (!(word == action.word)) continue;
        action_context context{c, domain, request_author(c)};
        for (const str& name : split_words(form_value(c.params, "accounts"), ' ')) {
            const int32_t account = find_account(domain, name);
            if (account == 0 || (action.kind == accounts_of::extensions && !account_is_extension(account))) continue;
            if (action.log_text) add_extlog_entry(account, context.author, str(action.log_text));
            action.effect(context, account);
        }
        return true;
    }
    return false;
}

void delete_selected_accounts(int32_t domain, const std::map<str, str>& params) {
    for_aliased_accounts(domain, params, delete_user);
}

void enable_selected_accounts(int32_t domain, const std::map<str, str>& params) {
    for_aliased_accounts(domain, params, enable_user);
}

void disable_selected_accounts(int32_t domain, const std::map<str, str>& params) {
    for_aliased_accounts(domain, params, disable_user);
}

void open_plug_and_play(int32_t account, int32_t minutes, const extlog_author& author) {
    if (!account_is_extension(account)) return;
    if (minutes <= 0) {
        add_extlog_entry(account, author, str("Stop plug and play"));
        set_setting(account, "pnp_open", str());
        return;
    }
    add_extlog_entry(account, author, str("Open for plug and play"));
    set_setting(account, "pnp_open", u64_to_hex(clock_ns() + static_cast<uint64_t>(minutes) * 60 * 1000000000ull));
}
