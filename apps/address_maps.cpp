// Address maps; see address_maps.h.
#include "apps/address_maps.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/number_form.h"
#include "apps/mailbox/voicemail_callbacks.h"
#include "apps/notices/system_notices.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "system/email_services.h"

namespace {

// The address of each element of the list that parses, in order; empty
// elements ("a@x;;b@y") are passed over.
template <class F>
void for_each_address(const str& list, F&& f) {
    const email_services& mail = email_hooks();
    // Without a parser hook no element is visited, so adding and removing addresses both leave the
    // map as it is.
    if (!mail.parse_email_address) return;
    for (const str& element : split_words(list, ';')) {
        str compact;
        for (int i = 0; i < element.length(); ++i) {
            char c = static_cast<char>(element.at(i));
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact.append(c);
        }
        str name, address;
        if (!compact.empty() && mail.parse_email_address(compact, name, address)) f(address);
    }
}

}  // namespace

std::map<str, id_set>& email_account_map() {
    static std::map<str, id_set> map;
    return map;
}

std::map<str, int32_t>& sms_number_map() {
    static std::map<str, int32_t> map;
    return map;
}

void rebuild_sms_number_map() {
    // Starting from an empty map drops numbers whose "sani" was changed or cleared since the last
    // build.
    sms_number_map().clear();
    const db_table& users = memory_table(table_id::users);
    for (int32_t id : users.all_rows()) {
        str number = users.get(id, str("sani"));
        if (number.empty()) continue;
        // The number is normalised with the user's own domain, so the key is in global form.
        // Assignment overwrites: when two users share a number, the row visited later keeps it.
        sms_number_map()[normalize_number(users.get(id, str("domain")).to_int(), number)] = id;
    }
}

void add_account_email_addresses(int32_t account, const str& addresses) {
    // The first listing of an address creates its set here; an address repeated in the list
    // changes nothing, because the set holds an account once.
    for_each_address(addresses, [account](const str& address) { email_account_map()[address].insert(account); });
}

void remove_account_email_addresses(int32_t account, const str& addresses) {
    for_each_address(addresses, [account](const str& address) {
        auto it = email_account_map().find(address);
        // An address that is not in the map is skipped, so removing the same list twice does no
        // harm.
        if (it == email_account_map().end()) return;
        it->second.erase(account);
        // Dropping the emptied set keeps the map's size equal to the number of addresses in use,
        // which email_account_map_has_entries and the "email_extension" counter rely on.
        if (it->second.empty()) email_account_map().erase(it);
    });
}

int32_t email_to_account(const str& address, const str& domain_name) {
    auto it = email_account_map().find(address);
    if (it == email_account_map().end()) return 0;
    const id_set& accounts = it->second;
    int32_t domain = domain_name.empty() ? 0 : find_domain(domain_name);
    if (domain > 0) {
        for (int32_t account : accounts)
            if (account_domain(account) == domain) return account;
        // With the domain resolved, an address listed only by accounts of other domains gives 0
        // instead of falling through to the choice across domains.
        return 0;
    }
    int32_t chosen = 0;
    // The loop keeps the last account visited: for accounts 12 and 40 it ends with 40, whereas the
    // domain search above returns at its first match.
    for (int32_t account : accounts) chosen = account;
    if (accounts.size() > 1)
        log_message(log_category::general, 4, "Email address %s is used by %d extensions, using %s",
                    format_arg_str(address), format_arg_int(static_cast<int32_t>(accounts.size())),
                    format_arg_str(account_address(chosen)));
    return chosen;
}

bool email_account_map_has_entries() { return !email_account_map().empty(); }

str notification_counters_json() {
    str members;
    // The comma depends on what is already written, so skipped zero counts leave no gap: counts 0,
    // 2, 0 and 5 give {"mailbox_callbacks":2,"email_extension":5}.
    auto add = [&members](const char* name, size_t count) {
        if (count == 0) return;
        if (!members.empty()) members += ",";
        members += str("\"%s\":%d", format_arg_cstr(name), format_arg_int(static_cast<int32_t>(count)));
    };
    add("mail_counters", notice_rate_counters().size());
    add("mailbox_callbacks", cell_callback_states().size());
    add("supervisor_callbacks", supervisor_callback_states().size());
    add("email_extension", email_account_map().size());
    return str("{%s}", format_arg_str(members));
}
