#include "interfaces/ldap/ldap_search.h"

#include <map>
#include <set>
#include <vector>

#include "accounts/account_kinds.h"
#include "core/ber.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "db/schema.h"
#include "interfaces/ldap/ldap_dn.h"
#include "interfaces/ldap/ldap_entries.h"
#include "interfaces/ldap/ldap_filter.h"
#include "interfaces/ldap/ldap_protocol.h"
#include "net/tcp_socket.h"
#include "system/registry.h"

namespace {

constexpr int32_t filter_length_limit = 1024;
constexpr int32_t budget_rows = 100;
constexpr int32_t budget_ms = 99;

// The fields of a search request that the server reads; the others
// (dereferencing, time limit, types only) are skipped.
struct search_request {
    str base;
    str scope;
    str size_limit;
    bool has_filter = false;
    int32_t filter_tag = 0;
    str filter;
    str attributes;
};

// A missing field reads as empty; a missing filter is noted.
search_request read_request(const str& operation) {
    search_request r;
    str rest = operation, skipped;
    int32_t tag = 0;
    if (!ber_read_tlv(rest, tag, r.base) || !ber_read_tlv(rest, tag, r.scope) || !ber_read_tlv(rest, tag, skipped) ||
        !ber_read_tlv(rest, tag, r.size_limit) || !ber_read_tlv(rest, tag, skipped) ||
        !ber_read_tlv(rest, tag, skipped))
        return r;
    r.has_filter = ber_read_tlv(rest, r.filter_tag, r.filter);
    if (r.has_filter) ber_read_tlv(rest, tag, r.attributes);
    return r;
}

// An attribute as the client named it.
struct requested_attribute {
    str type;
    ldap_attribute attribute;
};

const requested_attribute default_attributes[] = {
    {str("cn"), ldap_attribute::cn},
    {str("sn"), ldap_attribute::sn},
    {str("gn"), ldap_attribute::gn},
    {str("telephoneNumber"), ldap_attribute::telephone_number},
    {str("mobileTelephoneNumber"), ldap_attribute::mobile},
};

// The requested attributes, in request order; false with the result code
// when one is unknown.  The walk stops at an element that cannot be read
// completely, and after `ldap_max_attributes` attributes.
bool read_attributes(const http_request& c, const str& list, std::vector<requested_attribute>& out, ldap_code& code) {
    str rest = list, name;
    int32_t tag = 0;
    while (ber_read_tlv(rest, tag, name)) {
        if (name.empty()) continue;
        const str lower = name.to_lower();
        ldap_attribute attribute;
        if (!ldap_find_attribute(lower, true, attribute)) {
            ldap_log(c, 8, "Search attribute %j not found", format_arg_str(lower));
            code = lower == "supportedcontrol" ? ldap_code::success : ldap_code::no_such_attribute;
            return false;
        }
        if (static_cast<int32_t>(out.size()) == ldap_max_attributes) {
            ldap_log(c, 5, "Search names more than %d attributes", format_arg_int(ldap_max_attributes));
            break;
        }
        out.push_back({name, attribute});
    }
    if (out.empty()) out.assign(std::begin(default_attributes), std::end(default_attributes));
    return true;
}

// The search's own state while it collects candidates.
struct collection {
    collection(const http_request& connection, const search_request& r) : c(connection), request(r) {}
    const http_request& c;
    const search_request& request;
    str base_name;  // empty: every display name
    uint32_t size_limit = 0;
    std::vector<ldap_entry_ref> candidates;
    int32_t counter = 0;
    uint64_t start = 0;

    // Tested before each row of a source.
    bool goes_on() { return candidates.size() < size_limit && ldap_search_time_left(counter, start); }
    void consider(ldap_entry_ref entry) {
        if (!base_name.empty() && !(ldap_display_name(c.domain_id, entry) == base_name)) return;
        if (ldap_filter_matches(c, request.filter_tag, request.filter, entry)) candidates.push_back(entry);
    }
};

// The bound extension's setting, else its domain's.
str extension_or_domain(const http_request& c, const char* column) {
    const int32_t row = memory_table(table_id::users).get(c.user_id, str("id")).to_int();
    str value = memory_table(table_id::extensions).get(row, str(column));
    return value.empty() ? memory_table(table_id::domains).get(c.domain_id, str(column)) : value;
}

void collect(collection& s) {
    const http_request& c = s.c;
    const str domain(c.domain_id, 0), account(c.user_id, 0);
    const str preference = extension_or_domain(c, "adrbook_pref");
    if (!(extension_or_domain(c, "include_local") == "false")) {
        ldap_log(c, 9, "Search local extensions");
        const db_table& users = memory_table(table_id::users);
        const bool bound_disabled = users.get(c.user_id, str("disabled")) == "true";
        for (int row : users.select(str("domain"), domain)) {
            if (!s.goes_on()) break;
            if (account_is_extension(row) && !(users.get(row, str("visible")) == "false") && !bound_disabled)
                s.consider({ldap_entry_kind::extension, row});
        }
    }
    const db_table& book = memory_table(table_id::adrbook);
    if (!(preference == "domain")) {
        ldap_log(c, 9, "Search address book of user");
        for (int row : book.select(str("user"), account)) {
            if (!s.goes_on()) break;
            s.consider({ldap_entry_kind::address_book, row});
        }
    }
    if (!(preference == "personal")) {
        ldap_log(c, 9, "Search address book of domain");
        for (int row : book.select2(str("domain"), domain, str("user"), str())) {
            if (!s.goes_on()) break;
            s.consider({ldap_entry_kind::address_book, row});
        }
    }
    for (int row : memory_table(table_id::syncedcontacts).select(str("user"), account)) {
        if (!s.goes_on()) break;
        s.consider({ldap_entry_kind::synced_contact, row});
    }
}

// One result entry: the name as last written, and the distinct values of
// each attribute type.
struct result_record {
    str name;
    std::map<str, std::set<str>> values;
};

// The candidates merged by lower-cased display name.
std::map<str, result_record> merge(const http_request& c, const std::vector<ldap_entry_ref>& candidates,
                                   const std::vector<requested_attribute>& attributes) {
    std::map<str, result_record> results;
    for (ldap_entry_ref entry : candidates) {
        str name = ldap_display_name(c.domain_id, entry);
        if (name.empty()) continue;
        result_record& record = results[name.to_lower()];
        record.name = name;
        for (const requested_attribute& a : attributes) {
            str value = ldap_returned_value(c.domain_id, a.attribute, entry);
            if (!value.empty()) record.values[a.type].insert(value);
        }
    }
    return results;
}

str entry_response(const result_record& record) {
    str attributes;
    for (const auto& [type, values] : record.values) {
        str set;
        for (const str& value : values) set += ber_write_tlv(ber_octet_string, value);
        attributes += ber_write_tlv(ber_sequence, ber_write_tlv(ber_octet_string, type) + ber_write_tlv(ber_set, set));
    }
    str name = str("cn=") + ldap_escape_dn_value(record.name);
    return ber_write_tlv(ldap_search_entry,
                         ber_write_tlv(ber_octet_string, name) + ber_write_tlv(ber_sequence, attributes));
}

void send_done(http_request& c, const str& message_id, ldap_code code) {
    ldap_send_result(c, message_id, ldap_search_done, code, str());
}

}  // namespace

bool ldap_search_time_left(int32_t& counter, uint64_t start) {
    if (++counter % budget_rows != 0) return true;
    return ns_diff_ms(clock_ns(), start) <= budget_ms;
}

void ldap_search(http_request& c, const str& message_id, const str& operation) {
    if (!account_is_extension(c.user_id)) {
        ldap_log(c, 8, "Not logged in for search");
        return send_done(c, message_id, ldap_code::confidentiality_required);
    }
    const search_request request = read_request(operation);
    const uint32_t setting = ctrl_read_registry(setting_ldap_size_limit).to_unsigned();
    const uint32_t asked = bytes_to_uint(request.size_limit);
    bool evaluate = request.has_filter;
    if (request.filter.length() >= filter_length_limit) {
        log_message(log_category::ldap, 2, "Ignoring search request with filter length %d",
                    format_arg_int(request.filter.length()));
        evaluate = false;
    }
    std::vector<requested_attribute> attributes;
    ldap_code refusal = ldap_code::success;
    if (!read_attributes(c, request.attributes, attributes, refusal)) return send_done(c, message_id, refusal);

    collection s(c, request);
    s.size_limit = asked == 0 ? setting : std::min(asked, setting);
    s.start = clock_ns();
    if (request.scope.length() == 1 && request.scope.at(0) == 0 && request.base.left(3).to_lower() == "cn=")
        s.base_name = ldap_unescape_dn_value(request.base.mid(3));
    if (evaluate) {
        log_domain_message_lazy(log_category::ldap, 7, c.domain_id, [&] {
            str text = ldap_filter_text(request.filter_tag, request.filter);
            return s.base_name.empty()
                       ? str("Search request %s", format_arg_str(text))
                       : str("Search request %s for base %s", format_arg_str(text), format_arg_str(s.base_name));
        });
        collect(s);
    }
    ldap_log(c, 6, "Search came up with %d results", format_arg_int(static_cast<int32_t>(s.candidates.size())));
    // The entries and the result leave together, in writes of up to a send
    // chunk: a write per entry made the client acknowledge each (a few
    // entries took tens of milliseconds of delayed acknowledgements).
    str answer;
    for (const auto& [key, record] : merge(c, s.candidates, attributes)) {
        ldap_log(c, 8, "Returning result %s", format_arg_str(record.name));
        answer += ldap_message(message_id, entry_response(record));
        if (answer.length() >= tcp_send_chunk) {
            c.send(answer);
            answer.clear();
        }
    }
    ldap_log(c, 8, "Search done");
    c.send(answer + ldap_result(message_id, ldap_search_done, ldap_code::success, str()));
}
