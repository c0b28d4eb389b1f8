// Fuzz target for the LDAP connection: bytes received on a connection, in
// one piece and again in two, through the message framing, the dispatch and
// the operations, in a small world (a domain with an extension "Anna Berg"
// whose LDAP password is "ldap-40", and an address-book row).  An input of
// odd length arrives on a connection bound to the extension, so that its
// searches read the directory.  Beyond not crashing: what is left in the input
// is never a complete element, the answers are whole LDAP messages, and the
// two deliveries answer the same (a request cut anywhere is answered once
// its last byte is there).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "core/ber.h"
#include "db/schema.h"
#include "interfaces/ldap/ldap_connection.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "tests/fuzz_scratch.h"
#include "web/http_request.h"

namespace {
std::string& sent_bytes() {
    static std::string s;
    return s;
}
void collect(int32_t, const ip_adr&, const str& data) { sent_bytes().append(data.view()); }

int32_t& bound_account() {
    static int32_t account = 0;
    return account;
}

// A fresh connection of the LDAP listener, bound to the extension or not.
http_request& fresh_connection(bool bound) {
    connection_map().erase(1);
    http_request& c = connection_map()[1];
    c.connection_id = 1;
    c.protocol = listener_protocol::ldap;
    c.peer = ip_adr::from_bytes(parse_ip_address(str("192.0.2.1")), 40000);
    c.socket.attach_tunnel(9, c.peer, ip_adr());
    if (bound) {
        c.user_id = bound_account();
        c.domain_id = find_domain_exact(str("pbx.example"));
    }
    return c;
}

// What the connection answers to the pieces, given one after the other.
std::string deliver(const str& first, const str& second, bool bound) {
    sent_bytes().clear();
    http_request& c = fresh_connection(bound);
    for (const str& piece : {first, second}) {
        if (c.closed || c.is_tls) break;
        c.input += piece;
        ldap_process_request(c);
        str rest = c.input;
        int32_t tag = 0;
        str value;
        if (!c.closed && !c.is_tls && ber_read_tlv(rest, tag, value)) abort();
    }
    if (c.is_tls) return std::string();  // the answers after StartTLS are enciphered
    str answers(sent_bytes().data(), static_cast<int>(sent_bytes().size()));
    int32_t tag = 0;
    str value;
    while (ber_read_tlv(answers, tag, value))
        if (tag != 0x30) abort();
    if (!answers.empty()) abort();
    return sent_bytes();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        enter_fuzz_scratch("ldap_request");
        init_settings();
        init_tables();
        ipfilter_reset_for_test();
        set_through_tunnel_sender(collect);
        create_domain({str("pbx.example")});
        int32_t domain = find_domain_exact(str("pbx.example"));
        int32_t account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        int32_t row = memory_table(table_id::extensions).new_row(false);
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
        db_table& extensions = memory_table(table_id::extensions);
        extensions.set(row, str("ldap_pass"), str("ldap-40"), db_write::none);
        extensions.set(row, str("first_name"), str("Anna"), db_write::none);
        extensions.set(row, str("display_name"), str("Berg"), db_write::none);
        db_table& book = memory_table(table_id::adrbook);
        int32_t entry = book.new_row(false);
        book.set(entry, str("domain"), str(domain, 0), db_write::none);
        book.set(entry, str("name"), str("Smith, John"), db_write::none);
        book.set(entry, str("number"), str("123"), db_write::none);
        bound_account() = account;
        ctrl_write_registry(setting_blacklist_attempts, str("1000000"), false);
        return true;
    }();
    (void)ready;
    if (size > 65536) return 0;
    str input(data, static_cast<int>(size));
    const bool bound = size % 2 == 1;
    std::string whole = deliver(input, str(), bound);
    int cut = size == 0 ? 0 : static_cast<int>(data[0] % size);
    std::string split = deliver(input.left(cut), input.mid(cut), bound);
    if (whole != split) abort();
    connection_map().erase(1);
    return 0;
}
