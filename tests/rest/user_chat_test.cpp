// Chat on the world of rest_fixture.h: messages between extensions 40 and
// 41 with their conversations, frames and pushes, the bodies a chat POST
// takes, trimming, paging by chat, chats to numbers as SMS and MMS, the
// chat-history and chat resources with their paging and access, and the
// instant-message resource.  tests/app/chat_interop.cpp sends chats through
// the server program to real peers.
#include "rest/user_chat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "../net/webclient_seen.h"
#include "../test_util.h"
#include "accounts/account_setting_store.h"
#include "accounts/group_rows.h"
#include "apps/notices/notice_services.h"
#include "apps/notices/sms_notices.h"
#include "core/json.h"
#include "db/schema.h"
#include "rest/chat_sending.h"
#include "rest/user_chat_history.h"
#include "rest/user_im.h"
#include "rest_fixture.h"

namespace {

// These recorders stand outside the fixture so that the service lambdas, which capture nothing,
// can reach them. They outlast a single test, which is why SetUp empties all three.
std::vector<std::string> frames;
std::vector<web_client> clients;
std::vector<std::string> sms;

// Replaces the notice and SMS services by recorders, so that a test can compare what would have
// gone to sockets and SMS providers. The services are shared by the whole program, hence TearDown
// puts default-made ones back.
class user_chat : public rest_world {
protected:
    int32_t page_group = 0;

    void SetUp() override {
        rest_world::SetUp();
        frames.clear();
        clients.clear();
        sms.clear();
        notice_services& n = notice_services_to_install();
        // The list is copied at each call, so a test may assign clients after SetUp and the next
        // message already sees the new sockets.
        n.websocket_clients = [] { return clients; };
        n.send_websocket_text = [](int32_t connection, const str& frame) {
            frames.push_back(std::to_string(connection) + " " + text(frame));
        };
        // A fixed code lets the push body be compared word for word.
        n.push_code = [] { return str("code-1"); };
        sms_services& s = sms_services_to_install();
        // Each SMS becomes one line joined by "|": four fields for a plain one, eight for one with
        // media. The number of fields thus also shows which of the two services was called.
        s.js_send_sms = [](int32_t d, const str& from, const str& to, const str& t) {
            sms.push_back(std::to_string(d) + "|" + text(from) + "|" + text(to) + "|" + text(t));
            return true;
        };
        s.js_send_sms_ex = [](int32_t d, const str& from, const str& to, const str& t, const str& type,
                              const str& data, const str& address, const str& name) {
            sms.push_back(std::to_string(d) + "|" + text(from) + "|" + text(to) + "|" + text(t) + "|" + text(type) +
                          "|" + text(data) + "|" + text(address) + "|" + text(name));
            return true;
        };
        // 100 is above the 60 messages of the largest test, so no conversation is trimmed unless a
        // test lowers the limit itself.
        setting(setting_chat_history_length, "100");
        bind_session(session_level_user, a40, domain);
    }
    void TearDown() override {
        notice_services_to_install() = notice_services();
        sms_services_to_install() = sms_services();
        rest_world::TearDown();
    }
    // "STATUS CONTENT-TYPE BODY" of a chat request of the session.
    std::string chat(int32_t account, const char* method, const std::string& query, const std::string& body = "",
                     const char* type = "application/json") {
        // What an earlier request queued would otherwise stand in front of this answer.
        sent().clear();
        rest_user_chat(*c, account, str(method), cell(body), str(type), cell(query));
        return queued_answer();
    }
    std::string post(int32_t account, const std::string& number, const std::string& message,
                     const char* type = "application/json") {
        return chat(account, "POST", "number=" + number, message, type);
    }
    // The text goes into the JSON as it is, so it must not hold quotes or backslashes.
    static std::string message(const std::string& t, int64_t date = 1000) {
        return "{\"type\":\"text\",\"text\":\"" + t + "\",\"date\":" + std::to_string(date) + "}";
    }
    static std::string column(table_id t, int32_t row, const char* name) {
        return text(disk_table_of(t).get(row, str(name)));
    }
    // A conversation is a chist row with the account in l and the peer in n; 0 means there is
    // none. An extension as peer is written as at_id() gives it, an outside number as dialled,
    // such as "+4940555". Each side of a chat between extensions has its own row.
    static int32_t conversation(int32_t lister, const std::string& peer) {
        return disk_table_of(table_id::chist).find2(str("l"), str(lister, 0), str("n"), cell(peer));
    }
    // Messages point to their conversation through r, so this still counts by the old row number
    // after the conversation itself was deleted.
    static int64_t messages_in(int32_t conv) { return disk_table_of(table_id::chat).count(str("r"), str(conv, 0)); }
    static std::string at_id(int32_t account) { return "@" + std::to_string(account); }
    std::string history(const std::string& query) {
        sent().clear();
        rest_user_chat_history(*c, a40, str("GET"), cell(query));
        return queued_answer();
    }
};

}  // namespace

// A message between extensions: both conversations, the receiver's copy
// printed again, the frame on the receiver's sockets; the second message
// reuses both conversations.  A socket holding an app's token keeps that
// app from a push; without the permission "app" no push at all.
TEST_F(user_chat, a_message_to_an_extension_reaches_its_sockets_and_unconnected_apps) {
    setting(setting_push_url, "https://push.example/fcm");
    row(table_id::fcmregs, {{"user", std::to_string(a41)}, {"token", "tok-open"}});
    row(table_id::fcmregs, {{"user", std::to_string(a41)}, {"token", "tok-away"}});
    // Connection 7 holds the token tok-open, 9 belongs to 41 without a token, and 8 is the
    // sender's own. So the frame must go to 7 and 9, and the one push to tok-away.
    clients = {{7, a41, str("tok-open")}, {8, a40, str()}, {9, a41, str()}};
    // The counter may already include requests of earlier tests, so later checks compare with this
    // start value instead of a fixed number.
    const int32_t before = webclient_requests_to("push.example:443");

    // The space after the first comma and the unknown member x tell the two copies apart: the
    // sender's row keeps the text exactly as posted, the receiver's is printed anew with sorted
    // names and no spaces. The content type is in capitals and has a parameter, and must still be
    // accepted.
    const std::string answer = post(a40, "41", "{\"type\":\"text\", \"text\":\"hi\",\"date\":1234,\"x\":1}",
                                    "APPLICATION/JSON; charset=utf-8");
    ASSERT_EQ(answer.substr(0, 21), "200 application/json ");
    // "200 application/json " is 3 + 1 + 16 + 1 = 21 characters long, so the body, here the row
    // number of the sender's copy, begins at index 21. The other tests cut their answers at the
    // same place.
    const int32_t sent_row = std::stoi(answer.substr(21));
    const int32_t mine = conversation(a40, at_id(a41)), theirs = conversation(a41, at_id(a40));
    ASSERT_NE(mine, 0);
    ASSERT_NE(theirs, 0);
    EXPECT_EQ(column(table_id::chat, sent_row, "m"), "{\"type\":\"text\", \"text\":\"hi\",\"date\":1234,\"x\":1}");
    EXPECT_EQ(column(table_id::chat, sent_row, "i"), "out");
    const int32_t received = disk_table_of(table_id::chat).find(str("r"), str(theirs, 0));
    EXPECT_EQ(column(table_id::chat, received, "m"), "{\"date\":1234,\"text\":\"hi\",\"type\":\"text\",\"x\":1}");
    // In a conversation r tells whether there is something unread, and s is the date of its latest
    // message. Sending leaves the sender's own side read.
    EXPECT_EQ(column(table_id::chist, mine, "r"), "false");
    EXPECT_EQ(column(table_id::chist, theirs, "r"), "true");
    EXPECT_EQ(column(table_id::chist, theirs, "e"), at_id(a40));
    EXPECT_EQ(column(table_id::chist, theirs, "s"), "1234");
    // The frame carries the row of the receiver's copy, since 41 cannot fetch the sender's, and
    // names the sender's extension as the place to answer to.
    const std::string frame = "{\"action\":\"chat\",\"id\":" + std::to_string(received) +
                              ",\"dest\":\"40\",\"text\":\"hi\",\"date\":1234}";
    EXPECT_EQ(frames, (std::vector<std::string>{"7 " + frame, "9 " + frame}));
    ASSERT_EQ(webclient_requests_to("push.example:443"), before + 1);
    const json_value push(webclient_queued("https:push.example:443").body);
    EXPECT_EQ(text(push.get_string(str("code"))), "code-1");
    // The member message is itself JSON packed into a string, so it has to be parsed a second time
    // before its members can be read.
    const json_value inner(push.get_string(str("message")));
    EXPECT_EQ(text(inner.get_string(str("to"))), "tok-away");
    EXPECT_EQ(text(inner.get_object(str("notification")).get_string(str("body"))), "hi");
    EXPECT_EQ(text(inner.get_object(str("data")).get_object(str("message")).get_string(str("chatdest"))), "40");

    // The second message: the same conversations.
    post(a40, "41", message("again", 2000));
    EXPECT_EQ(conversation(a40, at_id(a41)), mine);
    EXPECT_EQ(disk_table_of(table_id::chist).count2(str("l"), str(a41, 0), str("n"), cell(at_id(a40))), 1);
    EXPECT_EQ(messages_in(theirs), 2);
    EXPECT_EQ(column(table_id::chist, theirs, "s"), "2000");

    // Without the permission "app": frames, no push.
    const int32_t group = new_public_group(domain, str("apps"), str("app"), id_set(a40));
    (void)group;
    frames.clear();
    post(a40, "41", message("third"));
    EXPECT_EQ(frames.size(), 2u);
    EXPECT_EQ(webclient_requests_to("push.example:443"), before + 2) << "one push for the second message only";

    // Without push_url nothing is sent.
    setting(setting_push_url, "");
    // Calling the function directly leaves out the sockets and the permission, so the empty
    // push_url alone explains that the counter stays at before + 2.
    push_chat_notification(str("tok"), str("t"), str("p"), str("x"));
    EXPECT_EQ(webclient_requests_to("push.example:443"), before + 2);
}

// Content types: another type is refused with the log line; multipart
// keeps the last attachment (Base64 decoded); a "file" message is stored
// only.
TEST_F(user_chat, the_body_decides_the_message_and_its_attachment) {
    log_capture log(log_category::webserver, 4);
    EXPECT_EQ(post(a40, "41", message("x"), "text/plain"), "200 application/json false");
    EXPECT_NE(log.text().find("Cannot send chat with Content-Type text/plain"), std::string::npos) << log.text();
    // The refusal has to come before anything is stored, so not even the sender's copy exists.
    EXPECT_EQ(disk_table_of(table_id::chat).size(), 0u);

    // The JSON part is the message, and the two pictures compete for the single attachment of a
    // row. The second must win with both its type and its data, so a mix such as image/gif with
    // PNG-TWO would fail below.
    const std::string multipart =
        "--b1\r\nContent-Type: application/json\r\n\r\n" + message("pic") +
        "\r\n--b1\r\nContent-Type: image/gif\r\n\r\nGIF-ONE\r\n--b1\r\nContent-Type: image/png\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nUE5HLVRXTw==\r\n--b1--\r\n";
    const std::string answer = post(a40, "41", multipart, "multipart/related; boundary=\"b1\"");
    const int32_t sent_row = std::stoi(answer.substr(21));
    EXPECT_EQ(column(table_id::chat, sent_row, "c"), "image/png");
    EXPECT_EQ(column(table_id::chat, sent_row, "t"), "PNG-TWO");
    // This text of 16 characters is also a part of the media address that an MMS carries, as the
    // test of numbers shows.
    EXPECT_EQ(column(table_id::chat, sent_row, "p").size(), 16u);
    // The sender's copy is written first and the receiver's directly after it, so in this
    // otherwise idle table the two rows follow each other.
    const int32_t received = sent_row + 1;
    EXPECT_EQ(column(table_id::chat, received, "t"), "PNG-TWO");
    // 41 fetches it; its chat list names the address.
    bind_session(session_level_user, a41, domain);
    EXPECT_EQ(chat(a41, "GET", "id=" + std::to_string(received)), "200 image/png PNG-TWO");
    EXPECT_NE(sent().size(), 1u);
    const std::string list = chat(a41, "GET", "number=40");
    EXPECT_NE(list.find("\"url\":\"/rest/user/41@pbx.example/chat?id=" + std::to_string(received) +
                        "\",\"content-type\":\"image/png\""),
              std::string::npos)
        << list;

    // An attachment of another kind is a download, never shown inline.
    bind_session(session_level_user, a40, domain);
    const std::string html = "--b2\r\nContent-Type: application/json\r\n\r\n" + message("page") +
                             "\r\n--b2\r\nContent-Type: text/html\r\n\r\n<script>x</script>\r\n--b2--\r\n";
    const int32_t html_row = std::stoi(post(a40, "41", html, "multipart/related;boundary=b2").substr(21));
    // queued_answer() gives just status, type and body. The headers matter here, so the request is
    // made directly and the raw output is read.
    sent().clear();
    rest_user_chat(*c, a40, str("GET"), str(), str(), cell("id=" + std::to_string(html_row)));
    const std::string raw = sent();
    EXPECT_NE(raw.find("Content-Type: application/octet-stream\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("Content-Disposition: attachment\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("Content-Security-Policy: sandbox; default-src 'none'\r\n"), std::string::npos) << raw;
    EXPECT_EQ(column(table_id::chat, html_row, "c"), "text/html") << "stored as received";

    // A message that is no text: stored, not delivered.
    frames.clear();
    // One socket of 41 is open on purpose: the frames then stay empty because the message was not
    // delivered, not because nobody was listening.
    clients = {{3, a41, str()}};
    const std::string file = post(a40, "41", "{\"type\":\"file\",\"date\":5}");
    EXPECT_EQ(column(table_id::chat, std::stoi(file.substr(21)), "i"), "out");
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(messages_in(conversation(a41, at_id(a40))), 2) << "the picture and the page only";
    // A message without attachment has nothing to fetch.
    EXPECT_EQ(chat(a40, "GET", "id=" + file.substr(21)), "404  ");
}

// Trimming keeps the newest messages of each conversation.
TEST_F(user_chat, a_conversation_keeps_the_newest_messages_only) {
    setting(setting_chat_history_length, "3");
    std::vector<int32_t> rows;
    // Each post stores two rows, one per conversation, and the limit of 3 holds for each
    // conversation by itself. With the fourth message rows[0] goes and rows[1] becomes the oldest,
    // while 41's side keeps three of its own.
    for (int i = 0; i < 4; ++i) rows.push_back(std::stoi(post(a40, "41", message(std::to_string(i))).substr(21)));
    const int32_t mine = conversation(a40, at_id(a41));
    EXPECT_EQ(messages_in(mine), 3);
    EXPECT_FALSE(disk_table_of(table_id::chat).exists(rows[0]));
    EXPECT_TRUE(disk_table_of(table_id::chat).exists(rows[1]));
    EXPECT_EQ(messages_in(conversation(a41, at_id(a40))), 3);
}

// Paging by chat: the group speaks the text in the sender's language when
// that is a plain language name; without the right the SMS path follows.
TEST_F(user_chat, a_paging_group_speaks_the_text_when_the_sender_may_page_it) {
    log_capture log(log_category::app, 5);
    // SMS is switched on and has a sender number, so an empty sms list below shows that the group
    // took the message and not that SMS was unavailable.
    setting(setting_sms_default_enabled, "true");
    setting(setting_sms_default_ani, "+4930123");
    const std::string answer = post(a40, "71", message("hello"));
    EXPECT_NE(answer, "200 application/json false");
    EXPECT_NE(log.text().find("Hoot 71: Request received from 71 to play $s/en/aGVsbG8="), std::string::npos)
        << log.text();
    EXPECT_TRUE(sms.empty());

    // "en x" is no plain language name, so the path to play must again contain "en". The log is
    // cleared first, since the line of the first message would satisfy the same search.
    set_account_settings(a40, str("lang_web"), str("en x"));
    clear_log();
    post(a40, "71", message("hello"));
    EXPECT_NE(log.text().find("to play $s/en/aGVsbG8="), std::string::npos) << log.text();

    // 40 may page 41 only: refused, the text takes the SMS path from the
    // conversation's own address.
    set_group_access(new_public_group(domain, str("pagers"), str("page"), id_set(a40)), id_set(a41));
    clear_log();
    post(a40, "71", message("hello"));
    EXPECT_NE(log.text().find("No permission to page 71"), std::string::npos) << log.text();
    ASSERT_EQ(sms.size(), 1u);
    // The search for the second "|" cuts the line after domain and sender: "3|@7|71|hello" would
    // become "3|@7". The sender is 40's own "@" address, not the default number set above.
    EXPECT_EQ(sms[0].substr(0, sms[0].find('|', sms[0].find('|') + 1)), std::to_string(domain) + "|" + at_id(a40));
}

// Numbers: no chat row without an SMS number; SMS with the global form;
// MMS with the media address of the system's provider.
TEST_F(user_chat, a_message_to_a_number_leaves_as_sms_or_mms) {
    memory_table(table_id::domains).set(domain, str("sms_enabled"), str("false"), db_write::none);
    // With SMS off for the domain there is no way to deliver, and the message is refused before a
    // row is made.
    EXPECT_EQ(post(a40, "+4940555", message("x")), "200 application/json false");
    EXPECT_EQ(disk_table_of(table_id::chat).size(), 0u);
    EXPECT_TRUE(sms.empty());

    memory_table(table_id::domains).set(domain, str("sms_enabled"), str("true"), db_write::none);
    // This number becomes the sender of the SMS and is also kept in e of the conversation.
    memory_table(table_id::domains).set(domain, str("sms_ani"), str("+4930123"), db_write::none);
    post(a40, "+4940555", message("plain"));
    ASSERT_EQ(sms.size(), 1u);
    EXPECT_EQ(sms[0], std::to_string(domain) + "|+4930123|+4940555|plain");
    const int32_t conv = conversation(a40, "+4940555");
    EXPECT_EQ(column(table_id::chist, conv, "e"), "+4930123");

    // The media address is made of this address, the prefix, the row number, the text in p and the
    // ending ".png". Row and p are taken from the stored message, so it has to be stored before
    // the MMS leaves.
    setting(setting_sms_recv_address, "https://pbx.example");
    setting(setting_sms_recv_prefix, "mms");
    const std::string body = "--m\r\nContent-Type: application/json\r\n\r\n"
                             "{\"type\":\"text\",\"text\":\"look\",\"filename\":\"a.png\"}\r\n--m\r\n"
                             "Content-Type: image/png\r\n\r\nPNGDATA\r\n--m--\r\n";
    const int32_t mms = std::stoi(post(a40, "+4940555", body, "multipart/related; boundary=m").substr(21));
    ASSERT_EQ(sms.size(), 2u);
    EXPECT_EQ(sms[1], std::to_string(domain) + "|+4930123|+4940555|look|image/png|PNGDATA|https://pbx.example/mms/" +
                          std::to_string(mms) + "/" + column(table_id::chat, mms, "p") + ".png|a.png");
}

// The tenant rule of "@" destinations, the access of "id" and the POST
// without number.
TEST_F(user_chat, messages_stay_within_their_accounts_and_domains) {
    log_capture log(log_category::webserver, 4);
    // 40 of the other domain writes to 41 by id: refused, nothing stored.
    bind_session(session_level_user, o40, other);
    // An "@" destination names an account by its id, which could lie in any domain, so the domains
    // of sender and receiver have to be compared. Neither a message nor an empty conversation may
    // remain.
    EXPECT_EQ(post(o40, at_id(a41), message("x")), "200 application/json false");
    EXPECT_EQ(disk_table_of(table_id::chat).size(), 0u);
    EXPECT_EQ(disk_table_of(table_id::chist).size(), 0u);
    // Called without the resource, the function reports a refusal as 0 in each case: an account of
    // another domain, an id that does not exist, and an empty destination.
    EXPECT_EQ(send_chat_message(other, o40, cell(at_id(a41)), str("application/json"), cell(message("y"))), 0);
    EXPECT_EQ(send_chat_message(domain, a40, str("@99999"), str("application/json"), cell(message("y"))), 0);
    EXPECT_EQ(send_chat_message(domain, a40, str(), str("application/json"), cell(message("y"))), 0);
    EXPECT_EQ(disk_table_of(table_id::chat).size(), 0u);

    bind_session(session_level_user, a40, domain);
    post(a40, "41", message("x"));
    // This is the row of 41's copy. 40 wrote the message, yet owns just its own copy, so knowing
    // the id must neither show nor delete this one.
    const int32_t theirs = disk_table_of(table_id::chat).find(str("r"), str(conversation(a41, at_id(a40)), 0));
    for (const char* method : {"GET", "DELETE"}) {
        clear_log();
        EXPECT_EQ(chat(a40, method, "id=" + std::to_string(theirs)), "404  ");
        EXPECT_EQ(log.text(), "REST: Unsupported call for user chat\n") << method;
    }
    EXPECT_TRUE(disk_table_of(table_id::chat).exists(theirs));
    EXPECT_EQ(chat(a40, "POST", "", message("x")), "404  ");
    EXPECT_EQ(chat(a40, "PUT", "number=41"), "404  ");
    // 403 is for a session asking in the name of another account; the cases above use the
    // session's own account and end in 404.
    EXPECT_EQ(chat(a41, "GET", "number=40"), "403  ") << "40's session on 41's chat";
}

// GET with "last" on 60 messages, "read", and the DELETEs.
TEST_F(user_chat, the_chat_list_pages_by_last) {
    std::vector<int32_t> ids;
    // The ids rise but have gaps, because the receiver's copy takes a row too. The table below
    // therefore works with positions in this list instead of calculated ids.
    for (int i = 0; i < 60; ++i) ids.push_back(std::stoi(post(a40, "41", message(std::to_string(i))).substr(21)));
    auto listed = [&](const std::string& last) {
        const std::string answer = chat(a40, "GET", "number=41&last=" + last);
        const json_value v(cell(answer.substr(21)));
        std::vector<int32_t> out;
        // With last=true the messages come as a plain array, with last=- inside an object under
        // "content"; both shapes are accepted here.
        const json_value& items = v.type() == json_type::array ? v : v.get_array(str("content"));
        for (const json_value& item : items.items()) out.push_back(item.get_int(str("id")));
        return out;
    };
    // first is a position in ids and count the length of the page. "-" gives the newest 25 of 60,
    // so positions 35 to 59. "+" with an id goes on after it: after position 2 come 3 and 4. "-"
    // with an id ends before it: the three before position 5 are 2 to 4. Before position 2 there
    // are just two messages, yet the page is filled to five from the start of the conversation.
    // The plus is written as %2B because a bare one in a query can stand for a space.
    struct cases {
        std::string last;
        size_t first, count;
    } table[] = {{"-", 35, 25},  {"-/10", 50, 10}, {"%2B" + std::to_string(ids[2]) + "/2", 3, 2},
                 {"true", 59, 1}, {"", 0, 60},      {"-" + std::to_string(ids[5]) + "/3", 2, 3},
                 {"-" + std::to_string(ids[2]) + "/5", 0, 5}};
    for (const cases& k : table) {
        std::vector<int32_t> want(ids.begin() + static_cast<long>(k.first),
                                  ids.begin() + static_cast<long>(k.first + k.count));
        EXPECT_EQ(listed(k.last), want) << k.last;
    }
    EXPECT_TRUE(listed("%2B999999").empty());
    // first and last are the bounds of the whole conversation, not of the page: the page holds one
    // message, while first still names the oldest of the 60.
    const std::string object = chat(a40, "GET", "number=41&last=-/1");
    EXPECT_EQ(object, "200 application/json {\"first\":" + std::to_string(ids.front()) +
                          ",\"last\":" + std::to_string(ids.back()) + ",\"total\":60,\"content\":[" +
                          text(chat_item_json(ids.back(), domain, a40)) + "]}");

    // 41 reads its conversation; deleting one message leaves 40's copy.
    bind_session(session_level_user, a41, domain);
    const int32_t theirs = conversation(a41, at_id(a40));
    chat(a41, "GET", "number=40&read=true&last=true");
    EXPECT_EQ(column(table_id::chist, theirs, "r"), "false");
    const int32_t first_in = disk_table_of(table_id::chat).find(str("r"), str(theirs, 0));
    EXPECT_EQ(chat(a41, "DELETE", "id=" + std::to_string(first_in)), "200 application/json true");
    EXPECT_EQ(messages_in(theirs), 59);
    EXPECT_TRUE(disk_table_of(table_id::chat).exists(ids[0]));
    // Deleting by number removes the conversation with its messages, on 41's side alone. theirs
    // still holds the old row number, which makes it possible to check that no message was left
    // behind.
    EXPECT_EQ(chat(a41, "DELETE", "number=40"), "200 application/json true");
    EXPECT_EQ(conversation(a41, at_id(a40)), 0);
    EXPECT_EQ(messages_in(theirs), 0);
    EXPECT_EQ(messages_in(conversation(a40, at_id(a41))), 60);
    EXPECT_EQ(chat(a41, "GET", "number=40&last=true"), "200 application/json []");

    // An empty conversation.
    const int32_t empty = disk_row(table_id::chist, {{"l", std::to_string(a41)}, {"n", "+4940111"}});
    disk_table_of(table_id::chist).write_row(empty);
    EXPECT_EQ(chat(a41, "GET", "number=%2B4940111&last=true"), "200 application/json []");
    EXPECT_EQ(chat(a41, "GET", "number=%2B4940111&last=-"), "200 application/json {\"total\":0,\"content\":[]}");
}

// The conversations newest first (equal stamps in row order), with names,
// the unread filter and the page bounds.
TEST_F(user_chat, the_chat_history_pages_the_conversations) {
    disk_table& chist = disk_table_of(table_id::chist);
    auto conv = [&](const std::string& peer, const char* stamp, const char* unread) {
        const int32_t r = disk_row(table_id::chist, {{"l", std::to_string(a40)}, {"n", peer}, {"s", stamp},
                                                     {"r", unread}, {"u", std::to_string(a40)}});
        chist.write_row(r);
        return r;
    };
    // The newest stamp, 300, is added second and must still come first. The two stamps of 100
    // check the order of equals, and the twelve at 50 bring the total to 15, enough for a second
    // page of ten.
    conv("+4940111", "100", "false");
    conv(at_id(a41), "300", "true");
    conv("+4940222", "100", "true");
    for (int i = 0; i < 12; ++i) conv("+49409" + std::to_string(i), "50", "false");
    log_capture log(log_category::webserver, 4);
    const std::string first = history("");
    // An "@" peer is shown as its extension with the account's name, an outside number as it is
    // and with an empty name.
    EXPECT_EQ(first.find("200 application/json [{\"number\":\"41\",\"name\":\"41\",\"new\":true,\"stamp\":300},"), 0u)
        << first;
    EXPECT_NE(first.find("\"+4940111\",\"name\":\"\",\"new\":false,\"stamp\":100},{\"number\":\"+4940222\""),
              std::string::npos)
        << first;
    EXPECT_EQ(log.text(), "REST: Consider using format=object\n");
    // With api=2 the answer is an object with total, page, size and data; without it the plain
    // array comes, along with the hint in the log.
    auto object = [&](const std::string& query) { return json_value(cell(history(query + "&api=2").substr(21))); };
    struct cases {
        std::string query;
        int page, size, items;
    } table[] = {{"size=0", 1, 10, 10}, {"size=5000", 1, 1000, 15}, {"page=0&size=4", 1, 4, 4},
                 {"page=2&size=10", 2, 10, 5}, {"page=x", 1, 10, 10}};
    for (const cases& k : table) {
        const json_value v = object(k.query);
        EXPECT_EQ(v.get_int(str("total")), 15) << k.query;
        EXPECT_EQ(v.get_int(str("page")), k.page) << k.query;
        EXPECT_EQ(v.get_int(str("size")), k.size) << k.query;
        EXPECT_EQ(static_cast<int>(v.get_array(str("data")).items().size()), k.items) << k.query;
    }
    // The filter acts before the counting, so total is 2: the chats with 41 and +4940222.
    EXPECT_EQ(object("new=true").get_int(str("total")), 2);
    sent().clear();
    rest_user_chat_history(*c, a40, str("POST"), str());
    EXPECT_EQ(queued_answer(), "404  ");
}

// Instant messages: the domain's lists, and no registration reached here.
TEST_F(user_chat, the_instant_message_resource) {
    // Both lists are kept in the domain's row as JSON text, and the resource hands them out
    // unchanged.
    memory_table(table_id::domains).set(domain, str("msggrp"), str("[\"g\"]"), db_write::none);
    memory_table(table_id::domains).set(domain, str("msgpre"), str("[\"m\"]"), db_write::none);
    auto im = [&](const char* method, const char* query, const char* body = "") {
        sent().clear();
        rest_user_im(*c, a40, str(method), str(query), str(body));
        return queued_answer();
    };
    EXPECT_EQ(im("GET", "type=groups"), "200 application/json [\"g\"]");
    EXPECT_EQ(im("GET", "type=messages"), "200 application/json [\"m\"]");
    EXPECT_EQ(im("GET", "type=x"), "404  ");
    // The destination stands in an array and the answer is a number. A body that is no JSON gives
    // the same 0 with status 200, not an error.
    EXPECT_EQ(im("POST", "", "{\"destination\":[\"4x\"],\"message\":\"m\"}"), "200 application/json 0");
    EXPECT_EQ(im("POST", "", "no json"), "200 application/json 0");
    EXPECT_EQ(im("DELETE", ""), "404  ");
}
