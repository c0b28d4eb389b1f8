// DNS messages (RFC 1035) as the resolver sends and reads them: the record
// types it asks for, the query it builds, and the reading of a response into
// plain values.  A codec only: no state, no lock, no log.
//
// Reading is the parser of outside input (any host can send a datagram to
// the resolver's sockets), so it is bounded and strict about structure:
//  - every read is checked against the datagram's end; a record, question or
//    name that runs past it makes the whole message malformed;
//  - a name is at most 255 bytes in wire form; compression pointers must
//    point strictly before the labels that led to them (RFC 1035 4.1.4: "a
//    prior occurance"), so no chain of pointers can loop, and at most
//    `dns_pointer_limit` pointers are followed; label types 01 and 10
//    (RFC 6891 extended labels) are refused;
//  - the counts of the header bound nothing by themselves: each record takes
//    at least 11 bytes, so a 64 KiB datagram holds at most a few thousand.
// Content that is well-formed but unusable for the system (an address of the
// wrong length, a name with a blank, a control byte or a dot inside a label,
// an SRV port of 0) leaves the message readable and marks only that record,
// whose value is then empty.  Names are returned in lower case; a usable
// name holds only printable ASCII without blanks, so the cache's text forms
// (blank-separated fields, CR LF-terminated lines) cannot be forged by a
// peer.
//
// Cost: one pass over the datagram; the values share nothing with it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

// The record types that callers ask for: code, cache name, query type sent.
// A CNAME is asked for with an A query (the server returns the alias with
// the address).
#define CALVORN_DNS_RECORD_TYPES(X) \
    X(a, 0, "A", 1)                 \
    X(srv, 1, "SRV", 33)            \
    X(cname, 2, "CNAME", 1)         \
    X(naptr, 3, "NAPTR", 35)        \
    X(aaaa, 4, "AAAA", 28)

enum class dns_record_type : int32_t {
#define CALVORN_DNS_ENUM(id, code, name, query) id = code,
    CALVORN_DNS_RECORD_TYPES(CALVORN_DNS_ENUM)
#undef CALVORN_DNS_ENUM
};

// "A", "SRV", "CNAME", "NAPTR", "AAAA"; the empty text for a value outside
// the list.
const str& dns_record_type_name(dns_record_type type);
// The query type sent for it (1 for a value outside the list).
uint16_t dns_query_type(dns_record_type type);

// Wire values the resolver reads.
constexpr uint16_t dns_wire_a = 1;
constexpr uint16_t dns_wire_cname = 5;
constexpr uint16_t dns_wire_soa = 6;
constexpr uint16_t dns_wire_aaaa = 28;
constexpr uint16_t dns_wire_srv = 33;
constexpr uint16_t dns_wire_naptr = 35;
constexpr uint16_t dns_class_in = 1;

constexpr int dns_name_wire_limit = 255;  // RFC 1035 2.3.4
constexpr int dns_label_limit = 63;
constexpr int dns_pointer_limit = 64;
constexpr int dns_header_size = 12;

// The name as it is queried: split at "." (leading dots skipped, runs of
// dots counting as one), each part trimmed of blanks, tabs, CR and LF and
// put in lower case, up to the first empty part; the parts joined with ".".
// Empty when nothing is left, or when a label is longer than 63 bytes, the
// name longer than 255 bytes in wire form, or a byte is not printable ASCII
// without blank: such a name cannot be asked for.
str dns_query_name(const str& name);

// The query for a name already in dns_query_name form: header with the id
// and recursion desired, one question of the type's query type, class IN.
str dns_build_query(const str& query_name, dns_record_type type, uint16_t id);

// Why a record carries no value.
enum class dns_record_fault : int32_t {
    none,
    other_type,    // a type the resolver does not read, or a class other than IN
    bad_data,      // the data does not have the size or form of its type
    invalid_name,  // a CNAME, SRV or NAPTR name or string that is not usable
    zero_port,     // an SRV record with port 0
};

struct dns_record {
    str owner;  // lower case; may be unusable (then it matches no question)
    uint16_t type = 0;
    uint16_t rclass = 0;
    int32_t ttl = 0;  // seconds, as the signed 32-bit field reads
    // The text form when `fault` is none: A "192.0.2.1", AAAA
    // "[2001:db8::1]", CNAME the canonical name, SRV "priority weight target
    // port", NAPTR "order preference flags services regexp replacement"
    // (empty strings as "-", the root replacement as the empty text).
    str value;
    dns_record_fault fault = dns_record_fault::none;
    str bad_name;  // the unusable name or string, for the log
};

struct dns_response {
    uint16_t id = 0;
    int32_t rcode = 0;      // low four bits of byte 3
    bool truncated = false;  // TC
    int32_t question_count = 0;
    // The last question (normally the only one).
    str question_name;
    uint16_t question_type = 0;
    uint16_t question_class = 0;
    std::vector<dns_record> answers;
    // The last SOA record of class IN in the authority section.
    bool has_soa = false;
    str soa_owner;
    int32_t soa_ttl = 0;
    uint32_t soa_minimum = 0;
};

enum class dns_parse_result : int32_t {
    response,      // a response of the standard query opcode, read whole
    not_response,  // a query, another opcode, or shorter than the header
    malformed,     // a name, question or record that breaks the rules above
};

// Reads a response; the question, answer and authority sections are read,
// the additional section is not.  `out` is filled only as far as reading
// got.
dns_parse_result parse_dns_response(const str& datagram, dns_response& out);

// Decodes the name at `offset` into `name` (lower case) and sets `next` to
// the offset after it in place (after the first pointer when there is one).
// False for a malformed name.  `usable` tells whether the name is non-empty
// and every label holds only printable ASCII other than blank and ".".
bool dns_read_name(const str& datagram, int offset, str& name, int& next, bool& usable);
