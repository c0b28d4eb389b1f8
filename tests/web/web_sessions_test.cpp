// Web sessions and the lifetime of connections: binding, expiry, the mobile
// app's restore, session table values, idle time-outs, removal by protocol,
// throttling, and the copy of a connection.
#include "web/http/web_sessions.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "captured_connection.h"
#include "db/schema.h"
#include "sip/sip_output.h"
#include "system/control_loop.h"
#include "system/ipfilter.h"
#include "system/process.h"
#include "web/connection_lifetime.h"
#include "web/connection_services.h"
#include "web/installs.h"

namespace {

// Collects what the service callbacks of a test report, in the order they came. Those callbacks
// are lambdas without captures, so they and the assertions meet in this static list. It outlives
// the single test, which is why SetUp empties it.
std::vector<std::string>& calls() {
    static std::vector<std::string> c;
    return c;
}

// Sessions, connections, waiting app calls and services are process-wide, so they have to be put
// back between tests. Time comes from the hand clock, which lets a test check a time-out to the
// exact second without waiting for it.
class web_sessions_test : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        ipfilter_reset_for_test();
        use_hand_clock();
        calls().clear();
        sent().clear();
    }
    void TearDown() override {
        // The connections go before the services are replaced below: a connection's destructor
        // reports through web_client_gone, so the callback a test installed is still in place when
        // the last ones are destroyed.
        connection_map().clear();
        session_map().clear();
        fcm_calls().clear();
        connection_services_to_install() = connection_services();
    }
    // Turns the absolute due time in nanoseconds into whole seconds from now. The division
    // truncates, so the exact values the tests expect rely on the clock standing still between
    // arming the timer and reading it.
    static int64_t due_in_s(const timeout& t) { return static_cast<int64_t>(t.due() - clock_ns()) / 1000000000; }
};

}  // namespace

TEST_F(web_sessions_test, binding_levels_and_the_empty_session) {
    http_request& c = captured_connection(1);
    // The reference is to the entry in the map, so later changes through it are seen by each
    // connection bound to this id.
    http_session& s = session_map()[str("abc")];
    s.properties[str("id")] = str("12");
    s.properties[str("domain")] = str("3");
    // Binding turns the session's text properties into the connection's numbers: id "12" becomes
    // user_id 12 and domain "3" becomes domain_id 3.
    c.set_session(str("abc"));
    EXPECT_EQ(c.user_id, 12);
    EXPECT_EQ(c.domain_id, 3);
    // An unknown id must also reset both numbers to 0. Otherwise the connection would go on acting
    // as account 12 after losing its session.
    c.set_session(str("missing"));
    EXPECT_EQ(c.user_id, 0);
    EXPECT_EQ(c.domain_id, 0);
    EXPECT_FALSE(c.has_session());
    EXPECT_FALSE(c.has_session_level(false));
    // The static empty session is cleared each time it is handed out.
    c.get_session().level = 0;
    // If these writes lasted, the next connection without a session would get level 0, which the
    // table below shows to be a system administrator's.
    c.get_session().properties[str("x")] = str("y");
    EXPECT_EQ(c.get_session().level, session_level_none);
    EXPECT_TRUE(c.get_session().properties.empty());
    EXPECT_FALSE(c.is_logged_in());

    // A smaller level carries more rights: 0 and 1 pass every check, 2 is an administrator but not
    // of the system, 3 is only logged in, and 4 has no login at all.
    struct {
        int32_t level;
        bool system, admin, logged_in, level_set;
    } cases[] = {
        {0, true, true, true, true},     {1, true, true, true, true},    {2, false, true, true, true},
        {3, false, false, true, true},   {4, false, false, false, false},
    };
    c.set_session(str("abc"));
    for (const auto& k : cases) {
        // The level changes after the session was bound, so the checks have to read the session at
        // each call and not a value remembered at binding. With the argument true,
        // has_session_level wants a level from 0 to 3; with false a bound session is enough, even
        // at level 4.
        s.level = k.level;
        EXPECT_EQ(c.is_system_admin(), k.system) << k.level;
        EXPECT_EQ(c.is_admin(), k.admin) << k.level;
        EXPECT_EQ(c.is_logged_in(), k.logged_in) << k.level;
        EXPECT_EQ(c.has_session_level(true), k.level_set) << k.level;
        EXPECT_TRUE(c.has_session_level(false));
    }
    // Only "abc" is in the map: binding to "missing" and writing to the empty session added no
    // entry.
    EXPECT_EQ(session_count(), 1);
}

// Expiry: session_timeout (3600 for 0), or the session's own longer time.
TEST_F(web_sessions_test, sessions_expire_after_their_time_out) {
    log_capture log(log_category::webserver, 8);
    http_request& c = captured_connection(1);
    http_session& s = session_map()[str("s1")];
    c.set_session(str("s1"));
    ctrl_write_setting(setting_session_timeout, str("0"));
    c.touch_session();
    EXPECT_EQ(due_in_s(s.expiry_timer), 3600);
    ctrl_write_setting(setting_session_timeout, str("3600"));
    s.own_timeout = 86400;
    // The new own_timeout counts from this touch, which arms the timer again. The longer of the
    // two times wins, here 86400 over the setting's 3600.
    c.touch_session();
    EXPECT_EQ(due_in_s(s.expiry_timer), 86400);
    // One second before the end the session is still there. Asking has_session does not renew it,
    // as the next single second removes it.
    run_clock_s(http_thread_queue, 86399);
    EXPECT_TRUE(c.has_session());
    run_clock_s(http_thread_queue, 1);
    EXPECT_FALSE(c.has_session());
    EXPECT_EQ(text_of(c.session_id), "s1") << "the connection keeps the id";
    EXPECT_NE(log.text().find("Remove http session s1\n"), std::string::npos);
    // A connection without a session touches nothing.
    c.touch_session();
    // The connection still holds the id "s1", but touching it must not bring the expired session
    // back as an empty entry.
    EXPECT_EQ(session_count(), 0);
}

// The app's session comes back after a restart only for a connection that
// already is the account, while a call waits for the app and the account
// can be reached, within session_timeout of the start.
TEST_F(web_sessions_test, the_mobile_app_session_is_restored_only_for_its_account) {
    log_capture log(log_category::webserver, 8);
    init_tables();
    install_accounts();
    create_domain({str("pbx.example")});
    int32_t domain = find_domain_exact(str("pbx.example"));
    int32_t account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
    // The row gives the account a push token, which makes it one the app can be reached for.
    int32_t token = memory_table(table_id::fcmregs).new_row(false);
    memory_table(table_id::fcmregs).set(token, str("user"), str(account, 0), db_write::none);
    memory_table(table_id::fcmregs).set(token, str("token"), str("tok"), db_write::none);
    fcm_calls()[5].call_id = str("waiting");
    process_start_ns = clock_ns();
    // The process now counts as up for 100 seconds. That is below a session_timeout of 3600 and
    // allows a restore, but not below the 99 of a later row.
    advance_clock_s(100);
    const str url("/websocket?domain=pbx.example&user=40");
    // The first row meets every condition and the later ones each break one. The agent ending in
    // 134 begins with the same text as the accepted one, so comparing only the beginning would
    // wrongly let it in.
    struct {
        const char* name;
        const char* agent;
        int32_t user;
        const char* timeout;
        const char* session;
        bool waiting;
        bool restored;
    } cases[] = {
        {"restored", "ZelboPhone/13 (iOS)", account, "3600", "sid", true, true},
        {"not logged in as the account", "ZelboPhone/13 (iOS)", 0, "3600", "sid", true, false},
        {"another account", "ZelboPhone/13 (iOS)", account + 1, "3600", "sid", true, false},
        {"another app version", "ZelboPhone/134", account, "3600", "sid", true, false},
        {"up longer than a session lives", "ZelboPhone/13", account, "99", "sid", true, false},
        {"session_timeout 0", "ZelboPhone/13", account, "0", "sid", true, false},
        {"no call waits", "ZelboPhone/13", account, "3600", "sid", false, false},
        {"no session id", "ZelboPhone/13", account, "3600", "", true, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A session left by the restored row would make restore_session true for the rows after
        // it, since an existing session is accepted as it is.
        session_map().clear();
        if (!k.waiting) fcm_calls().clear();
        // The row without a waiting call empties the list, so the call is put back for the row
        // that follows it.
        if (k.waiting && fcm_calls().empty()) fcm_calls()[5].call_id = str("waiting");
        ctrl_write_setting(setting_session_timeout, str(k.timeout));
        http_request& c = captured_connection(1);
        // The id is assigned directly and names no session in the map, which is the state of a
        // connection that returns after a restart.
        c.session_id = str(k.session);
        c.user_id = k.user;
        c.request = str("GET /websocket HTTP/1.1\r\nuser-agent: ") + str(k.agent) + str("\r\n\r\n");
        EXPECT_EQ(c.restore_session(url), k.restored);
        if (!k.restored) continue;
        const http_session& s = session_map()[str("sid")];
        EXPECT_EQ(s.level, session_level_user);
        EXPECT_EQ(text_of(s.properties.at(str("id"))), std::to_string(account));
        EXPECT_EQ(text_of(s.properties.at(str("login_domain"))), std::to_string(domain));
        EXPECT_EQ(text_of(s.properties.at(str("login_name"))), "40@pbx.example");
        EXPECT_EQ(text_of(s.properties.at(str("ip"))), "192.0.2.1:40000");
        EXPECT_EQ(c.domain_id, domain);
        // A restore also leaves the peer's address white in the IP filter, which SetUp had reset.
        EXPECT_EQ(ipfilter_check(c.peer, ipfilter_transport::http), ipfilter_verdict::white);
        EXPECT_NE(log.text().find("Restored session sid (100 < 3600)"), std::string::npos) << log.text();
        // Once there, the session simply is there.
        EXPECT_TRUE(c.restore_session(str("/")));
    }
}

// A reference takes one of two forms. "domains:name:dom" reads the row number from the session
// property dom and gives that row's name. "x:first_name" starts from the property id, goes to that
// users row, and follows its type and id to the extensions row that holds "Ann".
TEST_F(web_sessions_test, session_table_values) {
    init_tables();
    db_table& users = memory_table(table_id::users);
    int32_t account = users.new_row(false);
    db_table& extensions = memory_table(table_id::extensions);
    int32_t row = extensions.new_row(false);
    extensions.set(row, str("first_name"), str("Ann"), db_write::none);
    extensions.set(row, str("password"), str("secret"), db_write::none);
    users.set(account, str("type"), str("extensions"), db_write::none);
    users.set(account, str("id"), str(row, 0), db_write::none);
    int32_t domain = memory_table(table_id::domains).new_row(false);
    memory_table(table_id::domains).set(domain, str("name"), str("a.example"), db_write::none);
    http_session s;
    s.properties[str("id")] = str(account, 0);
    s.properties[str("dom")] = str(domain, 0);
    struct {
        const char* reference;
        const char* value;
    } cases[] = {
        {"x:first_name", "Ann"},     {"domains:name:dom", "a.example"}, {"domains:name:none", ""},
        {"nosuch:name:dom", ""},     {"x:nosuch", ""},
    };
    // An unknown table, column or property gives an empty text and no error, so a caller cannot
    // tell it from an empty value.
    for (const auto& k : cases) EXPECT_EQ(text_of(get_session_table_value(&s, str(k.reference))), k.value) << k.reference;
    // Whether the column is enciphered is asked of the table, so the check applies only where it
    // is.
    if (extensions.is_encrypted(str("password"))) {
        EXPECT_EQ(text_of(get_session_table_value(&s, str("x:password"))), "") << "enciphered columns stay hidden";
    }
    EXPECT_EQ(text_of(get_session_table_value(nullptr, str("x:first_name"))), "");
}

// The idle time-out is raised, never lowered unless forced; a WebSocket
// connection keeps its own timers.
TEST_F(web_sessions_test, idle_time_outs) {
    http_request& c = captured_connection(1);
    // This call takes milliseconds and set_timeout takes seconds. Both 30000 and the 3 seconds
    // below are under the current 60000 and are ignored.
    c.set_idle_timeout(30000, false);
    EXPECT_EQ(c.idle_ms, 60000);
    c.set_timeout(3);
    EXPECT_EQ(c.idle_ms, 60000);
    c.set_idle_timeout(3000, true);
    EXPECT_EQ(c.idle_ms, 3000);
    // Raising needs no force: 90 seconds are 90000 ms, more than the 3000 just forced.
    c.set_timeout(90);
    EXPECT_EQ(c.idle_ms, 90000);
    http_request& w = captured_connection(2, listener_protocol::websocket);
    // Even the forced call leaves a WebSocket connection's value alone and arms no removal timer,
    // so only connection 1 is gone after the 90 seconds below.
    w.set_idle_timeout(1000, true);
    EXPECT_EQ(w.idle_ms, 60000);
    EXPECT_FALSE(w.remove_timer.is_armed());
    run_clock_s(http_thread_queue, 90);
    EXPECT_EQ(connection_map().count(1), 0u);
    EXPECT_EQ(connection_map().count(2), 1u);
}

// An accepted connection that went quiet after its first bytes goes after
// its idle time, closing the socket (one that never sent a byte goes at its
// opening deadline, tests/web/connection_accept_test.cpp).
TEST_F(web_sessions_test, a_quiet_connection_is_removed_after_its_idle_time) {
    install_web();
    listener_entry& l = listener_list().emplace_back();
    // Port 0 lets the system pick a free port, which is read back from the listener for the
    // connect below.
    ASSERT_TRUE(l.listener.listen(0, parse_ip_address(str("127.0.0.1"))));
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(l.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(send(fd, "\r\n", 2, 0), 2);
    // The socket is real while the clock stands still, so the loop runs until the connection is
    // accepted and its two bytes have arrived. The limit of 50 passes keeps a failure from hanging
    // the test.
    for (int i = 0; i < 50 && (connection_map().empty() || connection_map().begin()->second.input.empty()); ++i)
        control_loop_pass(20);
    ASSERT_EQ(connection_map().size(), 1u);
    run_clock_s(http_thread_queue, 59);
    EXPECT_EQ(connection_map().size(), 1u);
    run_clock_s(http_thread_queue, 1);
    EXPECT_TRUE(connection_map().empty());
    char byte;
    // A result of 0 means the other end closed the connection in an orderly way. The socket is a
    // blocking one, so the call would wait if the server had left it open.
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "closed by the server";
    close(fd);
    // TearDown does not touch the listeners, so the test removes its own.
    listener_list().clear();
}

TEST_F(web_sessions_test, removal_tells_the_services_of_the_protocol) {
    log_capture log(log_category::webserver, 6);
    connection_services& s = connection_services_to_install();
    s.remove_browser_registration = [](int32_t id) { calls().push_back("registration " + std::to_string(id)); };
    s.csta_remove_session = [](const str& id) { calls().push_back("csta " + text_of(id)); };
    s.forget_connection_subscriptions = [](int32_t id) { calls().push_back("subscriptions " + std::to_string(id)); };
    captured_connection(17, listener_protocol::websocket);
    http_request& csta = captured_connection(18, listener_protocol::csta);
    csta.session_id = str("cs");
    http_request& ftp = captured_connection(19, listener_protocol::ftp);
    listener_entry& passive = listener_list().emplace_back();
    passive.type = listener_protocol::ftp_data;
    ASSERT_TRUE(passive.listener.listen(0, parse_ip_address(str("127.0.0.1"))));
    // The FTP connection knows its passive listener only by the port number in this parameter.
    // Removing the connection has to find and close the listener through it.
    ftp.params[str("socket")] = str(passive.port(), 0);
    captured_connection(20, listener_protocol::http);
    // No connection has the id 21; removing it must do nothing and report nothing.
    for (int32_t id : {17, 18, 19, 20, 21}) remove_http(id);
    EXPECT_TRUE(connection_map().empty());
    EXPECT_TRUE(listener_list().empty()) << "the FTP passive listener is closed";
    // The call that belongs to the protocol comes before the one that drops the subscriptions. FTP
    // and plain HTTP connections have only the latter.
    EXPECT_EQ(calls(), (std::vector<std::string>{"registration 17", "subscriptions 17", "csta cs", "subscriptions 18",
                                                 "subscriptions 19", "subscriptions 20"}));
    std::string lines = log.text();
    for (const char* line : {"Delete websocket connection 17 from 192.0.2.1:40000", "Delete CSTA connection 18 from",
                             "Delete FTP connection 19 from", "Delete HTTP connection 20 from"})
        EXPECT_NE(lines.find(line), std::string::npos) << line;
}

// A slowed-down connection queues what it sends and writes it when it
// resumes; a later slowdown moves the end.
TEST_F(web_sessions_test, slowdown_holds_output_until_resume) {
    http_request& c = captured_connection(1);
    // A slowdown of 0 seconds must not start one.
    slowdown(c, 0);
    EXPECT_FALSE(c.is_slowed_down());
    slowdown(c, 5);
    EXPECT_TRUE(c.is_slowed_down());
    c.send(str("one"));
    c.send(str("two"));
    EXPECT_EQ(sent(), "");
    run_clock_s(http_thread_queue, 4);
    // The first slowdown would end at second 5. This one, at second 4, moves the end to second 9,
    // so the output is still held at second 8 and goes out one second later, in the order it was
    // sent.
    slowdown(c, 5);
    run_clock_s(http_thread_queue, 4);
    EXPECT_EQ(sent(), "");
    run_clock_s(http_thread_queue, 1);
    EXPECT_EQ(sent(), "onetwo");
    EXPECT_FALSE(c.is_slowed_down());
    // A connection gone before its resume is no matter.
    slowdown(c, 1);
    remove_http(1);
    // Two seconds pass the resume that was due after one, with its connection already removed.
    run_clock_s(http_thread_queue, 2);
}

// The map's copy keeps the connection's core and starts everything else
// fresh; the destructor tells the account's web clients.
TEST_F(web_sessions_test, copy_and_destruction_of_a_connection) {
    connection_services_to_install().web_client_gone = [](int32_t account, int32_t domain, int32_t id) {
        calls().push_back(std::to_string(account) + "/" + std::to_string(domain) + "/" + std::to_string(id));
    };
    {
        http_request& c = captured_connection(7);
        c.session_id = str("s");
        c.input = str("in");
        c.user_id = 4;
        c.domain_id = 2;
        c.cookies.push_back(str("x"));
        c.params[str("a")] = str("b");
        c.page_output.push_back(str("p"));
        c.set_timeout(0);
        c.last_reply = str("r");
        // The copy takes over the account and domain too: its destructor reports 4/2/7, just as
        // the original's does later. It refers to the same socket record instead of opening
        // another.
        http_request copy(c);
        EXPECT_EQ(copy.connection_id, 7);
        EXPECT_EQ(text_of(copy.session_id), "s");
        EXPECT_EQ(text_of(copy.input), "in");
        EXPECT_EQ(copy.socket.record(), c.socket.record());
        EXPECT_TRUE(copy.cookies.empty());
        EXPECT_TRUE(copy.params.empty());
        EXPECT_TRUE(copy.page_output.empty());
        EXPECT_FALSE(copy.remove_timer.is_armed());
        EXPECT_TRUE(copy.last_reply.empty());
    }
    // Only the copy died at the end of the block, as c is a reference into the map. The second
    // report comes when remove_http destroys the original.
    EXPECT_EQ(calls(), std::vector<std::string>{"4/2/7"});
    remove_http(7);
    EXPECT_EQ(calls(), (std::vector<std::string>{"4/2/7", "4/2/7"}));
}
