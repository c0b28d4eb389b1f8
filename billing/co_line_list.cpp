// The CO-line list of a trunk (see the header).
#include "billing/co_line_list.h"

#include <set>
#include <vector>

#include "accounts/account_deletion.h"
#include "accounts/account_names.h"
#include "accounts/user_creation.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/db_table.h"
#include "db/schema.h"

namespace {

db_table& colines() { return memory_table(table_id::colines); }
db_table& users() { return memory_table(table_id::users); }

// A CO line of the trunk with its account.
struct co_line {
    int32_t row = 0;
    int32_t account = 0;
    str name;
};

// The trunk's lines in ascending row order; rows without an account are
// left out.
std::vector<co_line> lines_of(int32_t trunk) {
    std::vector<co_line> lines;
    for (int row : colines().select(str("trunk"), str(trunk, 0))) {
        int32_t account = users().find2(str("type"), str("colines"), str("id"), str(row, 0));
        if (account != 0) lines.push_back({row, account, account_name(account)});
    }
    return lines;
}

// A word is the name up to its first ":" and the type after it.
str name_part(const str& word) {
    int colon = word.find_char(':');
    return colon < 0 ? word : word.left(colon);
}
str type_part(const str& word) {
    int colon = word.find_char(':');
    return colon < 0 ? str() : word.mid(colon + 1);
}

}  // namespace

void co_line_list(int32_t trunk, str& out) {
    out = str();
    for (const co_line& line : lines_of(trunk)) {
        if (!out.empty()) out += ' ';
        out += line.name;
        str type = colines().get(line.row, str("type"));
        if (!type.empty()) out += str(":%s", format_arg_str(type));
    }
}

void set_co_line_list(int32_t trunk, const str& list) {
    // Ordered and distinct, so that new lines come in byte order and a
    // word given twice makes one line.
    std::set<str> words = split_words_to_set(list, ' ');
    int32_t domain = memory_table(table_id::trunks).get(trunk, str("domain")).to_int();
    for (const co_line& line : lines_of(trunk)) {
        auto listed = words.begin();
        // Account names are kept in lower case, so a word names its line
        // whatever the case it is written in.
        while (listed != words.end() && name_part(*listed).to_lower() != line.name) ++listed;
        if (listed == words.end()) {
            log_domain_message(log_category::trunk, 7, domain, "Deleting CO-line %s (user = %d) from the system",
                               format_arg_str(line.name), format_arg_int(line.account));
            delete_user(line.account);
            continue;
        }
        colines().set(line.row, str("type"), type_part(*listed), db_write::notify);
        log_domain_message(log_category::trunk, 7, domain, "CO-line %s already exists", format_arg_str(line.name));
        log_domain_message(log_category::trunk, 7, domain, "Erasing CO-line %s from the list",
                           format_arg_str(line.name));
        words.erase(listed);
    }
    for (const str& word : words) {
        str name = name_part(word);
        if (name.empty()) continue;
        log_domain_message(log_category::trunk, 7, domain, "coline %s is being created, size = %d",
                           format_arg_str(name), format_arg_int(1));
        str answer = create_user(domain, 0, {name}, str("colines"), false, false);
        if (!answer.is_integer()) {
            log_domain_message(log_category::trunk, 4, domain, "Could not create CO line %s", format_arg_str(name));
            return;
        }
        int32_t row = colines().new_row(true);
        // The account's file takes the link with its next write.
        users().set(answer.to_int(), str("id"), str(row, 0), db_write::none);
        users().mark_dirty(answer.to_int());
        colines().set(row, str("trunk"), str(trunk, 0), db_write::none);
        colines().set(row, str("type"), type_part(word), db_write::notify);
    }
}
