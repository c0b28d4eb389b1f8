/*
 * Turns an account id into text by following links between tables: a users row gives the primary
 * alias, the kind in "type" and the row "id" in that kind's table. URIs and addresses are built
 * from the primary alias, while display names and caller numbers depend on the kind. The reader
 * classes follow the same links for long lists, with the column indexes resolved once in their
 * constructors.
 */
#include "accounts/account_names.h"

#include <span>
#include <string_view>

#include "accounts/account_kinds.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "core/format.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/registry.h"

namespace {

db_table& users() { return memory_table(table_id::users); }
db_table& aliases() { return memory_table(table_id::user_alias); }

int32_t primary_alias(int32_t account) { return users().get(account, str("alias")).to_int(); }

sip_uri primary_uri(int32_t account) {
    int32_t alias = primary_alias(account);
    return sip_uri(str("sip"), aliases().get(alias, str("name")),
                   domain_name(aliases().get(alias, str("domain")).to_int()), str());
}

str extension_display_name(int32_t account) {
    str format = extension_name_format(users().get(account, str("domain")).to_int());
    db_table& extensions = memory_table(table_id::extensions);
    int32_t row = users().get(account, str("id")).to_int();
    str name = joined_name(format, extensions.get(row, str("first_name")), extensions.get(row, str("display_name")));
    return name.empty() ? account_name(account) : name;
}

// The kinds are split by the column that holds their label: "display" for these, "name" for
// named_kinds. Each entry must equal both the users "type" text and the table's name, since the
// matched type is passed on to table_by_name.
constexpr std::string_view display_kinds[] = {"srvflags", "hoots",  "hunts",       "ivrnodes",
                                              "attendants", "acds", "callingcards"};
constexpr std::string_view named_kinds[] = {"alerts", "conferences", "orbits"};

bool listed(const str& type, std::span<const std::string_view> kinds) {
    for (std::string_view kind : kinds)
        if (type.view() == kind) return true;
    return false;
}

}  // namespace

str extension_name_format(int32_t domain) {
    str format = memory_table(table_id::domains).get(domain, str("display_format"));
    // A format that order_of does not know still counts as set: the registry is not asked, and the
    // default order applies.
    if (format.empty()) ctrl_read_registry(setting_nameformat, format);
    return format;
}

namespace {
struct name_order {
    bool last_first = false;
    const char* separator = " ";
};

// With first "A" and last "B", "l_space_f" gives "B A", "f_comma_l" gives "A, B" and "l_comma_f"
// gives "B, A". Any other format, the empty one included, gives "A B".
name_order order_of(const str& format) {
    if (format == "l_space_f") return {true, " "};
    if (format == "f_comma_l") return {false, ", "};
    if (format == "l_comma_f") return {true, ", "};
    return {};
}
}  // namespace

// The separator only between two non-empty parts.
str joined_name(const str& format, const str& first, const str& last) {
    const name_order order = order_of(format);
    const str& a = order.last_first ? last : first;
    const str& b = order.last_first ? first : last;
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + str(order.separator) + b;
}

// Follows the same rules as joined_name but writes straight into `out`. Change both together, or
// lists and single lookups would show different names.
void append_json_joined_name(str& out, const str& format, const str& first, const str& last, const str& otherwise) {
    const name_order order = order_of(format);
    const str& a = order.last_first ? last : first;
    const str& b = order.last_first ? first : last;
    if (a.empty() || b.empty()) {
        const str& one = a.empty() ? b : a;
        return append_json_string(out, one.empty() ? otherwise : one);
    }
    append_json_joined(out, a, order.separator, b);
}

// The index lookups use users_ and extensions_, so those members must stay declared before the
// indexes: C++ initialises members in declaration order, not in the order written here.
display_name_reader::display_name_reader()
    : users_(users()),
      extensions_(memory_table(table_id::extensions)),
      type_(users_.column_index(str("type"))),
      id_(users_.column_index(str("id"))),
      domain_(users_.column_index(str("domain"))),
      first_name_(extensions_.column_index(str("first_name"))),
      display_name_(extensions_.column_index(str("display_name"))) {}

void display_name_reader::append_json(str& out, int32_t account) {
    const db_row& user = users_.row(account);
    if (!(user.cell(type_) == "extensions")) return append_json_string(out, account_display_name(account));
    const int32_t domain = user.cell(domain_).to_int();
    // An empty format is cached too, so its domain is not looked up again. A format changed during
    // the reader's lifetime is not noticed.
    auto format = formats_.find(domain);
    if (format == formats_.end()) format = formats_.emplace(domain, extension_name_format(domain)).first;
    const db_row& ext = extensions_.row(user.cell(id_).to_int());
    append_json_joined_name(out, format->second, ext.cell(first_name_), ext.cell(display_name_), names_.name(account));
}

str account_name(int32_t account) {
    if (account <= 0 || !users().exists(account)) return str();
    return aliases().get(primary_alias(account), str("name"));
}

account_name_reader::account_name_reader()
    : users_(users()),
      aliases_(aliases()),
      alias_(users_.column_index(str("alias"))),
      name_(aliases_.column_index(str("name"))) {}

const str& account_name_reader::name(int32_t account) const {
    // The result is a reference, so the missing case must return the shared empty_str; a temporary
    // would dangle.
    if (account <= 0 || !users_.exists(account)) return empty_str;
    return aliases_.cell_at(users_.cell_at(account, alias_).to_int(), name_);
}

alias_name_reader::alias_name_reader()
    : aliases_(aliases()), user_(aliases_.column_index(str("user"))), name_(aliases_.column_index(str("name"))) {}

void alias_name_reader::append_json(str& out, const str& account) const {
    bool indexed = false;
    const id_set* held = aliases_.indexed_rows(user_, account, indexed);
    // With an index its own set is walked without a copy, and select runs only when there is none.
    // Indexed but with a null `held`, the loop falls back to `selected`, which is then empty, so
    // nothing is appended.
    const id_set selected = indexed ? id_set() : aliases_.select(str("user"), account);
    const id_set& rows = indexed && held ? *held : selected;
    bool first = true;
    for (int32_t alias : rows) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, aliases_.cell_at(alias, name_));
    }
}

str domain_name(int32_t domain) { return memory_table(table_id::domains).get(domain, str("name")); }

int32_t account_domain(int32_t account) {
    if (account == 0) return 0;
    int32_t domain = users().get(account, str("domain")).to_int();
    if (domain) return domain;
    // Reached only while users.domain is unset or 0. Once the write below has been made, later
    // calls return at the check above.
    domain = aliases().get(primary_alias(account), str("domain")).to_int();
    // Only an existing row learns its domain: a write would create a row.
    if (domain && users().exists(account)) users().set(account, str("domain"), str(domain, 0), db_write::notify);
    return domain;
}

str account_address(int32_t account) {
    int32_t alias = primary_alias(account);
    return aliases().get(alias, str("name")) + str("@") + domain_name(aliases().get(alias, str("domain")).to_int());
}

str account_sip_uri(int32_t account) { return primary_uri(account).to_string(); }

str account_name_addr(int32_t account) {
    name_addr address = name_addr::from_uri(primary_uri(account));
    address.set_display_name(account_display_name(account));
    return address.to_string();
}

str account_display_name(int32_t account) {
    str type = users().get(account, str("type"));
    // This is a row number in the table that "type" names, so it has no meaning without the type.
    int32_t row = users().get(account, str("id")).to_int();
    if (type == "extensions") return extension_display_name(account);
    if (listed(type, display_kinds)) return table_by_name(type).get(row, str("display"));
    if (listed(type, named_kinds)) return table_by_name(type).get(row, str("name"));
    if (type == "colines") {
        int32_t trunk = memory_table(table_id::colines).get(row, str("trunk")).to_int();
        return memory_table(table_id::trunks).get(trunk, str("name"));
    }
    return str();
}

str account_ani(int32_t account) {
    int32_t domain = account_domain(account);
    str list;
    // The group's list counts only if the setting is on and "acdani" points to an ACD account. If
    // that list is empty, the search still goes on to the account's own.
    if (account_is_extension(account) && get_account_setting(account, str("use_acd_dp")) == "true") {
        int32_t acd = users().get(account, str("acdani")).to_int();
        if (account_is_acd(acd)) list = users().get(acd, str("ani"));
    }
    if (list.empty()) list = users().get(account, str("ani"));
    if (list.empty()) list = memory_table(table_id::domains).get(domain, str("ani"));
    // The fallbacks above test for an empty list, not for a usable number: an account list of
    // "x:1" gives an empty result even if the domain has a plain number.
    return first_plain_ani(domain, list);
}

str first_plain_ani(int32_t domain, const str& list) {
    // For "x:100 200 300" the entry with the colon is passed over and "200" is normalised and
    // returned.
    for (const str& entry : split_words(list, ' '))
        if (entry.find_char(':') < 0) return normalize_number(domain, entry);
    return str();
}
