#include "rest/access_list.h"

#include "core/address_text.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "net/ip_adr.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/ipfilter.h"
#include "web/http_request.h"

namespace {

// The automatic list that a DELETE's "type" names.
bool automatic_list(const str& type, ipfilter_transport& out) {
    if (type == "udp")
        out = ipfilter_transport::sip_udp;
    else if (type == "tcp")
        out = ipfilter_transport::sip_stream;
    else if (type == "http")
        out = ipfilter_transport::http;
    else
        return false;
    return true;
}

// The address bytes of a word that names an address of a family whose
// prefix can be `length` bits long; empty for any other word.
str address_of_word(const str& word, int32_t length) {
    if (is_host_name(word) || length < 0) return str();
    str bytes = parse_ip_address(word);
    if ((bytes.length() == 4 && length <= 32) || (bytes.length() == 16 && length <= 128)) return bytes;
    return str();
}

void add_entries(const str& body) {
    json_value request(body);
    int32_t length = request.get_string(str("netmask")).to_int();
    bool white = request.get_string(str("type")) == "true";
    str comment = request.get_string(str("comment"));
    db_table& rows = memory_table(table_id::accesslist);
    for (const str& word : split_words(request.get_string(str("ip")), ' ')) {
        str bytes = address_of_word(word, length);
        if (bytes.empty()) continue;
        str text = ip_bytes_to_string(bytes, true);
        str mask(length, 0);
        int32_t row = rows.find2(str("adr"), text, str("mask"), mask);
        if (row == 0) {
            row = rows.new_row(false);
            rows.set(row, str("adr"), text, db_write::none);
            rows.set(row, str("mask"), mask, db_write::none);
        }
        ipfilter_add_manual(ip_adr::from_bytes(bytes, 0), length, white, row);
        rows.set(row, str("comment"), comment, db_write::none);
        rows.set(row, str("type"), str(white ? "true" : "false"), db_write::notify);
    }
}

void remove_entry(const str& query) {
    str id, adr, port, mask, type;
    get_query_params5(query, str("id"), id, str("adr"), adr, str("port"), port, str("mask"), mask, str("type"), type);
    if (!id.empty()) {
        db_table& rows = memory_table(table_id::accesslist);
        int32_t row = id.to_int();
        if (row <= 0 || !rows.exists(row)) return;
        str stored = rows.get(row, str("adr"));
        ip_adr address = ip_adr::from_bytes(parse_ip_address(split_host(stored)), split_port(stored).to_int());
        ipfilter_remove_address(address, rows.get(row, str("mask")).to_int(), ipfilter_transport::manual);
        rows.delete_row(row);
        return;
    }
    ipfilter_transport list;
    if (!automatic_list(type, list)) return;
    ipfilter_remove_address(ip_adr::from_bytes(parse_ip_address(split_host(adr)), port.to_int()), mask.to_int(), list);
}

}  // namespace

void rest_system_access(http_request& c, const str& method, const str& body, const str& query) {
    if (method == "GET") {
        str type;
        get_query_param(query, str("type"), type);
        return rest_answer_json(c, type == "ipadr" ? ipfilter_counters_json() : ipfilter_entries_json());
    }
    if (method == "POST" || method == "PUT") {
        add_entries(body);
        return rest_answer_json(c, str("true"));
    }
    if (method == "DELETE") {
        remove_entry(query);
        return rest_answer_json(c, str("true"));
    }
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call");
    rest_answer_not_found(c);
}
