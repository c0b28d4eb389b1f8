// The hotel PMS link's "gcpabx" link records and the postings of both
// variants against the python3 PMS of pms_peer_fixture.h: the link start
// and description, the guest, DND and wake-up records, and the call
// charges, room status and DND changes the PBX posts, each kind switched
// off by its domain column.
#include <map>

#include "accounts/account_setting_store.h"
#include "apps/extension/do_not_disturb.h"
#include "interfaces/pms/pms_link_records.h"
#include "interfaces/pms/pms_postings.h"
#include "pms_peer_fixture.h"
#include "system/process.h"
#include "tests/test_util.h"

namespace {

class pms_records_interop : public pms_peer_world {
protected:
    pms_records_interop() : pms_peer_world("gcpabx") {}
};

class pms_postings_interop : public pms_peer_world {};

// A record framed for the wire, in hex for the peer.
std::string record(const std::string& text) {
    return pms_hex(std::string(pms_frame(str(text.data(), static_cast<int>(text.size())), false).view()));
}

// 4 July 2026, 9:05 and the seconds.
local_time july_4th(int32_t second) {
    local_time t;
    t.year = 2026;
    t.month = 7;
    t.day = 4;
    t.hour = 9;
    t.minute = 5;
    t.second = second;
    return t;
}

// The domain's date and time now, as the records of its link carry them
// (a link of the same variant stands in before the domain's is up).
std::string dated(const char* type, int32_t domain) {
    if (pms_link* link = find_pms_link(domain)) return text(pms_dated_record(*link, type));
    pms_link stand_in;
    stand_in.domain = domain;
    stand_in.variant = str("gcpabx");
    return text(pms_dated_record(stand_in, type));
}

}  // namespace

TEST(pms_link_records, fields_are_read_and_built_by_key) {
    struct row {
        const char* record;
        const char* key;
        const char* value;
    };
    const row rows[] = {
        {"GI|RN101|GFJohn|GNSmith|", "RN", "101"},
        {"GI|RN101|GFJohn|GNSmith|", "GN", "Smith"},
        {"GI|RN101|GNSmith|", "GF", ""},
        {"GI||RN101|||GNSmith|", "GN", "Smith"},
        {"RN|RN101|", "RN", ""},
        {"WR|RN101|TI0645", "TI", "0645"},
        {"GO|RN1|RN2|", "RN", "1"},
        {"", "RN", ""},
        {"GO|R", "R", ""},
    };
    for (const row& r : rows) EXPECT_EQ(text(pms_record_field(str(r.record), r.key)), r.value) << r.record;
    EXPECT_EQ(text(pms_build_record(str("RE"), {{str("RS"), str("1")}, {str("RN"), str("101")}})), "RE|RN101|RS1|");
    EXPECT_EQ(text(pms_build_record(str("RE"), {})), "");
}

TEST(pms_link_records, dates_and_times_follow_the_variant) {
    local_time t = july_4th(0);
    pms_link link;
    link.variant = str("gcpabx");
    EXPECT_EQ(text(pms_date_time(link, t).date), "260704");
    EXPECT_EQ(text(pms_date_time(link, t).time), "090500");
    link.variant = str("");
    EXPECT_EQ(text(pms_date_time(link, t).date), "7/4/2026");
    EXPECT_EQ(text(pms_date_time(link, t).time), "9:5:0");
}

// The link opens with LS; the PMS's LS gets the link description; two
// records back to back without check byte are both read.
TEST_F(pms_records_interop, the_link_starts_and_describes_itself) {
    log_capture log(log_category::bill, 9);
    // The link dates its start between these two moments, which a busy
    // machine may put seconds apart; the records' fixed-width date and
    // time ("DAyymmdd|TIhhmmss") order as text.
    const std::string ls_before = dated("LS", domain);
    link_up();
    std::string start = next_frame();
    const std::string ls_after = dated("LS", domain);
    ASSERT_EQ(start.size(), std::string("LS|DA260704|TI090500|").size()) << start;
    EXPECT_TRUE(ls_before <= start && start <= ls_after) << start << " is not between " << ls_before << " and " << ls_after;
    // The link dates its answer between these two moments too.
    const std::string ld_before = dated("LD", domain);
    ASSERT_EQ(peer("raw " + record("LS|DA260704|TI090500|")), "ok");
    std::string answer = peer("frames 7");
    const std::string ld_after = dated("LD", domain);
    std::vector<std::string> records;
    for (size_t at = 0; at <= answer.size();) {
        size_t end = answer.find(' ', at);
        if (end == std::string::npos) end = answer.size();
        records.push_back(pms_unhex(answer.substr(at, end - at)));
        at = end + 1;
    }
    ASSERT_EQ(records.size(), 7u) << answer;
    auto description = [](const std::string& ld) {
        return "LD|DA" + ld.substr(5, 6) + "|IFPB|TI" + ld.substr(14, 6) + "|V#" + product_version() + "|RL2000|";
    };
    EXPECT_TRUE(description(ld_before) <= records[0] && records[0] <= description(ld_after))
        << records[0] << " is not between " << description(ld_before) << " and " << description(ld_after);
    EXPECT_EQ(records[1], "LR|RIGI|FLGFGNRN|");
    EXPECT_EQ(records[2], "LR|RIGC|FLGFGNRNRO|");
    EXPECT_EQ(records[3], "LR|RIGO|FLRN|");
    EXPECT_EQ(records[4], "LR|RIRE|RNDN|");
    EXPECT_EQ(records[5], "LR|RIWR|RNDATI|");
    EXPECT_EQ(records[6].substr(0, 5), "LA|DA");
    EXPECT_EQ(peer("count"), "0");

    // Back to back: both are read (a check-in of 101 and one of 102).
    ASSERT_EQ(peer("raw " + record("GI|RN101|GFJohn|GNSmith|") + record("GI|RN102|GNDoe|")), "ok");
    ASSERT_TRUE(serve_until([&] { return setting(1, "checked_in") == "true"; }));
    EXPECT_EQ(setting(0, "checked_in"), "true");
    ASSERT_EQ(peer("raw " + record("XY|RN101|")), "ok");
    ASSERT_TRUE(serve_until([&] { return has(log.text(), "PMS: Unknown message type: XY\n"); }));
}

// Guest records change the rooms; RE switches DND (and the change is
// posted back); WR stores a valid wake-up time only.
TEST_F(pms_records_interop, guest_records_change_the_rooms) {
    log_capture log(log_category::bill, 9);
    link_up();
    ASSERT_EQ(next_frame().substr(0, 5), "LS|DA");
    set_account_settings(room[0], str("access_level"), str("5"));
    ASSERT_EQ(peer("raw " + record("GI|RN101|GFJohn|GNSmith|")), "ok");
    ASSERT_TRUE(serve_until([&] { return setting(0, "checked_in") == "true"; }));
    EXPECT_EQ(setting(0, "first_name"), "John");
    EXPECT_EQ(setting(0, "display_name"), "Smith");
    EXPECT_EQ(setting(0, "access_level"), "");

    // The move takes 101's messages and access level to 102.
    set_account_settings(room[0], str("access_level"), str("4"));
    int32_t kept = add_message(0);
    ASSERT_EQ(peer("raw " + record("GC|RN102|GNSmith|RO101|")), "ok");
    ASSERT_TRUE(serve_until([&] { return setting(1, "checked_in") == "true"; }));
    EXPECT_EQ(message_owner(kept), std::to_string(room[1]));
    EXPECT_EQ(setting(0, "checked_in"), "false");
    EXPECT_EQ(setting(1, "display_name"), "Smith");
    EXPECT_EQ(setting(1, "access_level"), "4");

    ASSERT_EQ(peer("raw " + record("GO|RN102|")), "ok");
    ASSERT_TRUE(serve_until([&] { return setting(1, "checked_in") == "false"; }));
    EXPECT_EQ(setting(1, "mb_enable"), "false");

    // DND by RE: Y on, N off, no DN off; each change goes back as RE.
    ASSERT_EQ(peer("raw " + record("RE|RN101|DNY|")), "ok");
    EXPECT_EQ(next_frame(), "RE|DNY|RN101|");
    EXPECT_TRUE(extension_in_dnd(room[0], 0));
    EXPECT_TRUE(has(log.text(), "PMS: DND Y on station 101\n"));
    ASSERT_EQ(peer("raw " + record("RE|RN101|DNN|")), "ok");
    EXPECT_EQ(next_frame(), "RE|DNN|RN101|");
    EXPECT_FALSE(extension_in_dnd(room[0], 0));
    set_extension_dnd(room[0], str("true"), str(), str("eot"));
    EXPECT_EQ(next_frame(), "RE|DNY|RN101|");
    ASSERT_EQ(peer("raw " + record("RE|RN101|")), "ok");
    EXPECT_EQ(next_frame(), "RE|DNN|RN101|");
    EXPECT_FALSE(extension_in_dnd(room[0], 0));

    // Wake-up: HHMM stored, a time that is none is not.
    ASSERT_EQ(peer("raw " + record("WR|RN101|DA260704|TI0645|")), "ok");
    ASSERT_TRUE(serve_until([&] { return !setting(0, "wakeup").empty(); }));
    EXPECT_EQ(setting(0, "wakeup"), "6:45");
    EXPECT_TRUE(has(log.text(), "Set wakeup time to 0645\n"));
    for (const char* bad : {"9960", "2400", "06", "0661", "ab45"}) {
        ASSERT_EQ(peer("raw " + record(std::string("WR|RN101|TI") + bad + "|")), "ok");
        ASSERT_TRUE(serve_until([&] { return has(log.text(), std::string("Set wakeup time to ") + bad + "\n"); }));
        EXPECT_EQ(setting(0, "wakeup"), "6:45") << bad;
    }
    // Rooms that name no account change nothing.
    std::string before = change_log(0) + change_log(1) + change_log(2);
    for (const char* r : {"GI|RN999|GNX|", "GC|RN999|GNX|RO101|", "GO|RN999|", "RE|RN999|DNY|", "WR|RN999|TI0700|"})
        ASSERT_EQ(peer("raw " + record(r)), "ok");
    ASSERT_TRUE(serve_until([&] { return has(log.text(), "Set wakeup time to 0700\n"); }));
    EXPECT_EQ(change_log(0) + change_log(1) + change_log(2), before);
    EXPECT_EQ(peer("count"), "0");
}

// The postings of the link-record variant: charges with their call class
// and duration, room status by check-in state, DND from the REST resource;
// "false" (exactly) in a switch column turns its kind off.
TEST_F(pms_records_interop, postings_go_out_as_records) {
    ASSERT_EQ(link_settings("{\"country_code\":\"1\",\"area_code\":\"212\"}"), "{}");
    link_up();
    ASSERT_EQ(next_frame().substr(0, 5), "LS|DA");
    pms_link& link = *find_pms_link(domain);
    local_time start = july_4th(7);
    struct row {
        const char* number;
        const char* charge;
        int32_t seconds;
        const char* posted;
    };
    const row rows[] = {
        {"+12125550100", "1.25", 3725, "PS|DA260704|DD2125550100|DU010205|PCL|PTC|RN101|TA1.25|TI090507|"},
        {"+13105550100", "0.50", 59, "PS|DA260704|DD3105550100|DU000059|PCLD|PTC|RN101|TA0.50|TI090507|"},
        {"+442079460000", "", 0, "PS|DA260704|DD011442079460000|DU000000|PCF|PTC|RN101|TA|TI090507|"},
    };
    for (const row& r : rows) {
        pms_post_call_charge(link, str(r.number), str(r.charge), str("101"), start, r.seconds);
        std::string posted = next_frame();
        // The local form of the number is the domain's dialling rule.
        EXPECT_EQ(posted, r.posted) << r.number;
    }

    // Room status: code 8 for a checked-in room gives 6, 1 for a free one 3.
    set_account_settings(room[0], str("checked_in"), str("true"));
    pms_send_room_status(link, str("101"), str("8"));
    EXPECT_EQ(next_frame(), "RE|RN101|RS6|");
    pms_send_room_status(link, str("102"), str("1"));
    EXPECT_EQ(next_frame(), "RE|RN102|RS3|");
    pms_send_room_status(link, str("102"), str("3"));
    EXPECT_EQ(next_frame(), "RE|RN102|RS1|");

    // DND through the user's settings resource.
    const std::string dnd_path = "/rest/domain/hotel.test/account/101/user_settings";
    auto dnd = [&](const char* value) {
        return rest("POST", dnd_path,
                    "{\"table\":\"users\",\"settings\":[{\"name\":\"dnd\",\"value\":\"" + std::string(value) + "\"}]}");
    };
    ASSERT_EQ(dnd("true"), "{}");
    EXPECT_EQ(next_frame(), "RE|DNY|RN101|");

    // The switches: exactly "false" turns a kind off.
    ASSERT_EQ(link_settings("{\"uhll_dnd\":\"false\",\"uhll_call_charge\":\"false\",\"uhll_maid_code\":\"false\"}"),
              "{}");
    ASSERT_EQ(dnd("false"), "{}");
    pms_post_call_charge(link, str("+12125550100"), str("1"), str("101"), start, 10);
    pms_send_room_status(link, str("101"), str("8"));
    EXPECT_EQ(peer("count"), "0");
    ASSERT_EQ(link_settings("{\"uhll_dnd\":\"False\",\"uhll_call_charge\":\"FALSE\",\"uhll_maid_code\":\"\"}"), "{}");
    ASSERT_EQ(dnd("true"), "{}");
    EXPECT_EQ(next_frame(), "RE|DNY|RN101|");
    pms_send_room_status(link, str("101"), str("8"));
    EXPECT_EQ(next_frame(), "RE|RN101|RS6|");
    pms_post_call_charge(link, str("+12125550100"), str("1"), str("101"), start, 10);
    EXPECT_EQ(next_frame().substr(0, 3), "PS|");
}

// The postings of the UHLL variant: sequence 9999 and a fresh transaction
// number each, the fields in order, 149 only with a charge.
TEST_F(pms_postings_interop, postings_go_out_as_uhll_messages) {
    ASSERT_EQ(link_settings("{\"country_code\":\"1\",\"area_code\":\"212\"}"), "{}");
    link_up();
    pms_link& link = *find_pms_link(domain);
    local_time start = july_4th(0);
    std::map<std::string, int> transactions;
    auto posted = [&](const std::string& type) {
        std::string frame = next_frame();
        EXPECT_EQ(frame.substr(0, 7), type + "ABC00") << frame;
        EXPECT_EQ(frame.substr(11, 4), "9999") << frame;
        ++transactions[frame.substr(7, 4)];
        return frame.size() > 15 ? frame.substr(15) : "";
    };
    pms_post_call_charge(link, str("+12125550100"), str("1.25"), str("101"), start, 3725);
    EXPECT_EQ(posted("67"), field(25, "2125550100") + field(149, "1.25") + field(174, "101") + field(196, "7/4/2026") +
                                field(197, "9:5:0") + field(198, "62:05"));
    pms_post_call_charge(link, str("+12125550100"), str(""), str("101"), start, 125);
    EXPECT_EQ(posted("67"), field(25, "2125550100") + field(174, "101") + field(196, "7/4/2026") + field(197, "9:5:0") +
                                field(198, "02:05"));
    pms_send_room_status(link, str("101"), str("8"));
    EXPECT_EQ(posted("17"), field(174, "101") + field(144, "8"));
    set_extension_dnd(room[0], str("true"), str(), str("eot"));
    EXPECT_EQ(posted("19"), field(174, "101") + field(175, "101") + field(144, "1"));
    EXPECT_EQ(transactions.size(), 4u) << "a fresh transaction number each";
    ASSERT_EQ(link_settings("{\"uhll_dnd\":\"false\"}"), "{}");
    set_extension_dnd(room[0], str("false"), str(), str("eot"));
    EXPECT_EQ(peer("count"), "0");
}
