#include "net/dns_message.h"

#include <string_view>

#include "core/format.h"
#include "core/no_destroy.h"
#include "net/ip_adr.h"

namespace {

struct dns_type_row {
    dns_record_type type;
    const char* name;
    uint16_t query;
};

constexpr dns_type_row dns_type_rows[] = {
#define CALVORN_DNS_ROW(id, code, name, query) {dns_record_type::id, name, query},
    CALVORN_DNS_RECORD_TYPES(CALVORN_DNS_ROW)
#undef CALVORN_DNS_ROW
};
constexpr int dns_type_count = static_cast<int>(sizeof dns_type_rows / sizeof dns_type_rows[0]);
static_assert(dns_type_count == 5);

constexpr bool dns_rows_in_code_order() {
    for (int i = 0; i < dns_type_count; ++i)
        if (static_cast<int>(dns_type_rows[i].type) != i) return false;
    return true;
}
static_assert(dns_rows_in_code_order(), "the rows are indexed by code");

const dns_type_row* dns_row_of(dns_record_type type) {
    int code = static_cast<int>(type);
    return code >= 0 && code < dns_type_count ? &dns_type_rows[code] : nullptr;
}

// A byte that may stand in a usable name or NAPTR string.
bool dns_plain_byte(int c) { return c > 0x20 && c < 0x7f; }

// A bounded reader over the datagram: every read past the end fails.
struct dns_reader {
    const str& d;
    int at;
    bool ok = true;

    bool has(int n) const { return ok && n >= 0 && at + n <= d.length(); }
    uint32_t u16() {
        if (!has(2)) return fail();
        uint32_t v = static_cast<uint32_t>(d.at(at)) << 8 | static_cast<uint32_t>(d.at(at + 1));
        at += 2;
        return v;
    }
    uint32_t u32() {
        uint32_t high = u16();
        return high << 16 | u16();
    }
    uint32_t fail() {
        ok = false;
        return 0;
    }
};

// A character string (length byte and bytes) ending no later than `end`.
bool dns_read_string(const str& d, int& at, int end, str& out) {
    if (at >= end) return false;
    int n = d.at(at);
    if (at + 1 + n > end) return false;
    out = d.substr(at + 1, n);
    at += 1 + n;
    return true;
}

bool dns_plain_text(const str& s) {
    for (int i = 0; i < s.length(); ++i)
        if (!dns_plain_byte(s.at(i))) return false;
    return true;
}

// The data of one answer record of a type the resolver reads, into its text
// form; `start` and `end` bound the data.
void dns_read_data(const str& d, int start, int end, dns_record& r) {
    int length = end - start;
    switch (r.type) {
        case dns_wire_a:
        case dns_wire_aaaa: {
            int want = r.type == dns_wire_a ? 4 : 16;
            if (length != want) {
                r.fault = dns_record_fault::bad_data;
                return;
            }
            r.value = ip_bytes_to_string(d.substr(start, length), r.type == dns_wire_aaaa);
            return;
        }
        case dns_wire_cname: {
            str name;
            int next = 0;
            bool usable = false;
            if (!dns_read_name(d, start, name, next, usable) || next > end) {
                r.fault = dns_record_fault::bad_data;
            } else if (!usable) {
                r.fault = dns_record_fault::invalid_name;
                r.bad_name = name;
            } else {
                r.value = name;
            }
            return;
        }
        case dns_wire_srv: {
            dns_reader in{d, start};
            uint32_t priority = in.u16();
            uint32_t weight = in.u16();
            uint32_t port = in.u16();
            str target;
            int next = 0;
            bool usable = false;
            if (!in.ok || in.at > end || !dns_read_name(d, in.at, target, next, usable) || next > end) {
                r.fault = dns_record_fault::bad_data;
            } else if (port == 0) {
                r.fault = dns_record_fault::zero_port;
            } else if (!usable) {
                r.fault = dns_record_fault::invalid_name;
                r.bad_name = target;
            } else {
                r.value = str("%u %u %s %u", format_arg_uint(priority), format_arg_uint(weight), format_arg_str(target),
                              format_arg_uint(port));
            }
            return;
        }
        case dns_wire_naptr: {
            dns_reader in{d, start};
            uint32_t order = in.u16();
            uint32_t preference = in.u16();
            str strings[3];
            int at = in.at;
            bool ok = in.ok && at <= end;
            for (str& s : strings) ok = ok && dns_read_string(d, at, end, s);
            str replacement;
            int next = 0;
            bool usable = false;
            if (!ok || !dns_read_name(d, at, replacement, next, usable) || next > end) {
                r.fault = dns_record_fault::bad_data;
                return;
            }
            for (str& s : strings) {
                if (!dns_plain_text(s)) {
                    r.fault = dns_record_fault::invalid_name;
                    r.bad_name = s;
                    return;
                }
                if (s.empty()) s = "-";
            }
            // The root (".") is the empty replacement of a rule with a regexp.
            if (!usable && !replacement.empty()) {
                r.fault = dns_record_fault::invalid_name;
                r.bad_name = replacement;
                return;
            }
            r.value = str("%u %u %s %s %s %s", format_arg_uint(order), format_arg_uint(preference),
                          format_arg_str(strings[0]), format_arg_str(strings[1]), format_arg_str(strings[2]),
                          format_arg_str(replacement));
            return;
        }
        default:
            r.fault = dns_record_fault::other_type;
            return;
    }
}

// A resource record's owner and fixed part (type, class, TTL and data
// length), with `at` moved past its data; false when any of it runs past
// the end.
bool dns_read_record_head(const str& d, int& at, dns_record& r, int& data_start, int& data_end) {
    bool usable = false;
    int next = 0;
    if (!dns_read_name(d, at, r.owner, next, usable)) return false;
    dns_reader in{d, next};
    r.type = static_cast<uint16_t>(in.u16());
    r.rclass = static_cast<uint16_t>(in.u16());
    r.ttl = static_cast<int32_t>(in.u32());
    int length = static_cast<int>(in.u16());
    if (!in.ok || !in.has(length)) return false;
    data_start = in.at;
    data_end = in.at + length;
    at = data_end;
    return true;
}

}  // namespace

const str& dns_record_type_name(dns_record_type type) {
    // Never destroyed: the resolver's threads are never joined.
    struct names_table {
        str names[dns_type_count];
        names_table() {
            for (int i = 0; i < dns_type_count; ++i) names[i] = dns_type_rows[i].name;
        }
    };
    static no_destroy<names_table> table;
    return dns_row_of(type) ? table.value.names[static_cast<int>(type)] : empty_str;
}

uint16_t dns_query_type(dns_record_type type) {
    const dns_type_row* row = dns_row_of(type);
    return row ? row->query : dns_wire_a;
}

str dns_query_name(const str& name) {
    // Most names arrive in query form already: checked in one pass and
    // shared, not copied.
    std::string_view v = name.view();
    bool clean = !v.empty() && v.size() <= dns_name_wire_limit - 2;
    int label = 0;
    for (size_t i = 0; clean && i < v.size(); ++i) {
        int c = static_cast<unsigned char>(v[i]);
        if (c == '.') {
            clean = label > 0;
            label = 0;
        } else if (!dns_plain_byte(c) || (c >= 'A' && c <= 'Z') || ++label > dns_label_limit) {
            clean = false;
        }
    }
    if (clean && label > 0) return name;

    // Otherwise: labels between dots, trimmed, in lower case, up to the
    // first empty one; written into one buffer.
    str out;
    out.reserve(static_cast<int>(v.size()));
    int wire = 1;  // the root byte
    size_t i = 0;
    while (i < v.size()) {
        while (i < v.size() && v[i] == '.') ++i;
        size_t start = i;
        while (i < v.size() && v[i] != '.') ++i;
        size_t end = i;
        while (start < end && char_in_set(v[start], whitespace_str)) ++start;
        while (end > start && char_in_set(v[end - 1], whitespace_str)) --end;
        int length = static_cast<int>(end - start);
        if (length == 0) break;
        wire += 1 + length;
        if (length > dns_label_limit || wire > dns_name_wire_limit) return str();
        if (!out.empty()) out += '.';
        for (size_t k = start; k < end; ++k) {
            int c = static_cast<unsigned char>(v[k]);
            if (!dns_plain_byte(c)) return str();
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        }
    }
    return out;
}

str dns_build_query(const str& query_name, dns_record_type type, uint16_t id) {
    str q;
    q.reserve(dns_header_size + query_name.length() + 6);
    q += static_cast<char>(id >> 8);
    q += static_cast<char>(id & 0xff);
    const char flags[10] = {0x01, 0, 0, 0x01, 0, 0, 0, 0, 0, 0};
    q.append(flags, 10);
    int i = 0;
    while (i < query_name.length()) {
        int dot = i;
        while (dot < query_name.length() && query_name.at(dot) != '.') ++dot;
        q += static_cast<char>(dot - i);
        q += query_name.substr(i, dot - i);
        i = dot + 1;
    }
    q += '\0';
    uint16_t wire = dns_query_type(type);
    q += static_cast<char>(wire >> 8);
    q += static_cast<char>(wire & 0xff);
    q += '\0';
    q += static_cast<char>(dns_class_in);
    return q;
}

bool dns_read_name(const str& d, int offset, str& name, int& next, bool& usable) {
    name.clear();
    usable = true;
    next = -1;
    int at = offset;
    int limit = offset;  // a pointer must lead before this
    int wire = 1;
    int pointers = 0;
    for (;;) {
        if (at < 0 || at >= d.length()) return false;
        int c = d.at(at);
        if (c == 0) {
            if (next < 0) next = at + 1;
            break;
        }
        if ((c & 0xc0) == 0xc0) {
            if (at + 1 >= d.length()) return false;
            int target = (c & 0x3f) << 8 | d.at(at + 1);
            if (next < 0) next = at + 2;
            if (target >= limit || ++pointers > dns_pointer_limit) return false;
            limit = target;
            at = target;
            continue;
        }
        if ((c & 0xc0) != 0) return false;
        if (at + 1 + c > d.length()) return false;
        wire += 1 + c;
        if (wire > dns_name_wire_limit) return false;
        if (!name.empty()) name += '.';
        for (int i = 1; i <= c; ++i) {
            int b = d.at(at + i);
            if (!dns_plain_byte(b) || b == '.') usable = false;
            name += static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
        }
        at += 1 + c;
    }
    if (name.empty()) usable = false;
    return true;
}

dns_parse_result parse_dns_response(const str& d, dns_response& out) {
    if (d.length() < dns_header_size) return dns_parse_result::not_response;
    if ((d.at(2) & 0xf8) != 0x80) return dns_parse_result::not_response;
    out.id = static_cast<uint16_t>(d.at(0) << 8 | d.at(1));
    out.truncated = (d.at(2) & 0x02) != 0;
    out.rcode = d.at(3) & 0x0f;
    int questions = d.at(4) << 8 | d.at(5);
    int answers = d.at(6) << 8 | d.at(7);
    int authorities = d.at(8) << 8 | d.at(9);
    out.question_count = questions;
    int at = dns_header_size;

    for (int i = 0; i < questions; ++i) {
        bool usable = false;
        int next = 0;
        if (!dns_read_name(d, at, out.question_name, next, usable)) return dns_parse_result::malformed;
        dns_reader in{d, next};
        out.question_type = static_cast<uint16_t>(in.u16());
        out.question_class = static_cast<uint16_t>(in.u16());
        if (!in.ok) return dns_parse_result::malformed;
        at = in.at;
    }

    out.answers.clear();
    for (int i = 0; i < answers; ++i) {
        dns_record r;
        int start = 0;
        int end = 0;
        if (!dns_read_record_head(d, at, r, start, end)) return dns_parse_result::malformed;
        if (r.rclass != dns_class_in)
            r.fault = dns_record_fault::other_type;
        else
            dns_read_data(d, start, end, r);
        out.answers.push_back(std::move(r));
    }

    for (int i = 0; i < authorities; ++i) {
        dns_record r;
        int start = 0;
        int end = 0;
        if (!dns_read_record_head(d, at, r, start, end)) return dns_parse_result::malformed;
        if (r.type != dns_wire_soa || r.rclass != dns_class_in) continue;
        // MNAME and RNAME, then serial, refresh, retry, expire and minimum.
        bool usable = false;
        int next = 0;
        str mname;
        int field = start;
        if (!dns_read_name(d, field, mname, next, usable) || next > end) return dns_parse_result::malformed;
        field = next;
        if (!dns_read_name(d, field, mname, next, usable) || next > end) return dns_parse_result::malformed;
        dns_reader in{d, next};
        in.at += 16;
        uint32_t minimum = in.u32();
        if (!in.ok || in.at > end) return dns_parse_result::malformed;
        out.has_soa = true;
        out.soa_owner = r.owner;
        out.soa_ttl = r.ttl;
        out.soa_minimum = minimum;
    }
    return dns_parse_result::response;
}
