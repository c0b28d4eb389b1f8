// Timing states of a call object and its segment records, on the hand
// clock; and the CRM and script events those changes raise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_dispatch_fixture.h"
#include "calls/call_account_services.h"
#include "calls/call_state_services.h"
#include "calls/call_state_times.h"
#include "calls/crm_call_events.h"
#include "channel/call_posters.h"
#include "core/clock.h"

namespace {

struct state_times : call_dispatch_fixture {
    void SetUp() override {
        call_dispatch_fixture::SetUp();
        events.clear();
        call_state_services& s = call_state_services_to_install();
        saved = s;
        s.emit_call_event = [](const str& name, int32_t, int32_t, int32_t account) {
            events.push_back(std::string(name.view()) + " " + std::to_string(account));
        };
        s.record_crm_call = [](const crm_call_record& r) {
            events.push_back("crm " + std::string(r.direction.view()) + " " + std::string(r.number.view()) + " " +
                             std::string(r.duration.view()) + (r.final ? " final" : ""));
        };
        call_poster_services_to_install().notify_account_web_clients = [](int32_t account, const str& json) {
            events.push_back("web " + std::to_string(account) + " " + std::string(json.view()));
        };
        call_account_services_to_install().account_setting = [](int32_t, const str& column) {
            return column.left(4) == "crm_" ? str("x") : str();
        };
    }
    void TearDown() override {
        call_state_services_to_install() = saved;
        call_poster_services_to_install().notify_account_web_clients = nullptr;
        call_account_services_to_install() = call_account_services{};
        call_dispatch_fixture::TearDown();
    }
    static std::string column(int32_t call, const char* name) {
        return std::string(memory_table(table_id::cobjs).get(call, str(name)).view());
    }
    static std::vector<int> records() {
        std::vector<int> out;
        for (int row : disk_table_of(table_id::cdri).select(str("cid"), str("seg@pbx"))) out.push_back(row);
        return out;
    }
    static std::string record(int row, const char* name) {
        return std::string(disk_table_of(table_id::cdri).get(row, str(name)).view());
    }
    static int32_t extension_account(const char* name) {
        db_table& users = memory_table(table_id::users);
        int32_t account = users.new_row(false);
        users.set(account, str("type"), str("extensions"), db_write::none);
        db_table& aliases = memory_table(table_id::user_alias);
        int alias = aliases.new_row(false);
        aliases.set(alias, str("domain"), str("1"), db_write::none);
        aliases.set(alias, str("name"), str(name), db_write::none);
        aliases.set(alias, str("user"), str(account, 0), db_write::none);
        return account;
    }
    static inline std::vector<std::string> events;
    call_state_services saved;
};

// A call that waits 2 s, rings 3 s and talks 5 s gives one record with the
// three times in milliseconds; the agent that answered is not listed as
// having missed it, and its last call 12 hours ago leaves the idle time
// empty.
TEST_F(state_times, one_segment_gives_one_record) {
    test_call t = make_call("acd", 1);
    db_table& c = memory_table(table_id::cobjs);
    c.set(t.call, str("id"), str("seg@pbx"), db_write::none);
    c.set(t.call, str("missed"), str("12 13"), db_write::none);
    c.set(t.call, str("iu"), str("7"), db_write::none);
    disk_table& cdre = disk_table_of(table_id::cdre);
    int earlier = cdre.new_row(false);
    cdre.set(earlier, str("u"), str("13"), false);
    cdre.set(earlier, str("c"), str("1699956000.000"), false);
    cdre.set(earlier, str("e"), str("1699956805.000"), true);  // 12 h before the talk starts

    update_call_state_times(t.call, str("dw"));
    EXPECT_EQ(column(t.call, "ss"), "1700000000.000");
    advance_clock_ms(1995);
    update_call_state_times(t.call, str("dr"));
    advance_clock_ms(3005);
    update_call_state_times(t.call, str("dt"));
    c.set(t.call, str("ia"), str("13"), db_write::none);
    advance_clock_s(5);
    update_call_state_times(t.call, str("dt"));  // the same state again changes nothing
    c.set(t.call, str("hs"), str("1700000008.500"), db_write::none);
    update_call_state_times(t.call, str());

    disk_table& cdri = disk_table_of(table_id::cdri);
    ASSERT_EQ(cdri.size(), 1u);
    int row = records().front();
    EXPECT_EQ(record(row, "y"), "acd");
    EXPECT_EQ(record(row, "u"), "7");
    EXPECT_EQ(record(row, "e"), "13");
    EXPECT_EQ(record(row, "s"), "1700000000.000");
    EXPECT_EQ(record(row, "ds"), "20231114");
    EXPECT_EQ(record(row, "di"), "1995");
    EXPECT_EQ(record(row, "dr"), "3005");
    EXPECT_EQ(record(row, "dt"), "5000");
    EXPECT_EQ(record(row, "dh"), "1500");
    EXPECT_EQ(record(row, "dl"), "");
    EXPECT_EQ(record(row, "im"), "12");
    for (const char* name : {"ss", "st", "ds", "dw", "dr", "dt", "dh", "hs", "missed"})
        EXPECT_EQ(column(t.call, name), "") << name;

    // Ending again writes nothing; less than 12 hours gives the idle time.
    update_call_state_times(t.call, str());
    EXPECT_EQ(cdri.size(), 1u);
    cdre.set(earlier, str("e"), str("1699956811.000"), true);
    update_call_state_times(t.call, str("dt"));
    c.set(t.call, str("ia"), str("13"), db_write::none);
    advance_clock_s(1);
    update_call_state_times(t.call, str());
    ASSERT_EQ(cdri.size(), 2u);
    EXPECT_EQ(record(records().back(), "dl"), "43199000");
}

// A change stamped with its event's moment: the ring ends when the agent
// answered, though the clock moved on while the answer's files were
// written (a busy disk), and the talk starts there.
TEST_F(state_times, a_change_counts_from_the_moment_of_its_event) {
    test_call t = make_call("acd", 1);
    memory_table(table_id::cobjs).set(t.call, str("id"), str("seg@pbx"), db_write::none);
    update_call_state_times(t.call, str("dr"));
    advance_clock_ms(6);
    const uint64_t answered = now_ms();
    advance_clock_ms(1200);
    update_call_state_times(t.call, str("dt"), answered);
    EXPECT_EQ(column(t.call, "dr"), "6");
    EXPECT_EQ(column(t.call, "ds"), "1700000000.006");
    advance_clock_ms(1794);
    update_call_state_times(t.call, str());
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(record(records().front(), "dr"), "6");
    EXPECT_EQ(record(records().front(), "dt"), "2994");
}

// An outbound external call of a local account: the ringing record and
// pop-up, then at its talked end the final record and "call-dialed"; an
// inbound call from outside that was answered: the record of the answering
// account and "call-hungup", unless it went to a mailbox or was missed.
TEST_F(state_times, crm_and_script_events) {
    int32_t extension = extension_account("201");
    test_call out = make_call("extcall", 1);
    db_table& c = memory_table(table_id::cobjs);
    c.set(out.call, str("from"), str("<sip:201@alpha>"), db_write::none);
    c.set(out.call, str("to"), str("<sip:4930123@alpha>"), db_write::none);
    update_call_state_times(out.call, str("dr"));
    std::string a = std::to_string(extension);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "web " + a + R"( { "action": "crmcall", "direction":"Outbound", "number":"4930123" })",
                          "crm Outbound 4930123 0"}));
    events.clear();
    update_call_state_times(out.call, str("dt"));
    advance_clock_s(2);
    update_call_state_times(out.call, str());
    EXPECT_EQ(events, (std::vector<std::string>{"crm Outbound 4930123 2000 final", "call-dialed " + a}));

    struct inbound_case {
        const char* type;
        const char* result;
        std::vector<std::string> expected;
    } cases[] = {
        {"attendant", "", {"crm Inbound 0301234 1000 final", "call-hungup " + a}},
        {"mailbox", "", {"crm Inbound 0301234 1000 final"}},
        {"attendant", "missed", {"crm Inbound 0301234 1000 final"}},
    };
    for (const inbound_case& k : cases) {
        events.clear();
        test_call in = make_call(k.type, 1);
        c.set(in.call, str("from"), str("\"Caller\" <sip:0301234@trunk.example>"), db_write::none);
        c.set(in.call, str("ia"), str(extension, 0), db_write::none);
        update_call_state_times(in.call, str("dt"));
        c.set(in.call, str("tr"), str(k.result), db_write::none);
        advance_clock_s(1);
        update_call_state_times(in.call, str());
        EXPECT_EQ(events, k.expected) << k.type << " " << k.result;
    }
    // A call between local accounts raises nothing.
    events.clear();
    test_call local = make_call("attendant", 1);
    c.set(local.call, str("from"), str("<sip:201@alpha>"), db_write::none);
    update_call_state_times(local.call, str("dt"));
    advance_clock_s(1);
    update_call_state_times(local.call, str());
    EXPECT_TRUE(events.empty());
}

}  // namespace
