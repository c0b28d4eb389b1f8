// Message waiting: the recount into vm_indicator, the message-summary body,
// the choice of registrations that get the NOTIFY, one notice per change,
// and the app event that replaces a connected app's push.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/account_change_services.h"
#include "accounts/account_settings.h"
#include "accounts/registration_rows.h"
#include "apps/mailbox/message_waiting.h"
#include "apps/notices/notice_services.h"
#include "attendant_fixture.h"
#include "channel/item_tags.h"
#include "core/clock.h"

namespace {

// Checks how a change in an account's messages becomes a stored "vm_indicator" text, NOTIFY
// commands and an app event. The fixture extends attendant, which supplies the domain, the caller
// account and the posted-command capture, and installs hooks that stand in for the services around
// the mailbox. Tests add rows with message() and registration(), then call update_mwi() for a
// recount or notify_new_voicemail() to send the present state, and read the outcome through
// indicator() and notifies(). The rows must exist before the call, and notifies() empties the
// capture each time.
struct message_waiting : attendant {
    // The base goes first because the domain used below comes from it. The final drain drops
    // commands posted during the set-up, so a test sees just its own.
    void SetUp() override {
        attendant::SetUp();
        poster_capture::capture<srv_command::soap_send_notify>();
        registration_request_services_to_install().notify_new_voicemail = notify_new_voicemail;
        // Stands in for the User-Agent check: agents whose first seven characters are "Blinker"
        // want the summary without subscribing.
        notice_services_to_install().user_agent_wants_mwi = [](int32_t, const str& agent) {
            return agent.left(7) == "Blinker";
        };
        // With "false" here, a phone that merely registered gets no NOTIFY unless its agent asks
        // for one; choice_of_registrations sets other values.
        ctrl_write_setting(setting_mwi_notify, str("false"));
        memory_table(table_id::domains).set(domain, str("mb_prefix"), str(), db_write::none);
        poster_capture::drain();
    }
    // The hooks are kept outside the fixture object and would stay in force for later tests. The
    // WebSocket ones are set by a single test but cleared here, so they go even if that test fails
    // early.
    void TearDown() override {
        registration_request_services_to_install().notify_new_voicemail = nullptr;
        notice_services_to_install().user_agent_wants_mwi = nullptr;
        notice_services_to_install().websocket_clients = nullptr;
        notice_services_to_install().send_websocket_text = nullptr;
    }
    void message(int32_t owner, bool is_new, const char* flags) {
        db_table& m = memory_table(table_id::messages);
        int32_t row = m.new_row(false);
        m.set(row, str("user"), str(owner, 0), db_write::none);
        m.set(row, str("type"), str("vmail"), db_write::none);
        m.set(row, str("new"), str(is_new ? "true" : "false"), db_write::none);
        m.set(row, str("urgent"), str(flags), db_write::none);
        // Uses the present time because no audio file is written for these rows, and a voicemail
        // count removes rows without a file once they are more than an hour old.
        m.set(row, str("start"), format_seconds_ms(now_ms()), db_write::none);
    }
    // A binding (event empty) or subscription of the account's phone.
    int32_t registration(int32_t account, const char* event, const char* contact, const char* agent) {
        db_table& regs = memory_table(table_id::registrations);
        int32_t row = regs.new_row(false);
        // A subscription is tied to the account through "fuser", a plain binding through "tuser".
        // Filling the wrong column would leave the row unfound for the account.
        regs.set(row, str(*event ? "fuser" : "tuser"), str(account, 0), db_write::none);
        regs.set(row, str("event"), str(event), db_write::none);
        regs.set(row, str("contact"), str(contact), db_write::none);
        regs.set(row, str("user_agent"), str(agent), db_write::none);
        // The row id in the Call-ID lets a test trace a captured NOTIFY back to the registration
        // it was sent to.
        regs.set(row, str("callid"), str("dialog-%d", format_arg_int(row)), db_write::none);
        return row;
    }
    // The Call-IDs of the NOTIFYs sent, with their bodies.
    static std::vector<std::pair<std::string, std::string>> notifies() {
        // The NOTIFY command carries the Call-ID under the port tag, hence the odd-looking lookup.
        std::vector<std::pair<std::string, std::string>> out;
        for (const posted_command& c : poster_capture::drain())
            if (c.command == static_cast<int>(srv_command::soap_send_notify))
                out.emplace_back(c.at(static_cast<int>(msg_tag::port)), c.at(static_cast<int>(msg_tag::body)));
        return out;
    }
    std::string indicator(int32_t account) { return att_text(get_account_setting(account, str("vm_indicator"))); }
};

TEST_F(message_waiting, recount_gives_the_state_text_and_the_body) {
    struct row {
        int fresh, fresh_urgent, heard, heard_urgent;
        bool counted;
        const char* indicator;
        const char* body;
    };
    const row cases[] = {
        {2, 1, 5, 0, true, "2/5 (1/0)",
         "Messages-Waiting: yes\r\nMessage-Account: sip:40@pbx.example\r\nVoice-Message: 2/5 (1/0)\r\n"},
        {0, 0, 3, 0, true, "0/3 (0/0)",
         "Messages-Waiting: no\r\nMessage-Account: sip:40@pbx.example\r\nVoice-Message: 0/3 (0/0)\r\n"},
        {0, 0, 0, 0, false, "", "Messages-Waiting: no\r\nMessage-Account: sip:40@pbx.example\r\n"},
    };
    for (const row& c : cases) {
        // Both the rows and the stored text are cleared, or the last case, which never recounts,
        // would show the state of the one before.
        memory_table(table_id::messages).delete_all();
        set_extension(caller, "vm_indicator", "");
        // The first fresh_urgent rows get the flag: with 2 new and 1 urgent, row 0 is urgent and
        // row 1 is plain, which gives "2/5 (1/0)" together with the 5 heard ones.
        for (int i = 0; i < c.fresh; ++i) message(caller, true, i < c.fresh_urgent ? "urgent" : "");
        for (int i = 0; i < c.heard; ++i) message(caller, false, i < c.heard_urgent ? "urgent" : "");
        // Without a recount the indicator stays empty; the body then says "no" and leaves out the
        // Voice-Message line.
        if (c.counted) update_mwi(caller);
        EXPECT_EQ(indicator(caller), c.indicator);
        EXPECT_EQ(att_text(message_summary_body(caller)), c.body);
    }
    // The domain's mailbox prefix goes in front of the user in Message-Account, so 40 turns into
    // vm-40.
    memory_table(table_id::domains).set(domain, str("mb_prefix"), str("vm-"), db_write::none);
    EXPECT_NE(att_text(message_summary_body(caller)).find("Message-Account: sip:vm-40@pbx.example\r\n"),
              std::string::npos);
}

TEST_F(message_waiting, one_notify_per_change_to_the_subscription) {
    int32_t subscription = registration(caller, "message-summary", "<sip:40@127.0.0.1:5070>", "sipp");
    message(caller, true, "");
    update_mwi(caller);
    // The second recount finds the same "1/0 (0/0)" and must send nothing, which is why one NOTIFY
    // is expected for two calls.
    update_mwi(caller);
    auto sent = notifies();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "dialog-" + std::to_string(subscription));
    EXPECT_NE(sent[0].second.find("Voice-Message: 1/0 (0/0)"), std::string::npos);
    // The content type is kept in the registration row, so a later repeat can be sent from the
    // row.
    EXPECT_EQ(att_text(memory_table(table_id::registrations).get(subscription, str("ct"))),
              "application/simple-message-summary");
    memory_table(table_id::messages).set(memory_table(table_id::messages).first(), str("new"), str("false"),
                                         db_write::none);
    // Hearing the message changes the state to no new messages, and that change is announced too,
    // so that a lamp can go out.
    update_mwi(caller);
    sent = notifies();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].second.find("Messages-Waiting: no"), std::string::npos);
}

// Which registrations of an account get the summary sent to all: with
// mwi_notify "true" the subscriptions, else every registered phone; without
// it the subscriptions and the phones whose User-Agent asks for it.  A SOAP
// contact gets nothing and a web contact no NOTIFY.
TEST_F(message_waiting, choice_of_registrations) {
    struct row {
        const char* mwi_notify;
        bool subscribed;
        std::vector<std::string> expected;  // contacts' Call-ID suffixes: "plain", "blink"
    };
    const row cases[] = {
        {"true", false, {"plain", "blink"}},
        {"true", true, {"sub"}},
        {"false", false, {"blink"}},
        {"false", true, {"sub", "blink"}},
    };
    for (const row& c : cases) {
        memory_table(table_id::registrations).delete_all();
        ctrl_write_setting(setting_mwi_notify, str(c.mwi_notify));
        std::map<std::string, std::string> names;
        names["dialog-" + std::to_string(registration(caller, "", "<sip:40@127.0.0.1:5071>", "Plain 1"))] = "plain";
        names["dialog-" + std::to_string(registration(caller, "", "<sip:40@127.0.0.1:5072>", "Blinker 2"))] = "blink";
        // Both of these have an agent that asks for the summary, so it is their contact scheme
        // alone that keeps them out.
        registration(caller, "", "<soap:40@127.0.0.1:5073>", "Blinker soap");
        registration(caller, "", "<https://127.0.0.1:5074/mwi>", "Blinker web");
        if (c.subscribed)
            names["dialog-" + std::to_string(registration(caller, "message-summary", "<sip:40@127.0.0.1:5075>", ""))] =
                "sub";
        // 0 as the second argument means no single subscription: the choice among the account's
        // registrations applies.
        notify_new_voicemail(caller, 0);
        std::vector<std::string> got;
        // An unexpected Call-ID is not in the map and yields an empty name, so a NOTIFY to the
        // SOAP or web contact makes the comparison fail.
        for (const auto& [call_id, body] : notifies()) got.push_back(names[call_id]);
        // Both sides are sorted, as the test does not depend on the order of sending.
        std::sort(got.begin(), got.end());
        std::vector<std::string> want = c.expected;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.mwi_notify << " subscribed=" << c.subscribed;
    }
}

// The extension that forwards its registration to the account gets the same
// summary; a new subscription alone gets the state, not the forwarder.
TEST_F(message_waiting, forwarding_extension_and_single_subscription) {
    int32_t forwarder = extension("42");
    set_extension(forwarder, "cfr", "40");
    int32_t own = registration(caller, "message-summary", "<sip:40@127.0.0.1:5070>", "");
    int32_t other = registration(forwarder, "message-summary", "<sip:42@127.0.0.1:5076>", "");
    notify_new_voicemail(caller, 0);
    auto sent = notifies();
    ASSERT_EQ(sent.size(), 2u);
    // The account's own subscription comes first, then that of the forwarding extension, whose
    // body names account 40 and not 42.
    EXPECT_EQ(sent[1].first, "dialog-" + std::to_string(other));
    EXPECT_NE(sent[1].second.find("sip:40@pbx.example"), std::string::npos);
    // Naming a subscription limits the sending to it, so the forwarder gets nothing this time.
    notify_new_voicemail(caller, own);
    sent = notifies();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "dialog-" + std::to_string(own));
}

// The key of the voicemail star code follows the new count; an app
// connected over WebSocket gets the count (and so no push).
TEST_F(message_waiting, key_state_and_app_event) {
    // Static, because the lambdas below have no captures and can use just static locals. They are
    // cleared first since their contents would survive a repeated run.
    static std::vector<std::string> keys, frames;
    keys.clear();
    frames.clear();
    memory_table(table_id::domains).set(domain, str("code_govm"), str("*98"), db_write::none);
    account_change_services_to_install().set_user_key_state = [](int32_t, const str& key, bool on) {
        keys.push_back(att_text(key) + (on ? " on" : " off"));
    };
    static int32_t owner = 0;
    // Assigned apart from the declaration, whose initialiser runs once, so that a repeated run
    // picks up its own caller.
    owner = caller;
    notice_services_to_install().websocket_clients = [] {
        // Connection 7 belongs to the caller and 8 to a different account; a frame for 8 would
        // mean the owner is not compared.
        return std::vector<web_client>{{7, owner, str("tok")}, {8, owner + 1000, str()}};
    };
    notice_services_to_install().send_websocket_text = [](int32_t connection, const str& text) {
        frames.push_back(std::to_string(connection) + " " + att_text(text));
    };
    message(caller, true, "");
    message(caller, true, "");
    update_mwi(caller);
    // TearDown() does not clear this hook, so it is taken out here, before the comparisons.
    account_change_services_to_install().set_user_key_state = nullptr;
    EXPECT_EQ(keys, std::vector<std::string>{"*98 on"});
    // Two messages and one recount give a single event with the total of 2, not one event per
    // message.
    EXPECT_EQ(frames, std::vector<std::string>{"7 {\"action\":\"new-vm\",\"count\":2}"});
}

// A refreshed subscription gets its stored body again in its dialog.
TEST_F(message_waiting, resend_repeats_the_stored_body) {
    int32_t subscription = registration(caller, "message-summary", "<sip:40@127.0.0.1:5070>", "");
    notify_new_voicemail(caller, subscription);
    auto first = notifies();
    resend_notify(subscription);
    // No registration has this id; the call must send nothing, so one NOTIFY is expected from the
    // two calls.
    resend_notify(subscription + 50);
    auto again = notifies();
    ASSERT_EQ(again.size(), 1u);
    // Comparing the whole pair checks both the Call-ID and the body against the first NOTIFY.
    EXPECT_EQ(again, first);
}

}  // namespace
