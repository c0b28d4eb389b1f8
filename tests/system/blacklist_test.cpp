// Automatic blacklisting: the weighted failure counts of each address with
// their period, the failed digests over the long window, the peers that are
// never blacklisted, the connection counts with their sliding window, the
// log line and the notice, and the bounds of the counters.  Time is given by hand (report times) or by running the control
// timer queue's entries directly.
#include "system/blacklist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "core/clock.h"
#include "core/timer.h"
#include "system/registry.h"
#include "system/system_notice.h"
#include "tests/test_util.h"

namespace {

ip_adr adr(const char* address, int32_t port = 5060) {
    return ip_adr::from_bytes(parse_ip_address(str(address)), port);
}

void set_setting(int index, const char* value) { ctrl_write_setting(index, str(value)); }

constexpr auto udp = ipfilter_transport::sip_udp;
constexpr auto tcp = ipfilter_transport::sip_stream;
constexpr auto http = ipfilter_transport::http;
constexpr uint64_t ms = 1000000;
constexpr uint64_t start = 1000000000000;

std::vector<std::string>& notices() {
    static std::vector<std::string> n;
    return n;
}
void record_notice(int32_t domain, int setting, const str& subject, const str& body, const str& attachment) {
    notices().push_back(std::to_string(domain) + "|" + std::to_string(setting) + "|" + text(subject) + "|" +
                        text(body) + "|" + text(attachment));
}

class blacklist_test : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        ipfilter_reset_for_test();
        notices().clear();
        set_system_notice_sender(record_notice);
    }
    // `count` reports of the weight, 10 ms apart from `at`.
    static void reports(int count, int32_t weight, const ip_adr& a, ipfilter_transport t = udp, uint64_t at = start) {
        for (int i = 0; i < count; ++i)
            report_failed_authentication(at + static_cast<uint64_t>(i) * 10 * ms, a, weight, t, str("login"),
                                         str("REGISTER sip:x SIP/2.0"));
    }
};
}  // namespace

TEST_F(blacklist_test, the_tenth_attempt_within_the_period_blacklists_the_whole_address) {
    log_capture log(log_category::app, 4);
    ip_adr a = adr("192.0.2.5", 5070);
    reports(9, 16, a);
    EXPECT_EQ(ipfilter_check(a, udp), ipfilter_verdict::none);
    EXPECT_TRUE(notices().empty());
    report_failed_authentication(start + 950 * ms, a, 16, udp, str("login"), str("REGISTER sip:x SIP/2.0"));
    EXPECT_EQ(ipfilter_check(adr("192.0.2.5", 1), udp), ipfilter_verdict::black);  // every port
    EXPECT_EQ(ipfilter_check(a, tcp), ipfilter_verdict::black);                    // and every transport
    EXPECT_EQ(ipfilter_check(a, http), ipfilter_verdict::black);
    std::string body =
        "The IP address 192.0.2.5 has been blacklisted for 60 minutes because there were 10 unsuccessful "
        "authentication attempts.";
    EXPECT_EQ(log.text(), body + "\n");
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices()[0], "0|" + std::to_string(setting_email_blacklist_ip) +
                                "|Address 192.0.2.5 has been blacklisted|" + body + "|REGISTER sip:x SIP/2.0");
    EXPECT_NE(text(ipfilter_entries_json()).find("\"adr\":\"192.0.2.5\",\"port\":0,\"mask\":32,\"type\":\"udp\","
                                                 "\"duration\":3600,\"enabled\":false,\"comment\":\"login\""),
              std::string::npos)
        << text(ipfilter_entries_json());
    // An eleventh report of the key within the period does nothing more.
    report_failed_authentication(start + 990 * ms, a, 16, udp, str("login"), str());
    EXPECT_EQ(notices().size(), 1u);
}

TEST_F(blacklist_test, reports_after_the_period_start_a_new_count) {
    ip_adr a = adr("192.0.2.5");
    reports(9, 16, a);
    // 1000 ms after the first report the old counter is dropped first.
    reports(9, 16, a, udp, start + 1000 * ms);
    EXPECT_EQ(ipfilter_check(a, udp), ipfilter_verdict::none);
    EXPECT_EQ(auth_failure_count(), 1);
    report_failed_authentication(start + 1100 * ms, a, 16, udp, str("x"), str());
    EXPECT_EQ(ipfilter_check(a, udp), ipfilter_verdict::black);
}

TEST_F(blacklist_test, the_first_report_is_never_tested_against_the_threshold) {
    ip_adr a = adr("192.0.2.6");
    report_failed_authentication(start, a, 160, udp, str("x"), str());
    EXPECT_EQ(ipfilter_check(a, udp), ipfilter_verdict::none);
    report_failed_authentication(start + 2 * ms, a, 0, udp, str("x"), str());
    EXPECT_EQ(ipfilter_check(a, udp), ipfilter_verdict::black);
}

// A guesser that takes a new source port for every try is still one peer:
// the tenth try within the period blacklists its address, not one try
// later, on either transport.
TEST_F(blacklist_test, a_new_source_port_for_every_try_is_counted_as_one_address) {
    for (ipfilter_transport t : {udp, tcp}) {
        ip_adr a = adr(t == udp ? "192.0.2.20" : "2001:db8::20");
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(ipfilter_check(a, t), ipfilter_verdict::none) << i;
            report_failed_authentication(start + static_cast<uint64_t>(i) * 90 * ms,
                                         ip_adr::from_bytes(a.address, 30000 + i), 16, t, str("SIP"), str());
        }
        EXPECT_EQ(ipfilter_check(ip_adr::from_bytes(a.address, 1), t), ipfilter_verdict::black);
    }
    // An INVITE flood weighs 32 a try: the fifth.
    ip_adr b = adr("192.0.2.21");
    for (int i = 0; i < 5; ++i)
        report_failed_authentication(start + static_cast<uint64_t>(i) * ms, ip_adr::from_bytes(b.address, 40000 + i),
                                     32, udp, str("x"), str());
    EXPECT_EQ(ipfilter_check(b, udp), ipfilter_verdict::black);
}

// Slow guessing, below the short period's rate: 2 failed digests a second
// from one port.  The hundredth within 10 minutes of the first blacklists
// the address; a registration of its own in between (a whitelisted port)
// does not reset the count, and the window starts again after 10 minutes.
TEST_F(blacklist_test, failed_digests_over_the_long_window_blacklist_slow_guessing) {
    log_capture log(log_category::app, 4);
    ip_adr a = adr("192.0.2.30", 5070);
    for (int i = 0; i < 99; ++i) {
        report_failed_digest(start + static_cast<uint64_t>(i) * 500 * ms, a, udp, str("REGISTER 40@pbx.example"));
        if (i == 50) ipfilter_add_address(adr("192.0.2.30", 5080), 48, true, udp, 60, str());
    }
    EXPECT_EQ(ipfilter_check(a, udp), ipfilter_verdict::none);
    EXPECT_TRUE(notices().empty());
    report_failed_digest(start + 99 * 500 * ms, a, udp, str("REGISTER 40@pbx.example"));
    EXPECT_EQ(ipfilter_check(adr("192.0.2.30", 1), udp), ipfilter_verdict::black);
    EXPECT_EQ(log.text(),
              "The IP address 192.0.2.30 has been blacklisted for 60 minutes because there were 100 "
              "unsuccessful authentication attempts within 10 minutes.\n");
    EXPECT_NE(text(ipfilter_entries_json()).find("\"comment\":\"REGISTER 40@pbx.example\""), std::string::npos);
    ASSERT_EQ(notices().size(), 1u);

    // 99 within the window, the next after it: a new count.
    ip_adr b = adr("192.0.2.31", 5070);
    for (int i = 0; i < 99; ++i) report_failed_digest(start + static_cast<uint64_t>(i) * ms, b, udp, str());
    report_failed_digest(start + 600000 * ms, b, udp, str());
    EXPECT_EQ(ipfilter_check(b, udp), ipfilter_verdict::none);
    EXPECT_EQ(guess_count_size(), 1);

    // The settings: 3 in 60 s; 0 attempts switches the count off.
    set_setting(setting_blacklist_guess_attempts, "3");
    set_setting(setting_blacklist_guess_period, "60");
    ip_adr c = adr("192.0.2.32", 5070);
    for (int i = 0; i < 3; ++i) report_failed_digest(start + 700000 * ms + i * 29000 * ms, c, tcp, str());
    EXPECT_EQ(ipfilter_check(c, tcp), ipfilter_verdict::black);
    set_setting(setting_blacklist_guess_attempts, "0");
    ip_adr d = adr("192.0.2.33", 5070);
    for (int i = 0; i < 5; ++i) report_failed_digest(start + 800000 * ms, d, udp, str());
    EXPECT_EQ(ipfilter_check(d, udp), ipfilter_verdict::none);
}

TEST_F(blacklist_test, listed_and_any_addresses_are_never_blacklisted) {
    ipfilter_add_address(adr("192.0.2.7", 5060), 48, true, udp, 0, str());
    ipfilter_add_address(adr("192.0.2.8"), 32, false, udp, 0, str("earlier"));
    ipfilter_add_manual(adr("198.51.100.0"), 24, false, 1);
    const char* peers[] = {"0.0.0.0", "::", "192.0.2.7", "192.0.2.8", "198.51.100.4"};
    for (const char* p : peers) reports(12, 16, adr(p));
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(ipfilter_check(adr("0.0.0.0"), udp), ipfilter_verdict::none);
    EXPECT_EQ(ipfilter_check(adr("::"), udp), ipfilter_verdict::none);
    EXPECT_EQ(text(ipfilter_entries_json()).find("\"comment\":\"earlier\"") != std::string::npos, true);
}

// A web login admits its address and port; that vouches for the account
// that logged in, so guesses from the address still blacklist it on HTTP,
// and the blacklisting ends the admissions of the address (the guesser's
// own connection among them).  A registered phone's port on SIP, a manual
// whitelisting and a whitelisting of the whole address still shelter.
TEST_F(blacklist_test, a_web_login_admits_its_port_but_shelters_no_guesses) {
    struct shelter_case {
        const char* what;
        ipfilter_transport transport;
        void (*list)(const ip_adr& peer);
        bool blacklisted;
    } cases[] = {
        {"a web login's admission", http, [](const ip_adr& p) { ipfilter_admit_peer(p, http, 3600, str("REST 41")); },
         true},
        {"two admissions of the address", http,
         [](const ip_adr& p) {
             ipfilter_admit_peer(p, http, 3600, str());
             ipfilter_admit_peer(ip_adr::from_bytes(p.address, 40001), http, 3600, str());
         },
         true},
        {"a registered phone's port", udp, [](const ip_adr& p) { ipfilter_admit_peer(p, udp, 3600, str()); }, false},
        {"a manual whitelisting", http, [](const ip_adr& p) { ipfilter_add_manual(p, 32, true, 1); }, false},
        {"the whole address whitelisted", http,
         [](const ip_adr& p) { ipfilter_add_address(p, 32, true, http, 3600, str()); }, false},
    };
    for (const shelter_case& c : cases) {
        ipfilter_reset_for_test();
        notices().clear();
        const ip_adr peer = adr("192.0.2.40", 40000);
        c.list(peer);
        reports(10, 16, peer, c.transport);
        EXPECT_EQ(ipfilter_check(peer, c.transport),
                  c.blacklisted ? ipfilter_verdict::black : ipfilter_verdict::white)
            << c.what;
        EXPECT_EQ(notices().size(), c.blacklisted ? 1u : 0u) << c.what;
        if (c.blacklisted) {
            EXPECT_EQ(ipfilter_check(adr("192.0.2.40", 40001), http), ipfilter_verdict::black) << c.what;
            EXPECT_EQ(ipfilter_white_ports(peer.address, http), 0) << c.what;
        }
    }
    // The admissions of other addresses stay.
    ipfilter_reset_for_test();
    ipfilter_admit_peer(adr("192.0.2.41", 40000), http, 3600, str());
    reports(10, 16, adr("192.0.2.40", 40000), http);
    EXPECT_EQ(ipfilter_check(adr("192.0.2.41", 40000), http), ipfilter_verdict::white);
}

TEST_F(blacklist_test, the_notice_rounds_the_minutes) {
    struct {
        const char* expires;
        const char* minutes;
    } cases[] = {{"3600", "60"}, {"89", "1"}, {"90", "2"}, {"29", "0"}};
    int n = 0;
    for (const auto& c : cases) {
        set_setting(setting_blacklist_expires, c.expires);
        ip_adr a = ip_adr::from_bytes(str(static_cast<unsigned char>(n + 1), 4), 5060);
        reports(10, 16, a, http);
        ASSERT_EQ(notices().size(), static_cast<size_t>(++n));
        EXPECT_NE(notices().back().find(std::string("for ") + c.minutes + " minutes"), std::string::npos)
            << notices().back();
    }
}

TEST_F(blacklist_test, other_attempt_counts_follow_the_setting) {
    set_setting(setting_blacklist_attempts, "3");
    ip_adr a = adr("192.0.2.9");
    reports(2, 16, a, tcp);
    EXPECT_EQ(ipfilter_check(a, tcp), ipfilter_verdict::none);
    reports(1, 16, a, tcp, start + 500 * ms);
    EXPECT_EQ(ipfilter_check(a, tcp), ipfilter_verdict::black);
    EXPECT_NE(notices()[0].find("there were 3 unsuccessful"), std::string::npos);
}

TEST_F(blacklist_test, the_thirty_fourth_tls_connection_blacklists_the_address) {
    log_capture log(log_category::app, 4);
    ip_adr a = adr("192.0.2.10", 40000);
    for (int i = 0; i < 33; ++i) ipfilter_count_connection(a, tcp, 3);
    EXPECT_EQ(ipfilter_check(a, tcp), ipfilter_verdict::none);
    EXPECT_EQ(text(ipfilter_counters_json()),
              "[{\"type\":\"accept\",\"transport\":\"tcp\",\"adr\":\"192.0.2.10\",\"count\":99}]");
    ipfilter_count_connection(a, tcp, 3);
    EXPECT_EQ(ipfilter_check(adr("192.0.2.10", 1), tcp), ipfilter_verdict::black);
    EXPECT_EQ(ipfilter_check(a, http), ipfilter_verdict::black) << "one blacklisting covers every transport";
    EXPECT_EQ(log.text(),
              "The IP address 192.0.2.10 has been blacklisted for 60 minutes because there were 100 unsuccessful "
              "connections.\n");
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_NE(notices()[0].find("|Address 192.0.2.10 has been blacklisted|"), std::string::npos);
    EXPECT_NE(text(ipfilter_entries_json()).find("\"comment\":\"Connection\""), std::string::npos);
    // Later connections stop at the existing entry; the count stays.
    ipfilter_count_connection(a, tcp, 3);
    EXPECT_EQ(notices().size(), 1u);
    EXPECT_EQ(blacklist_connection_count_size(tcp), 1);
    // The window: the reset timer of the last connection drops the count.
    ASSERT_EQ(http_thread_queue.size(), 2);  // the entry's lifetime and the count's reset
    http_thread_queue.next();
    EXPECT_EQ(blacklist_connection_count_size(tcp), 0);
}

// Each connection re-arms the reset, so connections less than
// blacklist_contdur seconds apart keep adding up.
TEST_F(blacklist_test, connections_count_in_a_sliding_window) {
    use_hand_clock();
    set_setting(setting_blacklist_conthres, "5");
    ip_adr a = adr("192.0.2.16", 40000);
    for (int i = 0; i < 4; ++i) {
        ipfilter_count_connection(a, http, 1);
        run_clock_s(http_thread_queue, 9);
    }
    EXPECT_EQ(text(ipfilter_counters_json()),
              "[{\"type\":\"accept\",\"transport\":\"http\",\"adr\":\"192.0.2.16\",\"count\":4}]");
    run_clock_s(http_thread_queue, 1);
    EXPECT_EQ(blacklist_connection_count_size(http), 0);
    ipfilter_count_connection(a, http, 1);
    EXPECT_EQ(ipfilter_check(a, http), ipfilter_verdict::none);
    // The blacklisting lasts blacklist_expires seconds.
    for (int i = 0; i < 4; ++i) ipfilter_count_connection(a, http, 1);
    EXPECT_EQ(ipfilter_check(a, http), ipfilter_verdict::black);
    run_clock_s(http_thread_queue, 3599);
    EXPECT_EQ(ipfilter_check(a, http), ipfilter_verdict::black);
    run_clock_s(http_thread_queue, 1);
    EXPECT_EQ(ipfilter_check(a, http), ipfilter_verdict::none);
}

TEST_F(blacklist_test, connection_counting_is_off_or_skipped_for_whitelisted_ports) {
    set_setting(setting_blacklist_conthres, "0");
    ipfilter_count_connection(adr("192.0.2.11"), http, 1);
    EXPECT_EQ(blacklist_connection_count_size(http), 0);
    set_setting(setting_blacklist_conthres, "2");
    ipfilter_count_connection(adr("192.0.2.12"), http, 1);
    EXPECT_EQ(blacklist_connection_count_size(http), 1);
    ipfilter_add_address(adr("192.0.2.12", 443), 48, true, http, 60, str());  // whitelisting drops the count
    EXPECT_EQ(blacklist_connection_count_size(http), 0);
    for (int i = 0; i < 5; ++i) ipfilter_count_connection(adr("192.0.2.12", 50000 + i), http, 1);
    EXPECT_EQ(blacklist_connection_count_size(http), 0);
    EXPECT_EQ(ipfilter_check(adr("192.0.2.12", 1), http), ipfilter_verdict::none);
    // Cleared after an authorisation.
    ipfilter_count_connection(adr("192.0.2.13"), http, 1);
    ipfilter_clear_connections(adr("192.0.2.13"), http);
    EXPECT_EQ(blacklist_connection_count_size(http), 0);
}

// A connection that proves no unsuccessful one takes its own weight back
// from the count its ticket names; once that count has been dropped (its
// window ended) the ticket takes nothing from a new count.
TEST_F(blacklist_test, a_connection_served_without_credentials_takes_its_weight_back) {
    ip_adr a = adr("192.0.2.18", 40000);
    uint64_t ticket = 0;
    for (int i = 0; i < 32; ++i) ticket = ipfilter_count_connection(a, http, 3);
    ASSERT_NE(ticket, 0u);
    for (int i = 0; i < 10; ++i) ipfilter_withdraw_connection(a, http, 3, ipfilter_count_connection(a, http, 3));
    ipfilter_withdraw_connection(a, http, 3, ticket);
    EXPECT_EQ(text(ipfilter_counters_json()),
              "[{\"type\":\"accept\",\"transport\":\"http\",\"adr\":\"192.0.2.18\",\"count\":93}]");
    for (int i = 0; i < 2; ++i) ipfilter_count_connection(a, http, 3);
    EXPECT_EQ(ipfilter_check(a, http), ipfilter_verdict::none);
    ipfilter_count_connection(a, http, 3);
    EXPECT_EQ(ipfilter_check(a, http), ipfilter_verdict::black) << "the others still count";
    // A ticket of a count that is gone takes nothing from the next.
    ip_adr b = adr("192.0.2.19", 40000);
    const uint64_t old = ipfilter_count_connection(b, http, 3);
    clear_http(b.address);
    ipfilter_count_connection(b, http, 3);
    ipfilter_withdraw_connection(b, http, 3, old);
    EXPECT_NE(text(ipfilter_counters_json()).find("\"adr\":\"192.0.2.19\",\"count\":3"), std::string::npos)
        << text(ipfilter_counters_json());
    // Nothing counted, no ticket.
    set_setting(setting_blacklist_conthres, "0");
    EXPECT_EQ(ipfilter_count_connection(adr("192.0.2.20"), http, 3), 0u);
}

// A correct login forgives the failed logins of its own account, and only
// those: eight wrong passwords for 40, a login of 41, then two more for 40
// blacklist the address; 40's own login takes its weight back.
TEST_F(blacklist_test, a_login_forgives_the_failures_of_its_own_account_only) {
    ip_adr a = adr("192.0.2.17", 40000);
    auto failed = [&](int n, const char* identity, uint64_t at) {
        for (int i = 0; i < n; ++i)
            report_failed_authentication(at + static_cast<uint64_t>(i) * ms, a, 16, http, str("REST"), str(),
                                         str(identity));
    };
    failed(8, "40@pbx.example", start);
    blacklist_forgive(a, str("41@pbx.example"));
    failed(1, "40@pbx.example", start + 10 * ms);
    EXPECT_EQ(ipfilter_check(a, http), ipfilter_verdict::none);
    blacklist_forgive(a, str("40@pbx.example"));
    failed(9, "41@pbx.example", start + 20 * ms);
    EXPECT_EQ(ipfilter_check(a, http), ipfilter_verdict::none) << "40's nine are forgiven";
    failed(1, "40@pbx.example", start + 40 * ms);
    EXPECT_EQ(ipfilter_check(a, http), ipfilter_verdict::black);
    blacklist_forgive(a, str("40@pbx.example"));
    EXPECT_EQ(ipfilter_check(a, http), ipfilter_verdict::black) << "a blacklisting is not taken back";
}

TEST_F(blacklist_test, adding_a_filter_entry_drops_the_failure_counter) {
    ip_adr a = adr("192.0.2.14", 5060);
    reports(9, 16, a);
    ipfilter_add_address(adr("192.0.2.14", 5062), 48, false, tcp, 10, str());  // any port of the address
    reports(9, 16, a, udp, start + 100 * ms);  // counted from zero again
    EXPECT_EQ(ipfilter_check(a, udp), ipfilter_verdict::none);
    EXPECT_EQ(auth_failure_count(), 1);
    EXPECT_EQ(auth_list_count(), 2);  // the old item outlives its counter
}

// A flood of INVITEs (32 units each), a new port for each, every one
// followed by its CANCEL (1 unit) and then what the system does with that
// port.  Answering the CANCEL trusts the port for the dialog but proves
// nothing about the stranger: the fifth INVITE still blacklists the
// address.  A whitelisting of a caller that proved itself (a registration)
// drops the count each time.
TEST_F(blacklist_test, only_a_proven_caller_drops_the_count_of_its_address) {
    struct flood_case {
        const char* what;
        void (*after_cancel)(const ip_adr& port);
        int blacklisted_by;  // the INVITE that blacklists the address; 0 none of eight
        ipfilter_verdict first_port;  // the first INVITE's port at the end
    };
    const flood_case cases[] = {
        {"nothing", [](const ip_adr&) {}, 5, ipfilter_verdict::black},
        {"the answer to the CANCEL trusts the port",
         [](const ip_adr& port) { ipfilter_admit_peer(port, udp, 3600, str()); }, 5, ipfilter_verdict::white},
        {"a registration whitelists the port",
         [](const ip_adr& port) { ipfilter_add_address(port, 48, true, udp, 300, str()); }, 0, ipfilter_verdict::white},
    };
    for (const flood_case& c : cases) {
        ipfilter_reset_for_test();
        const ip_adr flood = adr("192.0.2.16");
        int blacklisted_by = 0;
        for (int i = 1; i <= 8 && blacklisted_by == 0; ++i) {
            const ip_adr port = ip_adr::from_bytes(flood.address, 40000 + i);
            const uint64_t at = start + static_cast<uint64_t>(i) * 10 * ms;
            report_failed_authentication(at, port, 32, udp, str("SIP"), str());
            if (ipfilter_check(ip_adr::from_bytes(flood.address, 1), udp) == ipfilter_verdict::black) {
                blacklisted_by = i;
                break;
            }
            report_failed_authentication(at + ms, port, 1, udp, str("SIP"), str());
            c.after_cancel(port);
        }
        EXPECT_EQ(blacklisted_by, c.blacklisted_by) << c.what;
        // A port trusted for its dialog stays open: the entry of the port
        // is found before the one of the whole address.
        EXPECT_EQ(ipfilter_check(ip_adr::from_bytes(flood.address, 40001), udp), c.first_port) << c.what;
    }
}

TEST_F(blacklist_test, the_sip_describer_names_the_entry) {
    set_blacklist_sip_describer([](const str& message) { return str("described ") + message.left(8); });
    ip_adr a = adr("192.0.2.15");
    for (int i = 0; i < 10; ++i)
        report_failed_authentication(start + i * ms, a, 16, udp, str("SIP"), str("REGISTER sip:x SIP/2.0\r\n"));
    EXPECT_NE(text(ipfilter_entries_json()).find("\"comment\":\"described REGISTER\""), std::string::npos);
}

TEST_F(blacklist_test, a_flood_of_distinct_sources_keeps_the_counters_bounded) {
    log_capture log(log_category::general, 1);
    for (int32_t i = 0; i <= blacklist_failure_limit; ++i) {
        char bytes[4] = {10, static_cast<char>(i >> 16), static_cast<char>(i >> 8), static_cast<char>(i)};
        report_failed_authentication(start, ip_adr::from_bytes(str(bytes, 4), 5060), 1, udp, str("x"), str());
    }
    EXPECT_EQ(auth_failure_count(), blacklist_failure_limit);
    EXPECT_EQ(auth_list_count(), blacklist_failure_limit);
    EXPECT_EQ(log.text(), "Automatic blacklisting: 100000 failure counters; the oldest make room\n");
    set_setting(setting_blacklist_conthres, "1000000");
    for (int32_t i = 0; i <= blacklist_connection_limit; ++i) {
        char bytes[4] = {10, static_cast<char>(i >> 16), static_cast<char>(i >> 8), static_cast<char>(i)};
        ipfilter_count_connection(ip_adr::from_bytes(str(bytes, 4), 1), http, 1);
    }
    EXPECT_EQ(blacklist_connection_count_size(http), blacklist_connection_limit);
    EXPECT_EQ(http_thread_queue.size(), blacklist_connection_limit);
}
