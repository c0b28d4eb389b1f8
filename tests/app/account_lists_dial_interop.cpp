// The web client's selection lists, message templates and the dial tests
// on the server program, over verified HTTPS with curl: extensions 201 and
// 202 (members of hunt group 600, ringing four seconds) and 203 of "pbx.example" on baresip
// phones that ring without answering, IVR node 500 whose calls leave over
// the domain's plan to a provider (sipp behind a gateway trunk), the administrator
// "chief" and user 301 of "other.example" with the administrator "boss".
// Domain 1 also has two service flags (201's "dndflag" naming the second),
// the scheduled room 700 with schedules of 201 (one expired, one expired but
// recorded) and of 202, music on hold of the system and of both domains, and
// contacts synchronised for 201.  The phones' calls (202 to 201 unanswered,
// 203 to 202) leave the records that 201 marks as called back.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>

#include "../baresip_console.h"
#include "../peer_process.h"
#include "accounts/domain_creation.h"
#include "deposit_files.h"
#include "rest_over_https.h"

namespace {

// Set by the test before the server starts, because lists_rows writes it into the trunk's address
// during the start.
int provider_port = 0;

// Creates an account of the given kind together with a row in that kind's own table, and joins
// them through the "id" cell of the account. The result is the account number, not the row number;
// callers store it where other rows refer to the flag or the room.
int32_t kind_row(int32_t domain, const char* name, const char* kind, table_id rows,
                 std::initializer_list<std::pair<const char*, const char*>> cells) {
    const int32_t account = create_user(domain, 0, {str(name)}, str(kind), true, false).to_int();
    db_table& table = memory_table(rows);
    const int32_t own = table.new_row(false);
    for (const auto& [column, value] : cells) table.set(own, str(column), str(value), db_write::notify);
    memory_table(table_id::users).set(account, str("id"), str(own, 0), db_write::notify);
    return account;
}

// For tables whose rows have no account of their own, such as schedules and contacts. The values
// are std::string because many of them are numbers turned into text on the spot.
void add_row(table_id rows, std::initializer_list<std::pair<const char*, std::string>> cells) {
    db_table& table = memory_table(rows);
    const int32_t row = table.new_row(false);
    for (const auto& [column, value] : cells) table.set(row, str(column), str(value.c_str()), db_write::notify);
}

void lists_extras(int32_t domain, int32_t other) {
    kind_row(domain, "80", "srvflags", table_id::srvflags, {{"display", "Night"}});
    // "Day" is created after "Night" and is the one 201 refers to. The flag list is later expected
    // in this order, with "Day" last and selected.
    const int32_t day = kind_row(domain, "81", "srvflags", table_id::srvflags, {{"display", "Day"}});
    set_extension_cells(domain, "201", {{"dndflag", std::to_string(day)}});
    const int32_t room = kind_row(domain, "700", "conferences", table_id::conferences, {{"type", "scheduled"}});
    const int32_t a = find_account(domain, str("201"));
    const int32_t b = find_account(domain, str("202"));
    const int64_t now = static_cast<int64_t>(time(nullptr));
    // "Old" and "Recorded" ended 86401 seconds ago, one second more than a day, and differ just in
    // the name and the record cell, so a difference in their fate comes from the recording.
    // "Theirs" belongs to 202 and ends an hour from now. Each schedule starts 3600 seconds before
    // its end.
    for (const auto& [name, record, moderator, end] :
         {std::tuple{"Old", "", a, now - 86401}, std::tuple{"Recorded", "true", a, now - 86401},
          std::tuple{"Theirs", "", b, now + 3600}})
        add_row(table_id::schedules, {{"name", name},
                                      {"moderator", std::to_string(moderator)},
                                      {"id", std::to_string(room)},
                                      {"start", std::to_string(end - 3600)},
                                      {"end", std::to_string(end)},
                                      {"record", record},
                                      {"mpin", "1234"}});
    // No domain is given, which makes this entry the system's; it has to show up in the list of
    // 201 beside "Ours", while "Theirs" must not.
    add_row(table_id::mohs, {{"name", "System music"}});
    add_row(table_id::mohs, {{"name", "Ours"}, {"domain", std::to_string(domain)}});
    add_row(table_id::mohs, {{"name", "Theirs"}, {"domain", std::to_string(other)}});
    // The three names fit the later search for "ANNA": it finds "Anna" and also "Joanna", so case
    // is ignored and the match may lie inside the name, but not "Bob".
    for (const char* first : {"Anna", "Joanna", "Bob"})
        add_row(table_id::syncedcontacts, {{"user", std::to_string(a)}, {"first", first}, {"name", "Berg"}});
}

void lists_rows(int32_t domain, int32_t, int32_t) {
    add_desk_extensions(domain, {"201", "202", "203"});
    set_extension_cells(domain, "201", {{"web_pass", "web-201"}});
    set_extension_cells(domain, "202", {{"web_pass", "web-202"}});
    add_ivr_node(domain);
    const int32_t group = create_user(domain, 0, {str("600")}, str("hunts"), true, false).to_int();
    db_table& hunts = memory_table(table_id::hunts);
    const int32_t row = hunts.new_row(false);
    // Joins the group with its row in the hunts table in the same way as kind_row does; without
    // this cell the members and the ringing time below would belong to no account.
    memory_table(table_id::users).set(group, str("id"), str(row, 0), db_write::notify);
    // Both members stand in one stage, so they ring together, and the stage lasts four seconds.
    // The test waits for the CANCEL that follows.
    hunts.set(row, str("st1_ext"), str("201 202"), db_write::notify);
    hunts.set(row, str("st1_dur"), str("4"), db_write::notify);
    const std::string provider = "127.0.0.1:" + std::to_string(provider_port);
    // The plan needs the number of the trunk, so the trunk is created first, as the argument.
    // Proxy and address are both the port where sipp will listen.
    add_plan_over_trunk(domain, add_trunk_row(domain, {{"name", "Provider"},
                                                       {"type", "gateway"},
                                                       {"outbound_proxy", provider},
                                                       {"aadr", provider}}));
    add_admin_row("chief", domain, "chief-pw");
    // Raises the domain's web server log level to 4, so that the "REST: Unsupported call" lines
    // counted near the end of the test can be looked for in the domain's own log.
    memory_table(table_id::domains).set(domain, str("log_level"), str("webserver=4 length=100"), db_write::notify);
    create_domain({str("other.example")});
    const int32_t other = find_domain_exact(str("other.example"));
    add_admin_row("boss", other, "boss-pw");
    set_extension_column(real_call_extension(other, "301", "secret301"), "web_pass", "web-301");
    // Comes last because it looks up 201 and 202 and stores the number of the other domain, all of
    // which must exist by then.
    lists_extras(domain, other);
}

// The helpers read what the programs leave behind, the traces in the phone logs and the rows the
// server has stored, since the REST answers alone often do not tell whether something took effect.
class account_lists_dial : public rest_over_https {
protected:
    // The From line of the first INVITE the phone of the extension got
    // after `skip` earlier ones.
    std::string invite_from(const char* extension, int skip = 0) const {
        const std::string traced = case_file_text(phone_log(extension));
        size_t at = traced.find(std::string("INVITE sip:") + extension);
        // Each round resumes one character past the previous hit. With skip 1 the second INVITE is
        // found; if there are too few, the loop ends early and the caller gets "no INVITE".
        for (int n = 0; n < skip && at != std::string::npos; ++n)
            at = traced.find(std::string("INVITE sip:") + extension, at + 1);
        if (at == std::string::npos) return "no INVITE";
        // The line break in front of the name makes sure that a header at the start of a line is
        // matched. It is dropped again when the line is cut out.
        const size_t from = traced.find("\nFrom: ", at);
        return from == std::string::npos ? "no From" : traced.substr(from + 1, traced.find('\n', from + 1) - from - 1);
    }
    // The stored call record from the caller to the called extension (its
    // cells), waited for up to 15 s; empty when there is none.
    std::map<str, str> call_record(const char* from, const char* to) const {
        // 150 rounds with a pause of 100 milliseconds give the 15 seconds.
        for (int n = 0; n < 150; ++n) {
            // The cells need only contain the given text. Callers therefore pass the number with
            // its "@", as in "202@", so that it is not found inside an unrelated part of the cell.
            for (auto& row : stored_rows(server.dir, "cdr"))
                if (row[str("f")].find(str(from)) >= 0 && row[str("t")].find(str(to)) >= 0) return row;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }
    // The stored "calledback" of that record.
    std::string calledback(const std::map<str, str>& record) const {
        for (auto& row : stored_rows(server.dir, "cdr"))
            if (row[str("i")] == record.at(str("i"))) return std::string(row[str("calledback")].view());
        // Differs from the empty string, which means a record without a mark; a lost record thus
        // cannot pass for an unmarked one.
        return "<gone>";
    }
    // The number of schedules stored with that name.
    int schedules_named(const char* name) const {
        int count = 0;
        for (auto& row : stored_rows(server.dir, "schedules")) count += row[str("name")] == name;
        return count;
    }
};

// The result already includes the quotation marks, so callers put it straight into a request body.
std::string json_text(const str& text) { return std::string(str("%j", format_arg_str(text)).view()); }

}  // namespace

TEST_F(account_lists_dial, lists_templates_and_dial_tests_over_https) {
    // A missing tool makes the test fail rather than skip, and it is found out before the server
    // is started.
    if (baresip_modules_dir().empty()) GTEST_FAIL() << "baresip is not installed";
    if (run_command("command -v sipp").empty()) GTEST_FAIL() << "sipp is not installed";
    // Must come before start_server, whose callback reads the port.
    provider_port = free_port_block(phone_ports_start(), 6, 6);
    ASSERT_NE(provider_port, 0);
    ASSERT_NO_FATAL_FAILURE(
        start_server("account_lists_dial", lists_rows, "<languages_audio>de fr</languages_audio>"));
    ASSERT_EQ(log_in("a", "201@pbx.example", "web-201").size(), 22u);
    ASSERT_EQ(log_in("b", "202@pbx.example", "web-202").size(), 22u);
    ASSERT_EQ(log_in("chief", "chief@pbx.example", "chief-pw").size(), 22u);
    ASSERT_EQ(log_in("boss", "boss@other.example", "boss-pw").size(), 22u);
    ASSERT_EQ(log_in("d", "301@other.example", "web-301").size(), 22u);
    const std::string a = "/rest/domain/pbx.example/account/201/";

    // The words after the name of the list are its parameters, separated by commas. The configured
    // "de fr" yields two entries after an empty one that is selected; the closing brackets in the
    // third check prove that "fr" is the last.
    const std::string languages = as("a", "GET", a + "list/list_languages,lang_audio,languages_audio,deflang,prefs.htm");
    EXPECT_NE(languages.find(R"("value":"","selected":"true"},)"), std::string::npos) << languages;
    EXPECT_NE(languages.find(R"("value":"de","selected":"false"},)"), std::string::npos) << languages;
    EXPECT_NE(languages.find(R"("value":"fr","selected":"false"}]})"), std::string::npos) << languages;
    EXPECT_NE(as("a", "GET", a + "list/list_identity").find(R"({"user":"201","userid":")"), std::string::npos);
    // An unknown list name gives an empty object, while a path without a name, tried below, gives
    // 404.
    EXPECT_EQ(as("a", "GET", a + "list/list_unknown"), "{}");
    EXPECT_EQ(as("a", "GET", a + "msgtempl"), R"({"groups":[],"messages":[]})");
    EXPECT_EQ(as("a", "GET", a + "update_cdrs"), "{}");
    EXPECT_EQ(status("a", "DELETE", a + "list/list_identity"), "404 0");
    EXPECT_EQ(status("a", "GET", a + "list"), "404 0");
    // 201 is refused the account of a colleague in its own domain, and the next two lines show
    // that "self" does not help a user of another domain.
    EXPECT_EQ(status("a", "GET", "/rest/domain/pbx.example/account/202/list/list_identity"), "403 0");
    EXPECT_EQ(status("d", "GET", "/rest/domain/pbx.example/account/self/msgtempl"), "403 0");
    EXPECT_EQ(status("d", "GET", "/rest/domain/pbx.example/account/self/list/list_flags,x,y,z"), "403 0");

    // Service flags: none in the other domain, two here with 201's chosen.
    const std::string d = "/rest/domain/other.example/account/301/";
    const std::string flags = "list/list_flags,dndflag,none,specify,x,p";
    const std::string none = as("d", "GET", d + flags);
    // "none" and "specify" are offered even where the domain has no flag, so two entries here mean
    // zero flags.
    EXPECT_EQ(text_count(none, R"("value":)"), 2) << none;
    EXPECT_NE(none.find(R"("value":"specify","selected":"false"}]})"), std::string::npos) << none;
    const std::string ours = as("a", "GET", a + flags);
    // The two fixed entries plus "Night" and "Day". The checks below take the names in order and
    // end with the closing brackets, which places the selected "Day" last.
    EXPECT_EQ(text_count(ours, R"("value":)"), 4) << ours;
    EXPECT_NE(ours.find(R"(,{"name":"Night","value":")"), std::string::npos) << ours;
    EXPECT_NE(ours.find(R"(","selected":"false"},{"name":"Day","value":")"), std::string::npos) << ours;
    EXPECT_NE(ours.find(R"(","selected":"true"}]})"), std::string::npos) << ours;
    // Sent without the no-cache line, unlike the other lists.
    const std::string headers = curl("a") + "-D - -o /dev/null " + url(a);
    for (const char* list : {"list/list_melodies,melody,quiet", "list/list_flags,dndflag,none,specify,x,p"})
        EXPECT_EQ(run_command(headers + list).find("no-cache"), std::string::npos) << list;
    EXPECT_NE(run_command(headers + "list/list_identity").find("no-cache"), std::string::npos);
    const std::string no_room = as("d", "GET", d + "list/list_confrooms,a,b,noroom");
    // Without a conference room the single entry is the "-" that stands for no room.
    EXPECT_EQ(text_count(no_room, R"("value":)"), 1) << no_room;
    EXPECT_NE(no_room.find(R"("value":"-","selected":"false"}]})"), std::string::npos) << no_room;
    EXPECT_NE(as("a", "GET", a + "list/list_confrooms,a,b,noroom").find(R"({"name":"700","value":"700",)"),
              std::string::npos);

    // Expired schedules go unless recorded; another moderator's stays, and
    // stays when the account asks to delete it.
    ASSERT_EQ(schedules_named("Old"), 1);
    // Fetching the list has a side effect: it removes the expired schedules of the asking account
    // that were not recorded. The log line and the row counts below confirm this.
    const std::string confs = as("a", "GET", a + "list/list_confs");
    EXPECT_EQ(confs.find("\"Old\""), std::string::npos) << confs;
    EXPECT_NE(confs.find(R"x("name":"Recorded","recording":" (R)")x"), std::string::npos) << confs;
    EXPECT_EQ(confs.find("Theirs"), std::string::npos) << confs;
    EXPECT_TRUE(file_holds(server.dir + "/server.log", "Deleting expired conference Old", 10))
        << case_file_text(server.dir + "/server.log");
    EXPECT_EQ(schedules_named("Recorded"), 1);
    EXPECT_EQ(schedules_named("Old"), 0);
    const std::string theirs = as("b", "GET", "/rest/domain/pbx.example/account/202/list/list_confs");
    // Guards the arithmetic on the next line: if the key were missing, find would return npos and
    // the offset would be meaningless. The 11 skipped there are the characters of the key up to
    // the opening quote of its value.
    ASSERT_NE(theirs.find(R"({"confid":")"), std::string::npos) << theirs;
    const int theirs_row = std::atoi(theirs.c_str() + theirs.find(R"({"confid":")") + 11);
    // The answer is an empty object although nothing is deleted, so the refusal is read from the
    // log and from the row that is still stored.
    EXPECT_EQ(as("a", "POST", a + "list/delete_conf", R"({"confid":")" + std::to_string(theirs_row) + "\"}"), "{}");
    EXPECT_TRUE(
        file_holds(server.dir + "/server.log", "Cannot delete conference because ID does not match moderator ID", 10));
    EXPECT_EQ(schedules_named("Theirs"), 1);

    const std::string contacts = as("a", "GET", a + "list/list_actsync,5,ANNA");
    EXPECT_NE(contacts.find(R"("firstname":"Anna")"), std::string::npos) << contacts;
    EXPECT_NE(contacts.find(R"("firstname":"Joanna")"), std::string::npos) << contacts;
    EXPECT_EQ(contacts.find("Bob"), std::string::npos) << contacts;
    const std::string music = as("a", "GET", a + "list/list_moh,moh");
    EXPECT_NE(music.find(R"({"name":"System music",)"), std::string::npos) << music;
    EXPECT_NE(music.find(R"({"name":"Ours",)"), std::string::npos) << music;
    EXPECT_EQ(music.find("Theirs"), std::string::npos) << music;
    const std::string identity = as("a", "GET", a + "list/list_identity");
    // Skips the ten characters up to the value and reads the account number, which the names of
    // the greeting files below must contain.
    const std::string id = std::to_string(std::atoi(identity.c_str() + identity.find(R"("userid":")") + 10));
    std::filesystem::create_directories(server.dir + "/recordings");
    // Asked before the files exist, to have an empty list for comparison.
    EXPECT_EQ(as("a", "GET", a + "list/list_greeting_files"), R"({"list":[]})");
    // The list drops the number and the ending: for an account 7, "name7.wav" would appear as
    // "name" and "personal7-2.wav" as "personal2".
    std::ofstream(server.dir + "/recordings/name" + id + ".wav") << "RIFF";
    std::ofstream(server.dir + "/recordings/personal" + id + "-2.wav") << "RIFF";
    EXPECT_EQ(as("a", "GET", a + "list/list_greeting_files"), R"({"list":["name","personal2"]})") << id;

    // A classic form through "saveform": the account settings show the change.
    const std::string location = R"("location":{"name":"location","value":")";
    // The location is empty beforehand, so the 7 found afterwards comes from the form. It was sent
    // with a leading blank, which is removed on the way.
    EXPECT_NE(as("a", "GET", a + "user_settings").find(location + "\"}"), std::string::npos);
    EXPECT_EQ(as("a", "POST", a + "list/saveform",
                 R"({"list":[{"name":"setloc","value":"1"},{"name":"location","value":" 7"}]})"),
              "{}");
    const std::string settings = as("a", "GET", a + "user_settings");
    EXPECT_NE(settings.find(location + "7\"}"), std::string::npos) << settings;

    // The phones start here, after the list checks, which need none of them. Their order fixes the
    // console numbers: phone 1 is 202 and phone 2 is 203.
    peer_process phones[3];
    const char* const extensions[] = {"201", "202", "203"};
    for (int n = 0; n < 3; ++n)
        ASSERT_NO_FATAL_FAILURE(start_phone(phones[n], n, extensions[n], "manual", 90, "", true));

    // The blanks inside a form's values stay: an instant message to the
    // numbers "202 203" reaches both as written, and an address-book entry
    // keeps its names and the number as entered.
    EXPECT_EQ(as("a", "POST", a + "list/saveform",
                 R"({"list":[{"name":"sendim","value":"1"},{"name":"im_dest","value":" 202 203 "},)"
                 R"({"name":"im_msg","value":"hello world"}]})"),
              "{}");
    // The line break in front requires the message to begin a line in the log, and both phones
    // must show it, so "202 203" was read as two recipients.
    for (const char* to : {"202", "203"})
        EXPECT_TRUE(file_holds(phone_log(to), "\nhello world", 10)) << to << phone_logs();
    EXPECT_EQ(as("a", "POST", a + "list/saveform",
                 R"({"list":[{"name":"addadrbook","value":"1"},{"name":"first","value":"Anna Maria "},)"
                 R"({"name":"last","value":"van Berg"},{"name":"number","value":"555 0100"}]})"),
              "{}");
    const std::string book = as("a", "GET", a + "list/list_adrbook");
    // "Anna Maria " was sent with a blank at the end and comes back without it, while the blanks
    // between the words are kept.
    EXPECT_NE(book.find(R"("first":"Anna Maria","last":"van Berg")"), std::string::npos) << book;
    bool entered = false;
    // The number as typed is checked in the stored table, in the cell "display_number", where the
    // blank of "555 0100" must have survived.
    for (auto& row : stored_rows(server.dir, "adrbook"))
        entered = entered || (row[str("first")] == "Anna Maria" && row[str("display_number")] == "555 0100");
    EXPECT_TRUE(entered) << book;

    // The hunt group rings both members on behalf of 203, then of an
    // outside number.
    EXPECT_EQ(status("boss", "GET", "/rest/hunt/600@pbx.example/dial/203"), "403 0");
    EXPECT_EQ(status("chief", "POST", "/rest/hunt/600@pbx.example/dial/203"), "404 0");
    EXPECT_EQ(as("chief", "GET", "/rest/hunt/600@pbx.example/dial/203"), "true");
    for (const char* member : {"201", "202"}) {
        ASSERT_TRUE(file_holds(phone_log(member), std::string("INVITE sip:") + member, 15)) << phone_logs();
        // The From line names 203, on whose behalf the group calls, and not the group's own number
        // 600.
        EXPECT_NE(invite_from(member).find("<sip:203@pbx.example>"), std::string::npos) << invite_from(member);
    }
    // Waits until the first round has been cancelled before the next one is requested, so that the
    // calls of the two rounds do not overlap.
    ASSERT_TRUE(file_holds(phone_log("201"), "CANCEL sip:201", 15)) << phone_logs();
    EXPECT_EQ(as("chief", "GET", "/rest/hunt/600@pbx.example/dial/5551234"), "true");
    // One INVITE from the first round is already in the log of 202, hence the skip of 1. Polling
    // is needed because the request returns before the phone has logged the call.
    ASSERT_TRUE(wait_seen([&] { return invite_from("202", 1) != "no INVITE"; }, 15).found) << phone_logs();
    EXPECT_NE(invite_from("202", 1).find("<sip:5551234@pbx.example>"), std::string::npos) << invite_from("202", 1);

    // The IVR node calls an outside number with its own identity; the
    // provider turns it down.
    const std::string busy = sipp_scenario(
        "provider", "  <recv request=\"INVITE\"><action><ereg regexp=\"sip:500@\" search_in=\"hdr\" "
                    "header=\"From:\" check_it=\"true\" assign_to=\"f\"/></action></recv>\n"
                    "  <Reference variables=\"f\"/>\n" +
                        sipp_answered_with(send_response({.status = "486 Busy Here", .to_tag = "far"})));
    FILE* provider = start_sipp("provider", "provider", "sip:pbx.example", busy, "", provider_port);
    // The port has to be bound before the node dials, or the INVITE could arrive while nobody is
    // listening.
    ASSERT_TRUE(wait_seen([&] { return udp_port_bound(provider_port); }, 10).found) << "sipp did not start";
    EXPECT_EQ(status("boss", "GET", "/rest/ivrnode/500@pbx.example/dial/5551234"), "403 0");
    EXPECT_EQ(as("chief", "GET", "/rest/ivrnode/500@pbx.example/dial/5551234"), "true");
    // Its refusal goes out without the no-cache line, as the hunt group's;
    // a method it does not serve is logged in the domain of the connection
    // (a system administrator's has none), not in the node's.
    const std::string refused =
        run_command(curl("a") + "-D - -o /dev/null " + url("/rest/ivrnode/500@pbx.example/dial/5551234"));
    // rfind with position 0 tests whether the text starts with the status line. 201 belongs to the
    // right domain but is no administrator, and so may not dial for the node.
    EXPECT_EQ(refused.rfind("HTTP/1.1 403 ", 0), 0u) << refused;
    EXPECT_EQ(refused.find("no-cache"), std::string::npos) << refused;
    const std::string domain_log = "/rest/domain/pbx.example/log";
    auto unsupported_in_domain = [&] {
        return text_count(as("chief", "GET", domain_log), R"("msg":"REST: Unsupported call")");
    };
    ASSERT_EQ(log_in_super("super").size(), 22u);
    // Empties the domain's log, so that the counts of 0 and 1 below refer to the two POST requests
    // alone. The system administrator goes first: its request must leave the log of the domain at
    // 0, and the one of "chief" brings it to 1.
    ASSERT_EQ(as("chief", "DELETE", domain_log), "{}");
    EXPECT_EQ(status("super", "POST", "/rest/ivrnode/500@pbx.example/dial/5551234"), "404 0");
    EXPECT_EQ(unsupported_in_domain(), 0) << as("chief", "GET", domain_log);
    EXPECT_EQ(status("chief", "POST", "/rest/ivrnode/500@pbx.example/dial/5551234"), "404 0");
    EXPECT_EQ(unsupported_in_domain(), 1) << as("chief", "GET", domain_log);
    // Collects the result of the scenario, which includes the From check made when the INVITE
    // arrived.
    EXPECT_EQ(sipp_finished(provider), 0) << sipp_log("provider");

    // Marks on the records of real calls: 202 calls 201, which does not
    // answer; 203 calls 202.
    phone_console phone_b(console_port(1)), phone_c(console_port(2));
    // Places a call, gives up as soon as the other phone rings and returns the stored record of
    // the unanswered call.
    auto call = [&](phone_console& caller, const std::string& from, const char* to) {
        // Taken before dialling, because the hunt group has already made these phones ring; a new
        // call shows as an increase and not as a count above zero.
        const int rung = phone_count(to, "Incoming call");
        caller.send(std::string("/dial sip:") + to + "@pbx.example\n");
        EXPECT_TRUE(wait_seen([&] { return phone_count(to, "Incoming call") > rung; }, 15).found) << phone_logs();
        caller.send("/hangup\n");
        return call_record((from + "@").c_str(), (std::string(to) + "@").c_str());
    };
    const std::map<str, str> missed = call(phone_b, "202", "201");
    ASSERT_FALSE(missed.empty()) << server.call_lines();
    const std::map<str, str> other_call = call(phone_c, "203", "202");
    ASSERT_FALSE(other_call.empty()) << server.call_lines();
    // Names a record by its two parties instead of its identifier. The extra text continues the
    // object and therefore starts with a comma, or is empty.
    auto select = [](const std::map<str, str>& record, const char* extra) {
        return "{\"from\":" + json_text(record.at(str("f"))) + ",\"to\":" + json_text(record.at(str("t"))) + extra +
               "}";
    };
    // The stored rows are polled for up to ten seconds, since the answer to the request does not
    // show when the change reaches them.
    auto settles = [&](const std::map<str, str>& record, const std::string& value) {
        return wait_seen([&] { return calledback(record) == value; }, 10).found;
    };
    const std::string marks = a + "update_cdrs";
    EXPECT_EQ(as("a", "POST", marks, select(missed, ",\"calledback\":\"true\"")), "true");
    EXPECT_TRUE(settles(missed, "true")) << calledback(missed);
    // The same request without the "calledback" member takes the mark away again.
    EXPECT_EQ(as("a", "POST", marks, select(missed, "")), "true");
    EXPECT_TRUE(settles(missed, "")) << calledback(missed);
    // Neither 201 naming 203's call to 202 nor a user of the other domain
    // naming it marks anything; a number among the viewed Call-IDs is
    // passed over.
    EXPECT_EQ(as("a", "POST", marks, select(other_call, ",\"calledback\":\"true\"")), "true");
    // The identifier of a call in which 201 has no part, used to try the second way of marking,
    // the list of viewed calls.
    const std::string other_cid = json_text(other_call.at(str("i")));
    EXPECT_EQ(as("d", "POST", d + "update_cdrs", "{\"viewedcdrs\":[" + other_cid + "]}"), "true");
    // The answers here are "true" although nothing is marked, so they say nothing about the
    // effect; the last line of the test does.
    EXPECT_EQ(as("d", "POST", d + "update_cdrs", select(other_call, ",\"calledback\":\"true\"")), "true");
    EXPECT_EQ(as("a", "POST", marks, "{\"viewedcdrs\":[5," + json_text(missed.at(str("i"))) + "]}"), "true");
    // Waiting for this mark also gives the earlier requests time to reach the stored rows, so the
    // empty value checked next is not just a change that has yet to arrive.
    EXPECT_TRUE(settles(missed, "true")) << calledback(missed);
    EXPECT_EQ(calledback(other_call), "");
}
