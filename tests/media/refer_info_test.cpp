// REFER and INFO that the far end sends in a call port's dialog: the REFER
// reported and held for the control half's answer (RFC 3515), Refer-To
// checks, and INFO bodies and headers reported, relayed and answered.
#include <gtest/gtest.h>

#include <algorithm>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "dialog_port_fixture.h"

using namespace dialog_test;

namespace {

struct refer_info : port_fixture {
    call_port* peer = nullptr;
    void SetUp() override {
        port_fixture::SetUp();
        start_route("<sip:bob@far.test>");
        server_setting("time_before_dtmf", "330");
    }
    // A request of the far end in the dialog, kept as the port keeps it.
    sip_message request(const char* method, uint32_t cseq, const std::string& headers, const std::string& body = "") {
        std::string text = std::string(method) + " sip:alice@pbx.test SIP/2.0\nVia: SIP/2.0/UDP 10.0.0.9;branch=z9hG4bK" +
                           std::to_string(cseq) +
                           "\nFrom: <sip:bob@far.test>;tag=b1\nTo: <sip:alice@pbx.test>;tag=ourtag\nCall-ID: dlg-1@test\n"
                           "CSeq: " + std::to_string(cseq) + " " + method + "\n" + headers;
        if (!body.empty()) text += "Content-Length: " + std::to_string(body.size() + std::count(body.begin(), body.end(), '\n')) + "\n";
        text += "\n";
        sip_message m = parse(text + body);
        port->request_received = m;
        return m;
    }
    // A connected port with its own dialog that takes INFO requests.
    call_port& connected_peer() {
        int32_t i = allocate_call_port(str("dlg-2@test"), str("peertag"));
        call_port& p = call_ports[static_cast<size_t>(i)];
        p.prepare_dialog(str("dlg-2@test"));
        p.local_party = name_addr(str("<sip:pbx@pbx.test>;tag=peertag"));
        p.remote_party = name_addr(str("<sip:carol@far.test>"));
        p.set_initial_route({name_addr(str("<sip:carol@far.test>"))}, str(), str());
        p.peer_telephone_event = true;
        port->set_rtp_dest({i});
        return p;
    }
    static std::vector<int> report_types() {
        std::vector<int> types;
        for (const auto& r : take_reports()) types.push_back(r.first);
        return types;
    }
    static std::string body_of(const sip_message& m) {
        return m.bodies().empty() ? std::string() : text(m.bodies().at(0).texts.at(0));
    }
};

}  // namespace

// The REFER is reported (message 21) and waits for the control half; only
// the answer to that REFER's CSeq goes out, once.
TEST_F(refer_info, refer_is_reported_and_answered_on_order) {
    port->user_agent = str("phone/1");
    sip_message refer = request("REFER", 7,
                                "r: <sip:carol@far.test>\nb: <sip:bob@far.test>\nRefer-Sub: false\n");
    port->process_refer(refer);
    EXPECT_TRUE(sent().empty());
    auto reports = take_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, 21);
    EXPECT_NE(reports[0].second.find("sip:carol@far.test"), std::string::npos);
    EXPECT_NE(reports[0].second.find("phone/1"), std::string::npos);
    EXPECT_EQ(text(port->refer_sub), "false");
    port->answer_refer(6, 202, str("Accepted"));
    EXPECT_TRUE(sent().empty());
    port->answer_refer(7, 202, str("Accepted"));
    port->answer_refer(7, 202, str("Accepted"));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].status, 202);
    EXPECT_EQ(sent()[0].cseq(), 7u);
    EXPECT_EQ(text(sent()[0].cseq_method()), "REFER");
}

// Refer-To: exactly one, with no URI header but Replaces; otherwise 400 and
// no report.
TEST_F(refer_info, unusable_refer_to_is_refused) {
    struct refer_case {
        const char* headers;
        bool accepted;
    };
    const refer_case cases[] = {
        {"Refer-To: <sip:carol@far.test>\n", true},
        {"Refer-To: <sip:carol@far.test?Replaces=abc%40x%3Bto-tag%3D1%3Bfrom-tag%3D2>\n", true},
        {"Refer-To: <sip:carol@far.test?Require=replaces>\n", false},
        {"Refer-To: <sip:carol@far.test?Replaces=a&Subject=hi>\n", false},
        {"", false},
        {"Refer-To: <sip:carol@far.test>\nRefer-To: <sip:dave@far.test>\n", false},
    };
    uint32_t cseq = 10;
    for (const refer_case& c : cases) {
        sent().clear();
        {
            sip_message m = request("REFER", ++cseq, c.headers);
            port->process_refer(m);
        }
        std::vector<int> types = report_types();
        if (c.accepted) {
            EXPECT_TRUE(sent().empty()) << c.headers;
            EXPECT_EQ(types, std::vector<int>{21}) << c.headers;
        } else {
            ASSERT_EQ(sent().size(), 1u) << c.headers;
            EXPECT_EQ(sent()[0].status, 400) << c.headers;
            EXPECT_TRUE(types.empty()) << c.headers;
        }
    }
}

// INFO: DTMF, client code, Record, text and advice-of-charge bodies are
// reported and relayed to the connected port as their type says; every
// INFO is answered 200.
TEST_F(refer_info, info_bodies_and_headers) {
    struct info_case {
        const char* name;
        const char* headers;
        const char* body;
        std::vector<int> reports;
        const char* relayed_type;  // what the connected port sends, nullptr: nothing
        const char* record;
    };
    const info_case cases[] = {
        {"dtmf 5 with duration", "Content-Type: application/dtmf-relay\n", "Signal=5\r\nDuration=160\r\n", {15},
         "application/dtmf-relay", ""},
        {"dtmf without report", "Content-Type: application/dtmf-relay\nX-No-Report: 1\n", "Signal=#\r\n", {},
         "application/dtmf-relay", ""},
        {"client code without body", "X-ClientCode: 1234\n", "", {14}, nullptr, ""},
        {"record on", "Record: on\n", "", {20}, nullptr, "on"},
        {"text", "Content-Type: text/plain\n", "hello", {}, "text/plain", ""},
        {"other type relayed as text", "Content-Type: application/x-thing\n", "x=1", {}, "text/plain", ""},
        {"advice of charge", "Content-Type: application/vnd.etsi.aoc+xml\n", "<aoc/>", {}, "application/vnd.etsi.aoc+xml",
         ""},
    };
    call_port& other = connected_peer();
    uint32_t cseq = 20;
    for (const info_case& c : cases) {
        sent().clear();
        other.request_sent.clear();
        port->report_dtmf = std::string(c.headers).find("X-No-Report") == std::string::npos;
        {
            sip_message m = request("INFO", ++cseq, c.headers, c.body);
            port->process_info(m);
        }
        EXPECT_EQ(report_types(), c.reports) << c.name;
        const sip_message* answer = nullptr;
        const sip_message* relayed = nullptr;
        for (const sip_message& m : sent()) {
            if (!m.is_request) answer = &m;
            else if (m.method == "INFO") relayed = &m;
        }
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->status, 200) << c.name;
        EXPECT_EQ(text(answer->reason), "Ok") << c.name;
        EXPECT_EQ(header(*answer, "Record"), c.record) << c.name;
        if (!c.relayed_type) {
            EXPECT_FALSE(relayed) << c.name;
            continue;
        }
        ASSERT_TRUE(relayed) << c.name;
        EXPECT_EQ(text(relayed->bodies().at(0).content_type), c.relayed_type) << c.name;
        EXPECT_EQ(text(relayed->call_id()), "dlg-2@test") << c.name;
    }
}
