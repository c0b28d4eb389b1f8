// The records of an ended leg: the trunk CDR, recording rows and targets
// of `write_leg_cdr`, the extension rows with their call types, idle
// times, hidden duplicates and limit, and the billed-call records with
// their trimming.
#include "billing/leg_cdr.h"

#include "../log_capture.h"
#include "billing/billed_calls.h"
#include "billing/call_snapshot.h"
#include "billing/extension_cdr.h"
#include "billing/mos_charts.h"
#include "calls/recording_list.h"
#include "cdr_world.h"

namespace {

struct leg_records : cdr_world {
    disk_table& cdre = disk_table_of(table_id::cdre);
    disk_table& cdrt = disk_table_of(table_id::cdrt);
    disk_table& recs = disk_table_of(table_id::recs);
    disk_table& billed = disk_table_of(table_id::billcdr);

    // A leg of the fixture's call, hung up with its snapshot.
    int32_t leg(const std::vector<std::pair<const char*, std::string>>& cells) {
        db_table& legs = memory_table(table_id::legs);
        int32_t id = legs.new_row(false);
        legs.set(id, str("ref"), str(call, 0), db_write::none);
        legs.set(id, str("cid"), str("leg@pbx"), db_write::none);
        legs.set(id, str("start"), str("1709813000.250"), db_write::none);
        for (const auto& [column, value] : cells) legs.set(id, str(column), str(value.c_str()), db_write::none);
        legs.set(id, str("cdrinfo"), call_cdr_snapshot(call), db_write::none);
        return id;
    }
    std::string cell(disk_table& t, int row, const char* column) { return text(t.get(row, str(column))); }
};

TEST_F(leg_records, a_trunk_leg_leaves_its_trunk_cdr_recordings_and_billed_call) {
    std::vector<recording_entry> list(4);
    list[0].filename = str("recordings/a.wav");
    list[0].codec = str("pcmu");
    list[0].duration = str("9");
    list[0].extension = a201;
    list[1].filename = str("sip:recorder@example.com");
    list[2].filename = str("trunk:7");
    list[3].filename = str("recordings/b.wav");
    list[3].group = group;
    int32_t l = leg({{"trunk", std::to_string(trunk)},
                     {"ext", std::to_string(a201)},
                     {"connect", "1709813040.000"},
                     {"cr", "<sip:4930123456@carrier>"},
                     {"cl", "<sip:201@sales>"},
                     {"cc", "0.10"},
                     {"cp", "0.05"},
                     {"cd", "60"},
                     {"rate", "Germany"},
                     {"code", "200"},
                     {"stat", "LocalMetrics:\r\nQualityEst:MOSCQ=4.2\r\n"},
                     {"reci", std::string(recording_list_json(list).view())}});
    write_leg_cdr(call, l);
    int t = cdrt.first();
    ASSERT_GT(t, 0);
    EXPECT_EQ(cell(cdrt, t, "cid"), "call-1@pbx");
    EXPECT_EQ(cell(cdrt, t, "i"), std::to_string(trunk));
    EXPECT_EQ(cell(cdrt, t, "o"), "O");
    EXPECT_EQ(cell(cdrt, t, "u"), "0.10");
    EXPECT_EQ(cell(cdrt, t, "e"), "1709813109.000");
    EXPECT_EQ(cell(cdrt, t, "mos"), "42");
    EXPECT_EQ(cell(cdrt, t, "y"), "extcall");
    // Only the local files have rows.
    ASSERT_EQ(recs.size(), 2u);
    int r = recs.first();
    EXPECT_EQ(cell(recs, r, "f"), "recordings/a.wav");
    EXPECT_EQ(cell(recs, r, "r"), "20240307");
    EXPECT_EQ(cell(recs, r, "e"), std::to_string(a201));
    EXPECT_EQ(cell(recs, r, "a"), "");
    EXPECT_EQ(cell(recs, r, "D"), "9");
    EXPECT_EQ(cell(recs, r, "C"), "pcmu");
    EXPECT_EQ(cell(recs, recs.next(r), "a"), std::to_string(group));
    // 69 s at 60 s intervals: two units.
    ASSERT_EQ(billed.size(), 1u);
    int b = billed.first();
    EXPECT_EQ(cell(billed, b, "m"), "2");
    EXPECT_EQ(cell(billed, b, "r"), "0.05");
    EXPECT_EQ(cell(billed, b, "l"), "2024-03-07;14:03:20;201;4930123456;0.05;0.10\n");
    // The extension's row, and the leg in every quality history.
    EXPECT_EQ(cdre.size(), 1u);
    EXPECT_EQ(text(system_mos_json(cdr_world_now_s * 1000)).find("{\"2"), 0u);
}

TEST_F(leg_records, a_leg_without_trunk_or_extension_serves_only_the_targets_for_every_leg) {
    memory_table(table_id::domains)
        .set(domain, str("cdr_adr"), str("filet:t.csv file:all.csv\nfile:skipped.csv file:after.csv\tFILE:upper.csv"),
             db_write::none);
    setting(setting_soap_cdr_adr, " file:all.csv webcdr:x.example mongodb:y ");
    int32_t l = leg({{"stat", "no report"}, {"cc", "0.10"}, {"cn", "0.50"}, {"rate", "Local"}});
    write_leg_cdr(call, l);
    EXPECT_EQ(cdrt.size(), 0u);
    EXPECT_EQ(cdre.size(), 0u);
    EXPECT_EQ(cell(billed, billed.first(), "m"), "0");  // never answered
    EXPECT_EQ(cell(billed, billed.first(), "r"), ""); // a connect charge: no price
    EXPECT_FALSE(file_exists(str("t.csv")));
    for (const char* name : {"skipped.csv", "after.csv", "upper.csv"}) EXPECT_TRUE(file_exists(str(name))) << name;
    std::string all = text(read_file(str("all.csv"), true));
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 3) << "served from both lists";
    EXPECT_EQ(text(system_mos_json(cdr_world_now_s * 1000)), "{}");
}

struct extension_case {
    const char* name;
    const char* direction;  // the leg's "inbound"
    bool connected;
    const char* missed;  // the call's missed list; "ext" names the extension
    const char* type;
};

TEST_F(leg_records, the_call_type_letter) {
    const extension_case cases[] = {
        {"placed", "true", true, "ext", "d"},
        {"received", "false", true, "", "r"},
        {"missed", "false", false, "ext", "m"},
        {"another one missed", "false", false, "99", "r"},
    };
    for (const extension_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string missed = std::string(c.missed) == "ext" ? "5 " + std::to_string(a201) : c.missed;
        memory_table(table_id::cobjs).set(call, str("missed"), str(missed.c_str()), db_write::none);
        std::vector<std::pair<const char*, std::string>> cells{{"ext", std::to_string(a201)},
                                                               {"inbound", c.direction}};
        if (c.connected) cells.push_back({"connect", "1709813001.000"});
        write_leg_cdr(call, leg(cells));
        int row = cdre.last();
        EXPECT_EQ(cell(cdre, row, "ct"), c.type);
        EXPECT_EQ(cell(cdre, row, "sd"), "20240307");
        cdre.delete_all();
    }
}

// A call the mailbox took for 201 ("type" "mailbox", "iu" 201) is in 201's
// list: the unanswered row of a phone of 201's that rang is marked so, and
// without one 201 gets a row of its own, received (missed when the call
// says so, read when a message was left), never connected.  201 calling
// its own box, or a box of an account that is no extension, add nothing.
TEST_F(leg_records, a_call_the_mailbox_took_is_in_the_owners_list) {
    const struct {
        const char* name;
        bool owner_rang;
        const char* caller;  // "202" or "201", the caller leg's extension
        const char* box;     // "201" or "group"
        bool missed, message_left;
        size_t owner_rows;
        const char* type;
        const char* read;
    } cases[] = {
        {"no phone of 201's rang", false, "202", "201", false, false, 1, "r", ""},
        {"missed, a message left", false, "202", "201", true, true, 1, "m", "true"},
        {"missed, no message", false, "202", "201", true, false, 1, "m", ""},
        {"201's phone rang", true, "202", "201", false, false, 1, "r", ""},
        {"201 calls its own box", false, "201", "201", false, false, 1, "d", ""},
        {"the box of a group", false, "202", "group", false, false, 0, "", ""},
    };
    db_table& cobjs = memory_table(table_id::cobjs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t box = std::string(c.box) == "group" ? group : a201;
        cobjs.set(call, str("type"), str("mailbox"), db_write::none);
        cobjs.set(call, str("iu"), str(box, 0), db_write::none);
        cobjs.set(call, str("missed"), c.missed ? str(a201, 0) : str(), db_write::none);
        cobjs.set(call, str("sc"), str(c.message_left ? "200" : ""), db_write::none);
        if (c.owner_rang) {
            cobjs.set(call, str("type"), str("attendant"), db_write::none);
            write_leg_cdr(call, leg({{"ext", std::to_string(a201)}, {"inbound", "false"}}));
            cobjs.set(call, str("type"), str("mailbox"), db_write::none);
        }
        const int32_t caller = std::string(c.caller) == "201" ? a201 : a202;
        write_leg_cdr(call, leg({{"ext", std::to_string(caller)},
                                 {"inbound", "true"},
                                 {"connect", "1709813001.000"},
                                 {"source", "udp:192.0.2.7:5060"}}));
        std::vector<int> owner_rows;
        for (int row : cdre.select(str("u"), str(a201, 0))) owner_rows.push_back(row);
        ASSERT_EQ(owner_rows.size(), c.owner_rows);
        for (int row : owner_rows) {
            EXPECT_EQ(cell(cdre, row, "ct"), c.type);
            EXPECT_EQ(cell(cdre, row, "y"), "mailbox");
            EXPECT_EQ(cell(cdre, row, "rd"), c.read);
            EXPECT_EQ(cell(cdre, row, "cid"), "call-1@pbx");
            if (c.type != std::string("d")) {
                EXPECT_EQ(cell(cdre, row, "c"), "");
                EXPECT_EQ(cell(cdre, row, "o"), "O");
                EXPECT_EQ(cell(cdre, row, "p"), "") << "the caller's address is not the owner's";
            }
        }
        cdre.delete_all();
    }
}

// Of the legs one call opened to the phones of one extension, the call
// list shows the answered ones, else the first missed one, else the first.
TEST_F(leg_records, duplicate_legs_of_one_call_are_hidden) {
    struct dup_case {
        const char* name;
        std::vector<std::pair<bool, bool>> legs;  // connected, missed
        const char* shown;                         // "dl" of each row: '.' shown, 'x' hidden
    };
    const dup_case cases[] = {
        {"two unanswered", {{false, false}, {false, false}}, ".x"},
        {"the second answered", {{false, false}, {true, false}}, "x."},
        {"received then two missed", {{false, false}, {false, true}, {false, true}}, "x.x"},
    };
    for (const dup_case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [connected, missed] : c.legs) {
            memory_table(table_id::cobjs)
                .set(call, str("missed"), missed ? str(a202, 0) : str(), db_write::none);
            std::vector<std::pair<const char*, std::string>> cells{{"ext", std::to_string(a202)}};
            if (connected) cells.push_back({"connect", "1709813001.000"});
            write_leg_cdr(call, leg(cells));
        }
        std::string shown;
        for (int row : cdre.select(str("u"), str(a202, 0))) shown += cell(cdre, row, "dl") == "true" ? "x" : ".";
        EXPECT_EQ(shown, c.shown);
        cdre.delete_all();
    }
}

TEST_F(leg_records, idle_time_and_the_row_limit) {
    auto answered = [&](const char* connect) {
        write_leg_cdr(call, leg({{"ext", std::to_string(a201)}, {"connect", connect}}));
        return cell(cdre, cdre.last(), "idle");
    };
    EXPECT_EQ(answered("1709813000.000"), "");  // no call before
    // That leg ended at 1709813109: a leg connected 90 s later.
    EXPECT_EQ(answered("1709813199.400"), "90");
    write_leg_cdr(call, leg({{"ext", std::to_string(a201)}}));  // unanswered legs are passed over
    EXPECT_EQ(cell(cdre, cdre.last(), "idle"), "");
    EXPECT_EQ(answered("1709813199.000"), "90");
    EXPECT_EQ(answered("1709813100.000"), "0");  // the last one ended after this connect
    memory_table(table_id::domains).set(domain, str("max_idle"), str("60"), db_write::none);
    EXPECT_EQ(answered("1709813199.000"), "");

    log_capture log(log_category::app, 5);
    int before = cdre.count(str("u"), str(a201, 0));
    memory_table(table_id::users).set(a201, str("max_cdrs"), str("0"), db_write::none);
    answered("1709813199.000");
    EXPECT_EQ(cdre.count(str("u"), str(a201, 0)), 0);
    EXPECT_NE(log.text().find("CDR: Deleted " + std::to_string(before + 1) + " records for"), std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("because of limit 0"), std::string::npos);
    memory_table(table_id::users).set(a201, str("max_cdrs"), str("2"), db_write::none);
    for (int i = 0; i < 3; ++i) answered("1709813199.000");
    EXPECT_EQ(cdre.count(str("u"), str(a201, 0)), 2);
}

TEST_F(leg_records, billed_calls_keep_three_months) {
    record_billed_call(domain, str("1709813000.250"), str("<sip:201@sales>"), str("<tel:4930123456>"), str("0.10"),
                       str("0.05"), str(), 1);
    EXPECT_EQ(billed.size(), 0u);  // no rate label
    struct month_case {
        const char* start;  // a moment of the new row's month
        std::vector<int32_t> old_months;
        std::vector<int32_t> kept;
    };
    const month_case cases[] = {
        {"1712000000", {202401, 202402}, {202402, 202404}},          // April 2024
        {"1704200000", {202310, 202311, 202312}, {202311, 202312, 202401}},  // January 2024
    };
    for (const month_case& c : cases) {
        billed.delete_all();
        for (int32_t month : c.old_months) {
            int row = billed.new_row(false);
            billed.set(row, str("y"), str(month, 0), true);
        }
        log_capture log(log_category::bill, 7);
        record_billed_call(domain, str(c.start), str(), str(), str("1"), str(), str("r"), 1);
        std::vector<int32_t> kept;
        for (int row : billed.all_rows()) kept.push_back(billed.get(row, str("y")).to_int());
        EXPECT_EQ(kept, c.kept) << c.start;
        EXPECT_NE(log.text().find("Dropping 1 records"), std::string::npos) << log.text();
        log_message(log_category::bill, 0, "next case");  // not a repeat of the line
    }
    // 250 old rows go 100, 100 and 50 at a time.
    billed.delete_all();
    for (int i = 0; i < 250; ++i) billed.set(billed.new_row(false), str("y"), str("202301"), true);
    for (int expected : {150 + 1, 50 + 2, 0 + 3}) {
        record_billed_call(domain, str("1709813000"), str(), str(), str("1"), str(), str("r"), 1);
        EXPECT_EQ(static_cast<int>(billed.size()), expected);
    }
}

// A conference writes its recording's row itself when it ends; the entry
// it leaves in the last member's list is not turned into a second row.
TEST_F(leg_records, a_conference_entry_leaves_no_second_recording_row) {
    std::vector<recording_entry> list(2);
    list[0].id = str("conference");
    list[0].filename = str("recordings/conf-1709813000-12.wav");
    list[0].duration = str("40");
    list[1].id = str("tape");
    list[1].filename = str("recordings/tape.wav");
    int32_t l = leg({{"ext", std::to_string(a201)}, {"code", "200"},
                     {"reci", std::string(recording_list_json(list).view())}});
    write_leg_cdr(call, l);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(cell(recs, recs.first(), "f"), "recordings/tape.wav");
}

}  // namespace
