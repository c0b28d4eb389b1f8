// Prepaid charging ticks against the credit columns: connect charge, the
// interval's price, running cost, beeps, advice of charge, and the end of
// the call with 402 when the credit runs out.
#include "calls/prepaid_charging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "billing/installs.h"
#include "channel/item_tags.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// Every test starts from one connected call with two legs: the phone on port 11 and the trunk leg
// on port 12. The billed account, the price of 0.05 and the rate sit on the trunk leg only, while
// the tests pass the phone's row to charge_call, so the tick has to find the trunk leg through the
// call both refer to.
struct prepaid_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        use_hand_clock();
        reset_registry_for_test();
        install_billing();
        poster_capture::install();
        // Advice of charge goes through the server command handler, so it needs its own capture to
        // show up among the drained commands.
        set_srv_command_handler(srv_command::soap_send_aoc, poster_capture::keep<srv_command::soap_send_aoc>);
        // Must follow install_billing, which fills the same services object and would put the real
        // XML body back.
        prepaid_services_to_install().aoc_d_xml = [](const str& currency, const str& amount) {
            return str("aoc %s %s", format_arg_str(currency), format_arg_str(amount));
        };
        // Rows are added until id 1 exists, so running SetUp again within a test adds none.
        db_table& domains = memory_table(table_id::domains);
        while (!domains.exists(1)) domains.new_row(false);
        db_table& users = memory_table(table_id::users);
        while (!users.exists(5)) users.new_row(false);
        users.set(5, str("domain"), str("1"), db_write::none);
        db_table& c = memory_table(table_id::cobjs);
        call = c.new_row(false);
        c.set(call, str("domain"), str("1"), db_write::none);
        c.set(call, str("id"), str("pre@pbx"), db_write::none);
        c.set(call, str("state"), str("connected"), db_write::none);
        db_table& l = memory_table(table_id::legs);
        phone = l.new_row(false);
        // The call's row number, written as text, ties the leg to its call.
        l.set(phone, str("ref"), str(call, 0), db_write::none);
        l.set(phone, str("id"), str("11"), db_write::none);
        l.set(phone, str("state"), str("connected"), db_write::none);
        trunk = l.new_row(false);
        l.set(trunk, str("ref"), str(call, 0), db_write::none);
        l.set(trunk, str("id"), str("12"), db_write::none);
        l.set(trunk, str("trunk"), str("3"), db_write::none);
        l.set(trunk, str("state"), str("connected"), db_write::none);
        l.set(trunk, str("cu"), str("5"), db_write::none);
        l.set(trunk, str("cp"), str("0.05"), db_write::none);
        l.set(trunk, str("cd"), str("60"), db_write::none);
        l.set(trunk, str("rate"), str("Germany mobile"), db_write::none);
    }
    // Due timers run once, then again 20 seconds later on the hand clock, so that timers the test
    // left pending within that span fire here and not in the next test.
    void TearDown() override {
        prepaid_services_to_install() = prepaid_services{};
        run_due_timers(http_thread_queue);
        hand_clock_ns += 20000000000;
        run_due_timers(http_thread_queue);
    }
    static std::string value(table_id t, int row, const char* column) {
        return std::string(memory_table(t).get(row, str(column)).view());
    }
    // Commands posted since the last look: "play <file>", "aoc <port>",
    // "end <port> <code>".
    static std::vector<std::string> posted() {
        // Draining empties the capture, so a drain before the step under test discards what the
        // setup posted. Commands other than the ones picked out here are dropped: a 65 for port 11
        // with state code 402 becomes "end 11 402".
        std::vector<std::string> out;
        for (const posted_command& c : poster_capture::drain()) {
            if (c.command == 74) out.push_back("play " + c.at(msg_tag::play_list));
            if (c.command == 65) out.push_back("end " + c.at(msg_tag::port) + " " + c.at(msg_tag::state_code));
        }
        return out;
    }
    // Row numbers, set anew by each SetUp.
    int call = 0, phone = 0, trunk = 0;
};

TEST_F(prepaid_fixture, ticks_take_the_connect_charge_then_the_price) {
    memory_table(table_id::users).set(5, str("credit"), str("1"), db_write::none);
    // On the first tick the credit pays the connect charge alone, 1 - 0.2 = 0.8, yet the running
    // cost on the trunk leg already counts the 0.05 of the interval.
    charge_call(call, phone, str("11"), str("0.2"), true, true);
    EXPECT_EQ(value(table_id::users, 5, "credit"), "0.8");  // the connect charge only
    EXPECT_EQ(value(table_id::legs, trunk, "cc"), "0.05");
    // A later tick has no connect charge and takes the price: 0.8 - 0.05 = 0.75, and the running
    // cost grows to 0.1.
    charge_call(call, phone, str("11"), str(), false, true);
    EXPECT_EQ(value(table_id::users, 5, "credit"), "0.75");
    EXPECT_EQ(value(table_id::legs, trunk, "cc"), "0.1");
    charge_call(call, phone, str("11"), str(), false, false);  // counts, takes nothing
    EXPECT_EQ(value(table_id::users, 5, "credit"), "0.75");
    EXPECT_EQ(value(table_id::legs, trunk, "cc"), "0.15");
}

TEST_F(prepaid_fixture, exhausted_credit_ends_the_call_with_payment_required) {
    struct exhaust_case {
        const char* name;
        const char* credit;
        const char* connect;
        bool first;
    } cases[] = {
        {"interval", "0.04", "", false},
        {"connect charge", "0.1", "0.2", true},
    };
    for (const exhaust_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tick ends the call, so each case needs a fresh one. SetUp and TearDown are called by
        // hand in pairs, in addition to the pair the framework runs around the test.
        SetUp();
        memory_table(table_id::users).set(5, str("credit"), str(c.credit), db_write::none);
        poster_capture::drain();
        charge_call(call, phone, str("11"), str(c.connect), c.first, true);
        // Both legs are ended, the phone first, and the comparison is exact, so a beep played in
        // the same tick would fail it.
        EXPECT_EQ(posted(), (std::vector<std::string>{"end 11 402", "end 12 402"}));
        EXPECT_EQ(value(table_id::legs, phone, "state"), "terminated");
        EXPECT_EQ(value(table_id::users, 5, "credit"), c.credit);  // nothing of the tick taken
        // A refused tick leaves the running cost unwritten too, not at 0.05.
        EXPECT_EQ(value(table_id::legs, trunk, "cc"), "");
        TearDown();
    }
}

TEST_F(prepaid_fixture, an_account_without_credit_is_never_cut_off) {
    // Neither the account nor its domain has credit here, which means no limit, not a credit of
    // zero. The three ticks still add up the cost, 3 x 0.05 = 0.15.
    for (int i = 0; i < 3; ++i) charge_call(call, phone, str("11"), str(), i == 0, true);
    EXPECT_EQ(value(table_id::legs, phone, "state"), "connected");
    EXPECT_EQ(value(table_id::legs, trunk, "cc"), "0.15");
    // The domain's credit stands in for an account without its own.
    memory_table(table_id::domains).set(1, str("credit"), str("0.01"), db_write::none);
    // The domain's 0.01 is less than the price of 0.05, so this tick ends the same call that ran
    // freely before.
    charge_call(call, phone, str("11"), str(), false, true);
    EXPECT_EQ(value(table_id::legs, phone, "state"), "terminated");
}

// With "always" a normal tick plays bi_charge1.wav and a low credit bi_charge3.wav; with no
// setting only the low one sounds, and "never" silences even that. Low is judged after the debit:
// 0.06 - 0.05 leaves 0.01, which cannot pay another interval, while 1 leaves 0.95.
TEST_F(prepaid_fixture, beeps_follow_the_domains_setting) {
    struct beep_case {
        const char* setting;
        const char* credit;
        bool first;
        const char* expected;
    } cases[] = {
        {"never", "0.06", false, ""}, {"always", "1", false, "play bi_charge1.wav"},
        {"always", "1", true, ""},    {"always", "0.06", false, "play bi_charge3.wav"},  // 0.01 left: below one price
        {"", "1", false, ""},         {"", "0.06", false, "play bi_charge3.wav"},
    };
    // The cases share one call, which works because every credit listed covers at least one price;
    // a case that ran out would terminate the leg for those after it.
    for (const beep_case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.credit);
        memory_table(table_id::domains).set(1, str("charge_beep"), str(c.setting), db_write::none);
        memory_table(table_id::users).set(5, str("credit"), str(c.credit), db_write::none);
        ctrl_write_registry(setting_aoc_policy, str("false"), false);
        poster_capture::drain();
        charge_call(call, phone, str("11"), str(), c.first, true);
        std::vector<std::string> want;
        // An empty expectation means no beep at all, so the wanted list stays empty.
        if (*c.expected) want.push_back(c.expected);
        // Only play commands count, and the directory in front of the file name is cut off.
        std::vector<std::string> got;
        for (const std::string& p : posted())
            if (p.starts_with("play")) got.push_back("play " + p.substr(p.find("bi_charge")));
        EXPECT_EQ(got, want);
    }
}

// "flat" sends advice only when the rate name has no slash part, "true" sends it for either kind
// of rate, and "false" sends none.
TEST_F(prepaid_fixture, advice_of_charge_goes_to_the_local_devices_by_policy) {
    struct aoc_case {
        const char* policy;
        const char* rate;
        bool sent;
    } cases[] = {
        {"flat", "Germany mobile", true},
        {"flat", "Germany mobile/peak", false},
        {"true", "Germany mobile/peak", true},
        {"false", "Germany mobile", false},
    };
    for (const aoc_case& c : cases) {
        SCOPED_TRACE(std::string(c.policy) + " " + c.rate);
        ctrl_write_registry(setting_aoc_policy, str(c.policy), false);
        memory_table(table_id::legs).set(trunk, str("rate"), str(c.rate), db_write::none);
        poster_capture::drain();
        // The last argument is false, so nothing is debited and the call cannot end; the advice is
        // still expected.
        charge_call(call, phone, str("11"), str(), true, false);
        int aoc = 0;
        for (const posted_command& p : poster_capture::drain()) {
            if (p.command != static_cast<int>(srv_command::soap_send_aoc)) continue;
            ++aoc;
            EXPECT_EQ(p.at(msg_tag::port), "11");  // never the trunk leg
        }
        // Exactly one message per tick: a second one to the trunk leg would fail here as well.
        EXPECT_EQ(aoc, c.sent ? 1 : 0);
    }
}

// The lookup is built up from the lowest choice to the highest, setting one more column before
// each check, so the order of the steps matters.
TEST_F(prepaid_fixture, ringback_files_by_busy_state_and_existence) {
    // The process id keeps test processes running at the same time out of each other's files.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ringback-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The stream is a temporary, so the file is written and closed before its path is returned.
    auto make = [&](const char* name, const char* content) {
        std::ofstream((dir / name).string()) << content;
        return str((dir / name).string().c_str());
    };
    str own = make("own.wav", "x"), busy = make("busy.wav", "x"), domain_rb = make("domain.wav", "x");
    str empty = make("empty.wav", "");
    db_table& audio = memory_table(table_id::audiofiles);
    // This row's name holds the path of busy.wav; the account later refers to it by row number, so
    // the lookup has to turn an id into a path.
    int file_row = audio.new_row(false);
    audio.set(file_row, str("name"), busy, db_write::none);
    db_table& users = memory_table(table_id::users);
    db_table& domains = memory_table(table_id::domains);
    EXPECT_EQ(get_ringback_file(5), "$t/ringback.wav");
    domains.set(1, str("rb"), domain_rb, db_write::none);
    EXPECT_EQ(get_ringback_file(5), domain_rb);
    users.set(5, str("rf"), empty, db_write::none);  // empty files are passed over
    EXPECT_EQ(get_ringback_file(5), domain_rb);
    users.set(5, str("rf"), own, db_write::none);
    EXPECT_EQ(get_ringback_file(5), own);
    // In a connected call the busy ringback comes first: an audio file id.
    users.set(5, str("rb"), str(file_row, 0), db_write::none);
    // No leg belongs to account 5 yet, so the busy file is not used even though it is set.
    EXPECT_EQ(get_ringback_file(5), own);
    // The phone leg is already connected; giving it extension 5 is all that makes the account
    // busy.
    memory_table(table_id::legs).set(phone, str("ext"), str("5"), db_write::none);
    EXPECT_EQ(get_ringback_file(5), busy);
    // Both busy choices now fail, the account's because the file does not exist and the domain's
    // because it is empty, so the lookup falls back to the ordinary ringback although the account
    // is still in a call.
    users.set(5, str("rb"), str("/nonexistent/ring.wav"), db_write::none);
    domains.set(1, str("rbb"), empty, db_write::none);
    EXPECT_EQ(get_ringback_file(5), own);
    std::filesystem::remove_all(dir);
}

}  // namespace
