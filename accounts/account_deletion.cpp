#include "accounts/account_deletion.h"

#include <array>

#include "accounts/account_change_services.h"
#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_registrations.h"
#include "accounts/account_settings.h"
#include "accounts/deletion_services.h"
#include "accounts/group_rows.h"
#include "accounts/mac_binding.h"
#include "core/decimal.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"

namespace {
// The audio files a kind row names, by the account's type; a condition
// column, when given, must hold the value for the files to go.
struct kind_files {
    const char* type;
    std::array<const char*, 10> columns;
    const char* condition_column = nullptr;
    const char* condition_value = nullptr;
};
constexpr kind_files file_columns[] = {
    {"attendants", {"wavfile", "wf1", "wf2", "wf3", "wf4", "wf5"}},
    {"hoots", {"wavfile"}, "record", "static"},
    {"ivrnodes", {"wavfile"}},
    {"acds",
     {"wavfile0", "wavfile1", "wavfile2", "wavfile3", "wavfile4", "wavfile5", "wavfile6", "wavfile7", "wavfile8",
      "wavfile9"}},
};

db_table& table(table_id id) { return memory_table(id); }

void delete_kind_files(int32_t domain, const str& type, const db_table& kind, int32_t row) {
    for (const kind_files& k : file_columns) {
        if (type != k.type) continue;
        if (k.condition_column && kind.get(row, str(k.condition_column)) != k.condition_value) return;
        for (const char* column : k.columns)
            if (column) post_row_file_deletion(domain, kind.get(row, str(column)));
    }
}

void delete_extension_contents(int32_t account, int32_t domain) {
    set_user_mac_addresses(account, domain, {});
    if (auto remove = account_change_services_to_install().remove_account_email_addresses)
        remove(account, get_account_setting(account, str("email_address")));
    delete_greeting_files(account, domain);
    disk_table& histories = disk_table_of(table_id::chist);
    disk_table& chats = disk_table_of(table_id::chat);
    for (int history : histories.select(str("u"), decimal(account))) {
        chats.delete_where(str("r"), decimal(history));
        histories.delete_row(history);
    }
}

void delete_kind_row(int32_t account, int32_t domain, const str& type, int32_t row) {
    if (type == "extensions") {
        delete_extension_contents(account, domain);
    } else if (type == "conferences") {
        db_table& schedules = table(table_id::schedules);
        auto remove = deletion_services().remove_scheduled_conference;
        for (int schedule : schedules.select(str("id"), decimal(account))) {
            if (remove)
                remove(schedule);
            else
                schedules.delete_row(schedule);
        }
    }
    if (!is_table_name(type)) return;
    db_table& kind = table_by_name(type);
    delete_kind_files(domain, type, kind, row);
    kind.delete_row(row);
}

}  // namespace

void delete_greeting_files(int32_t account, int32_t domain) {
    const account_deletion_services& files = deletion_services();
    if (files.name_recording_file) post_row_file_deletion(domain, files.name_recording_file(account));
    if (!files.personal_greeting_file) return;
    for (const str& key : split_words(get_account_setting(account, str("personal_greetings")), ' '))
        post_row_file_deletion(domain, files.personal_greeting_file(account, key));
}

void delete_account_messages(int32_t account, int32_t domain) {
    db_table& messages = table(table_id::messages);
    for (int message : messages.select(str("user"), decimal(account))) {
        post_row_file_deletion(domain, messages.get(message, str("filename")));
        post_row_file_deletion(domain, messages.get(message, str("mp3")));
        messages.delete_row(message);
    }
}

void delete_user(int32_t account) {
    if (account == 0) return;
    const account_deletion_services& services = deletion_services();
    const account_change_services& changes = account_change_services_to_install();
    str id = decimal(account);
    int32_t domain = account_domain(account);
    delete_registrations_where(str("tuser"), id);
    delete_registrations_where(str("fuser"), id);
    disk_table_of(table_id::login).delete_where(str("e"), id);
    table(table_id::adrbook).delete_where(str("user"), id);
    if (account_is_extension(account) && changes.adrbook_cache_invalidate) changes.adrbook_cache_invalidate(account);
    table(table_id::webpages).delete_where(str("user"), id);
    if (services.revoke_account_location) services.revoke_account_location(account);
    disk_table_of(table_id::extlog).delete_where(str("u"), id);
    table(table_id::images).delete_where(str("user"), id);
    table(table_id::apptokens).delete_where(str("user"), id);
    for (int group : table(table_id::groups).select(str("owner"), id)) delete_group(group);
    table(table_id::group_members).delete_where(str("user"), id);
    table(table_id::group_access).delete_where(str("user"), id);
    db_table& users = table(table_id::users);
    if (users.exists(account))
        delete_kind_row(account, domain, users.get(account, str("type")), users.get(account, str("id")).to_int());
    delete_account_messages(account, domain);
    if (services.drop_provisioning_history) services.drop_provisioning_history(domain, account);
    table(table_id::fcmregs).delete_where(str("user"), id);
    users.delete_row(account);
    table(table_id::user_alias).delete_where(str("user"), id);
    if (services.drop_key_states) services.drop_key_states(account);
    if (changes.update_watchers) changes.update_watchers(domain, account);
    log_domain_message(log_category::config, 1, domain, "Deleted user with id %d", format_arg_int(account));
    if (services.drop_account_dialog_state) services.drop_account_dialog_state(account);
}

void delete_user_alias(int32_t alias) {
    db_table& aliases = table(table_id::user_alias);
    db_table& users = table(table_id::users);
    if (!aliases.exists(alias)) return;
    int32_t account = aliases.get(alias, str("user")).to_int();
    int32_t primary = users.exists(account) ? users.get(account, str("alias")).to_int() : 0;
    int32_t domain = account_domain(account);
    log_domain_message(log_category::config, 1, domain, "Deleting user with alias %s",
                       format_arg_str(account_address(account)));
    aliases.delete_row(alias);
    if (primary != alias) return;
    int32_t next = aliases.find(str("user"), decimal(account));
    if (next == 0) return delete_user(account);
    users.set(account, str("alias"), decimal(next), db_write::none);
    users.set(account, str("domain"), aliases.get(next, str("domain")), db_write::none);
    users.write_row(account, true);
}

void delete_user_aliases(int32_t account) {
    if (account == 0) return;
    for (int alias : table(table_id::user_alias).select(str("user"), decimal(account))) delete_user_alias(alias);
}
