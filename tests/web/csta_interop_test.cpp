// CSTA XML over the web ports against a Python client over TCP and TLS
// (csta_client.py): framing of pipelined and partial frames, dispatch by
// the root element's local name, the sessions of csta_trusted_ip, the
// answers of requests that are not supported, and length fields that
// cannot be frames.  The request handlers are not installed, so every
// request that reaches dispatch is answered "serviceNotSupported"; one
// from a peer without a session gets "invalidSessionID".
//
// Beside it, the frame reader against a table of buffers, and the frame
// writer at its limit.
#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "../test_sources.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "captured_connection.h"
#include "db/schema.h"
#include "served_peer.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "web/installs.h"
#include "web/streams/csta_frames.h"
#include "web_certificates.h"

namespace {

std::string s(const str& text) { return std::string(text.view()); }

str bytes(const std::string& text) { return str(text.data(), static_cast<int>(text.size())); }

// The 8 header bytes of a frame of that length under invoke id "0001".
std::string head(int length) {
    return std::string(1, '\0') + '\0' + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff) + "0001";
}

TEST(csta_frames, frames_are_cut_by_their_length_field) {
    const std::string f1 = head(12) + "<a/>";
    struct frame_case {
        const char* behaviour;
        std::string input;
        csta_frame_result result;
        std::string xml;   // of a complete frame
        std::string left;  // the input afterwards
    } cases[] = {
        {"8 bytes or fewer wait", head(8), csta_frame_result::incomplete, "", head(8)},
        {"a frame of header only", head(8) + "x", csta_frame_result::complete, "", "x"},
        {"one frame, the next stays", f1 + head(9), csta_frame_result::complete, "<a/>", head(9)},
        {"a partial frame waits", f1.substr(0, 11), csta_frame_result::incomplete, "", f1.substr(0, 11)},
        {"length 0", head(0) + "<a/>", csta_frame_result::bad_length, "", head(0) + "<a/>"},
        {"length 7", head(7) + "<a/>", csta_frame_result::bad_length, "", head(7) + "<a/>"},
        {"the largest length waits for its bytes", head(65535) + "<a/>", csta_frame_result::incomplete, "",
         head(65535) + "<a/>"},
    };
    for (const frame_case& k : cases) {
        SCOPED_TRACE(k.behaviour);
        str input = bytes(k.input), header, xml;
        EXPECT_EQ(csta_next_frame(input, header, xml), k.result);
        EXPECT_EQ(s(input), k.left);
        if (k.result == csta_frame_result::complete) {
            EXPECT_EQ(s(header), k.input.substr(0, 8));
            EXPECT_EQ(s(xml), k.xml);
        }
    }
    // The answer repeats the request's invoke id and counts its header.
    str answer = csta_error_response(bytes(f1), str("serviceNotSupported"));
    EXPECT_EQ(answer.at(2) << 8 | answer.at(3), answer.length());
    EXPECT_EQ(s(answer.substr(4, 4)), "0001");
    EXPECT_NE(s(answer).find("<operation>serviceNotSupported</operation>"), std::string::npos);
}

// The largest document fills a frame of 65,535 bytes; one byte more is
// never framed with a wrapped length: nothing is sent, and the line says
// why.
TEST(csta_frames, a_document_longer_than_one_frame_is_dropped) {
    log_capture log(log_category::csta, 2);
    const int largest = 65535 - 8;
    str frame = csta_frame_message(str("9999"), bytes(std::string(largest, 'x')));
    ASSERT_EQ(frame.length(), 65535);
    EXPECT_EQ(static_cast<uint8_t>(frame.at(2)) << 8 | static_cast<uint8_t>(frame.at(3)), 65535);
    EXPECT_TRUE(csta_frame_message(str("9999"), bytes(std::string(largest + 1, 'x'))).empty());
    EXPECT_EQ(log.text(), "CSTA document of 65528 bytes too long for one frame\n");
}

class csta_interop : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        init_tables();
        ipfilter_reset_for_test();
        install_accounts();
        install_web();
        ASSERT_NO_FATAL_FAILURE(install_web_test_certificates());
        create_domain({str("pbx.example")});
        int32_t domain = find_domain_exact(str("pbx.example"));
        ASSERT_NE(create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int(), 0);
        ctrl_write_setting(setting_csta_trusted_ip, str("40@pbx.example:127.0.0.1/32:x"));
        // Many short connections from loopback must not blacklist it.
        ipfilter_add_address(ip_adr::from_bytes(parse_ip_address(str("127.0.0.0")), 0), 8, true,
                             ipfilter_transport::http, 0, str());
        port = add_listener(false);
        tls_port = add_listener(true);
    }
    void TearDown() override { close_web_listeners(); }
    static int add_listener(bool tls) {
        listener_entry& l = listener_list().emplace_back();
        l.type = listener_protocol::web;
        l.tls = tls;
        EXPECT_TRUE(l.listener.listen(0, str(), tls));
        return l.port();
    }
    int port = 0;
    int tls_port = 0;
};

}  // namespace

TEST_F(csta_interop, python_client_over_tcp_and_tls) {
    log_capture log(log_category::webserver, 6);
    std::string out = serve_while("timeout 150 python3 " + test_source_file("web/csta_client.py") + " " +
                                  std::to_string(port) + " " + std::to_string(tls_port) + " 2>&1");
    for (const char* name : {"pipelined", "prefixed", "generate_digits", "unknown_name", "length_0", "length_7"})
        for (const char* transport : {"tcp", "tls"}) {
            std::string line = std::string(name) + "/" + transport + ": ok\n";
            EXPECT_NE(out.find(line), std::string::npos) << line << out;
        }
    // The unknown name is logged lower-cased without its prefix, once per
    // transport; a name the system never serves is not.
    EXPECT_EQ(occurrences(log.text(), "Unsupported CSTA request frobnicatecall\n"), 2) << log.text();
    EXPECT_EQ(log.text().find("Unsupported CSTA request generatedigits"), std::string::npos) << log.text();
}
