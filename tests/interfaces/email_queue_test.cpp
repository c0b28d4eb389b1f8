// The e-mail queue on the disk table "emails" against aiosmtpd
// (aiosmtpd_sink.py) on 127.0.0.1, on the hand clock: e-mails wait while
// the server is down and go out in queue order once it is back, each on a
// connection of its own; the attempts of `email_retry` end in the dropping
// line; after a restart the stored e-mails of each server are picked up
// server by server; oversized e-mails and an address with a line break send
// nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/setting_list.h"
#include "interfaces/email/email_composition.h"
#include "tests/interfaces/email_fixture.h"
#include "tests/test_sources.h"

namespace {

class email_queue : public email_fixture {
protected:
    // Starts the sink (plain) with its messages in `dir`; the port.  A
    // second start in the same `dir` listens on the same port.
    static std::string start_sink(peer_process& sink, const std::string& dir) {
        std::filesystem::create_directories(dir);
        bool again = std::filesystem::exists(dir + "/port");
        EXPECT_TRUE(
            sink.start({debian_python3, test_source_file("interfaces/aiosmtpd_sink.py"), "plain", dir + "/port", dir},
                       dir + "/sink.out"));
        std::string port = wait_for_file(dir + "/port", sink);
        if (again) {
            EXPECT_TRUE(wait_for_listening(std::stoi(port), sink));
        }
        EXPECT_FALSE(port.empty()) << read_file(dir + "/sink.out");
        return port;
    }
    static int received(const std::string& dir) {
        int n = 0;
        while (std::filesystem::exists(dir + "/" + std::to_string(n + 1) + ".json")) ++n;
        return n;
    }
    static std::string subject_of(const std::string& dir, int n) {
        std::string text = read_file(dir + "/" + std::to_string(n) + ".eml");
        size_t at = text.find("Subject: ");
        return at == std::string::npos ? std::string() : text.substr(at + 9, text.find("\r\n", at) - at - 9);
    }
    static bool mail(const std::string& subject, const std::string& to = "<b@example.com>") {
        email_header_list headers = {{str("Content-Type"), str("text/plain")}, {str("Subject"), to_str(subject)}};
        return send_email(0, str("<a@example.com>"), to_str(to), str("Hello.\r\n"), headers, {});
    }
    // Moves the hand clock on by the client's 60 s, as often as needed (at
    // most four times), and serves the clients until `done` holds or the
    // client waits for its timer again: with a refused connect, a time-out
    // and the start of the next attempt are a minute apart.
    static bool next_attempt(const std::function<bool()>& done) {
        for (int i = 0; i < 4 && !done(); ++i) {
            advance_clock_s(60);
            run_due_timers(http_thread_queue);
            drive([&] { return done() || waiting(); }, 5000);
        }
        return done();
    }
    static bool waiting() {
        for (const auto& [key, c] : email_clients())
            if (!(c.state == email_state::idle || (c.state == email_state::connect && c.socket.fd() < 0))) return false;
        return true;
    }
};

TEST_F(email_queue, mails_wait_for_the_server_and_keep_their_order) {
    peer_process sink;
    std::string port = start_sink(sink, "sink");
    sink.stop();  // the server is down
    set(setting_email_smtp, "127.0.0.1:" + port);
    ASSERT_TRUE(mail("mail 1"));
    ASSERT_TRUE(mail("mail 2"));
    ASSERT_TRUE(mail("mail 3"));
    EXPECT_TRUE(logged("Scheduling email to <b@example.com>"));
    EXPECT_TRUE(logged("Adding email to <b@example.com>"));
    EXPECT_EQ(pending(), 3);
    // Each failed attempt puts its e-mail behind the others: after one
    // failure of each, the order is the first again.
    for (int attempt = 1; attempt <= 3; ++attempt)
        EXPECT_TRUE(next_attempt([&] { return count_of(log_text(), "1 retries to") == attempt; })) << log_text();
    EXPECT_EQ(pending(), 3);
    start_sink(sink, "sink");
    EXPECT_TRUE(next_attempt([&] { return received("sink") == 3 && pending() == 0; })) << log_text();
    std::set<int64_t> peers;
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(subject_of("sink", n), "mail " + std::to_string(n));
        json_value meta(to_str(read_file("sink/" + std::to_string(n) + ".json")));
        peers.insert(meta.get_long(str("peer")));
    }
    EXPECT_EQ(peers.size(), 3u) << "one connection per e-mail";
}

TEST_F(email_queue, the_last_attempt_drops_the_mail) {
    peer_process sink;
    std::string port = start_sink(sink, "sink");
    sink.stop();
    set(setting_email_smtp, "127.0.0.1:" + port);
    set(setting_email_retry, "3");
    int32_t dropped = emails_dropped();
    EXPECT_EQ(to_std(email_clients_json()), "[]");
    ASSERT_TRUE(mail("doomed"));
    EXPECT_TRUE(next_attempt([] { return logged("1 retries to <b@example.com>"); })) << log_text();
    EXPECT_EQ(to_std(email_clients_json()), "[{\"name\":\"127.0.0.1:" + port +
                                                "\",\"state\":\"idle\",\"address\":\"127.0.0.1\",\"port\":" + port +
                                                ",\"pending\":1,\"next\":null}]");
    EXPECT_TRUE(next_attempt([] { return !email_clients().begin()->second.current.empty(); }));
    EXPECT_NE(to_std(email_clients_json())
                  .find("\"next\":{\"to\":\"<b@example.com>\",\"from\":\"<a@example.com>\","
                        "\"attempts\":1}"),
              std::string::npos)
        << to_std(email_clients_json());
    EXPECT_TRUE(next_attempt([] { return logged("2 retries to <b@example.com>"); })) << log_text();
    EXPECT_TRUE(next_attempt([] { return logged("Dropping email to <b@example.com> after 3 retries"); })) << log_text();
    EXPECT_FALSE(logged("3 retries to"));
    EXPECT_EQ(emails_dropped(), dropped + 1);
    EXPECT_EQ(pending(), 0);
}

// Rows of servers A (older) and B stored by an earlier run: the first mail
// of this run, for server C, goes first; A's rows follow once C's client is
// gone, then B's.
TEST_F(email_queue, stored_mails_of_an_earlier_run_go_server_by_server) {
    peer_process a, b, c;
    std::string server_a = "127.0.0.1:" + start_sink(a, "a");
    std::string server_b = "127.0.0.1:" + start_sink(b, "b");
    std::string server_c = "127.0.0.1:" + start_sink(c, "c");
    for (const std::string& server : {server_a, server_b, server_a})
        email_client_for(to_str(server)).store_email(test_message("SGVsbG8=\r\n"));
    email_clients().clear();  // the restart: rows, no clients
    set(setting_email_smtp, server_c);
    ASSERT_TRUE(mail("this run"));
    EXPECT_TRUE(drive([&] { return received("a") == 2 && received("b") == 1 && received("c") == 1; })) << log_text();
    std::string log = log_text();
    size_t at_c = log.find(server_c + ": Start sending");
    size_t at_a = log.find(server_a + ": Start sending");
    size_t at_b = log.find(server_b + ": Start sending");
    EXPECT_LT(at_c, at_a);
    EXPECT_LT(at_a, at_b);
    EXPECT_LT(log.find("Closing connection " + server_c), at_a);
    EXPECT_LT(log.rfind(server_a + ": Start sending"), at_b) << "both of A's before B";
}

TEST_F(email_queue, oversized_mails_and_injected_addresses_send_nothing) {
    peer_process sink;
    std::string port = start_sink(sink, "sink");
    set(setting_email_smtp, "127.0.0.1:" + port);
    email_client& client = email_client_for(to_str("127.0.0.1:" + port));
    // 1000 header lines and 1000 envelope entries are stored; one more of
    // either is refused.
    struct size_case {
        int headers, addresses;
        bool stored;
    };
    for (const size_case& s : {size_case{1000, 1000, true}, size_case{1001, 2, false}, size_case{3, 1001, false}}) {
        emails().delete_all();
        clear_log();
        // A line between the cases: the log folds repeated lines.
        log_message(log_category::email, 1, "case %d", format_arg_int(s.headers + s.addresses));
        email_message m = test_message("SGVsbG8=\r\n");
        m.headers.resize(static_cast<size_t>(s.headers), {str("X-Filler"), str("x")});
        m.addresses.resize(static_cast<size_t>(s.addresses), {str("To"), str("<b@example.com>")});
        client.state = email_state::quit;  // busy: store only
        client.queue(m);
        client.state = email_state::idle;
        EXPECT_EQ(pending(), s.stored ? 1 : 0) << s.headers << " " << s.addresses;
        EXPECT_EQ(logged("127.0.0.1:" + port + ": Email too big"), !s.stored) << log_text();
    }
    emails().delete_all();
    email_header_list many;
    for (int i = 0; i < 999; ++i) many.push_back({str("X-Filler"), str("x")});
    EXPECT_FALSE(send_email(0, str("<a@example.com>"), str("<b@example.com>"), str("x"), many, {}));
    EXPECT_TRUE(logged("Email: Too many headers, email ignored"));

    // A recipient with a line break is no recipient: nothing reaches the
    // server, and the stored row without recipients is dropped.
    clear_log();
    EXPECT_TRUE(mail("injected", "<b@example.com>\r\nRCPT TO:<evil@example.com>"));
    EXPECT_TRUE(drive([&] { return pending() == 0 && idle("127.0.0.1:" + port); }));
    EXPECT_EQ(received("sink"), 0);
    EXPECT_EQ(log_text().find("RCPT TO"), std::string::npos) << log_text();
}

}  // namespace
