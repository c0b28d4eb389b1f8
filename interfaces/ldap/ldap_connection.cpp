/*
 * Cuts complete BER elements off the front of the connection's input and hands each well-formed
 * LDAP message to the handler for its operation number. The handlers share the connection object:
 * unbind ends the processing loop by closing the connection, and StartTLS empties the input and
 * marks the connection as TLS. An element that is not a message, or an operation without a
 * handler, gets no answer and the loop goes on.
 */
#include "interfaces/ldap/ldap_connection.h"

#include <cstdint>

#include "core/ber.h"
#include "core/encoding.h"
#include "crypto/tls_services.h"
#include "interfaces/ldap/ldap_bind.h"
#include "interfaces/ldap/ldap_protocol.h"
#include "interfaces/ldap/ldap_search.h"

namespace {

using ldap_operation = void (*)(http_request& connection, const str& message_id, const str& operation);

struct ldap_operation_row {
    int32_t number;  // the low five bits of the operation's tag
    ldap_operation handler;
};

constexpr ldap_operation_row operation_rows[] = {
    {0, ldap_bind}, {2, ldap_unbind}, {3, ldap_search}, {16, ldap_abandon}, {23, ldap_extended},
};

constexpr const char* start_tls_oid = "1.3.6.1.4.1.1466.20037";

ldap_operation find_operation(int32_t number) {
    for (const ldap_operation_row& row : operation_rows)
        if (row.number == number) return row.handler;
    return nullptr;
}

// An element that is no LDAP message: its tag, and its value attached in
// hexadecimal.
void log_dropped(const http_request& c, int32_t tag, const str& value) {
    const int level = 6;
    const int32_t domain = c.domain_id;
    const bool global = log_enabled(log_category::ldap, level);
    // Before a bind the domain id is 0, so only the global log can take the line.
    const bool own = domain > 0 && log_enabled_domain(log_category::ldap, level, domain);
    if (!global && !own) return;
    str text("Could not process LDAP request type %d", format_arg_int(tag));
    // Encoded only after one of the two logs wants the line, since the value can be large.
    str hex = hex_encode(value, false);
    if (global) log_add_message_global(log_category::ldap, level, domain, text, hex);
    if (own) log_add_message_domain(log_category::ldap, level, domain, text, hex);
}

// The session a StartTLS request starts: the system's TLS settings, as a
// connection of the LDAPS port gets them; from now on every byte received
// is TLS.
void start_tls(http_request& c) {
    set_tls_parameters(c.tls());
    c.tls().set_session_resumption(true);
    c.tls().set_log_domain(c.domain_id);
    c.tls().set_log_prefix(str("LDAP"));
    c.is_tls = true;
}

}  // namespace

void ldap_process_request(http_request& c) {
    int32_t tag = 0;
    str message;
    while (!c.closed && ber_read_tlv(c.input, tag, message)) {
        // The elements are cut from a working copy, so the whole message is still there for
        // log_dropped.
        str rest = message, message_id, operation;
        int32_t id_tag = 0, operation_tag = 0;
        if (tag != ber_sequence || !ber_read_tlv(rest, id_tag, message_id) ||
            !ber_read_tlv(rest, operation_tag, operation)) {
            log_dropped(c, tag, message);
            continue;
        }
        // Search arrives with tag 0x63, and 0x63 & 0x1f gives 3; bind arrives with 0x60, which
        // gives 0.
        const int32_t number = operation_tag & 0x1f;
        ldap_log(c, 9, "Processing LDAP request type %d (%d bytes)", format_arg_int(number),
                 format_arg_int(operation.length()));
        if (ldap_operation handler = find_operation(number)) handler(c, message_id, operation);
    }
}

void ldap_unbind(http_request& c, const str&, const str&) {
    ldap_log(c, 8, "Unbind request");
    // LDAP defines no answer to unbind, so pending output and unread requests are both dropped;
    // the closed flag then stops the loop in ldap_process_request.
    c.socket.clear_output();
    c.input.clear();
    c.closed = true;
}

void ldap_abandon(http_request& c, const str&, const str&) { ldap_log(c, 8, "Abandon request"); }

void ldap_extended(http_request& c, const str& message_id, const str& operation) {
    str rest = operation, name;
    int32_t tag = 0;
    ber_read_tlv(rest, tag, name);  // a missing name stays empty
    if (!(name == start_tls_oid)) {
        ldap_log(c, 5, "Received unknown ExtendedRequest %s", format_arg_str(name));
        ldap_send_result(c, message_id, ldap_extended_response, ldap_code::operations_error, str("Not Supported"));
        return;
    }
    if (c.is_tls) {
        ldap_log(c, 5, "StartTLS on a connection that is already secured");
        ldap_send_result(c, message_id, ldap_extended_response, ldap_code::operations_error, str("Not Supported"));
        return;
    }
    ldap_log(c, 7, "Switch to TLS");
    // The client waits for this answer in plaintext, so it must be sent before start_tls sets
    // is_tls.
    ldap_send_result(c, message_id, ldap_extended_response, ldap_code::success, str("Ok"));
    if (!c.input.empty()) {
        ldap_log(c, 5, "Discarding %d bytes received after the StartTLS request", format_arg_int(c.input.length()));
        c.input.clear();
    }
    start_tls(c);
}
