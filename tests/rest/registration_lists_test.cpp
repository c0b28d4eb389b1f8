// The registration resources on the world of rest_fixture.h, on the hand
// clock: the account's list (an expired binding deleted on reading), the
// domain's list (the same binding shown past due), contacts added by hand
// and the ones refused, deletions of rows the account does not hold, and
// refusals across domains.
#include "rest/registration_lists.h"

#include <gtest/gtest.h>

#include <string>

#include "../hand_clock.h"
#include "rest_fixture.h"

namespace {

// Each test starts from the same rows for two accounts, a40 and a41, and tells them apart by the
// row numbers kept below.
class registration_lists : public rest_world {
protected:
    int32_t binding = 0, expired = 0, watch = 0, other_binding = 0, wakeup = 0, other_wakeup = 0;

    void SetUp() override {
        rest_world::SetUp();
        // The hand clock has to be in place before clock_ns() is read: the lists compute seconds
        // against the same clock, and the exact 30, 10 and -5 expected below depend on it standing
        // still.
        use_hand_clock();
        const uint64_t now = clock_ns();
        const std::string d = std::to_string(domain), x40 = std::to_string(a40), x41 = std::to_string(a41);
        // Gives the time s seconds from now as hex nanoseconds. A negative s wraps in the cast to
        // uint64_t and the sum wraps back, so at(-10) is now minus 10 000 000 000.
        auto at = [now](int64_t s) { return std::string(u64_to_hex(now + static_cast<uint64_t>(s * 1000000000)).view()); };
        // Ends 30 s ahead and began 10 s ago, which the domain's list shows as duration 30 and
        // total 10.
        binding = row(table_id::registrations,
                      {{"domain", d}, {"fuser", x40}, {"tuser", x40}, {"date", at(30)}, {"start", at(-10)},
                       {"contact", "sip:40@192.0.2.5"}, {"user_agent", "desk"}, {"adr", "udp:192.0.2.5:5060"},
                       {"www", "w"}, {"un", "u"}});
        expired = row(table_id::registrations, {{"domain", d}, {"fuser", x40}, {"tuser", x40}, {"date", at(-5)}});
        // A subscription by a41 to a40, not a binding: neither list shows it, yet a40 may delete
        // it because it is the tuser.
        watch = row(table_id::registrations,
                    {{"domain", d}, {"fuser", x41}, {"tuser", x40}, {"event", "dialog"}, {"date", at(60)}});
        // Has no date at all, which the domain's list shows as duration 0, unlike the -5 of the
        // expired row.
        other_binding = row(table_id::registrations, {{"domain", d}, {"fuser", x41}, {"tuser", x41}});
        wakeup = row(table_id::fcmregs, {{"domain", d}, {"user", x40}, {"token", "t40"}, {"ua", "app"}});
        other_wakeup = row(table_id::fcmregs, {{"domain", d}, {"user", x41}, {"token", "t41"}, {"ua", "app"}});
    }
    void TearDown() override {
        scheduler_clock = CLOCK_MONOTONIC;
        rest_world::TearDown();
    }
    // Account 0 stands for a40. The answer reads as status, type and body with a space between, so
    // a refusal without type and body ends in two spaces, as in "404  ".
    std::string user(const char* method, const char* query = "", const char* body = "", int32_t account = 0) {
        rest_user_registration(*c, account ? account : a40, str(method), str(query), str(body));
        return queued_answer();
    }
    std::string domain_list(int32_t d) {
        rest_domain_registrations(*c, d, str("GET"), str());
        return queued_answer();
    }
    // Looks in registrations only; wakeup rows live in fcmregs and are checked there directly.
    static bool exists(int32_t r) { return memory_table(table_id::registrations).exists(r); }
};

TEST_F(registration_lists, the_domain_shows_a_past_binding_that_the_account_list_deletes) {
    bind_session(session_level_domain_admin, 0, domain);
    const std::string x40 = std::to_string(a40), x41 = std::to_string(a41);
    // This list has to be read first, since the account's GET further down removes the expired
    // row. For bindings "id" here is the account's, so 40 appears twice with the same one; wakeup
    // entries carry their row number.
    EXPECT_EQ(domain_list(domain),
              "200 application/json [{\"id\":" + x40 +
                  R"(,"user":"40","ua":"desk","duration":30,"total":10,"www":"w","username":"u","contact":"sip:40@192.0.2.5","adr":"udp:192.0.2.5:5060"},)"
                  "{\"id\":" + x40 + R"(,"user":"40","ua":"","duration":-5,"total":0,"www":"","username":"","contact":"","adr":""},)"
                  "{\"id\":" + x41 + R"(,"user":"41","ua":"","duration":0,"total":0,"www":"","username":"","contact":"","adr":""},)"
                  "{\"id\":" + std::to_string(wakeup) + R"(,"event":"wakeup","user":"40","contact":"t40","ua":"app","token":"t40"},)"
                  "{\"id\":" + std::to_string(other_wakeup) + R"(,"event":"wakeup","user":"41","contact":"t41","ua":"app","token":"t41"}])");
    EXPECT_TRUE(exists(expired));
    // Here "id" is the row number, which a DELETE takes, and the duration is a string. The expired
    // row is already left out of the answer that deletes it.
    EXPECT_EQ(user("GET"),
              "200 application/json [{\"id\":" + std::to_string(binding) +
                  R"(,"event":"REGISTER","to":"40","adr":"udp:192.0.2.5:5060","contact":"sip:40@192.0.2.5","user-agent":"desk","duration":"30"},)"
                  "{\"id\":" + std::to_string(wakeup) + R"(,"event":"wakeup","to":"40","contact":"t40","user-agent":"app","token":"t40"}])");
    EXPECT_FALSE(exists(expired));
    bind_session(session_level_system_admin, 0, 0);
    // A domain without registrations answers an empty array, not a 404.
    EXPECT_EQ(domain_list(other), "200 application/json []");
}

TEST_F(registration_lists, a_contact_added_by_hand_never_expires) {
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(user("POST", "", R"({"adr":"sip:desk@127.0.0.1:5099"})"), "200 application/json true");
    EXPECT_EQ(user("POST", "", R"({"adr":"https://desk.example/sync","event":"Check-Sync"})"), "200 application/json true");
    const std::string list = user("GET");
    // Without an event the row becomes a REGISTER. The posted "adr" is stored as the contact, and
    // the duration is empty where a phone's binding shows its seconds left.
    EXPECT_NE(list.find(R"("event":"REGISTER","to":"40","adr":"","contact":"sip:desk@127.0.0.1:5099","user-agent":"","duration":""})"),
              std::string::npos) << list;
    // The event was posted as "Check-Sync" and comes back in lower case.
    EXPECT_NE(list.find(R"("event":"check-sync","to":"40","adr":"","contact":"https://desk.example/sync")"),
              std::string::npos) << list;
}

TEST_F(registration_lists, contacts_that_could_aim_requests_anywhere_are_refused) {
    bind_session(session_level_user, a40, domain);
    // With "sip:" this contact is 4 + 509 = 513 characters, one too many; the next one, at 512, is
    // the longest accepted.
    const std::string long_contact = R"({"adr":"sip:)" + std::string(509, 'a') + "\"}";
    const std::string longest = R"({"adr":"sip:)" + std::string(508, 'a') + "\"}";
    // In the raw strings \r\n and \n stay JSON escapes, so the line breaks appear only once the
    // body is decoded.
    const char* refused[] = {
        R"({"adr":"file:/x"})",          R"({"adr":"sip:a@b\r\nVia: x"})",    R"({"adr":""})",
        R"({"event":"dialog"})",         R"({"adr":"SIPS:a@b"})",              R"({"adr":" sip:a@b"})",
        R"({"adr":"sip:a@b","event":"x\ny"})", R"({"adr":["sip:a@b"]})",      "adr=sip:a@b",
        long_contact.c_str(),
    };
    const uint32_t before = memory_table(table_id::registrations).row_count();
    for (const char* body : refused) EXPECT_EQ(user("POST", "", body), "200 application/json false") << body;
    // A refusal answers 200 with false, so the row count is what shows that nothing was stored.
    // The accepted contact comes after this check because it adds a row.
    EXPECT_EQ(memory_table(table_id::registrations).row_count(), before);
    EXPECT_EQ(user("POST", "", longest.c_str()), "200 application/json true");
}

TEST_F(registration_lists, an_extension_without_phones_takes_no_contact_and_logs_nothing) {
    bind_session(session_level_domain_admin, 0, domain);
    log_capture log(log_category::webserver, 4);
    // The body is one that a40 may post in an earlier test, so only the "euse" value can cause the
    // 404.
    for (const char* use : {"noreg", "mailbox", "app"}) {
        set_ext(a40, "euse", use);
        EXPECT_EQ(user("POST", "", R"({"adr":"sip:desk@127.0.0.1:5099"})"), "404  ") << use;
    }
    // Checked before the PUT, which answers the same 404 but does log; the log line is what
    // separates the two cases.
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(user("PUT"), "404  ");
    EXPECT_NE(log.text().find("REST: Unsupported call"), std::string::npos) << log.text();
    // Called directly because domain_list() sends only GET.
    rest_domain_registrations(*c, domain, str("POST"), str());
    EXPECT_EQ(queued_answer(), "404  ");
    EXPECT_NE(log.text().find("REST: Unsupported call for domain admins"), std::string::npos);
}

TEST_F(registration_lists, a_deletion_takes_only_rows_the_account_holds_or_is_watched_by) {
    bind_session(session_level_user, a40, domain);
    const std::string other_row = "id=" + std::to_string(other_binding);
    const std::string other_app = "event=wakeup&id=" + std::to_string(other_wakeup);
    const std::string watched = "id=" + std::to_string(watch);
    // DELETE answers true even for a foreign row, an unknown number or no number, so only the
    // exists() checks tell whether something was removed.
    for (const std::string& q : {other_row, other_app, std::string("id=99999"), std::string("id=x")})
        EXPECT_EQ(user("DELETE", q.c_str()), "200 application/json true") << q;
    EXPECT_TRUE(exists(other_binding));
    EXPECT_TRUE(memory_table(table_id::fcmregs).exists(other_wakeup));
    EXPECT_EQ(user("DELETE", watched.c_str()), "200 application/json true");
    EXPECT_FALSE(exists(watch));
    // "event=wakeup" makes the id a row of fcmregs instead of registrations.
    const std::string own_app = "event=wakeup&id=" + std::to_string(wakeup);
    EXPECT_EQ(user("DELETE", own_app.c_str()), "200 application/json true");
    EXPECT_FALSE(memory_table(table_id::fcmregs).exists(wakeup));
}

TEST_F(registration_lists, another_domain_is_refused) {
    bind_session(session_level_user, o40, other);
    EXPECT_EQ(user("GET"), "403  ");
    EXPECT_EQ(user("POST", "", R"({"adr":"sip:x@y"})"), "403  ");
    EXPECT_EQ(domain_list(domain), "403  ");
    bind_session(session_level_user, a41, domain);
    // Unlike a foreign row named under one's own account, another account in the path is refused
    // with 403, even within the same domain.
    EXPECT_EQ(user("DELETE", ("id=" + std::to_string(binding)).c_str()), "403  ");
    EXPECT_TRUE(exists(binding));
    // Belonging to the domain is not enough for its list: a plain user's session is refused.
    EXPECT_EQ(domain_list(domain), "403  ");
}

}  // namespace
