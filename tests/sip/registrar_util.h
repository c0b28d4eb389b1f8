// A registered binding (answered 200) made as the SIP dispatch makes one,
// for tests that need bindings on a connection without the whole REGISTER
// exchange.
#pragma once

#include "core/str.h"
#include "net/ip_adr.h"
#include "sip/registrar.h"

// Binds the Call-ID, of the domain, to the source key "transport:address:port".
inline void bind_test_registration(transport_kind transport, const char* address, int32_t port, const char* call_id,
                                   uint32_t domain) {
    reg_instance& b = reg_instance_for(str(call_id));
    b.transport = transport;
    b.source_address = ip_adr::from_bytes(parse_ip_address(str(address)), port);
    b.domain_id = domain;
    b.answered = true;
    file_reg_source(reg_source_key(transport, b.source_address), str(call_id));
}
