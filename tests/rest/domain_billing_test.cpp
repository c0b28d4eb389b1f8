// The billing data of a domain handed to the billing script, called as the
// dispatcher calls it on the world of rest_fixture.h: what the script is
// asked, how its answer reaches the waiting request, who may ask, and,
// while no bill function runs (none there, or one that fails), 204 "No
// Content" to a read and 501 to an action; then the same with curl on loopback and a
// script that answers at once.
#include "rest/domain_billing.h"

#include <gtest/gtest.h>

#include <string>

#include "billing/billing_script.h"
#include "rest_curl_fixture.h"
#include "rest_fixture.h"

namespace {

// Both fixtures append to this text on every bill call, so one comparison checks the number, order
// and arguments of the calls. It outlives a single test, so it has to be cleared before a new
// sequence starts.
std::string asked;
// Id given to the latest bill call; the test passes it to answer_billing_request later to finish
// the request that is still open.
int32_t waiting = 0;

class domain_billing : public rest_world {
protected:
    void TearDown() override {
        // The installed services are shared by the whole process. Putting back a fresh value keeps
        // a bill function of one test from answering in the next, which may expect none.
        billing_script_services_to_install() = billing_script_services();
        rest_world::TearDown();
    }
    // Returns the status, content type and body separated by spaces, so an answer without a body
    // ends in two spaces. An empty string means that nothing was queued because the request still
    // waits for the script.
    std::string call(int32_t in, const char* method, const std::string& body = "", const std::string& query = "") {
        rest_domain_billing(*c, in, str(method), cell(body), cell(query));
        return queued_answer();
    }
    static void install_script() {
        asked.clear();
        billing_script_services_to_install().bill = [](int32_t id, int32_t in, const str& action, const str& json) {
            waiting = id;
            asked += std::to_string(in) + " " + std::string(action.view()) + " [" + std::string(json.view()) + "]";
            // True means that the script took the request; its answer comes later through
            // answer_billing_request.
            return true;
        };
    }
};

TEST_F(domain_billing, the_script_is_asked_and_answers_once) {
    bind_session(session_level_system_admin, 0, 0);
    EXPECT_EQ(call(domain, "GET"), "204  ");
    EXPECT_EQ(call(domain, "POST", "{}"), "501  ");
    // A function that returns false has to look the same to the client as having no function at
    // all.
    billing_script_services_to_install().bill = [](int32_t, int32_t, const str&, const str&) { return false; };
    EXPECT_EQ(call(domain, "GET"), "204  ");
    EXPECT_EQ(call(domain, "POST", "{}"), "501  ");
    install_script();
    const std::string d = std::to_string(domain);
    // A read passes on neither the body nor the action of the query: the script still sees
    // "retrieve" with empty data.
    EXPECT_EQ(call(domain, "GET", "ignored", "action=x"), "");
    EXPECT_EQ(asked, d + " retrieve []");
    ASSERT_EQ(waiting, c->connection_id);
    answer_billing_request(waiting, 200, str("{\"credit\":5}"));
    EXPECT_EQ(queued_answer(), "200 application/json {\"credit\":5}");
    // The first answer ended the wait, so a second one with the same id must not queue anything.
    answer_billing_request(waiting, 200, str("again"));
    EXPECT_EQ(queued_answer(), "");
    asked.clear();
    call(domain, "POST", R"({"credit":7})");
    // An empty action falls back to "update", and the body reaches the script unparsed, even when
    // it is not JSON.
    call(domain, "POST", "x", "action=");
    call(domain, "POST", "", "action=refill");
    EXPECT_EQ(asked, d + " update [{\"credit\":7}]" + d + " update [x]" + d + " refill []");
    // A failure status of the script is turned into a bare 404; its text does not reach the
    // client.
    answer_billing_request(waiting, 500, str("broken"));
    EXPECT_EQ(queued_answer(), "404  ");
    answer_billing_request(waiting + 1000, 200, str("gone"));
    EXPECT_EQ(call(domain, "DELETE"), "404  ");
}

// The domain's administrator, not another domain's nor an extension.
TEST_F(domain_billing, who_may_ask) {
    install_script();
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(call(domain, "GET"), "");
    bind_session(session_level_domain_admin, 0, other);
    EXPECT_EQ(call(domain, "GET"), "403  ");
    EXPECT_EQ(call(domain, "POST", "{}"), "403  ");
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(call(domain, "POST", "{}"), "403  ");
    // Only the first call is recorded, which shows that the rights are checked before the script
    // is asked.
    EXPECT_EQ(asked, std::to_string(domain) + " retrieve []");
}

// The script reads this at the time of each call, so a test can change it between two requests.
int32_t script_status = 200;

class domain_billing_curl : public rest_curl_world {
protected:
    void SetUp() override {
        rest_curl_world::SetUp();
        add_user_session("sys", 0, 0, "");
        session_map()[str("sys")].level = session_level_system_admin;
        // This administrator belongs to the other domain, while every request below addresses
        // pbx.example.
        add_user_session("boss", 0, other, "");
        session_map()[str("boss")].level = session_level_domain_admin;
        add_user_session("u40", a40, domain, "");
        asked.clear();
        billing_script_services_to_install().bill = [](int32_t id, int32_t, const str& action, const str& json) {
            asked += std::string(action.view()) + " [" + std::string(json.view()) + "] ";
            // The answer is given before bill returns, so the handler must have the request
            // waiting before it calls the script.
            answer_billing_request(id, script_status, str("{\"credit\":5}"));
            return true;
        };
    }
    void TearDown() override {
        billing_script_services_to_install() = billing_script_services();
        rest_curl_world::TearDown();
    }
    // "STATUS BODY" of a request of the session.
    std::string ask(const char* session, const char* method, const std::string& query, const std::string& body) {
        // The -w format puts a space and the status after the body, so an empty 404 reads " 404".
        // The body stands in single quotes on the command line and must not contain one itself.
        return serve_while(curl(std::string("-w ' %{http_code}' -X ") + method + " -b session=" + session +
                                    (body.empty() ? "" : " --data-binary '" + body + "'"),
                                "/rest/domain/pbx.example/billing" + query));
    }
};

TEST_F(domain_billing_curl, answers_reach_curl) {
    script_status = 200;
    EXPECT_EQ(ask("sys", "GET", "", ""), "{\"credit\":5} 200");
    EXPECT_EQ(ask("sys", "POST", "", R"({"credit":7})"), "{\"credit\":5} 200");
    EXPECT_EQ(asked, "retrieve [] update [{\"credit\":7}] ");
    script_status = 500;
    EXPECT_EQ(ask("sys", "POST", "?action=refill", ""), " 404");
    EXPECT_EQ(ask("boss", "GET", "", ""), " 403");
    EXPECT_EQ(ask("u40", "POST", "", "{}"), " 403");
    // The failed refill was still put to the script; the two refused requests were not.
    EXPECT_EQ(asked, "retrieve [] update [{\"credit\":7}] refill [] ");
}

}  // namespace
