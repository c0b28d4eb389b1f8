// Configuration documents (see the header).
#include "interfaces/soap/remote_config.h"

#include <unistd.h>

#include <climits>

#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/xml.h"
#include "db/schema.h"
#include "interfaces/soap/soap_vocabulary.h"
#include "system/registry.h"

namespace {

// The in-memory table of a name open to direct access; null otherwise.
db_table* access_table(const str& name) {
    if (!is_table_name(name)) return nullptr;
    db_table& table = table_by_name(name);
    // The table found must bear exactly the name asked for; any other spelling gives null, which
    // callers treat as no access.
    return table.name() == name ? &table : nullptr;
}

// The path relative to the working directory when it lies inside it;
// empty otherwise.
str inside_working_directory(const str& path) {
    for (int i = 0;; ++i) {
        str part = path.field(i, '/');
        if (part.empty()) break;
        if (part == "..") return str();
    }
    // A relative path goes back unchanged. An empty one does too, and the caller takes that for a
    // refusal.
    if (path.empty() || path.at(0) != '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return str();
    str base(cwd);
    // The directory itself needs a non-empty answer, since empty means refused.
    if (path == base) return str(".");
    // The added slash keeps out neighbours that share the beginning of the name: with /srv/pbx as
    // working directory, /srv/pbx2/a does not match, and /srv/pbx/tmp gives "tmp".
    if (path.left(base.length() + 1) != base + str("/")) return str();
    return path.mid(base.length() + 1);
}

void delete_directory_files(const str& path) {
    str inside = inside_working_directory(path);
    if (inside.empty()) {
        log_message(log_category::soap, 3, "Config: directory %s outside the working directory", format_arg_str(path));
        return;
    }
    remove_directory_files(inside);
}

void set_entry(const soap_child& command) {
    xml_node head(command.element, 0);
    db_table* table = access_table(head.attribute(str("table")));
    int32_t row = head.attribute(str("row")).to_int();
    // Must come before the deletion below, which would otherwise run with row 0 or without a
    // table.
    if (!table || row == 0) return;
    soap_parameters columns;
    for (const soap_child& column : soap_children(command.content)) {
        if (!column.name.equals_nocase("Column")) continue;
        str name = xml_node(column.element, 0).attribute(str("name"));
        if (!name.empty()) columns[name] = column.text;
    }
    // Nameless columns were dropped above, so an entry whose columns all lack a name deletes the
    // row just like an entry without columns.
    if (columns.empty()) {
        table->delete_row(row);
        return;
    }
    // The values are first set without a write of their own; write_row then saves the finished row
    // in one go.
    for (const auto& [name, value] : columns) table->set(row, name, value, db_write::none);
    table->write_row(row, true);
}

}  // namespace

// Order in the document matters: DeleteTable followed by SetEntry refills a table, while the
// reverse order loses the new rows. Elements with other names are passed over silently.
void apply_remote_config(const str& content) {
    for (const soap_child& command : soap_children(content)) {
        xml_node head(command.element, 0);
        if (command.name.equals_nocase("DeleteTable")) {
            if (db_table* table = access_table(head.attribute(str("table")))) table->delete_all();
        } else if (command.name.equals_nocase("SetSetting")) {
            int index = setting_index(head.attribute(str("name")));
            // setting_count is the answer for an unknown name and no valid index, so it must not
            // reach the registry.
            if (index != setting_count) ctrl_write_registry(index, command.text, true);
        } else if (command.name.equals_nocase("DeleteDirectory")) {
            delete_directory_files(command.text);
        } else if (command.name.equals_nocase("SetEntry")) {
            set_entry(command);
        }
    }
}

void on_config_available(int32_t status, const str& body) {
    // Redirects count as failures too: a 302 is logged and its body ignored.
    if (status < 200 || status > 299) {
        log_message(log_category::webserver, 2, "Loading Configuration: Server returned %d", format_arg_int(status));
        return;
    }
    for (const soap_child& element : soap_children(body))
        if (element.name.equals_nocase("Config")) apply_remote_config(element.content);
}
