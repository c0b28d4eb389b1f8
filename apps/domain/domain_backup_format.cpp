// Domain backup codec: column maps as elements, files as numbered archive
// members, account ids as names (see domain_backup_format.h).
#include "apps/domain/domain_backup_format.h"

#include <iterator>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "core/escape.h"
#include "core/file.h"
#include "core/format.h"
#include "core/xml.h"

namespace {
struct kind_row {
    const char* type;
    table_id table;
};
constexpr kind_row kinds[] = {
#define CALVORN_BACKUP_KIND_ROW(name) {#name, table_id::name},
    CALVORN_BACKUP_KINDS(CALVORN_BACKUP_KIND_ROW)
#undef CALVORN_BACKUP_KIND_ROW
};
static_assert(std::size(kinds) == static_cast<size_t>(backup_kind::none));

bool is_system_sound(const str& path) { return path.left(3) == "$s/"; }
}  // namespace

backup_kind backup_kind_of(const str& type) {
    for (size_t k = 0; k < std::size(kinds); ++k)
        if (type == kinds[k].type) return static_cast<backup_kind>(k);
    return backup_kind::none;
}

table_id backup_kind_table(backup_kind kind) { return kinds[static_cast<size_t>(kind)].table; }

str write_row_elements(const backup_columns& columns, const str& tag) {
    str out;
    if (!tag.empty()) out += str("<%s>", format_arg_str(tag));
    for (const auto& [name, value] : columns)
        if (!value.empty())
            out += str("<%s>%s</%s>", format_arg_str(name), format_arg_str(xml_escape(value)), format_arg_str(name));
    if (!tag.empty()) out += str("</%s>", format_arg_str(tag));
    return out;
}

str embed_member(const str& bytes, backup_members& members, int32_t& counter) {
    str number = str("%d", format_arg_int(counter++));
    members[number] = bytes;
    return number;
}

void embed_file_column(const str& path, const str& column, backup_columns& columns, backup_members& members,
                       int32_t& counter) {
    if (is_system_sound(path)) return;
    // A path from a row may have been imported or typed: only files inside
    // the working directory go into a download.
    str bytes = read_file(safe_join_path(str(), path), true);
    if (bytes.empty()) {
        columns.erase(column);
        return;
    }
    columns[column] = embed_member(bytes, members, counter);
}

void account_id_to_name(backup_columns& columns, const str& column) {
    auto it = columns.find(column);
    if (it == columns.end()) return;
    str name = it->second.is_integer() ? account_name(it->second.to_int()) : str();
    if (name.empty())
        columns.erase(it);
    else
        it->second = name;
}

void account_name_to_id(int32_t domain, backup_columns& columns, const str& column) {
    auto it = columns.find(column);
    if (it == columns.end()) return;
    int32_t account = it->second.empty() ? 0 : find_account(domain, it->second);
    if (account == 0)
        columns.erase(it);
    else
        it->second = str("%d", format_arg_int(account));
}

bool next_backup_element(str& rest, backup_element& element) {
    while (!rest.empty()) {
        xml_node node(xml_next_element(rest), 0);
        if (node.name().empty()) continue;
        element.tag = node.name();
        element.content = node.content();
        element.text = node.text();
        return true;
    }
    return false;
}

void read_row_elements(const str& text, backup_columns& columns) { split_row_elements(text, columns, {}); }

void split_row_elements(const str& text, backup_columns& columns, std::initializer_list<backup_split> lists) {
    columns.clear();
    str rest = text;
    backup_element e;
    while (next_backup_element(rest, e)) {
        std::vector<str>* list = nullptr;
        for (const backup_split& s : lists)
            if (e.tag == s.first) list = s.second;
        if (list)
            list->push_back(e.content);
        else
            columns[e.tag] = e.text;
    }
}

str backup_member(const backup_members& members, const str& value) {
    auto it = value.empty() ? members.end() : members.find(value);
    return it == members.end() ? str() : it->second;
}

bool restore_file_column(const str& column, backup_columns& columns, const backup_members& members,
                         const str& target) {
    auto it = columns.find(column);
    if (it == columns.end() || is_system_sound(it->second)) return false;
    str bytes = backup_member(members, it->second);
    if (bytes.empty() || !write_file(bytes, target)) return false;
    it->second = target;
    return true;
}
