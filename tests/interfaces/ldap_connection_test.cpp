// The LDAP connection on a captured web connection: elements that are no
// LDAP message (dropped with their bytes in the log, the next message still
// answered), the connection's account and domain after binds one after the
// other, the DECT form's account and domain, and StartTLS and unbind.
#include "interfaces/ldap/ldap_connection.h"

#include <gtest/gtest.h>

#include <string>

#include "../accounts/account_fixture.h"
#include "../log_capture.h"
#include "../web/captured_connection.h"
#include "core/ber.h"
#include "core/encoding.h"
#include "system/ipfilter.h"

namespace {

str text(const char* s) { return str(s); }
str message(int id, const str& operation) {
    return ber_write_tlv(0x30, ber_write_tlv(0x02, str(static_cast<char>(id), 1)) + operation);
}
str bind(const str& dn, const char* password) {
    return ber_write_tlv(
        0x60, ber_write_tlv(0x02, text("\x03")) + ber_write_tlv(0x04, dn) + ber_write_tlv(0x80, text(password)));
}
str extended(const char* oid) { return ber_write_tlv(0x77, ber_write_tlv(0x80, text(oid))); }
str from_hex(const std::string& bytes) { return hex_decode(str(bytes.data(), static_cast<int>(bytes.size()))); }

// The response that a result of `code` gives to message `id`.
std::string result(int id, int tag, int code, const char* diagnostic = "") {
    str r = ber_write_tlv(0x0a, str(static_cast<char>(code), 1)) + ber_write_tlv(0x04, str()) +
            ber_write_tlv(0x04, text(diagnostic));
    return text_of(message(id, ber_write_tlv(tag, r)));
}
const std::string unknown_answer = result(9, 0x78, 1, "Not Supported");

class ldap_connection_test : public account_world {
protected:
    void SetUp() override {
        account_world::SetUp();
        ipfilter_reset_for_test();
        c = &captured_connection(1, listener_protocol::ldap);
        sent().clear();
        set_ext(a40, "ldap_pass", "ldap-40");
        set_ext(a41, "ldap_pass", "ldap-41");
        set_ext(o40, "ldap_pass", "other-40");
    }
    void TearDown() override {
        connection_map().clear();
        account_world::TearDown();
    }
    // What the connection answers to the bytes.
    std::string answer(const str& bytes) {
        sent().clear();
        c->input += bytes;
        ldap_process_request(*c);
        return sent();
    }
    http_request* c = nullptr;
};

}  // namespace

// An element that is no LDAP message is dropped with its tag and its value
// in hexadecimal, and the message after it is answered: a tag other than
// SEQUENCE, a SEQUENCE that ends after the messageID (or holds nothing),
// and one whose operation runs past its end.  No element is read beyond its
// enclosing value.
TEST_F(ldap_connection_test, elements_that_are_no_message_are_dropped) {
    struct {
        const char* name;
        std::string bytes;
        const char* line;
        const char* attachment;
    } cases[] = {
        {"an octet string", "04026162", "Could not process LDAP request type 4", "6162"},
        {"an empty sequence", "3000", "Could not process LDAP request type 48", ""},
        {"messageID only", "3003020105", "Could not process LDAP request type 48", "020105"},
        {"operation past the end", "3006020105770580", "Could not process LDAP request type 48", "020105770580"},
        {"messageID past the end", "3003020305", "Could not process LDAP request type 48", "020305"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        log_capture log(log_category::ldap, 9);
        c->input.clear();
        EXPECT_EQ(answer(from_hex(k.bytes) + message(9, extended("1.2.3"))), unknown_answer);
        ASSERT_GE(global_log().entries.size(), 1u);
        const log_entry& first = global_log().entries.front();
        EXPECT_EQ(text_of(first.text), k.line);
        EXPECT_EQ(text_of(first.attachment), k.attachment);
        EXPECT_TRUE(c->input.empty());
    }
}

// A failed second bind leaves the first in force; a successful one moves
// the connection to the other extension and its domain.
TEST_F(ldap_connection_test, binds_one_after_the_other) {
    EXPECT_EQ(answer(message(1, bind(text("cn=41,dc=pbx.example"), "ldap-41"))), result(1, 0x61, 0));
    EXPECT_EQ(c->user_id, a41);
    EXPECT_EQ(c->domain_id, domain);
    EXPECT_EQ(answer(message(2, bind(text("cn=40,dc=other.example"), "ldap-41"))), result(2, 0x61, 1));
    EXPECT_EQ(c->user_id, a41);
    EXPECT_EQ(c->domain_id, domain);
    EXPECT_EQ(answer(message(3, bind(text("other.example\\40"), "other-40"))), result(3, 0x61, 0));
    EXPECT_EQ(c->user_id, o40);
    EXPECT_EQ(c->domain_id, other);
    EXPECT_TRUE(c->access_granted);
}

// "uid=dect_R" binds the extension whose account id is R, in the domain of
// its alias row; an account that happens to be named R is never looked up.
TEST_F(ldap_connection_test, dect_form_binds_the_account_of_that_id) {
    const std::string id = std::to_string(a41);
    int32_t named = extension(domain, id.c_str());
    set_ext(named, "ldap_pass", "named-after-the-id");
    const str dn = str(("uid=dect_" + id).c_str());
    EXPECT_EQ(answer(message(1, bind(dn, "named-after-the-id"))), result(1, 0x61, 1));
    EXPECT_EQ(c->user_id, 0);
    EXPECT_EQ(answer(message(2, bind(dn, "ldap-41"))), result(2, 0x61, 0));
    EXPECT_EQ(c->user_id, a41);
    EXPECT_EQ(c->domain_id, domain);
    // Not an extension: the attendant's id gives nothing.
    EXPECT_EQ(answer(message(3, bind(str(("uid=dect_" + std::to_string(attendant)).c_str()), "ldap-41"))),
              result(3, 0x61, 1));
    EXPECT_EQ(c->user_id, a41);
}

// StartTLS answers "Ok" in plaintext and secures the connection; the bytes
// behind the request are discarded, not read as plaintext.  A second
// StartTLS is refused (its answer waits in the TLS session, whose handshake
// has not run) and the session stays as it is.
TEST_F(ldap_connection_test, starttls_secures_the_connection_once) {
    log_capture log(log_category::ldap, 9);
    const str start_tls = extended("1.3.6.1.4.1.1466.20037");
    EXPECT_EQ(answer(message(4, start_tls) + message(9, extended("1.2.3"))),
              text_of(message(4, ber_write_tlv(0x78, from_hex("0a0100040004024f6b")))));
    EXPECT_TRUE(c->is_tls);
    EXPECT_TRUE(c->input.empty());
    EXPECT_NE(log.text().find("Discarding " + std::to_string(message(9, extended("1.2.3")).length()) +
                              " bytes received after the StartTLS request\n"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(answer(message(5, start_tls)), "");
    EXPECT_TRUE(c->is_tls);
    EXPECT_NE(log.text().find("StartTLS on a connection that is already secured\n"), std::string::npos);
}

// Unbind drops what is still queued and the input behind it, and closes
// the connection without an answer.
TEST_F(ldap_connection_test, unbind_closes_without_an_answer) {
    c->slowed_down = true;  // keeps the queued bytes from leaving
    c->socket.queue(text("queued"));
    EXPECT_EQ(answer(message(6, ber_write_tlv(0x42, str())) + message(7, extended("1.2.3"))), "");
    EXPECT_TRUE(c->closed);
    EXPECT_TRUE(c->input.empty());
    EXPECT_FALSE(c->socket.has_output());
}
