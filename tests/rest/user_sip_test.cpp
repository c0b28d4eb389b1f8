// SIP requests over REST on the world of rest_fixture.h: what is refused
// before anything reaches the SIP server (texts that are no SIP request, a
// From of another account or domain, other methods and users), what a
// posted request waits for (the first final response of its connection,
// and only that one), ACK and "async" answered at once, and the
// asynchronous mark counted in the memory report until its connection
// goes.  The whole path through the SIP server is checked with real phones
// in tests/app/rest_sip_dnd_interop.cpp.
#include "rest/user_sip.h"

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "channel/queues.h"
#include "core/json.h"
#include "rest/request_counts.h"
#include "rest_fixture.h"
#include "sip/sip_message.h"
#include "web/connection_lifetime.h"
#include "web/connection_services.h"

namespace {

// A request from `from` (user@host) as the JSON string of a POST body.
std::string sip_body(const char* method, const char* from) {
    std::string text = std::string(method) +
                       " sip:pbx.example SIP/2.0\r\nVia: SIP/2.0/TCP 192.0.2.1:5060;branch=z9hG4bK1\r\n"
                       "From: <sip:" +
                       from + ">;tag=1\r\nTo: <sip:" + from + ">\r\nCall-ID: c1\r\nCSeq: 1 " + method +
                       "\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    return std::string(json_value::print([&] {
                           json_value v;
                           v.set_string(str(text.c_str()));
                           return v;
                       }())
                           .view());
}

class user_sip : public rest_world {
protected:
    void TearDown() override {
        rest_async_sip_connections().clear();
        rest_world::TearDown();
    }
    std::string post(const std::string& body, const char* query = "", const char* method = "POST") {
        rest_user_sip(*c, a40, str(method), str(body.c_str()), str(query));
        return queued_answer();
    }
    // The server half's packet for the connection.
    static void deliver(const char* text) { send_sip_to_rest_client(0, 65536, 1, raw_sip_item(str(text)), str()); }
};

struct refused_case {
    const char* what;
    std::string body;
    const char* method;
    const char* answer;
};

TEST_F(user_sip, texts_that_may_not_reach_the_sip_server_are_refused_and_nothing_is_posted) {
    bind_session(session_level_user, a40, domain);
    const refused_case cases[] = {
        {"no SIP request", "\"hello\"", "POST", "400  "},
        {"a response", "\"SIP/2.0 200 OK\\r\\nCall-ID: x\\r\\n\\r\\n\"", "POST", "400  "},
        {"no JSON string", "{\"text\":\"REGISTER\"}", "POST", "400  "},
        {"an empty body", "", "POST", "400  "},
        {"a From of another account", sip_body("REGISTER", "41@pbx.example"), "POST", "403  "},
        {"a From of another domain", sip_body("REGISTER", "40@other.example"), "POST", "403  "},
        {"PUT", sip_body("REGISTER", "40@pbx.example"), "PUT", "404  "},
        {"GET", "", "GET", "404  "},
    };
    log_capture log(log_category::webserver, 4);
    for (const refused_case& r : cases) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(post(r.body, "", r.method), r.answer);
        EXPECT_EQ(pbxsrv_queue_size(), 0);
        EXPECT_FALSE(c->answer_deferred);
    }
    EXPECT_NE(log.text().find("REST: Unsupported call for user chat"), std::string::npos) << log.text();

    bind_session(session_level_user, a41, domain);
    EXPECT_EQ(post(sip_body("REGISTER", "40@pbx.example")), "403  ");
    EXPECT_EQ(pbxsrv_queue_size(), 0);
}

// The first final response answers; provisional ones, requests and a
// retransmitted final response write nothing.
TEST_F(user_sip, a_posted_request_is_answered_by_the_first_final_response_only) {
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(post(sip_body("INVITE", "40@pbx.example")), "");
    EXPECT_EQ(pbxsrv_queue_size(), 1);
    EXPECT_EQ(c->user_id, a40);
    EXPECT_TRUE(c->answer_deferred);
    deliver("SIP/2.0 100 Trying\r\nCall-ID: c1\r\n\r\n");
    deliver("SIP/2.0 180 Ringing\r\nCall-ID: c1\r\n\r\n");
    deliver("BYE sip:40@192.0.2.1 SIP/2.0\r\nCall-ID: c1\r\n\r\n");
    EXPECT_EQ(sent(), "");
    deliver("SIP/2.0 200 OK\r\nCall-ID: c1\r\n\r\n");
    EXPECT_EQ(queued_answer(), "200 application/json \"SIP/2.0 200 OK\\r\\nCall-ID: c1\\r\\n\\r\\n\"");
    deliver("SIP/2.0 200 OK\r\nCall-ID: c1\r\n\r\n");
    EXPECT_EQ(sent(), "");

    EXPECT_EQ(post(sip_body("ACK", "40@pbx.example")), "200  ");
    EXPECT_EQ(pbxsrv_queue_size(), 2);
    EXPECT_FALSE(c->answer_deferred);
    EXPECT_TRUE(rest_async_sip_connections().empty());
    drain();
}

// "async": an empty 200 at once, with or without a text; from then on
// nothing of the connection is relayed, until the connection goes.
TEST_F(user_sip, an_asynchronous_connection_is_answered_at_once_and_relays_nothing) {
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(post("", "async=1"), "200  ");
    EXPECT_EQ(pbxsrv_queue_size(), 0);
    EXPECT_EQ(post(sip_body("OPTIONS", "40@pbx.example"), "async=1"), "200  ");
    EXPECT_EQ(pbxsrv_queue_size(), 1);
    EXPECT_EQ(post("\"hello\"", "async=1"), "400  ");
    EXPECT_EQ(std::string(rest_counters_json().view()), "{\"async_sip_packets\":1}");

    EXPECT_EQ(post(sip_body("OPTIONS", "40@pbx.example")), "");
    deliver("SIP/2.0 200 OK\r\nCall-ID: c1\r\n\r\n");
    EXPECT_EQ(sent(), "");

    connection_services_to_install().forget_async_sip_connection = forget_async_sip_connection;
    remove_http(1);
    connection_services_to_install().forget_async_sip_connection = nullptr;
    EXPECT_EQ(std::string(rest_counters_json().view()), "{}");
    drain();
}

// A response for a connection that is gone is dropped.
TEST_F(user_sip, a_response_for_a_closed_connection_is_dropped) {
    send_sip_to_rest_client(0, 65536, 99, raw_sip_item(str("SIP/2.0 200 OK\r\n\r\n")), str());
    EXPECT_EQ(sent(), "");
}

}  // namespace
