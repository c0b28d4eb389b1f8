/*
 * Holds the lookups and text checks that vendor key writers have in common. A writer starts with
 * writer_key_list, then uses the returned domain for star codes and targets, so that keys and
 * codes belong to the same domain. The functions keep no state of their own.
 */
#include "provisioning/key_writer_rules.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "provisioning/key_resolution.h"

writer_keys writer_key_list(int32_t account, const str& mac) {
    writer_keys w;
    w.domain = account_domain(account);
    load_model_buttons(w.domain, account, mac, w.keys);
    return w;
}

str domain_code(int32_t domain, const char* column) { return memory_table(table_id::domains).get(domain, str(column)); }

bool watches_other_account(const str& type) {
    return type == "attendant" || type == "hunt" || type == "queue" || type == "extension" || type == "conference" ||
           type == "flag" || type == "ivrnode" || type == "coline";
}

bool multicast_page(int32_t domain, const button& key, str& address) {
    if (key.type != "page") return false;
    // The address is written only when the result is true; otherwise the caller's string is
    // untouched.
    int32_t group = find_account(domain, key.parameter);
    if (group == 0 || !account_is_hoot(group)) return false;
    db_table& hoots = memory_table(table_id::hoots);
    // The "id" in the account's users row is the row number in the hoots table.
    int32_t row = memory_table(table_id::users).get(group, str("id")).to_int();
    if (hoots.get(row, str("p2p")) != "true") return false;
    address = hoots.get(row, str("ip"));
    return true;
}

str dialled_target(int32_t domain, const button& key, bool cell_code) {
    int32_t target = find_account(domain, key.parameter);
    // Both types need a target. With the intercom code "*90" and account "40" the result is
    // "*9040"; without a target they fall through to the empty result at the end.
    if (target != 0 && (key.type == "intercom" || key.type == "vm"))
        return domain_code(domain, key.type == "intercom" ? "code_intercom" : "code_govm") + account_name(target);
    if (key.type == "group") return domain_code(domain, "code_pickup");
    // The parameter is appended as it stands, even when it names no account.
    if (key.type == "login") return domain_code(domain, "code_agent_toggle") + key.parameter;
    if (cell_code && key.type == "cell") return domain_code(domain, "code_c3");
    return target != 0 ? account_name(target) : str();
}

int32_t key_line(const button& key, int32_t floor) {
    // Identity "3" with floor 1 gives 3, and "0" gives 1.
    int32_t line = key.identity.to_int();
    return line < floor ? floor : line;
}

str single_line(const str& text) {
    if (!text.contains_char('\r') && !text.contains_char('\n')) return text;
    // Each character is replaced on its own, so a CR LF pair becomes two blanks.
    return text.replace_all(str("\r"), str(" ")).replace_all(str("\n"), str(" "));
}

bool usable_name(int32_t domain, const str& name) {
    for (int i = 0; i < name.length(); ++i) {
        char c = static_cast<char>(name.at(i));
        bool name_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '_' || c == '-';
        if (name_char) continue;
        // The rejected name goes through single_line so that a line break in it can't split the
        // log entry.
        log_domain_message(log_category::prov, 4, domain, "Function key %s left out: its number cannot name a setting",
                           format_arg_str(single_line(name)));
        return false;
    }
    return true;
}
