// Row files: building and reading the XML and TLVB forms, the table
// directory at load, the next-id file and the column cipher.
#include "db/row_file.h"

#include <algorithm>
#include <climits>

#include "core/encoding.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/random.h"
#include "core/setting_list.h"
#include "core/xml.h"
#include "crypto/aes.h"

namespace {

void (*setting_reader)(int, str&) = nullptr;

// Part of the column-cipher key in every install; changing it makes every
// enciphered value of existing files unreadable.
constexpr char cipher_constant[] = "q7Zr2mVx9LpK4wTn";
static_assert(sizeof(cipher_constant) == 17);

const str tlvb_magic("TLVB");
const str xml_declaration("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n");

str row_path(const str& table, int id) { return row_file_path(table, id); }
str next_id_path(const str& table) { return next_id_file_path(table); }

using row_item = row_file_item;

uint32_t read_be(const char* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(p[i]);
    return v;
}

void append_be(str& out, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool is_tlvb(const str& text) { return is_tlvb_text(text); }

void read_items(const str& text, std::vector<row_item>& items) { read_row_file_items(text, items); }

// The value of an item as the table holds it.
str item_value(const row_item& item, bool xml) {
    if (!item.enciphered) return item.value;
    return decrypt_value(xml ? base64_decode(item.value) : item.value);
}

bool write_row_file(const db_table& table, int id) {
    return write_file(build_row_file(table, id), row_path(table.name(), id));
}

bool remove_row_file(const db_table& table, int id) {
    const str path = row_path(table.name(), id);
    remove_file(path, true);
    return !path_exists(path);
}

bool write_next_id_file(const db_table& table) {
    return write_file(str(table.next_row_id(), 0), next_id_path(table.name()));
}

void read_row_files(db_table& table) {
    read_next_id(table);
    if (!table.persistent()) return;
    std::vector<int> ids;
    list_row_files(table.name(), ids);
    log_message(log_category::general, 8, "Read table %s (%d entries)", format_arg_str(table.name()),
                format_arg_int(static_cast<int>(ids.size())));
    for (int id : ids) read_row(table, id);
}

}  // namespace

str row_file_path(const str& table, int id) { return str("%s/%d.xml", format_arg_str(table), format_arg_int(id)); }

str next_id_file_path(const str& table) { return table + "/index.txt"; }

bool is_tlvb_text(const str& text) { return text.left(4) == tlvb_magic; }

void append_tlvb_item(str& out, const str& name, const str& value, bool flagged) {
    int n = std::min(name.length(), 0x7fff);
    append_be(out, static_cast<uint32_t>(n) | (flagged ? 0x8000u : 0u), 2);
    out.append(name.c_str(), n);
    append_be(out, static_cast<uint32_t>(value.length()), 4);
    out += value;
}

// A TLVB length that runs past the end takes what is left.
void read_row_file_items(const str& text, std::vector<row_file_item>& items) {
    if (is_tlvb(text)) {
        std::string_view v = text.view();
        size_t pos = 4;
        while (pos < v.size()) {
            if (v.size() - pos < 2) break;
            uint32_t word = read_be(v.data() + pos, 2);
            pos += 2;
            size_t n = word & 0x7fff;
            if (n > v.size() - pos) n = v.size() - pos;
            row_file_item item{str(v.data() + pos, static_cast<int>(n)), str(), (word & 0x8000) != 0};
            pos += n;
            if (v.size() - pos >= 4) {
                size_t m = read_be(v.data() + pos, 4);
                pos += 4;
                if (m > v.size() - pos) m = v.size() - pos;
                item.value = text.substr(static_cast<int>(pos), static_cast<int>(m));  // shares the file text
                pos += m;
            } else {
                pos = v.size();
            }
            items.push_back(std::move(item));
        }
        return;
    }
    xml_node root(text, 1);
    if (!(root.name() == "row")) return;
    str content = root.content();
    while (!content.empty()) {
        str element = xml_next_element(content);
        if (element.empty()) break;
        xml_node child(element, 1);
        if (child.name().empty()) continue;
        items.push_back(row_file_item{child.name(), child.text(), child.attribute("encrypted") == "true"});
    }
}

void set_db_setting_reader(void (*reader)(int, str&)) { setting_reader = reader; }

bool db_setting_reader_installed() { return setting_reader != nullptr; }

void db_read_setting(int index, str& out) {
    out.clear();
    if (setting_reader) setting_reader(index, out);
}

db_row_file_hooks row_file_services() {
    db_row_file_hooks hooks;
    hooks.write_row_file = write_row_file;
    hooks.remove_row_file = remove_row_file;
    hooks.write_next_id_file = write_next_id_file;
    hooks.read_row_files = read_row_files;
    hooks.read_row_file = read_row;
    hooks.stored_next_id = stored_next_id;
    hooks.read_stored_column = read_row_column;
    return hooks;
}

void list_row_files(const str& directory, std::vector<int>& out) {
    std::vector<dir_entry> entries;
    read_directory_names(entries, directory);
    for (const dir_entry& e : entries) {
        if (e.is_directory) continue;
        if (is_temporary_file_name(e.name)) {
            remove_file(str("%s/%s", format_arg_str(directory), format_arg_str(e.name)), true);
            continue;
        }
        int32_t id = row_file_id(e.name);
        if (id > 0) out.push_back(id);
    }
}

int32_t row_file_id(const str& name) {
    std::string_view n = name.view();
    if (n.size() < 5 || n.size() > 14 || n.substr(n.size() - 4) != ".xml") return 0;
    std::string_view digits = n.substr(0, n.size() - 4);
    if (digits[0] == '0') return 0;
    int64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + (c - '0');
    }
    return v <= 0x7fffffff ? static_cast<int32_t>(v) : 0;
}

int32_t next_id_of_text(const str& text) {
    std::string_view v = text.view();
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    int64_t n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        n = n * 10 + (v[i] - '0');
        if (n > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(n);
}

int32_t stored_next_id(const db_table& table) { return next_id_of_text(read_file(next_id_path(table.name()), true)); }

void read_next_id(db_table& table) {
    int32_t next = stored_next_id(table);
    table.set_loaded_next_id(next > 0 ? next : 1);
}

str row_file_problem(const str& text) {
    if (is_tlvb(text)) {
        std::string_view v = text.view();
        size_t pos = 4;
        while (pos < v.size()) {
            size_t item = pos;
            if (v.size() - pos < 2)
                return str("an item cut short at byte %d", format_arg_int(static_cast<int32_t>(item)));
            size_t n = read_be(v.data() + pos, 2) & 0x7fff;
            pos += 2;
            if (n > v.size() - pos || v.size() - pos - n < 4)
                return str("an item cut short at byte %d", format_arg_int(static_cast<int32_t>(item)));
            pos += n;
            size_t m = read_be(v.data() + pos, 4);
            pos += 4;
            if (m > v.size() - pos)
                return str("an item cut short at byte %d", format_arg_int(static_cast<int32_t>(item)));
            pos += m;
        }
        return str();
    }
    str problem = xml_document_problem(text);
    if (!problem.empty()) return problem;
    xml_node root(text, 1);
    if (!(root.name() == "row")) return str("its root element is <%s>, not <row>", format_arg_str(root.name()));
    return str();
}

bool keep_damaged_row_file(const str& table, int id, const str& text) {
    if (text.empty()) return false;
    str problem = row_file_problem(text);
    if (problem.empty()) return false;
    // The first name that is free or already holds these bytes.
    str copy;
    for (int n = 1; n <= 1000; ++n) {
        copy = n == 1 ? str("%s/quarantine/%d.xml", format_arg_str(table), format_arg_int(id))
                      : str("%s/quarantine/%d.%d.xml", format_arg_str(table), format_arg_int(id), format_arg_int(n));
        if (!path_exists(copy)) break;
        if (read_file(copy, true) == text) return true;
    }
    bool kept = write_file(text, copy);
    log_message_lazy(log_category::general, 0, [&] {
        return str("Row file %s is damaged (%s)%s%s; the row stays out of service and its file as it is until "
                   "the file is repaired",
                   format_arg_str(row_path(table, id)), format_arg_str(problem),
                   format_arg_cstr(kept ? "; a copy is kept as " : ""), format_arg_str(kept ? copy : str()));
    });
    return true;
}

void read_row(db_table& table, int id) {
    str text = read_file(row_path(table.name(), id), true);
    if (text.empty()) return;
    // What a damaged file would give is not the row that was stored: it
    // stays out, and its file stays as it is.
    if (keep_damaged_row_file(table.name(), id, text)) {
        table.quarantine_row(id);
        return;
    }
    std::vector<row_item> items;
    read_items(text, items);
    bool xml = !is_tlvb(text);
    table.make_row(id);
    for (const row_item& item : items) {
        if (item.name == "_id") {
            table.map_object_id(id, xml ? base64_decode(item.value) : item.value);
            continue;
        }
        int c = table.column_index(item.name);
        if (c < 0) continue;
        table.make_row(id).values()[c] = item_value(item, xml);
    }
    table.index_loaded_row(id);
}

str build_row_file(const db_table& table, int id) {
    const db_row& r = table.row(id);
    int columns = std::min(r.column_count, table.column_count());
    // Column indexes in name order.
    std::vector<str> names = table.column_names();
    if (table.binary_format()) {
        str out = tlvb_magic;
        if (!r.object_id.empty()) {
            append_be(out, 3, 2);
            out += "_id";
            append_be(out, static_cast<uint32_t>(r.object_id.length()), 4);
            out += r.object_id;
        }
        for (const str& name : names) {
            int c = table.column_index(name);
            if (c < 0 || c >= columns) continue;
            bool enc = table.column_encrypted(c);
            if (!enc && r.value(c).empty()) continue;
            str value = enc ? encrypt_value(r.value(c)) : r.value(c);
            int n = std::min(name.length(), 0x7fff);
            append_be(out, static_cast<uint32_t>(n) | (enc ? 0x8000u : 0u), 2);
            out.append(name.c_str(), n);
            append_be(out, static_cast<uint32_t>(value.length()), 4);
            out += value;
        }
        return out;
    }
    xml_node root(false);
    root.set_name("row");
    if (!r.object_id.empty()) {
        xml_node child(str("_id"), base64_encode(r.object_id, 18));
        root.add_child(child);
    }
    for (const str& name : names) {
        int c = table.column_index(name);
        if (c < 0 || c >= columns) continue;
        bool enc = table.column_encrypted(c);
        if (!enc && r.value(c).empty()) continue;
        if (enc) {
            xml_node child(name, base64_encode(encrypt_value(r.value(c)), 65536));
            child.add_attribute("encrypted", "true");
            root.add_child(child);
        } else {
            xml_node child(name, r.value(c));
            root.add_child(child);
        }
    }
    return root.to_text(true);
}

std::map<str, str> parse_row_file(const str& text) {
    std::map<str, str> out;
    std::vector<row_item> items;
    read_items(text, items);
    bool xml = !is_tlvb(text);
    for (const row_item& item : items) {
        if (item.name.empty()) continue;
        out[item.name] = item.name == "_id" ? item.value : item_value(item, xml);
    }
    return out;
}

str read_row_column(const db_table& table, int id, const str& name) {
    str text = read_file(row_path(table.name(), id), true);
    if (text.empty()) return str();
    std::vector<row_item> items;
    read_items(text, items);
    bool xml = !is_tlvb(text);
    for (const row_item& item : items)
        if (item.name == name) return item_value(item, xml);
    return str();
}

str column_cipher_key() {
    str setting;
    if (setting_reader) setting_reader(setting_random, setting);
    return str_xor(base64_decode(setting), str(cipher_constant));
}

str encrypt_value(const str& plain) {
    str iv = random_bytes(16);
    aes_cipher cipher;
    cipher.init(128, aes_cfb);
    cipher.set_encrypt_key(column_cipher_key().left(16), iv);
    return iv + cipher.encrypt(plain, str(), str());
}

str decrypt_value(const str& stored) {
    if (stored.length() < 16) return str();
    aes_cipher cipher;
    cipher.init(128, aes_cfb);
    cipher.set_decrypt_key(column_cipher_key().left(16), stored.left(16));
    return cipher.decrypt(stored.mid(16), str(), str());
}
