// Instant messages: the destinations and the request the server half is
// asked to send, the five places in flight, arrival order among the waiting
// ones, the one-second sweep, the bound on the waiting list, and the
// handlers of the messages a phone's MESSAGE and a response bring.
#include "accounts/instant_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "account_fixture.h"
#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/srv_commands.h"

namespace {

struct posted_message {
    std::vector<std::string> destinations;
    std::string call_id, from, to, method, content_type, body;
    std::vector<std::pair<std::string, std::string>> headers;
};
std::vector<posted_message> im_posted;

std::string im_text(const str& s) { return std::string(s.view()); }

void im_keep(const str& payload) {
    msg_fields f(payload);
    posted_message m;
    for (const str& d : f.all(msg_tag::registration)) m.destinations.push_back(im_text(d));
    m.call_id = im_text(f.text(msg_tag::port));
    m.from = im_text(f.text(msg_tag::from));
    m.to = im_text(f.text(msg_tag::to));
    m.method = im_text(f.text(msg_tag::method));
    m.content_type = im_text(f.text(msg_tag::setting));
    m.body = im_text(f.text(msg_tag::body));
    for (const str& h : f.all(msg_tag::extra_header)) {
        msg_fields pair(h);
        m.headers.emplace_back(im_text(pair.text(msg_tag::name)), im_text(pair.text(msg_tag::value)));
    }
    im_posted.push_back(m);
}

struct instant_messages : account_world {
    void SetUp() override {
        account_world::SetUp();
        use_hand_clock();
        reset_instant_messages();
        im_posted.clear();
        set_srv_command_handler(srv_command::soap_send_message, im_keep);
        memory_table(table_id::extensions).set(row_of(a40), str("display_name"), str("Ann"), db_write::none);
    }
    void TearDown() override {
        reset_instant_messages();
        account_world::TearDown();
    }
    // A current REGISTER binding of the account with the Call-ID.
    static void bind(int32_t account, const char* call_id) {
        db_table& regs = memory_table(table_id::registrations);
        int32_t row = regs.new_row(false);
        regs.set(row, str("tuser"), str(account, 0), db_write::none);
        regs.set(row, str("fuser"), str(account, 0), db_write::none);
        regs.set(row, str("callid"), str(call_id), db_write::none);
        regs.set(row, str("contact"), str("<sip:41@192.0.2.7>"), db_write::none);
        regs.set(row, str("event"), str(), db_write::none);
    }
    // Sends `n` messages from 40 to 41 numbered from `first`; what was
    // posted comes out of the server half's queue.
    void send(int n, int first = 1) {
        for (int i = first; i < first + n; ++i)
            send_instant_message(a40, a41, str(std::to_string(i).c_str()), str("text/plain"), str());
        drain();
    }
    std::vector<std::string> bodies() const {
        std::vector<std::string> out;
        for (const posted_message& m : im_posted) out.push_back(m.body);
        return out;
    }
    static std::string counters() { return im_text(instant_message_counters_json()); }
    void answer(size_t posted_index) {
        send_queued_instant_messages(str(im_posted.at(posted_index).call_id.c_str()));
        drain();
    }
};

TEST_F(instant_messages, a_message_goes_to_every_binding_of_the_recipient) {
    bind(a41, "reg-a");
    bind(a41, "reg-b");
    bind(a41, "reg-b");  // two bindings of one dialog: counted twice, sent once
    bind(a40, "reg-own");
    log_capture log(log_category::sip, 8);
    EXPECT_EQ(send_instant_message(a40, a41, str("hello"), str("text/plain"), str("Lunch")), 3);
    EXPECT_NE(
        log.text().find("Sending IM from \"Ann\" <sip:40@pbx.example> to \"41\" <sip:41@pbx.example> (2 destinations)"),
        std::string::npos)
        << log.text();
    EXPECT_EQ(send_instant_message(a40, a41, str("<x/>"), str("application/xml"), str()), 3);
    drain();
    ASSERT_EQ(im_posted.size(), 2u);
    const posted_message& m = im_posted[0];
    EXPECT_EQ(m.destinations, (std::vector<std::string>{"reg-a", "reg-b"}));
    EXPECT_EQ(m.method, "MESSAGE");
    EXPECT_EQ(m.from, "\"Ann\" <sip:40@pbx.example>");
    EXPECT_EQ(m.to, "\"41\" <sip:41@pbx.example>");
    EXPECT_EQ(m.body, "hello");
    EXPECT_EQ(m.content_type, "text/plain");
    EXPECT_EQ(m.headers, (std::vector<std::pair<std::string, std::string>>{{"Subject", "Lunch"}}));
    // The Call-ID: eight characters of 0-9 and a-z, then "@pbx"; new for
    // every message.
    ASSERT_EQ(m.call_id.size(), 12u);
    EXPECT_EQ(m.call_id.substr(8), "@pbx");
    EXPECT_EQ(m.call_id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), 8u);
    EXPECT_NE(im_posted[1].call_id, m.call_id);
    // An empty subject adds no header; the content type is the caller's.
    EXPECT_TRUE(im_posted[1].headers.empty());
    EXPECT_EQ(im_posted[1].content_type, "application/xml");

    // Nobody registered: nobody reached, but the message still holds a
    // place until it goes stale.
    EXPECT_EQ(send_instant_message(a41, a40 + 1000, str("x"), str("text/plain"), str()), 0);
    EXPECT_EQ(counters(), R"({"sent_messages":3,"waiting_messages":0})");
}

TEST_F(instant_messages, five_fly_and_the_rest_wait_in_arrival_order) {
    bind(a41, "reg-a");
    send(6);
    EXPECT_EQ(bodies(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(counters(), R"({"sent_messages":5,"waiting_messages":1})");
    // A response to any of the five posts the sixth.
    answer(2);
    EXPECT_EQ(bodies().back(), "6");
    EXPECT_EQ(counters(), R"({"sent_messages":5,"waiting_messages":0})");
    // A response that names no message still frees nothing, but sweeps.
    send(2, 7);
    EXPECT_EQ(counters(), R"({"sent_messages":5,"waiting_messages":2})");
    send_queued_instant_messages(str("unknown@pbx"));
    drain();
    EXPECT_EQ(im_posted.size(), 6u);
    // A second later nothing changes (the sweep drops what is older than a
    // second); after it, the stale five go and both waiting ones fly, oldest
    // first.
    advance_clock_ms(1000);
    send_queued_instant_messages(str("unknown@pbx"));
    drain();
    EXPECT_EQ(im_posted.size(), 6u);
    advance_clock_ms(1);
    send_queued_instant_messages(str("unknown@pbx"));
    drain();
    EXPECT_EQ(bodies(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(counters(), R"({"sent_messages":2,"waiting_messages":0})");
}

TEST_F(instant_messages, a_new_message_does_not_overtake_the_waiting_ones) {
    bind(a41, "reg-a");
    send(8);
    EXPECT_EQ(counters(), R"({"sent_messages":5,"waiting_messages":3})");
    advance_clock_ms(1500);
    // The five in flight are stale: the three waiting fly first, then the
    // new one.
    send(1, 9);
    EXPECT_EQ(bodies(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(counters(), R"({"sent_messages":4,"waiting_messages":0})");
    // A message moved from the waiting list keeps its age: 6 to 8 waited
    // 1.5 s and go with the next sweep, 9 stays for its second.
    send_queued_instant_messages(str("unknown@pbx"));
    EXPECT_EQ(counters(), R"({"sent_messages":1,"waiting_messages":0})");
    advance_clock_ms(1001);
    send_queued_instant_messages(str("unknown@pbx"));
    EXPECT_EQ(counters(), R"({"sent_messages":0,"waiting_messages":0})");
}

TEST_F(instant_messages, the_waiting_list_is_bounded) {
    bind(a41, "reg-a");
    send(instant_messages_in_flight + instant_messages_waiting_limit);
    EXPECT_EQ(counters(), R"({"sent_messages":5,"waiting_messages":1000})");
    log_capture log(log_category::sip, 3);
    EXPECT_EQ(send_instant_message(a40, a41, str("late"), str("text/plain"), str()), 0);
    EXPECT_NE(log.text().find("Dropping IM from \"Ann\" <sip:40@pbx.example> to \"41\" <sip:41@pbx.example>"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(counters(), R"({"sent_messages":5,"waiting_messages":1000})");
    // A response makes room again, for the oldest waiting message.
    answer(0);
    EXPECT_EQ(bodies().back(), "6");
    EXPECT_EQ(send_instant_message(a40, a41, str("now"), str("text/plain"), str()), 1);
    EXPECT_EQ(counters(), R"({"sent_messages":5,"waiting_messages":1000})");
}

// Message 34: both parties are looked up by the URIs (host as a domain in
// any case, user as an account); an unknown one drops the message.
TEST_F(instant_messages, a_phone_message_is_relayed_between_known_accounts) {
    bind(a41, "reg-a");
    struct relay_case {
        const char* from;
        const char* to;
        bool relayed;
    } cases[] = {
        {"<sip:40@PBX.example>;tag=1", "\"Bob\" <sip:41@pbx.example>", true},
        {"<sip:99@pbx.example>;tag=1", "<sip:41@pbx.example>", false},
        {"<sip:40@pbx.example>;tag=1", "<sip:41@nowhere.example>", false},
        {"<sip:40@pbx.example>;tag=1", "<sip:40@other.example>", true},
        {"garbage", "<sip:41@pbx.example>", false},
    };
    for (const relay_case& c : cases) {
        SCOPED_TRACE(c.from + std::string(" -> ") + c.to);
        im_posted.clear();
        reset_instant_messages();
        msg_writer w;
        w.text(msg_tag::from, c.from);
        w.text(msg_tag::to, c.to);
        w.text(msg_tag::setting, "text/plain;charset=UTF-8");
        w.text(msg_tag::body, "hi there");
        w.text(msg_tag::subject, "Re: lunch");
        w.text(msg_tag::registration, "sender-binding");
        ctrl_on_instant_message(w.take());
        drain();
        ASSERT_EQ(im_posted.size(), c.relayed ? 1u : 0u);
        if (!c.relayed) continue;
        EXPECT_EQ(im_posted[0].from, "\"Ann\" <sip:40@pbx.example>");
        EXPECT_EQ(im_posted[0].body, "hi there");
        EXPECT_EQ(im_posted[0].content_type, "text/plain;charset=UTF-8");
        EXPECT_EQ(im_posted[0].headers, (std::vector<std::pair<std::string, std::string>>{{"Subject", "Re: lunch"}}));
    }
    // Message 35 frees the place of the MESSAGE it names.
    im_posted.clear();
    reset_instant_messages();
    send(1);
    msg_writer w;
    w.text(msg_tag::port, str(im_posted.at(0).call_id.c_str()));
    EXPECT_EQ(counters(), R"({"sent_messages":1,"waiting_messages":0})");
    ctrl_on_message_answered(w.take());
    EXPECT_EQ(counters(), R"({"sent_messages":0,"waiting_messages":0})");
}

}  // namespace
