// The monthly invoice: billed calls by type key less what the key includes,
// average counts prorated in the first month, the rows deleted only after
// the script ran, and the answers of a provider run.
#include "billing/monthly_invoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../accounts/account_fixture.h"
#include "../log_capture.h"
#include "billing/billing_script.h"
#include "billing/usage_readouts.h"
#include "core/json.h"
#include "db/disk_table.h"

namespace {

// Each entry starts with the connection number and a blank, then the JSON.
std::vector<std::string> scripts;  // the invoice texts handed to the script
bool script_succeeds = true;
std::vector<std::string> answers;  // "connection code reason type body"

// Stands in for the script host. The text is stored before the result is returned, so a run that
// is made to fail is recorded too.
bool record_invoice(int32_t, const str& json, int32_t connection) {
    scripts.push_back(std::to_string(connection) + " " + std::string(json.view()));
    return script_succeeds;
}

// Connection 9 is the one that exists here; an answer to another number returns false and leaves
// no entry.
bool record_answer(int32_t connection, int32_t code, const str& reason, const str& type, const str& body) {
    if (connection != 9) return false;
    answers.push_back(std::to_string(connection) + " " + std::to_string(code) + " " + std::string(reason.view()) +
                      " [" + std::string(type.view()) + "] " + std::string(body.view()));
    return true;
}

struct billed_call {
    const char* type;
    int minutes;
    const char* cost;
    const char* rate;
};

// The fakes write to the globals above, so a test reads there what the invoice code handed out.
// Tests that loop over cases call `SetUp` again for each one, which is why it has to reset
// everything a case may have changed.
struct invoice_world : account_world {
    int32_t plan = 0;

    // The base goes first, because the plan and the domain's settings are written on top of its
    // accounts.
    void SetUp() override {
        account_world::SetUp();
        scripts.clear();
        answers.clear();
        script_succeeds = true;
        billing_script_services_to_install().bill_month = record_invoice;
        invoice_answer_services_to_install().answer_connection = record_answer;
        // The plan's `data` is expected again in the invoice as the customer's `config`.
        plan = row(table_id::billcfg, {{"name", "basic"}, {"data", "{\"ext\":5}"}});
        // The domain refers to its plan by row number, stored as text.
        memory_table(table_id::domains).set(domain, str("bill_plan"), str(plan, 0), db_write::none);
        // Billed rows left by an earlier case would otherwise be added to the sums and counts of
        // the next.
        disk_table_of(table_id::billcdr).delete_all();
        // 2024-03-07 12:00 GMT.
        hand_wall_ms = 1709812800000;
    }
    // The installed services outlive the fixture, so they are put back to their defaults; a later
    // test would otherwise still reach these fakes.
    void TearDown() override {
        billing_script_services_to_install() = billing_script_services{};
        invoice_answer_services_to_install() = invoice_answer_services{};
        account_world::TearDown();
    }
    // `key` is the month as year * 100 + month, so 202403 is March 2024.
    static void bill(int32_t d, int32_t key, const billed_call& c) {
        disk_table& billed = disk_table_of(table_id::billcdr);
        int row = billed.new_row(false);
        billed.set(row, str("d"), str(d, 0), false);
        billed.set(row, str("y"), str(key, 0), false);
        billed.set(row, str("t"), str(c.type), false);
        billed.set(row, str("m"), str(c.minutes, 0), false);
        billed.set(row, str("c"), str(c.cost), false);
        billed.set(row, str("r"), str(c.rate), true);
    }
    // Counts the domain's rows of every month, not just those of the month being invoiced.
    static int32_t billed_rows(int32_t d) { return disk_table_of(table_id::billcdr).count(str("d"), str(d, 0)); }
    // `read` is the number of readouts taken in the month and `sums` holds the totals over them,
    // so an average is a sum divided by `read`.
    int32_t month_row(int year, int month, int read, std::initializer_list<std::pair<const char*, const char*>> sums) {
        int32_t r = row(table_id::billdata, {{"domain", std::to_string(domain)},
                                             {"year", std::to_string(year)},
                                             {"month", std::to_string(month)},
                                             {"read", std::to_string(read)}});
        for (const auto& [column, value] : sums)
            memory_table(table_id::billdata).set(r, str(column), str(value), db_write::none);
        return r;
    }
};

TEST_F(invoice_world, billed_calls_less_what_the_type_includes) {
    struct type_case {
        const char* name;
        std::vector<billed_call> calls;
        int minutes;
        const char* cost;
        const char* rate;
    };
    for (const type_case& c : {
             type_case{"included minutes at the shared rate",
                       {{"mobile/100", 60, "6.00", "0.10"}, {"mobile/100", 70, "7.00", "0.10"}},
                       30,
                       "3",
                       "0.10"},
             type_case{"an included amount",
                       {{"mobile/100/5", 60, "6.00", "0.10"}, {"mobile/100/5", 70, "7.00", "0.10"}},
                       30,
                       "8",
                       "0.10"},
             type_case{"mixed rates subtract no amount",
                       {{"mobile/100", 60, "6.00", "0.10"}, {"mobile/100", 70, "8.40", "0.12"}},
                       30,
                       "14.4",
                       ""},
             type_case{"fewer minutes than included", {{"mobile/100", 40, "4", "0.10"}}, -60, "-6", "0.10"},
             type_case{"no included part", {{"fixed", 12, "1.20", ""}, {"fixed", 3, "0.30", ""}}, 15, "1.5", ""},
         }) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const billed_call& call : c.calls) bill(domain, 202403, call);
        // A row of the month before and one of another domain, both of the same type; their 1000
        // minutes would show at once if either were counted.
        bill(domain, 202402, {c.calls[0].type, 1000, "1000", "1"});
        bill(other, 202403, {c.calls[0].type, 1000, "1000", "1"});
        auto types = month_call_types(domain, 2024, 3);
        // The next line takes the first element, so the test has to stop here if the map is empty.
        ASSERT_EQ(types.size(), 1u);
        const call_type_usage& usage = types.begin()->second;
        EXPECT_EQ(usage.minutes, c.minutes);
        EXPECT_EQ(std::string(usage.cost.to_str().view()), c.cost);
        EXPECT_EQ(std::string(usage.rate.view()), c.rate);
    }
}

// `extf` is what remains of `ext` without `extm` and `extt`: (300 - 30 - 30) / 30 = 8. February
// 2024 has 29 days, and a start on the 10th leaves 20 of them, counting the 10th itself, so values
// are multiplied by 20/29. `parameter1` is prorated as well, 29 to 20, but not divided by the
// readouts.
TEST_F(invoice_world, averages_are_prorated_in_the_first_month) {
    struct average_case {
        const char* name;
        const char* billing_start;
        int month;
        int read;
        double ext, extf, parameter1;
    };
    for (const average_case& c : {
             average_case{"no readout gives 0", "", 3, 0, 0, 0, 29},
             average_case{"sums divided by the readouts", "", 3, 30, 10, 8, 29},
             average_case{"February of a start on the 10th", "2024-02-10", 2, 30, 10 * 20.0 / 29, 8 * 20.0 / 29, 20},
             average_case{"March after that start", "2024-02-10", 3, 30, 10, 8, 29},
         }) {
        SCOPED_TRACE(c.name);
        SetUp();
        memory_table(table_id::domains).set(domain, str("billing_start"), str(c.billing_start), db_write::none);
        memory_table(table_id::domains).set(domain, str("parm1"), str("29"), db_write::none);
        // The sums are set even when `read` is 0, so that case shows that nothing is divided by
        // zero and the average is 0.
        int32_t r = month_row(2024, c.month, c.read, {{"ext", "300"}, {"extm", "30"}, {"extt", "30"}});
        json_value invoice(monthly_invoice_json(domain, r, 2024, c.month, str(), 0));
        auto number = [&](const char* name) { return invoice.members().at(str(name)).number(); };
        EXPECT_NEAR(number("ext"), c.ext, 1e-9);
        EXPECT_NEAR(number("extf"), c.extf, 1e-9);
        EXPECT_NEAR(number("parameter1"), c.parameter1, 1e-9);
        EXPECT_EQ(number("parameter2"), 0);
        EXPECT_EQ(invoice.get_string(str("action")), "month");
        // The plan's data is passed on as a string holding JSON, not as a nested object.
        EXPECT_EQ(invoice.get_object(str("customer")).get_string(str("config")), "{\"ext\":5}");
        EXPECT_EQ(invoice.get_object(str("customer")).get_string(str("name")), "pbx.example");
        EXPECT_FALSE(invoice.has_string(str("provider")));
    }
}

// Rows go only after the script ran; a test run keeps them, and so do a
// script error and a system without a script host.
TEST_F(invoice_world, billed_calls_are_deleted_only_after_a_final_run_that_succeeded) {
    struct run_case {
        const char* name;
        bool preview;
        bool host;
        bool succeeds;
        // Of the two March rows of `domain`; the February row is not included.
        int rows_left;
    };
    for (const run_case& c : {
             run_case{"final run", false, true, true, 0},
             run_case{"test run", true, true, true, 2},
             run_case{"script error", false, true, false, 2},
             run_case{"no script host", false, false, true, 2},
         }) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Must follow `SetUp`, which sets the flag back to true and installs the host again.
        script_succeeds = c.succeeds;
        if (!c.host) billing_script_services_to_install().bill_month = nullptr;
        bill(domain, 202403, {"mobile", 1, "1", "1"});
        bill(domain, 202403, {"fixed", 1, "1", "1"});
        // This row and the next must survive every run: one belongs to another month, the other to
        // another domain.
        bill(domain, 202402, {"mobile", 1, "1", "1"});
        bill(other, 202403, {"mobile", 1, "1", "1"});
        log_capture log(log_category::bill, 2);
        generate_monthly_invoice(domain, month_row(2024, 3, 1, {}), 2024, 3, c.preview, str(), 0);
        // The added 1 is the February row.
        EXPECT_EQ(billed_rows(domain), c.rows_left + 1);
        EXPECT_EQ(billed_rows(other), 1);
        // The log speaks of kept rows only when a final run could not delete them; a test run
        // keeps them without a message.
        EXPECT_EQ(log.text().find("kept") != std::string::npos, !c.preview && !(c.host && c.succeeds));
    }
}

TEST_F(invoice_world, runs_of_the_current_month_and_provider_answers) {
    invoice_test_run(domain);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].find("\"settings\":{\"year\":2024,\"month\":3}"), std::string::npos) << scripts[0];
    // Year, month and day come from the clock set in `SetUp`, 7 March 2024.
    int32_t r = billdata_row(domain, 2024, 3);
    ASSERT_NE(r, 0);
    EXPECT_EQ(std::string(memory_table(table_id::billdata).get(r, str("day")).view()), "7");

    invoice_provider_run(domain, true, 9);
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[1].rfind("9 ", 0), 0u);
    // The request's connection is also in the JSON as `id`, the number an answer has to name.
    EXPECT_NE(scripts[1].find(",\"provider\":\"api\",\"id\":9}"), std::string::npos) << scripts[1];

    // A 200 passes the body on as JSON. The 500 goes out as a 404 without type or body, so
    // "broken" does not reach the requester, and the answer for connection 8 is not recorded.
    answer_invoice_request(9, 200, str("{\"total\":1}"));
    answer_invoice_request(9, 500, str("broken"));
    answer_invoice_request(8, 200, str("gone"));
    EXPECT_EQ(answers, (std::vector<std::string>{"9 200 Ok [application/json] {\"total\":1}", "9 404 Not Found [] "}));

    // Without a valid plan nothing runs and the request is answered 404.
    answers.clear();
    // No plan has row 99. The script is not called, so `scripts` stays at two entries, and the 404
    // comes from the run itself.
    memory_table(table_id::domains).set(domain, str("bill_plan"), str("99"), db_write::none);
    invoice_provider_run(domain, false, 9);
    EXPECT_EQ(scripts.size(), 2u);
    EXPECT_EQ(answers, std::vector<std::string>{"9 404 Not Found [] "});
}

}  // namespace
