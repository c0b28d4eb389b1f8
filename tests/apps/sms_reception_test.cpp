// Received SMS and MMS: the first message of a number pair creates the
// conversation, the next one adds an entry to it; a number of no account is
// logged and dropped; an agent group without agents online hands the text
// to its managers' notice (an MMS without its text).
#include "apps/sms_reception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "apps/address_maps.h"
#include "apps/notices/notice_services.h"
#include "core/format.h"
#include "core/json.h"
#include "core/setting_list.h"
#include "db/db_table.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "system/registry.h"
#include "tests/log_capture.h"

namespace {

// The web server's WebSocket clients, the frames sent to them and the app
// pushes, as the fakes of the notice services see them.
struct frame {
    int32_t connection;
    std::string text;
};
struct push {
    std::string token, text, partner, title;
};
std::vector<web_client> sms_clients;
std::vector<frame> sms_frames;
std::vector<push> pushes;

void install_client_fakes() {
    sms_clients.clear();
    sms_frames.clear();
    pushes.clear();
    notice_services& s = notice_services_to_install();
    s.websocket_clients = [] { return sms_clients; };
    s.send_websocket_text = [](int32_t connection, const str& text) {
        sms_frames.push_back({connection, std::string(text.view())});
    };
    s.push_chat_notification = [](const str& token, const str& text, const str& partner, const str& title) {
        pushes.push_back({std::string(token.view()), std::string(text.view()), std::string(partner.view()),
                          std::string(title.view())});
    };
    // The web server's percent-encoder; the names here need none.
    set_format_url_encoder([](const str& text) { return text; });
}

void remove_client_fakes() {
    notice_services_to_install() = notice_services{};
    set_format_url_encoder(nullptr);
}

class sms_reception : public testing::Test {
protected:
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        create_domain({str("d.example")});
        domain = find_domain_exact(str("d.example"));
        account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        group = create_user(domain, 0, {str("50")}, str("acds"), true, false).to_int();
        db_table& users = memory_table(table_id::users);
        users.set(account, str("sani"), str("+4930111"), db_write::none);
        users.set(group, str("sani"), str("+4930555"), db_write::none);
        rebuild_sms_number_map();
        install_client_fakes();
    }
    void TearDown() override { remove_client_fakes(); }
    int32_t extension(const char* name) {
        return create_user(domain, 0, {str(name)}, str("extensions"), true, false).to_int();
    }
    void app_token(int32_t user, const char* token) {
        db_table& tokens = memory_table(table_id::fcmregs);
        int row = tokens.new_row(false);
        tokens.set(row, str("user"), str(user, 0), db_write::none);
        tokens.set(row, str("token"), str(token), db_write::none);
    }
    int32_t domain = 0, account = 0, group = 0;
};

TEST_F(sms_reception, conversations_and_entries) {
    log_capture log(log_category::app, 9);
    disk_table& chist = disk_table_of(table_id::chist);
    disk_table& chat = disk_table_of(table_id::chat);
    receive_sms(str("+491701"), str("+4930111"), str("hello \"there\""));
    ASSERT_EQ(chist.size(), 1u);
    int row = chist.find2(str("n"), str("+491701"), str("e"), str("+4930111"));
    ASSERT_GT(row, 0);
    EXPECT_EQ(chist.get(row, str("u")), str(account, 0));
    EXPECT_EQ(chist.get(row, str("l")), str(account, 0));
    EXPECT_EQ(chist.get(row, str("d")), str(domain, 0));
    EXPECT_EQ(chist.get(row, str("r")), str("true"));
    ASSERT_EQ(chat.size(), 1u);
    int entry = chat.find(str("r"), str(row, 0));
    json_value first(chat.get(entry, str("m")));
    EXPECT_EQ(first.get_string(str("text")), str("hello \"there\""));
    EXPECT_EQ(first.get_string(str("type")), str("text"));
    EXPECT_EQ(chat.get(entry, str("i")), str("in"));
    EXPECT_NE(log.text().find("Create new chat history for +491701 to +4930111 \n"), std::string::npos);
    // The entry line carries the entry as its attachment.
    str attached;
    for (const log_entry& e : global_log().entries)
        if (e.text == "Add new chat entry for +491701 to +4930111 (user=40, agent=40)") attached = e.attachment;
    EXPECT_EQ(attached, chat.get(entry, str("m")));

    // The second message of the pair: a new entry, the same conversation.
    chist.set(row, str("r"), str("false"), false);
    receive_mms(str("+491701"), str("+4930111"), str("pic"), str("image/jpeg"), str("\xFF\xD8"));
    EXPECT_EQ(chist.size(), 1u);
    EXPECT_EQ(chat.size(), 2u);
    EXPECT_EQ(chist.get(row, str("r")), str("true"));
    EXPECT_EQ(chat.count(str("r"), str(row, 0)), 2);
    EXPECT_NE(log.text().find("Receive MMS from +491701 to +4930111 with text content pic"), std::string::npos);

    // A number of no account.
    receive_sms(str("+491701"), str("+4930999"), str("x"));
    EXPECT_EQ(chat.size(), 2u);
    EXPECT_NE(log.text().find("SMS from +491701 to +4930999 could not be delivered to an account"), std::string::npos);

    // An agent group with no agent online stores nothing; its managers'
    // notice runs instead.
    receive_sms(str("+491702"), str("+4930555"), str("to the group"));
    EXPECT_EQ(chat.size(), 2u);
    EXPECT_NE(log.text().find("Agent group 50 has no managers for missed message notitfication"), std::string::npos);
}

// The owner's WebSocket clients get the entry as a frame; the apps among
// them get no push, the other app tokens do, and only while the owner
// holds the permission "app".  An MMS frame links to its entry.
TEST_F(sms_reception, frames_and_pushes) {
    int32_t other = extension("41");
    app_token(account, "tok-connected");
    app_token(account, "tok-asleep");
    sms_clients = {{3, account, str()}, {5, other, str()}, {7, account, str("tok-connected")}};
    receive_sms(str("+491701"), str("+4930111"), str("hi \"you\""));
    ASSERT_EQ(sms_frames.size(), 2u);
    EXPECT_EQ(sms_frames[0].connection, 3);
    EXPECT_EQ(sms_frames[1].connection, 7);
    json_value sms(str(sms_frames[0].text.c_str()));
    EXPECT_EQ(sms.get_string(str("action")), str("chat"));
    EXPECT_EQ(sms.get_string(str("dest")), str("+491701"));
    EXPECT_EQ(sms.get_string(str("text")), str("hi \"you\""));
    EXPECT_EQ(sms.get_string(str("content-type")), str());
    EXPECT_EQ(sms.get_string(str("url")), str());
    int entry = sms.get_string(str("id")).to_int();
    EXPECT_EQ(json_value(disk_table_of(table_id::chat).get(entry, str("m"))).get_string(str("text")),
              str("hi \"you\""));
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].token, "tok-asleep");
    EXPECT_EQ(pushes[0].text, "hi \"you\"");
    EXPECT_EQ(pushes[0].partner, pushes[0].title);

    sms_frames.clear();
    pushes.clear();
    receive_mms(str("+491701"), str("+4930111"), str(""), str("image/jpeg"), str("\xFF\xD8"));
    ASSERT_EQ(sms_frames.size(), 2u);
    json_value mms(str(sms_frames[0].text.c_str()));
    EXPECT_EQ(mms.get_string(str("content-type")), str("image/jpeg"));
    EXPECT_EQ(mms.get_string(str("url")),
              str("/rest/user/40@d.example/chat?id=%s", format_arg_str(mms.get_string(str("id")))));
    EXPECT_EQ(pushes.size(), 1u);

    // Without the permission "app": frames, no push.
    sms_frames.clear();
    pushes.clear();
    ctrl_write_registry(setting_grpdef, str("add"), false);
    receive_sms(str("+491701"), str("+4930111"), str("again"));
    EXPECT_EQ(sms_frames.size(), 2u);
    EXPECT_TRUE(pushes.empty());
}

// A message to an agent group goes to the last handling agent while that
// one is online, else to the first online agent (who becomes the last
// handler) and hears of it; with no agent online nothing is stored.
TEST_F(sms_reception, agent_group_messages) {
    int32_t first = extension("41"), second = extension("42"), outsider = extension("43");
    db_table& acds = memory_table(table_id::acds);
    int acd_row = acds.new_row(false);
    memory_table(table_id::users).set(group, str("id"), str(acd_row, 0), db_write::none);
    acds.set(acd_row, str("all_agents"), str("41 42"), db_write::none);
    disk_table& chist = disk_table_of(table_id::chist);
    disk_table& chat = disk_table_of(table_id::chat);

    sms_clients = {{2, outsider, str()}};
    receive_sms(str("+491702"), str("+4930555"), str("nobody"));
    EXPECT_EQ(chat.size(), 0u);

    sms_clients = {{2, outsider, str()}, {4, second, str()}, {6, first, str()}};
    receive_sms(str("+491702"), str("+4930555"), str("one"));
    int row = chist.find2(str("n"), str("+491702"), str("e"), str("+4930555"));
    ASSERT_GT(row, 0);
    EXPECT_EQ(chist.get(row, str("u")), str(group, 0));
    EXPECT_EQ(chist.get(row, str("l")), str(second, 0));
    // The chosen agent's client is told.
    ASSERT_EQ(sms_frames.size(), 1u);
    EXPECT_EQ(sms_frames[0].connection, 4);

    // The last handler is preferred even when another agent comes first.
    sms_clients = {{6, first, str()}, {8, second, str()}};
    receive_sms(str("+491702"), str("+4930555"), str("two"));
    EXPECT_EQ(chist.get(row, str("l")), str(second, 0));

    // The last handler gone: the first online agent takes over.
    sms_clients = {{6, first, str()}};
    receive_sms(str("+491702"), str("+4930555"), str("three"));
    EXPECT_EQ(chist.get(row, str("l")), str(first, 0));
    EXPECT_EQ(chat.count(str("r"), str(row, 0)), 3);
}

}  // namespace
