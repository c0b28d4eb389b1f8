#include "interfaces/ldap/ldap_protocol.h"

str ldap_message(const str& message_id, const str& response) {
    return ber_write_tlv(ber_sequence, ber_write_tlv(ber_integer, message_id) + response);
}

str ldap_result(const str& message_id, int32_t response_tag, ldap_code code, const str& diagnostic) {
    str result = ber_write_tlv(ber_enumerated, str(static_cast<char>(code), 1)) +
                 ber_write_tlv(ber_octet_string, str()) + ber_write_tlv(ber_octet_string, diagnostic);
    return ldap_message(message_id, ber_write_tlv(response_tag, result));
}

void ldap_send_result(http_request& connection, const str& message_id, int32_t response_tag, ldap_code code,
                      const str& diagnostic) {
    connection.send(ldap_result(message_id, response_tag, code, diagnostic));
}
