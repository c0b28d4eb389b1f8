#include "rest/domain_account_counts.h"

#include <map>
#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_settings.h"
#include "accounts/registered_contacts.h"
#include "core/clock.h"
#include "core/decimal.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/row_reads.h"
#include "db/schema.h"
#include "rest/kept_pieces.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/files/translation_dictionary.h"
#include "web/http_request.h"

namespace {

using counts = std::map<str, int32_t>;  // department (or key) -> count

str counts_object(const counts& table) {
    std::vector<str> members;
    for (const auto& [name, count] : table)
        if (!name.empty()) members.push_back(str("%j:%d", format_arg_str(name), format_arg_int(count)));
    return str("{%s}", format_arg_str(join(members, ',')));
}

// The limit column's value as a number, false when it holds no whole
// number.
str limit_json(const str& value) {
    bool digits = !value.empty() && value.length() <= 9;
    for (char byte : value.view()) digits = digits && byte >= '0' && byte <= '9';
    return digits ? decimal(value.to_int()) : str("false");
}

// The count answer from the departments of the counted accounts.
str count_answer(const str& key, int32_t total, const counts& departments, const str& limit) {
    return str("{%j:%d,\"limit\":%s,\"department\":%s}", format_arg_str(key), format_arg_int(total),
               format_arg_str(limit), format_arg_str(counts_object(departments)));
}

const char* const limited_kinds[] = {"attendants", "callingcards", "hunts", "hoots",       "srvflags",
                                     "ivrnodes",   "alerts",       "acds",  "conferences", "colines"};

// What a count answer counts: every enabled account ("total"), or those of
// a kind, and of a use of an extension.
struct count_rule {
    bool all = false;
    str kind, use;
    bool by_use = false;
    str limit_column;
};

count_rule rule_of(const str& selector) {
    count_rule r;
    if (selector == "total") {
        r.all = true;
        return r;
    }
    std::vector<str> fields;
    for (const str& field : split(selector, '-'))
        if (!field.empty()) fields.push_back(field);
    r.kind = fields.empty() ? str() : fields[0];
    r.use = fields.size() > 1 ? fields[1] : str();
    for (const char* limited : limited_kinds)
        if (r.kind == limited && r.use.empty()) r.limit_column = str("max_%s", format_arg_str(r.kind));
    if (fields.size() > 1) {
        r.by_use = true;
        if (r.use == "full") {
            r.use = str();
            r.limit_column = str("max_extensions");
        }
    }
    return r;
}

// An account's share of a count answer: its department when the rule
// counts it (an empty department counts in the total only), "\n" when not
// (no department holds a line break: it is a text of one line).
void count_share(str& out, int32_t account, const count_rule& rule, row_reads& reads) {
    const db_table& users = memory_table(table_id::users);
    reads.row(followed_users, account);
    bool counted =
        !(users.get(account, str("disabled")) == "true") && (rule.all || users.get(account, str("type")) == rule.kind);
    if (counted && rule.by_use) {
        const int32_t row = users.get(account, str("id")).to_int();
        reads.row(followed_extensions, row);
        counted = memory_table(table_id::extensions).get(row, str("euse")) == rule.use;
    }
    out = counted ? users.get(account, str("department")) : str("\n");
}

// An enabled extension's registered contacts, as decimal text (empty for
// any other account).  A contact counts until its registration runs out;
// an extension whose registrations go to the one it forwards to ("cfr")
// reads that account's rows: it is counted again on every request.
void registration_share(str& out, int32_t account, row_reads& reads) {
    reads.row(followed_users, account);
    if (account_is_disabled(account) || !account_is_extension(account)) return;
    reads.row(followed_extensions, memory_table(table_id::users).get(account, str("id")).to_int());
    if (!get_account_setting(account, str("cfr")).empty()) reads.made_each_time();
    out = decimal(static_cast<int32_t>(get_registered_contacts(account).contacts.size()));
    // After the count: it removes the rows that ran out.
    const db_table& registrations = memory_table(table_id::registrations);
    const int user = registrations.column_index(str("tuser")), date = registrations.column_index(str("date"));
    reads.rows_where(followed_registrations, user, decimal(account));
    bool indexed = false;
    if (const id_set* rows = registrations.indexed_rows(user, decimal(account), indexed))
        for (int32_t row : *rows) {
            const str& expiry = registrations.cell_at(row, date);
            // Current through the second of its expiry.
            if (!expiry.empty()) reads.until(hex_to_u64(expiry) + 1000000000);
        }
}

// The count answers, from the shares kept for the domain and selector.
void answer_count(http_request& c, int32_t domain, const str& selector) {
    answer_kept_pieces(
        c, piece_list_kind::domain_counts, domain, selector, account_state_rows, str(), "application/json",
        [&](piece_store& store, pieced_answer& answer) {
            const bool registrations = selector == "registrations";
            const count_rule rule = rule_of(selector);
            std::vector<answer_member> members;
            int32_t total = 0;
            counts departments;
            for (int32_t account : memory_table(table_id::users).select(str("domain"), decimal(domain))) {
                const kept_piece& share = store.piece(account, [&](row_reads& reads, str& out) {
                    if (registrations)
                        registration_share(out, account, reads);
                    else
                        count_share(out, account, rule, reads);
                });
                members.push_back({account, &share});
                if (registrations) {
                    total += share.text.to_int();
                } else if (!(share.text == "\n")) {
                    ++total;
                    if (!share.text.empty()) ++departments[share.text];
                }
            }
            str body;
            if (registrations) {
                body = str("{\"registrations\":%d,\"limit\":false}", format_arg_int(total));
            } else {
                str limit = rule.limit_column.empty()
                                ? str("false")
                                : limit_json(memory_table(table_id::domains).get(domain, rule.limit_column));
                body = count_answer(selector, total, departments, limit);
            }
            answer.send_made(c, "application/json", body, members, store);
        });
}

// The English name of an account's use or kind for the report.
str report_label(int32_t account) {
    str label = memory_table(table_id::users).get(account, str("ename"));
    if (!label.empty()) return label;
    str kind = memory_table(table_id::users).get(account, str("type"));
    if (kind == "extensions") {
        str use = get_account_setting(account, str("euse"));
        return translate_text(str("dom_ext"), str("use_%s", format_arg_str(use.empty() ? str("full") : use)),
                              str("en"));
    }
    static const std::pair<const char*, const char*> items[] = {
        {"attendants", "name_aa"},    {"hunts", "name_hunt"},    {"acds", "name_acd"},     {"callingcards", "name_cc"},
        {"conferences", "name_conf"}, {"hoots", "name_page"},    {"srvflags", "name_srv"}, {"ivrnodes", "name_ivr"},
        {"orbits", "name_orbit"},     {"colines", "name_coline"}};
    for (const auto& [name, item] : items)
        if (kind == name) return translate_text(str("dom_accounts"), str(item), str("en"));
    return str();
}

// Per department (the empty one included), the counts by key: the use of
// an extension ("full" for none) or the kind ("usage"), or the label
// ("report").
str department_table(int32_t domain, bool report) {
    std::map<str, counts> table;
    for (int account : select_enabled_accounts(str("domain"), decimal(domain))) {
        str key;
        if (report) {
            key = report_label(account);
        } else if (memory_table(table_id::users).get(account, str("type")) == "extensions") {
            key = get_account_setting(account, str("euse"));
            if (key.empty()) key = str("full");
        } else {
            key = memory_table(table_id::users).get(account, str("type"));
        }
        if (!key.empty()) ++table[memory_table(table_id::users).get(account, str("department"))][key];
    }
    std::vector<str> items;
    for (const auto& [department, by_key] : table) {
        str item = str("{\"name\":%j", format_arg_str(department));
        for (const auto& [key, count] : by_key) item += str(",%j:%d", format_arg_str(key), format_arg_int(count));
        items.push_back(item + str("}"));
    }
    return str("[%s]", format_arg_str(join(items, ',')));
}

}  // namespace

void rest_domain_status(http_request& c, int32_t domain, const str& method, const str&, const str& selector) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method == "POST" || method == "PUT") return rest_answer_json(c, str("{}"));
    if (!(method == "GET")) {
        log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for domain userlist");
        return rest_answer_not_found(c);
    }
    if ((selector == "usage" || selector == "report") && rest_caller_is_admin(c, 0))
        return rest_answer_json(c, department_table(domain, selector == "report"));
    answer_count(c, domain, selector);
}
