// What every operation of the LDAP server shares: the tags of the
// responses it sends, the result codes, the response builders and the
// connection's log lines.
//
// A response is SEQUENCE { INTEGER messageID, response element }; the
// messageID is the request's value bytes, written back unchanged.  A
// result (bind, search done, extended) is ENUMERATED code (one byte), an
// empty matched DN and the diagnostic message.
//
// Log lines are in category LDAP: the global log, and the log of the
// connection's domain (its bound account's domain; none before a bind),
// each when its level for LDAP passes.
//
// Control half, under ctrl_run_mutex (the connection's send asserts it).
#pragma once

#include <cstdint>

#include "core/ber.h"
#include "core/log.h"
#include "core/str.h"
#include "web/http_request.h"

// Response tags.
constexpr int32_t ldap_bind_response = 0x61;
constexpr int32_t ldap_search_entry = 0x64;
constexpr int32_t ldap_search_done = 0x65;
constexpr int32_t ldap_extended_response = 0x78;

// The result codes the server sends (LDAP version 3 numbering).
enum class ldap_code : uint8_t {
    success = 0,
    operations_error = 1,
    confidentiality_required = 13,
    no_such_attribute = 16,
};

// SEQUENCE { INTEGER messageID, `response` }.
str ldap_message(const str& message_id, const str& response);
// A response that carries only a result: the response tag around the
// code, an empty matched DN and `diagnostic`.
str ldap_result(const str& message_id, int32_t response_tag, ldap_code code, const str& diagnostic);

// Sends a response that carries only a result: the response tag around
// the code, an empty matched DN and `diagnostic`.
void ldap_send_result(http_request& connection, const str& message_id, int32_t response_tag, ldap_code code,
                      const str& diagnostic);

// A line for the connection's logs; formatted only when one takes it.
template <class... A>
void ldap_log(const http_request& connection, int level, const char* format_text, A... args) {
    log_domain_message(log_category::ldap, level, connection.domain_id, format_text, args...);
}
