// The control loop accepting connections into the web server's connection
// table: the open-connection limit and the shares of each kind, the places
// a newcomer to a full web share takes, the bound of one address, the FTP
// greeting, the idle time and opening deadline of each kind of listener,
// and the rest of the listeners while no descriptor is left.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "net/ip_adr.h"
#include "system/control_loop.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "web/dispatch/connection_room.h"
#include "web/http_request.h"
#include "web/installs.h"

namespace {

str loopback() { return parse_ip_address(str("127.0.0.1")); }

int text_count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

listener_entry& add_listener(listener_protocol type, bool tls = false) {
    listener_entry& e = listener_list().emplace_back();
    e.type = type;
    e.tls = tls;
    EXPECT_TRUE(e.listener.listen(0, loopback(), tls));
    return e;
}

// A client connected from 127.0.0.1, or from 127.0.0.`from` (1 to 254).
int connect_to(int port, int from = 1) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<uint32_t>(from));
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    timeval tv{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

void set_setting(const char* name, const char* value) { ctrl_write_setting(setting_index(str(name)), str(value)); }

// Runs passes until the condition holds (at most 50 passes of 20 ms).
template <class F>
bool passes_until(F condition) {
    for (int i = 0; i < 50 && !condition(); ++i) control_loop_pass(20);
    return condition();
}

class control_loop_test : public testing::Test {
protected:
    void SetUp() override {
        install_web();
        reset_registry_for_test();
        ipfilter_reset_for_test();  // a peer an earlier case of the process listed
        first_id = last_connection_id();  // ids go on over the cases of the process
    }
    // The connections and listeners of the case.
    void TearDown() override {
        while (!connection_map().empty()) connection_map().erase(connection_map().begin());
        listener_list().clear();
    }
    int32_t first_id = 0;
};
}  // namespace

// At a kind that takes no one's place (here LDAP), and at a web listener
// when no web connection is there to give way.
TEST_F(control_loop_test, a_connection_beyond_the_limit_is_closed_at_once) {
    log_capture log(log_category::webserver, 9);
    set_setting("http_threads", "2");
    listener_entry& l = add_listener(listener_protocol::ldap);
    int a = connect_to(l.port());
    int b = connect_to(l.port());
    ASSERT_TRUE(passes_until([] { return connection_map().size() == 2; }));
    int c = connect_to(l.port());
    passes_until([&] { return log.text().find("reached maximum") != std::string::npos; });
    EXPECT_EQ(connection_map().size(), 2u);
    char byte;
    EXPECT_EQ(recv(c, &byte, 1, 0), 0);  // closed by the server
    std::string lines = log.text();
    for (int32_t id : {first_id + 1, first_id + 2})
        EXPECT_NE(lines.find("Accept connection " + std::to_string(id) + " from 127.0.0.1\n"), std::string::npos)
            << lines;
    EXPECT_NE(lines.find("Current number of requests 2 has reached maximum 2, connections not accepted"),
              std::string::npos)
        << lines;
    // A peer that closes frees its place.
    close(a);
    ASSERT_TRUE(passes_until([] { return connection_map().size() == 1; }));
    int d = connect_to(l.port());
    ASSERT_TRUE(passes_until([] { return connection_map().size() == 2; }));
    EXPECT_EQ(last_connection_id(), first_id + 3);
    listener_entry& web = add_listener(listener_protocol::web);
    int e = connect_to(web.port());
    ASSERT_TRUE(passes_until([&] { return text_count(log.text(), "has reached maximum 2") == 2; })) << log.text();
    EXPECT_EQ(connection_map().size(), 2u);
    EXPECT_EQ(recv(e, &byte, 1, 0), 0);
    close(b);
    close(c);
    close(d);
    close(e);
}

// Out of descriptors, the clients wait in the backlog while the listeners
// rest, instead of a loop that finds them ready in every pass; the shortage
// is logged once per interval, and the clients are served once descriptors
// are free again.
TEST_F(control_loop_test, without_descriptors_the_listeners_rest_instead_of_spinning) {
    log_capture log(log_category::general, 1);
    use_hand_clock();
    listener_entry& l = add_listener(listener_protocol::web);
    std::vector<int> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(connect_to(l.port()));
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = dup(0)) >= 0;) filler.push_back(fd);
    ASSERT_EQ(errno, EMFILE);

    control_loop_pass(0);
    EXPECT_TRUE(connection_map().empty());
    uint64_t idle = control_loop_idle_passes();
    for (int i = 0; i < 10; ++i) control_loop_pass(0);
    EXPECT_EQ(control_loop_idle_passes(), idle + 10) << "resting listeners are not polled";
    // The rest ends while descriptors are still short: another try, no
    // second log line within the interval.
    advance_clock_ms(listener_rest_ms);
    control_loop_pass(0);
    EXPECT_TRUE(connection_map().empty());
    std::string lines = log.text();
    size_t first = lines.find("No file descriptor left for new connections (process limit)");
    EXPECT_NE(first, std::string::npos) << lines;
    EXPECT_EQ(lines.find("No file descriptor left", first + 1), std::string::npos) << lines;

    for (int fd : filler) close(fd);
    setrlimit(RLIMIT_NOFILE, &old);
    advance_clock_ms(listener_rest_ms);
    EXPECT_TRUE(passes_until([] { return connection_map().size() == 3; }));
    for (int fd : clients) close(fd);
}

TEST_F(control_loop_test, an_ftp_client_is_greeted_before_it_sends_anything) {
    log_capture log(log_category::webserver, 8);
    listener_entry& l = add_listener(listener_protocol::ftp);
    int fd = connect_to(l.port());
    ASSERT_TRUE(passes_until([] { return connection_map().size() == 1; }));
    passes_until([] { return false; });
    char buffer[64] = {};
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "220 calvorn.\r\n");
    EXPECT_NE(log.text().find("FTP: > 220 calvorn."), std::string::npos);
    // The greeting's 3 s do not go below the connection's 60 s floor.
    EXPECT_EQ(connection_map().begin()->second.idle_ms, 60000);
    close(fd);
}

// Idle time-outs by kind: SIP 8 s, FTP 3 s, web the setting web_timeout (60 by
// default, here 90), none below the connection's floor of 60 s.
TEST_F(control_loop_test, accepted_connections_get_the_idle_time_of_their_kind) {
    log_capture log(log_category::webserver, 9);
    set_setting("web_timeout", "90");
    const std::pair<listener_protocol, int32_t> kinds[] = {
        {listener_protocol::sip, 60}, {listener_protocol::web, 90}, {listener_protocol::ldap, 90}};
    std::vector<int> clients;
    for (auto [type, seconds] : kinds) {
        listener_entry& l = add_listener(type);
        int fd = connect_to(l.port());
        clients.push_back(fd);
        size_t before = connection_map().size();
        ASSERT_TRUE(passes_until([&] { return connection_map().size() == before + 1; })) << log.text();
        EXPECT_EQ(connection_map().rbegin()->second.idle_ms, seconds * 1000) << static_cast<int>(type);
        EXPECT_EQ(connection_map().rbegin()->second.protocol, type);
    }
    for (int fd : clients) close(fd);
}

// Connections whose peer sends a request and waits for the reply send each
// write at once (TCP_NODELAY): a reply in several writes otherwise waits
// for the peer's delayed acknowledgement after the first.
TEST_F(control_loop_test, request_reply_connections_send_without_delay) {
    log_capture log(log_category::webserver, 9);
    std::vector<int> clients;
    for (listener_protocol type :
         {listener_protocol::sip, listener_protocol::web, listener_protocol::ldap, listener_protocol::ftp}) {
        listener_entry& l = add_listener(type);
        clients.push_back(connect_to(l.port()));
        size_t before = connection_map().size();
        ASSERT_TRUE(passes_until([&] { return connection_map().size() == before + 1; })) << log.text();
        int on = 0;
        socklen_t length = sizeof on;
        ASSERT_EQ(getsockopt(connection_map().rbegin()->second.socket.fd(), IPPROTO_TCP, TCP_NODELAY, &on, &length), 0);
        EXPECT_EQ(on, 1) << static_cast<int>(type);
    }
    for (int fd : clients) close(fd);
}

// The connections waiting on a readable listener are taken in one pass, up
// to the bound of a pass; one accept a pass left a burst of clients in the
// backlog, whose overflow dropped their SYNs for a second.
TEST_F(control_loop_test, a_burst_of_connections_is_accepted_in_one_pass) {
    log_capture log(log_category::webserver, 9);
    set_log_level(log_category::general, str(9, 0));
    listener_entry& l = add_listener(listener_protocol::web);
    l.listener.set_backlog(128);
    std::vector<int> clients;
    // From several addresses, each within its bound of unanswered connections.
    for (int i = 0; i < listener_accepts_per_pass + 6; ++i)
        clients.push_back(connect_to(l.port(), 1 + i % 8));
    control_loop_pass(100);
    EXPECT_EQ(connection_map().size(), static_cast<size_t>(listener_accepts_per_pass));
    control_loop_pass(100);
    EXPECT_EQ(connection_map().size(), static_cast<size_t>(listener_accepts_per_pass + 6));
    // The pass ends with the backlog, not with an accept that would block.
    EXPECT_EQ(log.text().find("Could not accept"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("would block"), std::string::npos) << log.text();
    for (int fd : clients) close(fd);
}

// Each kind of open listener keeps a tenth of the connection limit for its
// own: a flood of LDAP connections takes the rest, and SIP and web clients
// are still accepted into their shares; beyond a share, a kind gets only
// what the other kinds' shares leave.
TEST_F(control_loop_test, each_kind_of_listener_keeps_its_share_of_the_limit) {
    log_capture log(log_category::webserver, 9);
    set_setting("http_threads", "20");
    listener_entry& web = add_listener(listener_protocol::web);
    listener_entry& sip = add_listener(listener_protocol::sip);
    listener_entry& ldap = add_listener(listener_protocol::ldap);
    ldap.listener.set_backlog(128);
    std::vector<int> clients;
    for (int i = 0; i < 20; ++i) clients.push_back(connect_to(ldap.port(), 10 + i));
    ASSERT_TRUE(passes_until([&] { return log.text().find("their share") != std::string::npos; })) << log.text();
    passes_until([] { return false; });
    EXPECT_EQ(connection_map().size(), 16u) << "the limit less the SIP and web shares of 2 each";
    for (listener_entry* l : {&sip, &sip, &web, &web}) clients.push_back(connect_to(l->port(), 40));
    ASSERT_TRUE(passes_until([] { return connection_map().size() == 20; })) << log.text();
    clients.push_back(connect_to(sip.port(), 41));
    ASSERT_TRUE(passes_until([&] { return log.text().find("reached maximum") != std::string::npos; }));
    EXPECT_EQ(connection_map().size(), 20u);
    EXPECT_NE(log.text().find("Connections on port " + std::to_string(ldap.port()) +
                              " have reached their share of the maximum 20, connection not accepted"),
              std::string::npos)
        << log.text();
    for (int fd : clients) close(fd);
}

// The connection of a web listener that has done least, as the place a
// newcomer takes when the web share is full.
TEST(connection_room, a_connection_ranks_by_what_it_has_done) {
    struct room_case {
        const char* what;
        void (*state)(http_request& c);
        room_rank rank;
    };
    const room_case cases[] = {
        {"nothing recognised yet (a silent or half-open TLS connection)",
         [](http_request& c) { c.protocol = listener_protocol::web; }, room_rank::no_request},
        {"an HTTP head not complete yet", [](http_request& c) { c.input = str("GET / HTTP/1.1\r\nHost: x\r\n"); },
         room_rank::no_request},
        {"idle after an answer, no credentials shown", [](http_request& c) { c.head_seen = true; },
         room_rank::idle_unknown},
        {"idle, with a session or valid credentials",
         [](http_request& c) {
             c.head_seen = true;
             c.access_granted = true;
         },
         room_rank::idle_known},
        {"its request body on its way",
         [](http_request& c) {
             c.head_seen = true;
             c.input = str("POST /x HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc");
         },
         room_rank::busy},
        {"an answer awaited from elsewhere",
         [](http_request& c) {
             c.head_seen = true;
             c.answer_deferred = true;
         },
         room_rank::busy},
        {"a file being sent",
         [](http_request& c) {
             c.head_seen = true;
             c.stream_file = 0;
         },
         room_rank::busy},
        {"closed, its answer written",
         [](http_request& c) {
             c.head_seen = true;
             c.closed = true;
         },
         room_rank::finishing},
        {"lingering after its close", [](http_request& c) { c.lingering = true; }, room_rank::finishing},
        {"a WebSocket", [](http_request& c) { c.protocol = listener_protocol::websocket; }, room_rank::busy},
        {"a tunnel", [](http_request& c) { c.protocol = listener_protocol::tunnel; }, room_rank::busy},
    };
    for (const room_case& k : cases) {
        http_request c;
        c.protocol = listener_protocol::http;
        k.state(c);
        EXPECT_EQ(connection_room_rank(c), k.rank) << k.what;
        c.stream_file = -1;  // not a file of its own
    }
}

// A full web share: each newcomer closes the connection that has done
// least, the silent ones first (the longest waiting first), then idle ones
// without credentials, then signed-in ones; busy ones are left.
TEST_F(control_loop_test, a_newcomer_to_a_full_web_share_closes_the_connection_that_has_done_least) {
    log_capture log(log_category::webserver, 9);
    set_setting("http_threads", "4");
    listener_entry& l = add_listener(listener_protocol::web);
    std::vector<int> clients;
    const auto connect_one = [&] {
        const size_t before = log.text().size();
        clients.push_back(connect_to(l.port()));
        EXPECT_TRUE(passes_until([&] { return log.text().find("Accept connection", before) != std::string::npos; }))
            << log.text();
        return connection_map().rbegin()->first;
    };
    const auto state = [](int32_t id, void (*change)(http_request& c)) {
        http_request& c = connection_map().at(id);
        c.protocol = listener_protocol::http;
        c.head_seen = true;
        change(c);
    };
    const auto signed_in = [](http_request& c) { c.access_granted = true; };
    const auto stranger = [](http_request&) {};
    const auto busy = [](http_request& c) { c.answer_deferred = true; };
    const int32_t known = connect_one(), unknown = connect_one(), silent = connect_one(), newer = connect_one();
    state(known, signed_in);
    state(unknown, stranger);
    // Who gives way to each newcomer; the newcomers stay silent unless made busy.
    std::vector<int32_t> expected{silent, newer};
    int32_t e = connect_one(), f = connect_one();
    state(e, busy);
    state(f, busy);
    expected.push_back(unknown);
    int32_t g = connect_one();
    expected.push_back(g);
    int32_t h = connect_one();
    state(h, busy);
    expected.push_back(known);
    connect_one();
    const std::string lines = log.text();
    size_t at = 0;
    for (int32_t gone : expected) {
        const std::string text = "Connection " + std::to_string(gone) + " from 127.0.0.1 closed to make room";
        at = lines.find(text, at);
        ASSERT_NE(at, std::string::npos) << text << " in order\n" << lines;
        EXPECT_EQ(connection_map().count(gone), 0u);
    }
    EXPECT_EQ(connection_map().size(), 4u);
    for (int32_t kept : {e, f, h}) EXPECT_EQ(connection_map().count(kept), 1u);
    char byte;
    EXPECT_EQ(recv(clients[2], &byte, 1, 0), 0) << "the silent one closed by the server";
    for (int fd : clients) close(fd);
}

// A peer that sends nothing, or begins a TLS handshake and never ends it,
// goes after `opening_seconds`, long before its idle time-out; a peer that
// sent a byte keeps its time (here the head deadline, web_timeout after
// its first byte).
TEST_F(control_loop_test, a_connection_that_sends_nothing_goes_after_its_opening_deadline) {
    log_capture log(log_category::webserver, 9);
    use_hand_clock();
    set_setting("web_timeout", "20");
    listener_entry& l = add_listener(listener_protocol::web);
    const int silent = connect_to(l.port(), 1), talker = connect_to(l.port(), 2), half_tls = connect_to(l.port(), 3);
    ASSERT_TRUE(passes_until([] { return connection_map().size() == 3; })) << log.text();
    auto it = connection_map().begin();
    const int32_t silent_id = it->first, talker_id = (++it)->first, tls_id = (++it)->first;
    connection_map().at(tls_id).is_tls = true;  // as if accepted on a TLS listener
    ASSERT_EQ(send(talker, "GET / HTTP/1.1\r\n", 16, 0), 16);
    ASSERT_EQ(send(half_tls, "\x16\x03\x01", 3, 0), 3);  // the start of a Client Hello record
    ASSERT_TRUE(passes_until([&] {
        return connection_map().at(talker_id).opening_deadline_ns == 0 && connection_map().at(tls_id).input.empty() &&
               connection_map().at(talker_id).input.length() == 16;
    }));
    EXPECT_NE(connection_map().at(tls_id).opening_deadline_ns, 0u) << "a handshake begun is no opening";
    advance_clock_s(opening_seconds - 1);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(connection_map().size(), 3u);
    advance_clock_s(1);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(connection_map().count(silent_id), 0u);
    EXPECT_EQ(connection_map().count(tls_id), 0u);
    ASSERT_EQ(connection_map().count(talker_id), 1u);
    char byte;
    EXPECT_EQ(recv(silent, &byte, 1, 0), 0);
    run_clock_s(http_thread_queue, 20 - opening_seconds - 1);
    EXPECT_EQ(connection_map().count(talker_id), 1u);
    run_clock_s(http_thread_queue, 1);
    EXPECT_EQ(connection_map().count(talker_id), 0u) << "its head was due 20 s after its first byte";
    for (int fd : {silent, talker, half_tls}) close(fd);
}

// An address holds at most `unanswered_per_address` connections that were
// sent nothing yet; one more is closed at once, while another address is
// accepted, and a connection that got its answer no longer counts.
TEST_F(control_loop_test, an_address_holds_a_bounded_number_of_unanswered_connections) {
    log_capture log(log_category::webserver, 9);
    listener_entry& l = add_listener(listener_protocol::web);
    l.listener.set_backlog(128);
    std::vector<int> clients;
    for (int i = 0; i < unanswered_per_address; ++i) clients.push_back(connect_to(l.port(), 7));
    ASSERT_TRUE(passes_until([] { return connection_map().size() == unanswered_per_address; })) << log.text();
    const int over = connect_to(l.port(), 7);
    ASSERT_TRUE(passes_until([&] { return log.text().find("wait unanswered") != std::string::npos; })) << log.text();
    char byte;
    EXPECT_EQ(recv(over, &byte, 1, 0), 0) << "closed by the server";
    EXPECT_NE(log.text().find("Connection from 127.0.0.7 closed: 16 of its connections wait unanswered"),
              std::string::npos)
        << log.text();
    clients.push_back(connect_to(l.port(), 8));
    ASSERT_TRUE(passes_until([] { return connection_map().size() == unanswered_per_address + 1; }));
    // One of them is answered.
    connection_map().begin()->second.send(str("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    clients.push_back(connect_to(l.port(), 7));
    ASSERT_TRUE(passes_until([] { return connection_map().size() == unanswered_per_address + 2; })) << log.text();
    // An office behind one address: connections that showed a session or
    // valid credentials do not count, answered or not.
    for (int i = 0; i < unanswered_per_address; ++i) clients.push_back(connect_to(l.port(), 9));
    ASSERT_TRUE(passes_until([] { return connection_map().size() == 2 * unanswered_per_address + 2; }));
    for (auto& [id, c] : connection_map())
        if (c.peer.to_string().view().starts_with("127.0.0.9:")) c.access_granted = true;
    clients.push_back(connect_to(l.port(), 9));
    ASSERT_TRUE(passes_until([] { return connection_map().size() == 2 * unanswered_per_address + 3; })) << log.text();
    EXPECT_EQ(text_count(log.text(), "wait unanswered"), 1) << log.text();
    close(over);
    for (int fd : clients) close(fd);
}
