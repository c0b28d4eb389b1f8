#include "billing/cdr_targets.h"

#include <string_view>

#include "billing/cdr_lines.h"
#include "billing/leg_cdr_documents.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

enum class target_condition : uint8_t { always, trunk, trunk_out, trunk_in };
enum class target_delivery : uint8_t { file_line, tcp_line, soap_document, json_document, mail };

struct target_row {
    std::string_view scheme;
    target_condition condition;
    target_delivery delivery;
};

constexpr target_row target_rows[] = {
    {"http", target_condition::always, target_delivery::soap_document},
    {"https", target_condition::always, target_delivery::soap_document},
    {"soap", target_condition::always, target_delivery::soap_document},
    {"soaps", target_condition::always, target_delivery::soap_document},
    {"json", target_condition::always, target_delivery::json_document},
    {"jsons", target_condition::always, target_delivery::json_document},
    {"mailto", target_condition::always, target_delivery::mail},
    {"file", target_condition::always, target_delivery::file_line},
    {"filet", target_condition::trunk, target_delivery::file_line},
    {"fileto", target_condition::trunk_out, target_delivery::file_line},
    {"fileti", target_condition::trunk_in, target_delivery::file_line},
    {"cdr", target_condition::always, target_delivery::tcp_line},
    {"trunk", target_condition::trunk, target_delivery::tcp_line},
    {"trunkout", target_condition::trunk_out, target_delivery::tcp_line},
    {"trunkin", target_condition::trunk_in, target_delivery::tcp_line},
};

bool condition_holds(target_condition condition, const leg_cdr& r) {
    switch (condition) {
    case target_condition::always: return true;
    case target_condition::trunk: return !r.trunk.empty();
    case target_condition::trunk_out: return !r.trunk.empty() && r.direction_word == "out";
    case target_condition::trunk_in: return !r.trunk.empty() && r.direction_word == "in";
    }
    return false;
}

void serve_entry(const leg_cdr& r, const str& entry) {
    int colon = entry.find_char(':');
    str scheme = (colon < 0 ? entry : entry.left(colon)).to_lower();
    str rest = colon < 0 ? str() : entry.mid(colon + 1).trim_left('/');
    for (const target_row& row : target_rows) {
        if (scheme.view() != row.scheme) continue;
        if (!condition_holds(row.condition, r)) return;
        switch (row.delivery) {
        case target_delivery::file_line: deliver_cdr_file_line(r, rest); break;
        case target_delivery::tcp_line: deliver_cdr_tcp_line(r, entry); break;
        case target_delivery::soap_document: post_soap_leg_cdr(r, scheme, rest); break;
        case target_delivery::json_document: post_json_leg_cdr(r, scheme, rest); break;
        case target_delivery::mail: mail_leg_cdr(r, rest, ctrl_read_registry(setting_mos_threshold).to_int()); break;
        }
        return;
    }
}

bool is_white(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void serve_leg_cdr_targets(const leg_cdr& record) {
    str list = memory_table(table_id::domains).get(record.domain, str("cdr_adr"));
    list += " ";
    list += ctrl_read_registry(setting_soap_cdr_adr);
    for (int at = 0; at < list.length();) {
        while (at < list.length() && is_white(list.at(at))) ++at;
        int end = at;
        while (end < list.length() && !is_white(list.at(end))) ++end;
        if (end > at) serve_entry(record, list.substr(at, end - at));
        at = end;
    }
}
