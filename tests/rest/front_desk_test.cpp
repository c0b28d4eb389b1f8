// The front desk's resources on the world of rest_fixture.h: the room
// commands on extension 40 with their guest parameters, answers and
// change-log lines; a domain's action-URL settings for the domain's and
// the system's administrators; the header lines an outgoing request may
// carry and the requests the outgoing resource refuses before sending.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/http_message.h"
#include "rest/action_url_settings.h"
#include "rest/outgoing_http.h"
#include "rest/rooms.h"
#include "rest_fixture.h"

namespace {

// Drives the REST handlers directly on one connection and compares each whole answer, then reads
// the tables to see what the call left behind. Commands go in through room(), while the static
// readers fetch account cells, extension cells and change-log lines. The session bound last
// decides the rights of every later call, so a test that rebinds it does so after the checks that
// need the earlier one.
class front_desk : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        bind_session(session_level_domain_admin, 0, domain);
        // This name is the author the change log records: the expected lines below end in "by
        // desk" because of it.
        session_map()[str("s1")].properties[str("login_admin")] = str("desk");
    }
    // Calls the handler without the router and returns what it queued as status, content type and
    // body, separated by blanks. `further` is the rest of the path after the command; a check-in
    // below passes "extra" there and is still carried out.
    std::string room(const char* name, const char* command, const std::string& body, const char* method = "POST",
                     const char* further = "") {
        rest_domain_room(*c, domain, str(method), str(body.data(), static_cast<int>(body.size())), str(name),
                         str(command), str(further));
        return queued_answer();
    }
    static std::string users_cell(int32_t account, const char* column) {
        return std::string(memory_table(table_id::users).get(account, str(column)).view());
    }
    // Takes two steps: the account's "id" cell in users holds the row number of its settings in
    // extensions, and the column is read from that row. It therefore suits only accounts that are
    // extensions.
    static std::string setting_of(int32_t account, const char* column) {
        int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
        return std::string(memory_table(table_id::extensions).get(row, str(column)).view());
    }
    // The account's change-log texts with their authors, oldest first.
    static std::vector<std::string> change_log(int32_t account) {
        // Selects the log rows by account number and joins text and author into one string, so a
        // single comparison checks both. Tests that compare the tail of the list rely on the rows
        // coming in the order they were written.
        std::vector<std::string> out;
        disk_table& log = disk_table_of(table_id::extlog);
        for (int32_t r : log.select(str("u"), str(account, 0)))
            out.push_back(std::string(log.get(r, str("m")).view()) + " by " + std::string(log.get(r, str("w")).view()));
        return out;
    }
    // The items are pasted in as they are: the caller supplies the commas between them and any
    // JSON escaping.
    static std::string parameters(const std::string& items) { return "{\"parameters\":[" + items + "]}"; }
};

const std::string ok = "200 application/json {\"status\":\"ok\"}";

// A command that could not be carried out still answers 200; only the body tells it from success.
// `reasons` is one or more finished JSON objects joined by commas.
std::string failed(const std::string& reasons) {
    return "200 application/json {\"status\":\"failed\",\"errors\":[" + reasons + "]}";
}

// The commands and their parameters, one row each, with what they leave.
TEST_F(front_desk, room_commands) {
    // Credit starts above zero so that the check-in shows whether it adds to the amount or
    // replaces it.
    memory_table(table_id::users).set(a40, str("credit"), str("10"), db_write::none);
    row(table_id::dial_plan, {{"name", "local"}, {"domain", std::to_string(domain)}});
    // This plan exists, but in the other domain; its row number is kept to prove below that it was
    // not assigned.
    int32_t foreign_plan = row(table_id::dial_plan, {{"name", "far"}, {"domain", std::to_string(other)}});
    // A GET of a command answers an empty object and does nothing, hence the empty change log.
    EXPECT_EQ(room("40", "checkin", "{}", "GET"), "200 application/json {}");
    EXPECT_TRUE(change_log(a40).empty());

    // Six parameters give four log lines: the second "name", being empty, does not overwrite
    // Smith, and the unknown "check-sync-x" is passed over without a reason. "Smith,John" is split
    // at the comma into last and first name.
    EXPECT_EQ(
        room("40", "checkin",
             parameters("{\"name\":\"name\",\"value\":\"Smith,John\"},{\"name\":\"email\",\"value\":\"j@x.test\"},"
                        "{\"name\":\"credit\",\"value\":\"5.50\"},{\"name\":\"dialplan\",\"value\":\"local\"},"
                        "{\"name\":\"name\",\"value\":\"\"},{\"name\":\"check-sync-x\",\"value\":\"1\"}")),
        ok);
    EXPECT_EQ(setting_of(a40, "display_name"), "Smith");
    EXPECT_EQ(setting_of(a40, "first_name"), "John");
    EXPECT_EQ(setting_of(a40, "email_address"), "j@x.test");
    // 10 + 5.50, stored without the trailing zero.
    EXPECT_EQ(users_cell(a40, "credit"), "15.5");
    EXPECT_NE(users_cell(a40, "dial_plan"), "");
    EXPECT_EQ(change_log(a40), (std::vector<std::string>{
                                   "Setting name from ActionURL by desk", "Setting email from ActionURL by desk",
                                   "Add credit from ActionURL by desk", "Setting dialplan from ActionURL by desk"}));
    // A name without a comma empties the first name; two plans the domain
    // does not have give two reasons, the rest still applies.
    EXPECT_EQ(
        room("40", "checkin",
             parameters("{\"name\":\"dialplan\",\"value\":\"far\"},{\"name\":\"name\",\"value\":\"Smith\"},"
                        "{\"name\":\"dialplan\",\"value\":\"none\"}"),
             "POST", "extra"),
        failed("{\"reason\":\"Requested dial plan not found.\"},{\"reason\":\"Requested dial plan not found.\"}"));
    EXPECT_EQ(setting_of(a40, "first_name"), "");
    EXPECT_NE(users_cell(a40, "dial_plan"), std::to_string(foreign_plan));

    // Taken after the partly failed check-in, which logged its name change, so that the refusals
    // below can be shown to add no line.
    size_t lines = change_log(a40).size();
    // Each row fails for one cause: command names are case-sensitive, the time must be a string
    // (730 is a number), it needs minutes ("07:" has none) and its hour must be below 24. Room 49
    // has no account; 60 has one of another kind.
    struct refused_case {
        const char* room;
        const char* command;
        const char* body;
        const char* reason;
    } refused[] = {
        {"40", "CheckIn", "{}", "Command not found."},
        {"40", "setwakeup", "{}", "Could not find wakeuptime."},
        {"40", "setwakeup", "{\"wakeuptime\":730}", "Could not find wakeuptime."},
        {"40", "setwakeup", "{\"wakeuptime\":\"07:\"}", "Could not find wakeuptime."},
        {"40", "setwakeup", "{\"wakeuptime\":\"24:00\"}", "Could not find wakeuptime."},
        {"49", "checkin", "{}", "User not found."},
        {"60", "setdnd", "{}", "User is not extension."},
    };
    for (const refused_case& r : refused)
        EXPECT_EQ(room(r.room, r.command, r.body), failed("{\"reason\":\"" + std::string(r.reason) + "\"}"))
            << r.room << " " << r.command;
    EXPECT_EQ(change_log(a40).size(), lines);
    EXPECT_EQ(setting_of(a40, "wakeup"), "");
    // A parameter of the wrong form for its descriptor refuses the whole
    // command with the parameter named: nothing of it is done.
    const std::string credit_before = users_cell(a40, "credit");
    // The valid name stands before the faulty parameter on purpose: were parameters applied as
    // they are read, "Rick" would be stored before the error is met. Unlike a failed command, this
    // is answered with 400.
    const struct {
        const char* parameters;
        const char* answer;
    } wrong[] = {
        {"{\"name\":\"name\",\"value\":\"Roe,Rick\"},{\"name\":\"credit\",\"value\":\"abc\"}",
         R"(400 application/json {"error":"not_amount","name":"credit"})"},
        {"{\"name\":\"name\",\"value\":\"Roe,Rick\"},{\"name\":\"email\",\"value\":\"rick@\"}",
         R"(400 application/json {"error":"not_email","name":"email"})"},
    };
    for (const auto& w : wrong) {
        EXPECT_EQ(room("40", "checkin", parameters(w.parameters)), w.answer) << w.parameters;
        EXPECT_EQ(room("40", "checkout", parameters(w.parameters)), w.answer) << w.parameters;
    }
    EXPECT_EQ(change_log(a40).size(), lines);
    EXPECT_EQ(users_cell(a40, "credit"), credit_before);
    EXPECT_NE(setting_of(a40, "first_name"), "Rick");

    // The time is kept as it was sent, with no leading zero added, and the log line repeats it in
    // that form.
    EXPECT_EQ(room("40", "setwakeup", "{\"wakeuptime\":\"7:30\"}"), ok);
    EXPECT_EQ(setting_of(a40, "wakeup"), "7:30");
    // PUT is taken as well as POST. Clearing the wake-up empties its cell, whereas clearing DND
    // below writes "false".
    EXPECT_EQ(room("40", "clearwakeup", "{}", "PUT"), ok);
    EXPECT_EQ(setting_of(a40, "wakeup"), "");
    EXPECT_EQ(room("40", "setdnd", "{}"), ok);
    EXPECT_EQ(setting_of(a40, "dnd"), "true");
    EXPECT_EQ(room("40", "cleardnd", "{}"), ok);
    EXPECT_EQ(setting_of(a40, "dnd"), "false");
    std::vector<std::string> log = change_log(a40);
    // The four commands above wrote one line each, so the last four entries are theirs.
    EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
              (std::vector<std::string>{"Set wakeup time to 7:30 by desk", "Clear wakeup time by desk",
                                        "Set DND to true by desk", "Set DND to false by desk"}));

    // A check-out keeps the SIP password and takes the new guest's name.
    int32_t kind_row = memory_table(table_id::users).get(a40, str("id")).to_int();
    memory_table(table_id::extensions).set(kind_row, str("password"), str("sip-secret-40"), db_write::none);
    EXPECT_EQ(room("40", "checkout", parameters("{\"name\":\"name\",\"value\":\"Doe,Jane\"}")), ok);
    EXPECT_EQ(setting_of(a40, "password"), "sip-secret-40");
    EXPECT_EQ(setting_of(a40, "first_name"), "Jane");
    log = change_log(a40);
    // The reset comes before the parameters are applied; in the other order it could wipe the name
    // just given to the new guest.
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
              (std::vector<std::string>{"Reset extension by desk", "Setting name from ActionURL by desk"}));

    // Status alone, with empty type and body, leaves the two blanks at the end of the string.
    EXPECT_EQ(room("40", "checkin", "{}", "DELETE"), "404  ");
    // The call still names the first domain while the session administers another, which gives
    // 403.
    bind_session(session_level_domain_admin, 0, other);
    EXPECT_EQ(room("40", "setdnd", "{}"), "403  ");
}

// The twelve columns in order; a domain administrator writes only them, a
// system administrator any declared column.
TEST_F(front_desk, action_url_settings) {
    auto call = [&](const char* method, const std::string& body = "") {
        rest_domain_actionurl_settings(*c, domain, str(method), str(body.data(), static_cast<int>(body.size())));
        return queued_answer();
    };
    // Read before anything is written, so it serves both as the check of the empty layout and as
    // the body posted back.
    std::string fresh = call("GET");
    const char* names[] = {"acturl_call",    "acturl_wakeupcall", "acturl_clearwakeup", "acturl_missedwakeup",
                           "acturl_dnd",     "acturl_cleardnd",   "acturl_roomcleaned", "acturl_emergency",
                           "acturl_newcall", "acturl_connect",    "acturl_mailbox",     "notification_url"};
    std::string expected = "200 application/json {\"table\":\"domains\",\"settings\":[";
    // A comma goes before every entry but the first, which is recognised by the text still ending
    // in "[".
    for (const char* name : names)
        expected += std::string(expected.back() == '[' ? "" : ",") + "{\"name\":\"" + name + "\",\"value\":\"\"}";
    EXPECT_EQ(fresh, expected + "]}");
    // Skips "200 application/json ", which is 3 + 1 + 16 + 1 = 21 characters, leaving the JSON.
    // Posting it back unchanged must be accepted and alter nothing.
    std::string body = fresh.substr(21);
    EXPECT_EQ(call("POST", body), "200 application/json {}");
    EXPECT_EQ(call("GET"), fresh);

    db_table& domains = memory_table(table_id::domains);
    const std::string display = std::string(domains.get(domain, str("display")).view());
    // Only acturl_dnd is stored. The other three, two real columns and an unknown one, are dropped
    // without an error, so the answer says nothing about what was written and the cells have to be
    // read.
    EXPECT_EQ(call("PUT",
                   "{\"table\":\"domains\",\"settings\":[{\"name\":\"acturl_dnd\",\"value\":\"http://h/d\"},"
                   "{\"name\":\"display\",\"value\":\"Mine\"},{\"name\":\"max_extensions\",\"value\":\"999\"},"
                   "{\"name\":\"no_such_column\",\"value\":\"x\"}]}"),
              "200 application/json {}");
    EXPECT_EQ(domains.get(domain, str("acturl_dnd")), "http://h/d");
    EXPECT_EQ(std::string(domains.get(domain, str("display")).view()), display);
    EXPECT_EQ(domains.get(domain, str("max_extensions")), "");
    // A body naming another table is answered with success but ignored: the empty value would
    // otherwise have cleared the URL, as the same setting under "domains" does next.
    EXPECT_EQ(call("POST", "{\"table\":\"users\",\"settings\":[{\"name\":\"acturl_dnd\",\"value\":\"\"}]}"),
              "200 application/json {}");
    EXPECT_EQ(domains.get(domain, str("acturl_dnd")), "http://h/d");
    EXPECT_EQ(call("POST", "{\"table\":\"domains\",\"settings\":[{\"name\":\"acturl_dnd\",\"value\":\"\"}]}"),
              "200 application/json {}");
    EXPECT_EQ(domains.get(domain, str("acturl_dnd")), "");
    EXPECT_EQ(call("DELETE"), "404  ");

    // The same "display" column that was dropped for the domain's administrator is now written.
    bind_session(session_level_system_admin, 0, 0);
    EXPECT_EQ(call("POST", "{\"table\":\"domains\",\"settings\":[{\"name\":\"display\",\"value\":\"Theirs\"}]}"),
              "200 application/json {}");
    EXPECT_EQ(domains.get(domain, str("display")), "Theirs");
    bind_session(session_level_user, a41, domain);
    EXPECT_EQ(call("GET"), "403  ");
}

// Continuation lines join their header; lines that would break the
// request's framing stay out.
TEST_F(front_desk, outgoing_header_lines) {
    // The blank line does not end the list, since X-Ok after it is kept, and both CRLF and LF end
    // a line. "B" gains its continuation with one blank between. Framing headers are matched
    // regardless of case, and X-Ok is split at its first colon only, keeping "a:b".
    http_header_list headers = outgoing_request_headers(
        str("A: 1\r\nB: 2\r\n  more \r\n\r\nno colon\nHost: evil\ncontent-length: 5\nTransfer-Encoding: chunked\n"
            "Connection: close\nBad Name: x\n: empty\nX-Ok: a:b\n"));
    EXPECT_EQ(std::string(headers.print().view()), "A: 1\nB: 2 more\nX-Ok: a:b\n");
}

// What never leaves: a method other than POST, another scheme, no host;
// a domain administrator is refused.
TEST_F(front_desk, outgoing_requests_refused_before_sending) {
    bind_session(session_level_system_admin, 0, 0);
    // The capture has to exist before the requests, as their log text is searched once all of them
    // have been made.
    log_capture log(log_category::webserver, 4);
    // In turn: a scheme other than web, an empty host, no URL at all, and a body that is not JSON.
    for (const char* body : {"{\"url\":\"ftp://127.0.0.1/\"}", "{\"url\":\"http:///x\"}", "{}", "x"}) {
        rest_system_http(*c, str("POST"), str(body));
        EXPECT_EQ(queued_answer(), "404  ") << body;
    }
    rest_system_http(*c, str("GET"), str());
    EXPECT_EQ(queued_answer(), "404  ");
    EXPECT_NE(log.text().find("REST: Unsupported request."), std::string::npos);
    bind_session(session_level_domain_admin, 0, domain);
    // This one goes through the router instead of calling the handler, so the answer is a full
    // status line rather than the queued form.
    EXPECT_EQ(route_answer("/rest/system/http", "POST"), "HTTP/1.1 403 Permission Denied");
}

}  // namespace
