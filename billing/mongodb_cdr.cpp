#include "billing/mongodb_cdr.h"

#include <algorithm>
#include <string>

#include "accounts/account_names.h"
#include "billing/call_cdr_document.h"
#include "billing/installation_id.h"
#include "core/bson_writer.h"
#include "core/clock.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "system/process.h"
#include "system/target_settings.h"

namespace {

mongodb_client_services mongo_services;

int64_t time_ms(const str& text) { return static_cast<int64_t>(parse_seconds_ms(text)); }

// "{domain}" (any letter case) becomes the domain's name; any other
// placeholder becomes nothing.
str replace_placeholders(const str& text, const str& domain_name) {
    str out;
    for (int i = 0; i < text.length(); ++i) {
        int close = text.at(i) == '{' ? text.mid(i).find_char('}') : -1;
        if (close < 0) {
            out.append(static_cast<char>(text.at(i)));
            continue;
        }
        if (text.substr(i + 1, close - 1).to_lower() == "domain") out += domain_name;
        i += close;
    }
    return out;
}

struct bson_row {
    disk_table& table;
    int row;
    str elements;
    str cell(const char* column) const { return table.get(row, str(column)); }
    void string(const char* name, const char* column) { bson_append_string(elements, name, cell(column)); }
    void integer(const char* name, const char* column) { bson_append_int32(elements, name, cell(column).to_int()); }
    void time(const char* name, const char* column) { bson_append_datetime(elements, name, time_ms(cell(column))); }
    void account(const char* name, const char* display, const char* column) {
        int32_t account = cell(column).to_int();
        bson_append_string(elements, name, account > 0 ? account_name(account) : str());
        bson_append_string(elements, display, account > 0 ? account_display_name(account) : str());
    }
    void dtmf() { bson_append_array(elements, "dtmf", bson_document(dtmf_list_bson(cell("dtmf")))); }
};

str recording_document(disk_table& t, int row) {
    bson_row d{t, row, {}};
    bson_append_int32(d.elements, "id", row);
    d.time("time", "t");
    d.string("file", "f");
    d.string("log", "l");
    d.account("account", "account-name", "a");
    d.account("extension", "extension-name", "e");
    return bson_document(d.elements);
}

str trunk_leg_document(disk_table& t, int row) {
    bson_row d{t, row, {}};
    const char* const first[][2] = {{"direction", "o"},   {"from", "f"},       {"to", "t"},
                                    {"remoteparty", "r"}, {"localparty", "l"}, {"trunk", "i"}};
    for (const auto& [name, column] : first) d.string(name, column);
    int32_t trunk = d.cell("i").to_int();
    bson_append_string(d.elements, "trunk-name",
                       trunk > 0 ? memory_table(table_id::trunks).get(trunk, str("name")) : str());
    d.string("cost", "u");
    d.time("start", "s");
    d.time("connect", "c");
    d.time("end", "e");
    d.integer("code", "k");
    d.string("ipadr", "p");
    d.string("quality", "vq");
    d.string("cmc", "cmc");
    d.dtmf();
    d.account("extension", "extension-name", "x");
    d.string("codec", "tc");
    d.string("mos", "mos");
    return bson_document(d.elements);
}

str extension_leg_document(disk_table& t, int row) {
    bson_row d{t, row, {}};
    const char* const first[][2] = {{"callid", "i"}, {"from", "f"}, {"to", "t"}, {"direction", "o"}};
    for (const auto& [name, column] : first) d.string(name, column);
    d.account("extension", "extension-name", "u");
    d.string("redirect", "r");
    d.integer("idle", "idle");
    d.time("start", "s");
    d.time("connect", "c");
    d.time("end", "e");
    const char* const more[][2] = {{"ipadr", "p"},    {"quality", "vq"}, {"type", "ct"}, {"read", "rd"},
                                   {"deleted", "dl"}, {"ua", "ua"},      {"cmc", "cmc"}};
    for (const auto& [name, column] : more) d.string(name, column);
    d.dtmf();
    d.string("codec", "xc");
    return bson_document(d.elements);
}

str state_document(disk_table& t, int row) {
    bson_row d{t, row, {}};
    const char* const first[][2] = {{"type", "y"}, {"from", "f"}, {"to", "t"}, {"language", "l"}};
    for (const auto& [name, column] : first) d.string(name, column);
    d.time("start", "s");
    const char* const durations[][2] = {{"durationivr", "di"},
                                        {"durationring", "dr"},
                                        {"durationtalk", "dt"},
                                        {"durationhold", "dh"},
                                        {"durationidle", "dl"}};
    for (const auto& [name, column] : durations) d.integer(name, column);
    d.string("reason", "r");
    d.account("account", "account-name", "u");
    d.account("extension", "extension-name", "e");
    return bson_document(d.elements);
}

str ordered_array(table_id table, const char* column, const char* time_column, const str& call_id,
                  str (*document)(disk_table&, int)) {
    disk_table& t = disk_table_of(table);
    std::multimap<int64_t, str> documents;
    for (int row : t.select(str(column), call_id))
        documents.emplace(time_ms(t.get(row, str(time_column))), document(t, row));
    return bson_document(join_time_ordered(documents));
}

}  // namespace

mongodb_client_services& mongodb_client_services_to_install() { return mongo_services; }

mongodb_target parse_mongodb_target(const str& rest, const str& domain_name) {
    str text = replace_placeholders(rest, domain_name);
    mongodb_target target;
    std::vector<str> fields = split(text, '/');
    fields.resize(std::max<size_t>(fields.size(), 3));
    str server = fields[0];
    target.database = fields[1];
    target.collection = fields[2];
    if (target.database.empty()) target.database = str("pbx");
    if (target.collection.empty()) target.collection = str("cdr");
    str port;
    if (!server.empty() && server.at(0) == '[') {
        int close = server.find_char(']');
        target.host = close < 0 ? server.mid(1) : server.substr(1, close - 1);
        if (close >= 0 && close + 1 < server.length() && server.at(close + 1) == ':') port = server.mid(close + 2);
    } else {
        int colon = server.find_char(':');
        target.host = colon < 0 ? server : server.left(colon);
        if (colon >= 0) port = server.mid(colon + 1);
    }
    // Judged as stored, before the domain's name fills it.
    target.guarded = is_guarded_host(rest.field(0, '/'));
    if (target.host.empty() || target.host == "localhost") target.host = str("127.0.0.1");
    int32_t number = port.to_int();
    target.port = number > 0 && number <= 65535 ? number : 27017;
    return target;
}

str dtmf_list_bson(const str& history) {
    str out;
    int n = 0;
    for (const dtmf_entry& e : dtmf_entries(history)) {
        str entry;
        bson_append_datetime(entry, "date", time_ms(e.time));
        bson_append_string(entry, "dtmf", e.key);
        bson_append_document(out, std::to_string(n++), bson_document(entry));
    }
    return out;
}

str join_time_ordered(const std::multimap<int64_t, str>& documents) {
    str out;
    int n = 0;
    for (const auto& [time, document] : documents) bson_append_document(out, std::to_string(n++), document);
    return out;
}

str mongodb_insert_command(int32_t domain, int32_t row, const str& collection, const str& local_ip) {
    disk_table& cdr = disk_table_of(table_id::cdr);
    str call_id = cdr.get(row, str("i"));
    str d;
    bson_append_string(d, "version", str(product_version()));
    bson_append_string(d, "system", installation_digest());
    bson_append_string(d, "domain", domain_name(domain));
    bson_append_string(d, "callid", call_id);
    const char* const texts[][2] = {{"from", "f"}, {"to", "t"}, {"wuc", "w"}, {"rating", "r"}};
    for (const auto& [name, column] : texts) bson_append_string(d, name, cdr.get(row, str(column)));
    const char* const times[][2] = {{"start", "t0"}, {"connect", "t1"}, {"end", "t2"}};
    for (const auto& [name, column] : times) bson_append_datetime(d, name, time_ms(cdr.get(row, str(column))));
    bson_append_string(d, "ip", local_ip);
    bson_append_array(d, "recordings", ordered_array(table_id::recs, "c", "t", call_id, recording_document));
    bson_append_array(d, "trunklegs", ordered_array(table_id::cdrt, "cid", "s", call_id, trunk_leg_document));
    bson_append_array(d, "extensionlegs", ordered_array(table_id::cdre, "cid", "s", call_id, extension_leg_document));
    bson_append_array(d, "states", ordered_array(table_id::cdri, "cid", "s", call_id, state_document));
    str documents;
    bson_append_document(documents, "0", bson_document(d));
    str command;
    bson_append_string(command, "insert", collection);
    bson_append_array(command, "documents", bson_document(documents));
    return bson_document(command);
}

void insert_mongodb_cdr(int32_t domain, int32_t row, const mongodb_target& target) {
    if (!mongo_services.send_command) return;
    str ip = mongo_services.local_address ? mongo_services.local_address(target.host, target.port, target.guarded)
                                          : str();
    mongo_services.send_command(target.host, target.port, target.database + ".$cmd",
                                mongodb_insert_command(domain, row, target.collection, ip), target.guarded);
}
