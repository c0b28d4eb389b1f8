// The CSTA feature requests and notifications, on a captured connection
// with a session: GetForwarding's answers by what is set (golden texts),
// SetForwarding's storage, change-log lines and events (ring counts of six
// seconds), the refused forwarding type, the events of every feature name
// and of registrations (none for an account without monitors), and
// PlayMessage with its StopEvent for an IVR node's call (both monitors,
// once, cleared), for an extension's call, and for unknown calls.
#include "interfaces/csta/csta_features.h"

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "accounts/account_settings.h"
#include "csta_monitor_fixture.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "interfaces/csta/csta_play_message.h"

namespace {

const std::string ed3 = "http://www.ecma-international.org/standards/ecma-323/csta/ed3";

class csta_features : public csta_monitor_world {
protected:
    void SetUp() override {
        csta_monitor_world::SetUp();
        account_change_services_to_install().csta_notify_feature_change = csta_notify_feature_change;
    }
    // The reply's document to a request of the session (user 0: the domain).
    std::string ask(csta_request_kind kind, void (*handler)(csta_request&), const std::string& content,
                    int32_t user = 0) {
        csta_request r{kind, *c, domain, user, str("\0\0\0\0" "0001", 8), str(content.c_str()), str()};
        handler(r);
        std::string reply = text_of(r.response);
        return reply.size() < 8 ? reply : reply.substr(8);
    }
    std::string forwarding(const char* device = "40") {
        return ask(csta_request_kind::get_forwarding, csta_get_forwarding,
                   std::string("<device>") + device + "</device>");
    }
    std::string set_forwarding(const std::string& type, const char* on, const char* to, const char* rings = "") {
        return ask(csta_request_kind::set_forwarding, csta_set_forwarding,
                   "<device>40@pbx.example</device><forwardingType>" + type + "</forwardingType><activateForward>" +
                       on + "</activateForward><forwardDN>" + to + "</forwardDN><ringCount>" + rings +
                       "</ringCount>");
    }
    static std::string setting(int32_t account, const char* name) {
        return text_of(get_account_setting(account, str(name)));
    }
};

std::string forwarding_document(const std::string& list) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<GetForwardingResponse xmlns=\"" + ed3 +
           "\">\r\n<forwardingList>" + list + "</forwardingList>\r\n</GetForwardingResponse>";
}

std::string item(const char* type, const char* to, const char* rings = nullptr) {
    return std::string("<forwardListItem><forwardingType>") + type +
           "</forwardingType><forwardStatus>true</forwardStatus><forwardDN>" + to + "</forwardDN>" +
           (rings ? std::string("<ringCount>") + rings + "</ringCount>" : std::string()) + "</forwardListItem>";
}

}  // namespace

// What GetForwarding reports for what is set: immediate forwarding alone
// (cfr before cfa), else busy and no-answer with its ring count.
TEST_F(csta_features, get_forwarding_by_what_is_set) {
    struct {
        const char* behaviour;
        std::initializer_list<std::pair<const char*, const char*>> cells;
        std::string list;
    } cases[] = {
        {"nothing set", {}, "<forwardListItem>\r\n<forwardStatus>false</forwardStatus>\r\n</forwardListItem>"},
        {"cfa and cfb", {{"cfa", "42"}, {"cfb", "43"}}, item("forwardImmediate", "42")},
        {"cfr first", {{"cfa", "42"}, {"cfr", "a&b"}}, item("forwardImmediate", "a&amp;b")},
        {"busy and no answer", {{"cfb", "43"}, {"cfn", "44"}, {"cfn_timeout", "18"}},
         item("forwardBusy", "43") + item("forwardNoAns", "44", "4")},
        {"no time", {{"cfn", "44"}}, item("forwardNoAns", "44", "1")},
        {"a time that gives no ring", {{"cfn", "44"}, {"cfn_timeout", "-7"}}, item("forwardNoAns", "44")},
    };
    for (const auto& k : cases) {
        for (const char* column : {"cfa", "cfr", "cfb", "cfn", "cfn_timeout"}) set_ext(a40, column, "");
        for (const auto& [column, value] : k.cells) set_ext(a40, column, value);
        EXPECT_EQ(forwarding(), forwarding_document(k.list)) << k.behaviour;
    }
    EXPECT_NE(forwarding("99").find("invalidDeviceID"), std::string::npos);
}

// forwardNoAns with ringCount 3 stores cfn_timeout 18 (two events, the
// first with the old ring count); clearing it keeps the time; a type in
// other letter case stores nothing; each change has its change-log line.
TEST_F(csta_features, set_forwarding_stores_and_tells) {
    monitor(a40, "40");
    set_ext(a40, "cfn_timeout", "30");
    const std::string ok =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<SetForwardingResponse xmlns=\"http://www.ecma-international.org/"
        "standards/ecma-323/csta/ed4\"/>";
    EXPECT_EQ(set_forwarding("forwardNoAns", "true", "42@x", "3"), ok);
    EXPECT_EQ(setting(a40, "cfn"), "42@x");
    EXPECT_EQ(setting(a40, "cfn_timeout"), "18");
    std::vector<std::string> events = event_documents(sent());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0].find("<forwardTo>42@x</forwardTo>\r\n  <ringCount>6</ringCount>"), std::string::npos);
    EXPECT_NE(events[1].find("<forwardTo>42@x</forwardTo>\r\n  <ringCount>4</ringCount>"), std::string::npos);
    sent().clear();
    EXPECT_EQ(set_forwarding("forwardNoAns", "TRUE", "", "9"), ok);
    EXPECT_EQ(setting(a40, "cfn"), "");
    EXPECT_EQ(setting(a40, "cfn_timeout"), "18");
    EXPECT_NE(set_forwarding("forwardimmediate", "true", "41").find("invalidForwardingType"), std::string::npos);
    EXPECT_EQ(setting(a40, "cfa"), "");
    EXPECT_EQ(set_forwarding("forwardImmediate", "true", "41"), ok);
    EXPECT_EQ(set_forwarding("forwardBusy", "true", "43"), ok);
    EXPECT_EQ(setting(a40, "cfa"), "41");
    EXPECT_EQ(setting(a40, "cfb"), "43");
    std::string log;
    disk_table& extlog = disk_table_of(table_id::extlog);
    for (int row : extlog.select(str("u"), str(a40, 0))) log += text_of(extlog.get(row, str("m"))) + "\n";
    EXPECT_EQ(log, "Call forward on timeout set to 42@x after 18 seconds\nCall forward on timeout cleared\n"
                   "Call forward set to 41\nCall forward on busy set to 43\n");
}

// Each feature name gives its event to the account's monitors; an account
// without monitors logs nothing.
TEST_F(csta_features, feature_changes_reach_the_monitors) {
    log_capture log(log_category::csta, 8);
    csta_notify_feature_change(domain, a41, str("dnd"), str("true"));
    EXPECT_EQ(log.text().find("notifying"), std::string::npos);
    monitor(a40, "40@x");
    set_ext(a40, "cfn_timeout", "12");
    struct {
        const char* feature;
        const char* value;
        const char* root;  // nothing when empty
        const char* part;
    } cases[] = {
        {"dnd", "TRUE", "DoNotDisturbEvent", "<device>40@x</device>\r\n  <doNotDisturbOn>TRUE</doNotDisturbOn>"},
        {"cfa", "", "ForwardingEvent", "<forwardingType>forwardImmediate</forwardingType>\r\n  <forwardStatus>false"},
        {"cfb", "43", "ForwardingEvent", "<forwardingType>forwardBusy</forwardingType>\r\n  <forwardStatus>true"},
        {"cfn", "44", "ForwardingEvent", "<forwardTo>44</forwardTo>\r\n  <ringCount>3</ringCount>"},
        {"cfn_timeout", "30", "", ""},
        {"REGISTER", "true", "BackInServiceEvent", "<deviceIdentifier>40@x</deviceIdentifier>"},
        {"REGISTER", "false", "OutOfServiceEvent", "<deviceIdentifier>40@x</deviceIdentifier>"},
        {"cfr", "45", "", ""},
    };
    for (const auto& k : cases) {
        sent().clear();
        csta_notify_feature_change(domain, a40, str(k.feature), str(k.value));
        std::vector<std::string> events = event_documents(sent());
        if (*k.root == '\0') {
            EXPECT_TRUE(events.empty()) << k.feature;
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << k.feature;
        EXPECT_NE(events[0].find(std::string("<") + k.root + " "), std::string::npos) << k.feature;
        EXPECT_NE(events[0].find(k.part), std::string::npos) << events[0];
    }
    set_ext(a40, "cfn", "44");
    sent().clear();
    csta_notify_feature_change(domain, a40, str("cfn_timeout"), str("30"));
    EXPECT_NE(sent().find("<ringCount>6</ringCount>"), std::string::npos);
    EXPECT_NE(log.text().find("notifying the cfa=empty for 40\n"), std::string::npos) << log.text();
}

// PlayMessage into an IVR node's call: both monitors keep the message,
// the call's "dtmf" asks for the end at a digit; the StopEvent goes once
// to each.  An extension's call plays to its other legs; calls that match
// no leg of the domain are refused and record nothing.
TEST_F(csta_features, play_message_and_its_stop_event) {
    const int32_t node = create_user(domain, 0, {str("500")}, str("ivrnodes"), true, false).to_int();
    db_table& calls = memory_table(table_id::cobjs);
    db_table& legs = memory_table(table_id::legs);
    auto leg = [&](int32_t call, const char* cid, int32_t ext, int32_t in_domain) {
        int32_t id = legs.new_row(false);
        for (const auto& [column, value] :
             {std::pair<const char*, str>{"ref", str(call, 0)}, {"cid", str(cid)}, {"ext", str(ext, 0)},
              {"domain", str(in_domain, 0)}, {"id", str(id + 100, 0)}})
            legs.set(id, str(column), value, db_write::none);
        return id;
    };
    const int32_t node_call = calls.new_row(false);
    calls.set(node_call, str("iu"), str(node, 0), db_write::none);
    calls.set(node_call, str("id"), str("call&1"), db_write::none);
    calls.set(node_call, str("leg"), str(leg(node_call, "n@pbx", 0, domain), 0), db_write::none);
    const int32_t first = monitor(node, "500"), second = monitor(node, "500@x");
    const std::string positive =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"\?>\r\n<PlayMessageResponse xmlns=\"" + ed3 + "\"/>";
    auto play = [&](const char* device, const char* cid, const char* message, const char* termination) {
        return ask(csta_request_kind::play_message, csta_play_message,
                   std::string("<overConnection><callID>") + cid + "</callID><deviceID>" + device +
                       "</deviceID></overConnection><extensions.PlayMessage>tone.wav</extensions.PlayMessage>"
                       "<messageToBePlayed>" + message + "</messageToBePlayed><termination>" + termination +
                       "</termination>");
    };
    EXPECT_NE(play("500", "other@pbx", "m0", "").find("invalidCallID"), std::string::npos);
    EXPECT_EQ(text_of(csta_monitor_table().get(first, str("m"))), "");
    EXPECT_EQ(play("500", "n@pbx", "m1", "dtmfdigitDETECTED"), positive);
    EXPECT_EQ(text_of(calls.get(node_call, str("dtmf"))), "true");
    EXPECT_EQ(play("500@pbx.example", "n@pbx", "m2", ""), positive);
    sent().clear();
    csta_stop_event(node_call);
    std::vector<std::string> events = event_documents(sent());
    ASSERT_EQ(events.size(), 2u);
    for (const auto& [event, monitor_id, device] : {std::tuple{events[0], first, "500"}, {events[1], second, "500@x"}})
        EXPECT_EQ(event, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<StopEvent xmlns=\"" + ed3 +
                             "\">\r\n  <monitorCrossRefID>" + std::to_string(monitor_id) +
                             "</monitorCrossRefID>\r\n  <connection><callID>call&amp;1</callID><deviceID>" + device +
                             "</deviceID></connection>\r\n  <message>m2</message>\r\n  <cause>End of Message "
                             "Detected</cause>\r\n</StopEvent>");
    sent().clear();
    csta_stop_event(node_call);
    EXPECT_EQ(sent(), "") << "once per message";
    // An extension's call: every other leg plays; its monitor keeps the
    // message; a Call-ID of another domain's leg is not found.
    const int32_t call = calls.new_row(false);
    leg(call, "e@pbx", a40, domain);
    leg(call, "f@pbx", 0, domain);
    leg(calls.new_row(false), "o@pbx", o40, other);
    const int32_t watcher = monitor(a40, "40");
    EXPECT_EQ(play("40", "e@pbx", "m3", ""), positive);
    EXPECT_EQ(text_of(csta_monitor_table().get(watcher, str("m"))), "m3");
    EXPECT_NE(play("40", "o@pbx", "m4", "").find("invalidCallID"), std::string::npos);
    EXPECT_NE(play("40", "none@pbx", "m4", "").find("invalidCallID"), std::string::npos);
    EXPECT_EQ(text_of(csta_monitor_table().get(watcher, str("m"))), "m3");
}
