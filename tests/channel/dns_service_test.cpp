// The DNS service of the server half for the control half's clients
// (command 23, message 24) and the loopback pair that carries the answers
// to the main loop's dispatch.
#include "channel/dns_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/ctrl_messages.h"
#include "channel/dns_answers.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "net/dns_resolver.h"
#include "test_support.h"

namespace {
// Messages 24 as "name|answer|type|requester".
std::vector<std::string>& dns_answers_seen() {
    // A function-local static gives the plain handler function and the tests one shared list;
    // SetUp empties it before each test.
    static std::vector<std::string> a;
    return a;
}
void record_dns_answer(const str& payload) {
    // A field that is absent reads as empty text, so an empty answer is recorded with nothing
    // between its bars, as in "late.example.com||aaaa|wc 9".
    msg_fields f(payload);
    dns_answers_seen().push_back(text_of(f.text(4)) + "|" + text_of(f.text(119)) + "|" + text_of(f.text(149)) + "|" +
                                 text_of(f.text(11)));
}

str lookup_command(const char* name, const char* type, const char* requester) {
    msg_writer w;
    w.text(4, str(name));
    // A null type leaves item 149 out of the command altogether; the service then treats the
    // request as one for "a" and reports that type back.
    if (type) w.text(149, str(type));
    w.text(11, str(requester));
    return w.take();
}

class dns_service_test : public testing::Test {
protected:
    void SetUp() override {
        // The resolver is shared by the whole program, so cached answers and pending queries of an
        // earlier test would otherwise decide the outcome of the next one.
        server_dns_resolver.reset();
        dns_answers_seen().clear();
        set_ctrl_message_handler(ctrl_message::ctrl_on_dns_answer, record_dns_answer);
    }
    static void lookup(const char* name, const char* type, const char* requester) {
        soap_dns_lookup(lookup_command(name, type, requester));
        // Runs the control half's queued messages, so an answer that the lookup posts at once is
        // already recorded when this helper returns.
        calvorn_soap();
    }
};
}  // namespace

TEST_F(dns_service_test, a_cached_answer_comes_back_at_once_with_the_type_text_as_asked) {
    server_dns_resolver.add_cache(str("pbx.example.com"), str("192.0.2.1\n192.0.2.2"), 60, dns_record_type::a, false);
    server_dns_resolver.add_cache(str("_sip._udp.example.com"), str("10 60 5060 pbx.example.com\r\n"), 60,
                                  dns_record_type::srv, false);
    lookup("pbx.example.com", nullptr, "wc 7");
    lookup("pbx.example.com", "mx", "pc 2");  // any other type text asks for A records
    // Unlike the address lookups, which give only the first of several lines, an SRV answer comes
    // back as the complete cached text with its line end.
    lookup("_sip._udp.example.com", "srv", "email x");
    ASSERT_EQ(dns_answers_seen().size(), 3u);
    EXPECT_EQ(dns_answers_seen()[0], "pbx.example.com|192.0.2.1|a|wc 7") << "the first address only";
    EXPECT_EQ(dns_answers_seen()[1], "pbx.example.com|192.0.2.1|mx|pc 2");
    EXPECT_EQ(dns_answers_seen()[2], "_sip._udp.example.com|10 60 5060 pbx.example.com\r\n|srv|email x");
    // All three lookups were served from the cache, so no query may have been started.
    EXPECT_EQ(server_dns_resolver.request_count(), 0);
}

TEST_F(dns_service_test, without_a_cached_answer_the_completion_answers_or_queries_again_a_bounded_number_of_times) {
    // Nothing is cached, so the requester hears nothing yet; the only trace is a pending query
    // under this type and name.
    lookup("late.example.com", "aaaa", "wc 9");
    EXPECT_TRUE(dns_answers_seen().empty());
    EXPECT_NE(server_dns_resolver.pending_id(dns_record_type::aaaa, str("late.example.com")), 0);

    // A completion that finds nothing cached starts the next query.
    server_dns_resolver.reset();
    // The completion gets type and name in one text, then the requester and the number of tries so
    // far as text. The reset above removed the first query, so the pending id checked below can
    // only come from this call.
    soap_dns_result_available(str("aaaa late.example.com"), str("wc 9"), str("1"));
    calvorn_soap();
    EXPECT_TRUE(dns_answers_seen().empty());
    EXPECT_NE(server_dns_resolver.pending_id(dns_record_type::aaaa, str("late.example.com")), 0);

    // The guard: past the limit the requester gets an empty answer.
    server_dns_resolver.reset();
    // The count is one above the limit, so the service gives up: it posts an empty answer and
    // starts no further query, which ends the cycle of completion and query.
    soap_dns_result_available(str("aaaa late.example.com"), str("wc 9"),
                              str("%d", format_arg_int(dns_service_requery_limit + 1)));
    calvorn_soap();
    ASSERT_EQ(dns_answers_seen().size(), 1u);
    EXPECT_EQ(dns_answers_seen()[0], "late.example.com||aaaa|wc 9");
    EXPECT_EQ(server_dns_resolver.request_count(), 0);

    // A completion that finds the answer posts it.
    server_dns_resolver.add_cache(str("late.example.com"), str("2001:db8::5"), 60, dns_record_type::aaaa, false);
    soap_dns_result_available(str("aaaa late.example.com"), str("wc 9"), str("2"));
    calvorn_soap();
    ASSERT_EQ(dns_answers_seen().size(), 2u);
    EXPECT_EQ(dns_answers_seen()[1], "late.example.com|2001:db8::5|aaaa|wc 9");
}

TEST(dns_answer_pair, answers_reach_their_client_kind_and_short_datagrams_are_dropped) {
    // Static storage lets the receivers below reach the list without capturing anything.
    static std::vector<std::string> got;
    dns_answer_clients& c = dns_answer_clients_to_install();
    c.imap = [](int32_t client, const str& type, const str& answer) {
        got.push_back("imap " + std::to_string(client) + " " + text_of(type) + " " + text_of(answer));
    };
    c.web = [](const str& key, const str& type, const str& name, const str& answer) {
        got.push_back("wc " + text_of(key) + " " + text_of(type) + " " + text_of(name) + " " + text_of(answer));
    };
    open_dns_answer_pair();
    // Takes one answer along the whole path: message 24 goes into the server end of the pair, and
    // the dispatch reads it from the control end and picks the receiver by the first word of the
    // requester.
    auto deliver = [](const char* requester) {
        msg_writer w;
        w.text(4, str("pbx.example.com"));
        w.text(119, str("192.0.2.1"));
        w.text(149, str("a"));
        w.text(11, str(requester));
        ctrl_on_dns_answer(w.take());
        dispatch_dns_response(dns_answer_control_end());
    };
    // The imap receiver gets a number, so "4 extra" arrives as 4. The web receiver gets the rest
    // of the text as its key, spaces included: "key one".
    deliver("imap 4 extra");
    deliver("wc key one");
    deliver("pc 3");  // no receiver installed: dropped
    deliver("nobody 1");
    // A single byte is too short to be an answer; the dispatch must take it from the socket
    // without calling a receiver.
    dns_answer_server_end().send(str("X"));  // the main loop's wake-up
    dispatch_dns_response(dns_answer_control_end());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "imap 4 a 192.0.2.1");
    EXPECT_EQ(got[1], "wc key one a pbx.example.com 192.0.2.1");
}
