// Closing an agent group posts one "admin" event for each call waiting in
// its queue, oldest first, to the group's event address, which a python3
// web service (action_url_server.py on 127.0.0.1) receives; ringing and
// connected calls are not posted.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "apps/acd/acd_services.h"
#include "tests/interfaces/email_fixture.h"

namespace {

// Starts a python3 web service, writes an agent group and three calls straight into the memory
// tables, closes the group and reads back the numbered JSON files that the service leaves in
// "service". The fixture makes the domain, the group and its acds row first, because the calls and
// the event address are written against them. The test waits for the second file and for idle web
// clients together, and only then checks that there is no third file.
class agent_group_close_interop : public email_fixture {
protected:
    void SetUp() override {
        email_fixture::SetUp();
        install_accounts();
        create_domain({str("d.example")});
        domain = find_domain_exact(str("d.example"));
        group = create_user(domain, 0, {str("50")}, str("acds"), true, false).to_int();
        row = memory_table(table_id::acds).new_row(false);
        // The group's user row refers to its acds row by row number; the test later sets the event
        // address on that same row.
        memory_table(table_id::users).set(group, str("id"), str(row, 0), db_write::none);
    }
    // Adds a call as a bare table row, with no signalling behind it. `entered` is a time in
    // seconds, kept as text, and the posts are expected in its order.
    int32_t queued(const char* state, const char* entered, const char* call_id) {
        db_table& cobjs = memory_table(table_id::cobjs);
        int32_t call = cobjs.new_row(false);
        for (const auto& [column, value] : {std::pair<const char*, std::string>{"type", "acd"},
                                            {"domain", std::to_string(domain)},
                                            {"iu", std::to_string(group)},
                                            {"is", state},
                                            {"i7", entered},
                                            {"id", call_id},
                                            {"from", "<sip:0301234567@d.example>"}})
            cobjs.set(call, str(column), str(value.c_str()), db_write::none);
        return call;
    }
    static bool clients_idle() {
        for (const auto& [name, client] : webclients())
            if (!client.queue.empty()) return false;
        return true;
    }
    int32_t domain = 0, group = 0, row = 0;
};

}  // namespace

TEST_F(agent_group_close_interop, waiting_calls_are_posted_with_the_reason_admin) {
    std::filesystem::create_directory("service");
    peer_process service;
    ASSERT_TRUE(
        service.start({debian_python3, test_source_file("interfaces/action_url_server.py"), "service/port", "service"},
                      "service/out.txt"));
    std::string port = wait_for_file("service/port", service);
    ASSERT_FALSE(port.empty());
    memory_table(table_id::acds)
        .set(row, str("soap_welcome"), str(("json:127.0.0.1:" + port + "/acd").c_str()), db_write::none);
    // The later call is added first: 1797371995 goes in before 1797371990, so posting in the order
    // of insertion would put later@d into 1.json and fail.
    queued("waiting", "1797371995.000", "later@d");
    queued("next", "1797371990.000", "earlier@d");
    // This call has the smallest time, 1797371980, so it would come out as 1.json if its state
    // were ignored.
    queued("ringing", "1797371980.000", "ringing@d");
    close_agent_group(group, str());
    // Two files alone would not do: a third post could still be queued, and the check for 3.json
    // would pass too early.
    ASSERT_TRUE(drive([&] { return std::filesystem::exists("service/2.json") && clients_idle(); })) << log_text();
    const char* expected[] = {"earlier@d", "later@d"};
    for (int n = 1; n <= 2; ++n) {
        json_value request(to_str(read_file("service/" + std::to_string(n) + ".json")));
        EXPECT_EQ(to_std(request.get_string(str("path"))), "/acd");
        // The body is a string inside the record, so it is parsed a second time to reach the
        // event's own fields.
        json_value event(request.get_string(str("body")));
        EXPECT_EQ(to_std(event.get_string(str("callid"))), expected[n - 1]);
        EXPECT_EQ(to_std(event.get_string(str("reason"))), "admin");
        EXPECT_EQ(to_std(event.get_string(str("acd"))), "50");
    }
    EXPECT_FALSE(std::filesystem::exists("service/3.json")) << "the ringing call is not posted";
    // An empty destination leaves the calls in the queue.
    EXPECT_EQ(memory_table(table_id::cobjs).count(str("iu"), str(group, 0)), 3);
}
