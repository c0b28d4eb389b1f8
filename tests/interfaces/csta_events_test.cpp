// The CSTA event reports as the monitoring application receives them: each
// builder's document against its golden text (one row per report, a
// Call-ID holding "&" and "<"), one document per monitor in ascending id
// with the monitor's own device, DeliveredEvent and EstablishedEvent once
// per Call-ID until its ConnectionClearedEvent, the bounded memory of
// Call-IDs, the frames queued behind a response, and events for monitors
// whose session or connection is gone.
#include "interfaces/csta/csta_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "csta_monitor_fixture.h"

namespace {

const std::string ed4 = "http://www.ecma-international.org/standards/ecma-323/csta/ed4";
const std::string ed3 = "http://www.ecma-international.org/standards/ecma-323/csta/ed3";

class csta_events : public csta_monitor_world {
protected:
    static std::string doc(const char* root, const std::string& ns, int monitor, const std::string& body,
                           bool indent = true) {
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + std::string(root) + " xmlns=\"" + ns +
                          "\">\r\n" + (indent ? "  " : "") + "<monitorCrossRefID>" + std::to_string(monitor) +
                          "</monitorCrossRefID>\r\n";
        size_t at = 0;
        while (at < body.size()) {
            size_t end = body.find('\n', at);
            out += (indent ? "  " : "") + body.substr(at, end - at) + "\r\n";
            at = end + 1;
        }
        return out + "</" + root + ">";
    }
};

}  // namespace

TEST_F(csta_events, each_report_against_its_golden_text) {
    const int32_t m = monitor(a40, "40");
    const id_set one(m);
    const str cid("a&b<c@pbx");
    const std::string esc = "a&amp;b&lt;c@pbx";
    const std::string conn = "<callID>" + esc + "</callID><deviceID>40</deviceID>";
    const std::string last = "<lastRedirectionDevice><notKnown /></lastRedirectionDevice>";
    struct {
        const char* behaviour;
        void (*build)(const id_set&, const str&);
        std::string golden;
    } cases[] = {
        {"originated", [](const id_set& s, const str& id) { csta_originated_event(s, str("40"), str("4930"), id); },
         doc("OriginatedEvent", ed4, m,
             "<originatedConnection>" + conn + "</originatedConnection>\n<callingDevice><deviceIdentifier>40"
             "</deviceIdentifier></callingDevice>\n<calledDevice><deviceIdentifier>4930</deviceIdentifier>"
             "</calledDevice>\n<localConnectionInfo>connected</localConnectionInfo>\n<cause>normal</cause>\n")},
        {"delivered",
         [](const id_set& s, const str& id) { csta_delivered_event(s, str("4<1"), str("40"), id, str("ringing")); },
         doc("DeliveredEvent", ed4, m,
             "<connection>" + conn + "</connection>\n<alertingDevice><deviceIdentifier>40</deviceIdentifier>"
             "</alertingDevice>\n<callingDevice><deviceIdentifier>4&lt;1</deviceIdentifier></callingDevice>\n"
             "<calledDevice><deviceIdentifier>40</deviceIdentifier></calledDevice>\n" + last +
             "\n<localConnectionInfo>ringing</localConnectionInfo>\n<cause>normal</cause>\n")},
        {"established", [](const id_set& s, const str& id) { csta_established_event(s, str("41"), str("40"), id); },
         doc("EstablishedEvent", ed4, m,
             "<establishedConnection>" + conn + "</establishedConnection>\n<answeringDevice><deviceIdentifier>40"
             "</deviceIdentifier></answeringDevice>\n<callingDevice><deviceIdentifier>41</deviceIdentifier>"
             "</callingDevice>\n<calledDevice><deviceIdentifier>40</deviceIdentifier></calledDevice>\n" + last +
             "\n<localConnectionInfo>connected</localConnectionInfo>\n<cause>normal</cause>\n")},
        {"held", [](const id_set& s, const str& id) { csta_held_event(s, id); },
         doc("HeldEvent", ed4, m,
             "<heldConnection>" + conn + "</heldConnection>\n<holdingDevice><deviceIdentifier>40</deviceIdentifier>"
             "</holdingDevice>\n<cause>normal</cause>\n", false)},
        {"retrieved", [](const id_set& s, const str& id) { csta_retrieved_event(s, id); },
         doc("RetrievedEvent", ed4, m,
             "<retrievedConnection>" + conn + "</retrievedConnection>\n<retrievingDevice><deviceIdentifier>40"
             "</deviceIdentifier></retrievingDevice>\n<cause>consultation</cause>\n", false)},
        {"cleared", [](const id_set& s, const str& id) { csta_connection_cleared_event(s, id); },
         doc("ConnectionClearedEvent", ed4, m,
             "<droppedConnection>" + conn + "</droppedConnection>\n<releasingDevice><deviceIdentifier>40"
             "</deviceIdentifier></releasingDevice>\n<localConnectionInfo>null</localConnectionInfo>\n"
             "<cause>normalClearing</cause>\n")},
        {"do not disturb", [](const id_set& s, const str&) { csta_do_not_disturb_event(s, str("TRUE")); },
         doc("DoNotDisturbEvent", ed4, m, "<device>40</device>\n<doNotDisturbOn>TRUE</doNotDisturbOn>\n")},
        {"forward on no answer",
         [](const id_set& s, const str&) { csta_forwarding_event(s, str("forwardNoAns"), str("true"), str("4&2"), 4); },
         doc("ForwardingEvent", ed4, m,
             "<device><deviceIdentifier>40</deviceIdentifier></device>\n<forwardingType>forwardNoAns"
             "</forwardingType>\n<forwardStatus>true</forwardStatus>\n<forwardTo>4&amp;2</forwardTo>\n"
             "<ringCount>4</ringCount>\n")},
        {"forward on busy, no ring count",
         [](const id_set& s, const str&) { csta_forwarding_event(s, str("forwardBusy"), str("false"), str(), 4); },
         doc("ForwardingEvent", ed4, m,
             "<device><deviceIdentifier>40</deviceIdentifier></device>\n<forwardingType>forwardBusy"
             "</forwardingType>\n<forwardStatus>false</forwardStatus>\n<forwardTo></forwardTo>\n")},
        {"out of service", [](const id_set& s, const str&) { csta_out_of_service_event(s); },
         doc("OutOfServiceEvent", ed4, m, "<device><deviceIdentifier>40</deviceIdentifier></device>\n")},
        {"back in service", [](const id_set& s, const str&) { csta_back_in_service_event(s); },
         doc("BackInServiceEvent", ed4, m, "<device><deviceIdentifier>40</deviceIdentifier></device>\n")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.behaviour);
        sent().clear();
        k.build(one, cid);
        std::vector<std::string> got = event_documents(sent());
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], k.golden);
    }
}

TEST_F(csta_events, dtmf_goes_to_every_monitor_of_the_node_and_is_logged) {
    log_capture log(log_category::csta, 5);
    const int32_t node = create_user(domain, 0, {str("500")}, str("ivrnodes"), true, false).to_int();
    const int32_t call = memory_table(table_id::cobjs).new_row(false);
    memory_table(table_id::cobjs).set(call, str("id"), str("c&1@pbx"), db_write::none);
    const int32_t first = monitor(node, "500"), second = monitor(node, "500@x", "s1");
    monitor(a40, "40");
    csta_dtmf_detected_event(node, call, str("5"));
    std::vector<std::string> got = event_documents(sent());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], doc("DtmfDetectedEvent", ed3, first,
                          "<overConnection><callID>c&amp;1@pbx</callID><deviceID>500</deviceID></overConnection>\n"
                          "<dtmfChar>5</dtmfChar>\n"));
    EXPECT_NE(got[1].find("<deviceID>500@x</deviceID>"), std::string::npos);
    EXPECT_NE(got[1].find("<monitorCrossRefID>" + std::to_string(second) + "<"), std::string::npos);
    csta_dtmf_detected_event(memory_table(table_id::users).new_row(false), call, str("#"));
    EXPECT_EQ(log.text(), "DTMF c&1@pbx 5 (2)\nDTMF c&1@pbx # (0)\n");
}

// Delivered and Established once per Call-ID, however often asked, until
// the call is cleared; Established without Delivered first builds one.
TEST_F(csta_events, delivered_and_established_once_per_call) {
    const id_set one(monitor(a40, "40"));
    auto roots = [&] {
        std::string names = event_names(sent());
        sent().clear();
        return names;
    };
    csta_established_event(one, str("41"), str("40"), str("x@pbx"));
    csta_delivered_event(one, str("41"), str("40"), str("x@pbx"), str("ringing"));
    csta_established_event(one, str("41"), str("40"), str("x@pbx"));
    EXPECT_EQ(roots(), "DeliveredEvent EstablishedEvent ");
    EXPECT_EQ(text_of(csta_statistics()), "{\"table:\":1,\"delivered:\":1,\"established:\":1}");
    csta_connection_cleared_event(one, str("x@pbx"));
    csta_delivered_event(one, str("41"), str("40"), str("x@pbx"), str("ringing"));
    EXPECT_EQ(roots(), "ConnectionClearedEvent DeliveredEvent ");
    EXPECT_EQ(text_of(csta_statistics()), "{\"table:\":1,\"delivered:\":1,\"established:\":0}");
}

// Above 1024 Call-IDs the memory logs its size and forgets the Call-IDs
// that no leg carries any more; those of live legs stay.
TEST_F(csta_events, the_call_memory_forgets_ended_calls_above_1024) {
    log_capture log(log_category::csta, 3);
    db_table& legs = memory_table(table_id::legs);
    for (const char* live : {"live-1", "live-2"}) legs.set(legs.new_row(false), str("cid"), str(live), db_write::none);
    const id_set none;
    csta_delivered_event(none, str(), str(), str("live-1"), str("ringing"));
    for (int i = 0; i < 1023; ++i) csta_delivered_event(none, str(), str(), str("gone-") + str(i, 0), str("ringing"));
    EXPECT_EQ(text_of(csta_statistics()), "{\"table:\":0,\"delivered:\":1024,\"established:\":0}");
    EXPECT_EQ(log.text(), "");
    csta_delivered_event(none, str(), str(), str("live-2"), str("ringing"));
    EXPECT_EQ(log.text(), "1025 DeliveredEvent\n");
    EXPECT_EQ(text_of(csta_statistics()), "{\"table:\":0,\"delivered:\":2,\"established:\":0}");
    // Still remembered: no second DeliveredEvent for a live call.
    const id_set one(monitor(a40, "40"));
    csta_delivered_event(one, str(), str(), str("live-1"), str("ringing"));
    csta_delivered_event(one, str(), str(), str("gone-7"), str("ringing"));
    std::vector<std::string> got = event_documents(sent());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("gone-7"), std::string::npos);
}

// While the connection handles a request of its own, events wait behind
// its response; events for a monitor without row, session or connection
// are dropped with their lines.
TEST_F(csta_events, delivery_queues_while_busy_and_drops_what_has_no_connection) {
    log_capture log(log_category::csta, 8);
    const id_set mine(monitor(a40, "40"));
    c->csta_processing = true;
    csta_out_of_service_event(mine);
    EXPECT_EQ(sent(), "");
    ASSERT_EQ(c->csta_pending.size(), 1u);
    c->csta_processing = false;
    session_map()[str("s2")].properties[str("tcp_socket")] = str("8");
    id_set lost;
    lost.insert(monitor(a41, "41", "gone"));
    lost.insert(monitor(a41, "41", "s2"));
    lost.insert(99);
    csta_back_in_service_event(lost);
    EXPECT_EQ(sent(), "");
    const std::string lines = log.text();
    EXPECT_NE(lines.find("No session for sending CSTA content to session id gone\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Could not find socket 8\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Could not find session id for monitor id 99\n"), std::string::npos) << lines;
}
