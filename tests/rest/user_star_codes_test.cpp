// The star codes of a user on the world of rest_fixture.h: the 62 members
// in their order whatever the domain stores, a changed code, an unset one
// as "", and refusals.
#include "rest/user_star_codes.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "rest_fixture.h"

namespace {

// Calls the handler directly on the fixture's connection and returns the queued answer as one
// line: status, type and body parted by blanks. A refusal has neither type nor body, so "404  "
// ends in two blanks.
class user_star_codes : public rest_world {
protected:
    std::string request(int32_t account, const char* method = "GET") {
        rest_user_starcodes(*c, account, str(method));
        return queued_answer();
    }
};

TEST_F(user_star_codes, the_domains_codes_in_their_fixed_order) {
    bind_session(session_level_user, a40, domain);
    db_table& domains = memory_table(table_id::domains);
    domains.set(domain, str("code_park"), str("*85"), db_write::none);
    domains.set(domain, str("code_echo"), str("*43"), db_write::none);
    domains.set(domain, str("code_retrieve"), str(), db_write::none);
    const std::string answer = request(a40);
    // rfind with position 0 matches only at the start, so this pins the first three members and
    // their order, with the emptied code_retrieve still present as "".
    ASSERT_EQ(answer.rfind("200 application/json {\"code_park\":\"*85\",\"code_retrieve\":\"\",\"code_pickup\":", 0), 0u)
        << answer;
    // The tail is compared with what the table holds, so the test does not depend on the preset
    // codes; only code_echo, set above, is spelled out.
    EXPECT_TRUE(answer.ends_with(R"("park_call":)" + std::string("\"") +
                                 std::string(domains.get(domain, str("park_call")).view()) +
                                 R"(","end_call":)" + "\"" + std::string(domains.get(domain, str("end_call")).view()) +
                                 R"(","code_ob":")" + std::string(domains.get(domain, str("code_ob")).view()) +
                                 R"(","code_echo":"*43"})"))
        << answer;
    const std::string body = answer.substr(answer.find('{'));
    const json_value codes(str(body.data(), static_cast<int>(body.size())));
    // Parsing the body also shows that it is well-formed JSON.
    EXPECT_EQ(codes.members().size(), 62u);
    // The other domain's codes stay its own.
    domains.set(other, str("code_park"), str("#4711#"), db_write::none);
    EXPECT_EQ(request(a40).find("#4711#"), std::string::npos);
}

TEST_F(user_star_codes, other_methods_and_other_domains_are_refused) {
    log_capture log(log_category::webserver, 4);
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(request(a40, "POST"), "404  ");
    EXPECT_NE(log.text().find("REST: Unsupported call for star codes"), std::string::npos);
    // 41 is in the same domain, but the session belongs to 40.
    EXPECT_EQ(request(a41), "403  ");
    EXPECT_EQ(request(o40), "403  ");
}

}  // namespace
