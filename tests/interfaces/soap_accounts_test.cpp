// Accounts over SOAP: one extension's settings and its reset, its
// registrations, and accounts of every kind made, changed and deleted.
#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "accounts/account_names.h"
#include "db/disk_table.h"
#include "soap_fixture.h"

namespace {

using soap_accounts = soap_world;

// The change-log texts of the account, in order.
std::string change_log(int32_t account) {
    // The change log is read straight from its disk table rather than through a SOAP answer, so
    // callers see what the requests actually stored.
    disk_table& changes = disk_table_of(table_id::extlog);
    std::string out;
    // Row ids start at 1 and next_row_id() is the first unused one, so the scan is ascending;
    // callers that compare the whole string depend on that order.
    for (int32_t id = 1; id < changes.next_row_id(); ++id)
        if (changes.get(id, str("u")).to_int() == account) out += text(changes.get(id, str("m"))) + "\n";
    // Every text ends in a newline, which lets a caller search for "SOAP: Reset extension\n" and
    // match the end of an entry too. An account without entries gives an empty string.
    return out;
}

}  // namespace

// The parameters in their order of tests, and what each answers.
TEST_F(soap_accounts, extension_parameters) {
    // The capture is opened before the first request because the checks at the end look for
    // messages from the whole run.
    log_capture log(log_category::soap, 5);
    // The two locations differ in domain: "hall" belongs to the domain of extension 41, "yard" to
    // the other one. A lookup by name alone would accept both. The row id is kept because the
    // user's cell holds the id, not the name.
    int32_t here = row(table_id::locations, {{"name", "hall"}, {"domain", std::to_string(domain)}});
    row(table_id::locations, {{"name", "yard"}, {"domain", std::to_string(other)}});
    int32_t plan = row(table_id::dial_plan, {{"name", "out"}, {"domain", std::to_string(domain)}});
    // The starting balance has decimals so that the sum shows exact arithmetic: 10.25 plus the 2.5
    // of the add-credit case must read 12.75.
    memory_table(table_id::users).set(a41, str("credit"), str("10.25"), db_write::none);
    // This account sits in the same domain but is of another kind, so the refusal of cfa for 77
    // comes from the kind and not from an unknown name.
    int32_t hunt = create_user(domain, 0, {str("77")}, str("hunts"), true, false).to_int();
    ASSERT_NE(hunt, 0);
    // The cases run in order on the same rows, so later ones see what earlier ones left. "yard"
    // must follow "hall", otherwise there would be no stored location for the failed lookup to
    // leave alone.
    struct {
        const char* extension;
        const char* parameter;
        const char* value;
        const char* ok;  // "(none)" for an answer without Ok
    } cases[] = {
        {"41@pbx.example", "location", "hall", "(none)"}, {"41@pbx.example", "location", "yard", "(none)"},
        {"41@pbx.example", "dial_plan", "out", "(none)"}, {"41@pbx.example", "check-syncing", "x", "(none)"},
        {"41@pbx.example", "add-credit", "2.5", "true"},  {"41@pbx.example", "cfa", "42", "true"},
        {"41@pbx.example", "mb_pin", "8642", "true"},     {"41@pbx.example", "ename", "Ada", "true"},
        {"41@pbx.example", "agent_login", "1", "false"},  {"41@pbx.example", "type", "hunts", "false"},
        {"41@pbx.example", "domain", "2", "false"},       {"77@pbx.example", "cfa", "42", "false"},
        {"41@other.example", "cfa", "42", "false"},
    };
    for (const auto& c : cases) {
        soap_answer a =
            post(std::string("<SetExtensionParameterRequest><Extension>") + c.extension + "</Extension><Parameter>" +
                 c.parameter + "</Parameter><Value>" + c.value + "</Value></SetExtensionParameterRequest>");
        EXPECT_EQ(field(a.reply, "Ok"), c.ok) << c.parameter << " " << c.value;
        // The response element is expected in refused cases as well; only Ok, or its absence,
        // tells the outcomes apart.
        EXPECT_NE(a.reply.find("sns:SetExtensionParameterResponse"), std::string::npos);
    }
    // Still the id of "hall": the later request for "yard" neither replaced nor cleared the cell.
    EXPECT_EQ(users(a41, "location"), std::to_string(here));
    EXPECT_NE(log.text().find("SetExtensionParameterRequest: Location yard not found in domain pbx.example"),
              std::string::npos);
    EXPECT_EQ(users(a41, "dial_plan"), std::to_string(plan));
    EXPECT_EQ(users(a41, "credit"), "12.75");
    EXPECT_EQ(users(a41, "ename"), "Ada");
    // The request to turn the account into "hunts" was refused, so the kind is unchanged.
    EXPECT_EQ(users(a41, "type"), "extensions");
    EXPECT_EQ(kind_cell(a41, "cfa"), "42");
    EXPECT_EQ(kind_cell(a41, "mb_pin"), "8642");
    EXPECT_EQ(change_log(a41), "SOAP: Set cfa to 42\nSOAP: Set mb_pin to ********\n");
    for (const char* unknown : {"agent_login", "type", "domain"})
        EXPECT_NE(log.text().find(std::string("Unknown parameter ") + unknown), std::string::npos) << unknown;
}

// A reset empties the extension, its credentials kept unless KeepPassword
// says otherwise.
TEST_F(soap_accounts, extension_reset) {
    // Leaving the element out acts like true, and the value is accepted in capitals; only the
    // explicit false clears the credentials.
    struct {
        const char* keep;  // the element, or "" for none
        bool kept;
    } cases[] = {
        {"", true}, {"<KeepPassword>TRUE</KeepPassword>", true}, {"<KeepPassword>false</KeepPassword>", false}};
    for (const auto& c : cases) {
        // Each round refills all four columns, since the reset before it emptied some of them. The
        // users cell "id" leads to the row in the extensions table, and the values name their
        // column, such as "v-cfa", so a mix-up would show.
        for (const char* column : {"password", "web_pass", "mb_pin", "cfa"})
            memory_table(table_id::extensions)
                .set(std::stoi(users(a41, "id")), str(column), str("v-") + str(column), db_write::none);
        soap_answer a = post(std::string("<ResetExtensionParameterRequest><Extension>41@pbx.example</Extension>") +
                             c.keep + "</ResetExtensionParameterRequest>");
        EXPECT_EQ(field(a.reply, "Ok"), "true") << c.keep;
        // A reset answers with the response element of SetExtensionParameter, not with one named
        // after itself.
        EXPECT_NE(a.reply.find("sns:SetExtensionParameterResponse"), std::string::npos);
        // cfa is no credential, so it is emptied in every round, whatever KeepPassword says.
        EXPECT_EQ(kind_cell(a41, "cfa"), "") << c.keep;
        for (const char* column : {"password", "web_pass", "mb_pin"})
            EXPECT_EQ(kind_cell(a41, column), c.kept ? "v-" + std::string(column) : "") << c.keep << column;
    }
    EXPECT_NE(change_log(a41).find("SOAP: Reset extension\n"), std::string::npos);
    EXPECT_EQ(field(post("<ResetExtensionParameterRequest><Extension>60@pbx.example</Extension>"
                         "</ResetExtensionParameterRequest>")
                        .reply,
                    "Ok"),
              "false");
}

// An account's registrations and subscriptions in row order; a domain's
// bindings.
TEST_F(soap_accounts, registrations) {
    log_capture log(log_category::soap, 5);
    // A row without an event is reported as REGISTER. The angle brackets and the ampersand are
    // there to check that the reply escapes them.
    row(table_id::registrations, {{"fuser", std::to_string(a41)},
                                  {"tuser", std::to_string(a41)},
                                  {"domain", std::to_string(domain)},
                                  {"contact", "<sip:41@127.0.0.1:5070>"},
                                  {"user_agent", "baresip & co"}});
    // An account id in tuser comes back as that account's name, here 40, and the missing contact
    // and device still give empty elements.
    row(table_id::registrations, {{"fuser", std::to_string(a41)},
                                  {"tuser", std::to_string(a40)},
                                  {"domain", std::to_string(domain)},
                                  {"event", "message-summary"}});
    // "*97" is not an account id, so the answer for this row has no Target element at all.
    row(table_id::registrations,
        {{"fuser", std::to_string(a40)}, {"tuser", "*97"}, {"domain", std::to_string(domain)}, {"event", "dialog"}});
    // The expected text runs from the opening to the closing response tag, so it fixes the number
    // of entries and their order, and shows that the row of extension 40 is left out.
    EXPECT_NE(post("<GetRegistrations><Extension>41</Extension><Domain>pbx.example</Domain></GetRegistrations>")
                  .reply.find("<sns:GetRegResponse><Registration><Type>REGISTER</Type><Target>41</Target><Contact>"
                              "&lt;sip:41@127.0.0.1:5070&gt;</Contact><Device>baresip &amp; co</Device></Registration>"
                              "<Registration><Type>message-summary</Type><Target>40</Target><Contact></Contact>"
                              "<Device></Device></Registration></sns:GetRegResponse>"),
              std::string::npos);
    EXPECT_NE(post("<GetRegistrations><Extension>40</Extension><Domain>pbx.example</Domain></GetRegistrations>")
                  .reply.find("<Registration><Type>dialog</Type><Contact>"),
              std::string::npos);
    // The count for pbx.example is 1 although three rows exist, because the two with an event are
    // subscriptions.
    struct {
        std::string request;
        const char* answer;
        const char* log;
    } cases[] = {
        {"<GetRegistrations><Domain>pbx.example</Domain></GetRegistrations>", "<Ok>false</Ok>", "Invalid SOAP message"},
        {"<GetRegistrations><Extension>99</Extension><Domain>pbx.example</Domain></GetRegistrations>", "<Ok>false</Ok>",
         "User (99) not found"},
        {"<GetRegistrationCount><Domain>pbx.example</Domain></GetRegistrationCount>",
         "<RegistrationCount>1</RegistrationCount>", ""},
        {"<GetRegistrationCount><Domain>other.example</Domain></GetRegistrationCount>",
         "<RegistrationCount>0</RegistrationCount>", ""},
        {"<GetRegistrationCount/>", "<Ok>false</Ok>", "Invalid SOAP message"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(post(c.request).reply.find(c.answer), std::string::npos) << c.request;
        // An empty log text is found in any string, so for the count cases that succeed this line
        // checks nothing.
        EXPECT_NE(log.text().find(c.log), std::string::npos) << c.request;
    }
}

// Accounts of every kind: made with their parameters, changed only through
// their own kind, deleted with all their names.
TEST_F(soap_accounts, accounts_of_every_kind) {
    log_capture log(log_category::soap, 5);
    // Two names separated by a double space make one account with two names. The kind and the
    // Dial_Plan element are accepted in mixed case, and unknown parameters are logged without
    // stopping the creation.
    int32_t acd =
        index_of(post("<CreateAccount><Domain>pbx.example</Domain><Type>ACDS</Type><Name>300  301</Name>"
                      "<ename>Sales</ename><gap_time>20</gap_time><Dial_Plan>5</Dial_Plan>"
                      "<FirstName>x</FirstName><alias>x</alias></CreateAccount>"));
    ASSERT_NE(acd, 0);
    EXPECT_EQ(find_account(domain, str("301")), acd);
    EXPECT_EQ(users(acd, "type"), "acds");
    EXPECT_EQ(users(acd, "ename"), "Sales");
    EXPECT_EQ(users(acd, "dial_plan"), "5");
    // gap_time is read from the row of the kind, while ename and dial_plan above are cells of the
    // users row.
    EXPECT_EQ(kind_cell(acd, "gap_time"), "20");
    EXPECT_NE(log.text().find("Unknown parameter firstname"), std::string::npos);
    EXPECT_NE(log.text().find("Unknown parameter alias"), std::string::npos);
    EXPECT_EQ(index_of(post("<CreateAccount><Domain>pbx.example</Domain><Type>mailbox</Type><Name>302</Name>"
                            "</CreateAccount>")),
              0);
    // No earlier request here made 302, yet the mailbox request gets index 0 and this message, so
    // the text alone does not prove that a name was taken.
    EXPECT_NE(log.text().find("User already exists 302"), std::string::npos);
    int32_t line =
        index_of(post("<CreateAccount><Domain>pbx.example</Domain><Type>colines</Type><Name>303</Name>"
                      "<ename>Line</ename></CreateAccount>"));
    ASSERT_NE(line, 0);
    // A colines account is made without a kind row, which the empty "id" cell shows, and the ename
    // sent along was not stored either.
    EXPECT_EQ(users(line, "id"), "");
    EXPECT_EQ(users(line, "ename"), "");

    // A change through the account's own kind, with the change log; a
    // Type of another kind, or an account without a kind row, changes
    // nothing and answers the id.
    EXPECT_EQ(index_of(post("<ModifyAccount><Domain>pbx.example</Domain><Type>Extensions</Type><Name>41</Name>"
                            "<cfa>42</cfa></ModifyAccount>")),
              a41);
    EXPECT_EQ(kind_cell(a41, "cfa"), "42");
    // The log text is matched letter for letter, so the spelling here has to follow what is
    // logged.
    EXPECT_NE(change_log(a41).find("SOAP: Modifz account value cfa to 42"), std::string::npos);
    EXPECT_EQ(index_of(post("<ModifyAccount><Domain>pbx.example</Domain><Type>hunts</Type><Name>41</Name>"
                            "<cfa>43</cfa><ename>Bob</ename></ModifyAccount>")),
              a41);
    // 42 comes from the request before; a 43 would mean that the mismatched kind had been written
    // through.
    EXPECT_EQ(kind_cell(a41, "cfa"), "42");
    // ename is a users column, not one of the kind's, and it too stays untouched when the kind
    // does not match.
    EXPECT_EQ(users(a41, "ename"), "");
    EXPECT_NE(log.text().find("Could not find hunts account 41"), std::string::npos);
    EXPECT_EQ(index_of(post("<ModifyAccount><Domain>pbx.example</Domain><Type>colines</Type><Name>303</Name>"
                            "<ename>x</ename></ModifyAccount>")),
              line);
    EXPECT_EQ(users(line, "ename"), "");

    // Deletion through a secondary name takes every name; names compare
    // exactly.
    EXPECT_EQ(index_of(post("<DeleteAccount><Domain>pbx.example</Domain><Type>x</Type><Name>OTHER</Name>"
                            "</DeleteAccount>")),
              0);
    // 301 is the second name given at creation. The answer is the index of the account itself, and
    // the checks below look for its first name and its users row.
    EXPECT_EQ(index_of(post("<DeleteAccount><Domain>pbx.example</Domain><Type>acds</Type><Name>301</Name>"
                            "</DeleteAccount>")),
              acd);
    EXPECT_EQ(find_account(domain, str("300")), 0);
    EXPECT_FALSE(memory_table(table_id::users).exists(acd));
    EXPECT_NE(log.text().find("Could not find user OTHER"), std::string::npos);
}
