// The SOAP API called as the web server calls it, on the account world
// ("pbx.example" with extensions 40 and 41, "other.example" with 40): the
// envelope and the table of actions with its session rule, and the
// provisioning actions' answers and what they leave in the tables.
#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "db/disk_table.h"
#include "soap_fixture.h"

namespace {
using soap_actions = soap_world;
}  // namespace

// The envelope's names match in any case and under any prefix; anything
// else is 500 "Not Implemented" with nothing in the body; administrative
// actions are passed over for lower sessions without a trace; several
// actions in a Body all run, the last one answering.
TEST_F(soap_actions, envelope_and_table_of_actions) {
    const std::string count = "<CountRegistrations/>";
    struct {
        std::string request;
        int32_t level;
        int32_t status;
        const char* reason;
        const char* response;  // element the reply holds; "" for an empty reply
    } cases[] = {
        {"<?xml version=\"1.0\"?><!-- c --><S:ENVELOPE xmlns:S=\"urn:x\"><S:Header><AddCredit/></S:Header><S:BODY>" +
             count + "</S:BODY></S:ENVELOPE>",
         1, 200, "Ok", "sns:CountRegistrationsResponse"},
        {"<Envelope><Body><ns1:countREGISTRATIONS/></Body></Envelope>", 0, 200, "Ok", "sns:CountRegistrationsResponse"},
        {"<soap:Message><Body>" + count + "</Body></soap:Message>", 1, 500, "Not Implemented", ""},
        {"no element at all", 1, 500, "Not Implemented", ""},
        {"<Envelope><Body>" + count + "</Body></Envelope>", 2, 200, "", ""},
        {"<Envelope><Body>" + count + "</Body></Envelope>", 4, 200, "", ""},
        {"<Envelope><Body><Unknown/></Body></Envelope>", 1, 200, "", ""},
        {"<Envelope><Body><CreateDomain/>" + count + "</Body></Envelope>", 1, 200, "Ok",
         "sns:CountRegistrationsResponse"},
        {"<Envelope><Body>" + count + "<Unknown/></Body><Body><Nothing/></Body></Envelope>", 1, 200, "Ok",
         "sns:CountRegistrationsResponse"},
        {"<Envelope><Body><ReferCallRequest><User>40@pbx.example</User></ReferCallRequest></Body></Envelope>", 4, 200,
         "Ok", "sns:ReferCallResponse"},
    };
    for (const auto& c : cases) {
        soap_answer a = post_text(c.request, c.level, domain);
        EXPECT_EQ(a.status, c.status) << c.request;
        EXPECT_EQ(a.reason, c.reason) << c.request;
        if (*c.response) {
            EXPECT_NE(a.reply.find(std::string("<") + c.response + ">"), std::string::npos) << c.request << a.reply;
            EXPECT_EQ(a.reply.find("CreateDomainResponse"), std::string::npos) << a.reply;
        } else {
            EXPECT_EQ(a.reply, "") << c.request;
        }
    }
    // Both actions of one Body ran: the domain credit of the first is there.
    post("<AddCredit><Domain>pbx.example</Domain><Amount>2</Amount></AddCredit>" + count);
    EXPECT_EQ(text(memory_table(table_id::domains).get(domain, str("credit"))), "2");
}

// Accounts are made with their settings after the account and its kind row
// exist: "users" columns first, then the kind's columns; the columns tying
// the account to its rows are refused; a delete only takes an account of
// the action's own kind.
TEST_F(soap_actions, extensions_and_paging_groups) {
    log_capture log(log_category::soap, 5);
    soap_answer a = post(
        "<CreateExtension><x:EXTENSION>50 5050</x:EXTENSION><Domain>pbx.example</Domain><Password>one</Password>"
        "<password>Two-Pw-52x</password><first_name>Ada</first_name><Type>hoots</Type><alias>9</alias><nothing>1</"
        "nothing>"
        "</CreateExtension>");
    int32_t account = index_of(a);
    ASSERT_NE(account, 0) << a.reply;
    EXPECT_EQ(find_account(domain, str("5050")), account);
    EXPECT_EQ(users(account, "type"), "extensions");
    EXPECT_EQ(kind_cell(account, "password"), "Two-Pw-52x");
    EXPECT_EQ(kind_cell(account, "first_name"), "Ada");
    for (const char* refused : {"type", "alias", "nothing"})
        EXPECT_NE(log.text().find(std::string("Unknown parameter ") + refused), std::string::npos) << log.text();

    // The change log shows the value of an enciphered column masked.
    disk_table& changes = disk_table_of(table_id::extlog);
    bool masked = false, plain = false;
    for (int32_t id = 1; id < changes.next_row_id(); ++id) {
        std::string m = text(changes.get(id, str("m")));
        masked = masked || m == "SOAP: Create extension value password to ********";
        plain = plain || m == "SOAP: Create extension value first_name to Ada";
    }
    EXPECT_TRUE(masked);
    EXPECT_TRUE(plain);

    uint32_t extension_rows = memory_table(table_id::extensions).row_count();
    EXPECT_EQ(
        index_of(post("<CreateExtension><Extension>40</Extension><Domain>pbx.example</Domain></CreateExtension>")), 0);
    EXPECT_EQ(memory_table(table_id::extensions).row_count(), extension_rows);
    EXPECT_NE(log.text().find("User already exists 40"), std::string::npos);
    EXPECT_EQ(index_of(post("<CreateExtension><Extension>51</Extension></CreateExtension>")), 0);

    int32_t paging =
        index_of(post("<CreatePaging><Name>70</Name><Domain>PBX.example</Domain><codec>pcmu</codec>"
                      "</CreatePaging>"));
    ASSERT_NE(paging, 0);
    EXPECT_EQ(users(paging, "type"), "hoots");
    EXPECT_EQ(kind_cell(paging, "codec"), "pcmu");

    struct {
        std::string body;
        const char* ok;
    } deletes[] = {
        {"<DeleteExtension><Extension>70</Extension><Domain>pbx.example</Domain></DeleteExtension>", "false"},
        {"<DeletePaging><Name>50</Name><Domain>pbx.example</Domain></DeletePaging>", "false"},
        {"<DeleteExtension><Extension>50</Extension></DeleteExtension>", "false"},
        {"<DeleteExtension><Extension>50</Extension><Domain>pbx.example</Domain></DeleteExtension>", "true"},
        {"<DeletePaging><Name>70</Name><Domain>pbx.example</Domain></DeletePaging>", "true"},
        {"<DeletePaging><Name>70</Name><Domain>pbx.example</Domain></DeletePaging>", "false"},
    };
    for (const auto& d : deletes) EXPECT_EQ(field(post(d.body).reply, "Ok"), d.ok) << d.body;
    EXPECT_EQ(find_account(domain, str("5050")), 0);
    EXPECT_EQ(find_account(domain, str("70")), 0);
}

// Trunks and dial plans: a refused name or a Trunk of another domain
// answers 0; the first trunk makes "Default"; entries find their trunk by
// name; deleting a trunk takes its entries and keeps the plans.
TEST_F(soap_actions, dial_plans_and_trunks) {
    db_table& trunks = memory_table(table_id::trunks);
    db_table& plans = memory_table(table_id::dial_plan);
    db_table& entries = memory_table(table_id::dial_plan_entry);
    EXPECT_EQ(index_of(post("<CreateTrunk><Name>   </Name><Domain>pbx.example</Domain></CreateTrunk>")), 0);
    EXPECT_EQ(field(post("<CreateTrunk><Name>x</Name></CreateTrunk>").reply, "Ok"), "false");

    int32_t theirs = index_of(post("<CreateTrunk><Name>far</Name><Domain>other.example</Domain></CreateTrunk>"));
    ASSERT_NE(theirs, 0);
    for (const char* given : {"<Trunk>9999</Trunk>", "<Trunk>abc</Trunk>"})
        EXPECT_EQ(index_of(post("<CreateTrunk><Name>mine</Name><Domain>pbx.example</Domain>" + std::string(given) +
                                "</CreateTrunk>")),
                  0)
            << given;
    EXPECT_EQ(index_of(post("<CreateTrunk><Name>mine</Name><Domain>pbx.example</Domain><Trunk>" +
                            std::to_string(theirs) + "</Trunk></CreateTrunk>")),
              0);
    EXPECT_EQ(text(trunks.get(theirs, str("name"))), "far");
    EXPECT_EQ(text(trunks.get(theirs, str("domain"))), std::to_string(other));

    int32_t prov =
        index_of(post("<CreateTrunk><Name> prov one </Name><Domain>pbx.example</Domain>"
                      "<reg_user>alice bob</reg_user></CreateTrunk>"));
    ASSERT_NE(prov, 0);
    EXPECT_EQ(text(trunks.get(prov, str("name"))), "prov one");
    EXPECT_EQ(text(trunks.get(prov, str("reg_user"))), "alice");
    id_set defaults = plans.select2(str("name"), str("Default"), str("domain"), decimal(domain));
    ASSERT_EQ(defaults.size(), 1u);
    int32_t fallback = *defaults.begin();
    EXPECT_EQ(text(entries.get(entries.find(str("id"), decimal(fallback)), str("pattern"))), "*");

    int32_t out =
        index_of(post("<CreateDialplan><Name>out</Name><Domain>pbx.example</Domain><Entry>"
                      "<PATTERN>0*</PATTERN><trunk>prov one</trunk><id>1</id><bogus>1</bogus></Entry>"
                      "</CreateDialplan>"));
    ASSERT_NE(out, 0);
    int32_t entry = entries.find(str("id"), decimal(out));
    ASSERT_NE(entry, 0);
    EXPECT_EQ(text(entries.get(entry, str("pattern"))), "0*");
    EXPECT_EQ(text(entries.get(entry, str("trunk"))), std::to_string(prov));
    // An existing plan: the same pattern is not added twice; a word trunk
    // is kept; an unknown trunk leaves the cell empty.
    std::string again =
        "<CreateDialplan><Name>out</Name><Domain>pbx.example</Domain><Entry><pattern>0*</pattern>"
        "</Entry></CreateDialplan>";
    EXPECT_EQ(index_of(post(again)), 0);
    EXPECT_EQ(entries.select(str("id"), decimal(out)).size(), 1u);
    post(
        "<CreateDialplan><Name>out</Name><Domain>pbx.example</Domain><Entry><pattern>9*</pattern>"
        "<trunk>*</trunk></Entry></CreateDialplan>");
    post(
        "<CreateDialplan><Name>out</Name><Domain>pbx.example</Domain><Entry><pattern>8*</pattern>"
        "<trunk>nowhere</trunk></Entry></CreateDialplan>");
    std::string trunk_cells;
    for (int e : entries.select(str("id"), decimal(out))) trunk_cells += text(entries.get(e, str("trunk"))) + ",";
    EXPECT_EQ(trunk_cells, std::to_string(prov) + ",*,,");

    EXPECT_EQ(field(post("<DeleteTrunk><Name>prov one</Name><Domain>pbx.example</Domain></DeleteTrunk>").reply, "Ok"),
              "true");
    EXPECT_FALSE(trunks.exists(prov));
    EXPECT_TRUE(plans.exists(out));
    EXPECT_TRUE(plans.exists(fallback));
    EXPECT_EQ(entries.select(str("trunk"), decimal(prov)).size(), 0u);
    EXPECT_EQ(field(post("<DeleteTrunk><Name>prov one</Name><Domain>pbx.example</Domain></DeleteTrunk>").reply, "Ok"),
              "false");

    // Two plans of one name go together, each answered.
    int32_t twin = plans.new_row(false);
    plans.set(twin, str("name"), str("out"), db_write::none);
    plans.set(twin, str("domain"), decimal(domain), db_write::none);
    soap_answer gone = post("<DeleteDialplan><Name>out</Name><Domain>pbx.example</Domain></DeleteDialplan>");
    EXPECT_NE(gone.reply.find("<Ok>true</Ok><Ok>true</Ok></sns:DeleteDialplanResponse>"), std::string::npos)
        << gone.reply;
    EXPECT_FALSE(plans.exists(out));
    EXPECT_EQ(entries.select(str("id"), decimal(out)).size(), 0u);
}

// Credit in exact decimals, of an account or of the domain.
TEST_F(soap_actions, credit) {
    struct {
        const char* extension;
        const char* before;
        const char* amount;
        const char* balance;  // "(none)" when refused
    } cases[] = {
        {"40", "12.5", "0.75", "13.25"}, {"40", "", "0.10", "0.1"},      {"40", "1.50", "1", "2.5"},
        {"40", "3", "-5.25", "-2.25"},   {"", "7", "3", "10"},           {"40", "4", "x", "4"},
        {"41@x", "1", "1", "(none)"},    {"nobody", "1", "1", "(none)"},
    };
    for (const auto& c : cases) {
        db_table& table = memory_table(*c.extension ? table_id::users : table_id::domains);
        int32_t row = *c.extension ? a40 : domain;
        table.set(row, str("credit"), str(c.before), db_write::none);
        std::string who = *c.extension ? std::string("<Extension>") + c.extension + "</Extension>" : "";
        soap_answer a =
            post("<AddCredit>" + who + "<Domain>pbx.example</Domain><Amount>" + c.amount + "</Amount></AddCredit>");
        EXPECT_EQ(field(a.reply, "CreditBalance"), c.balance) << c.before << " + " << c.amount;
        EXPECT_EQ(field(a.reply, "Ok"), std::string(c.balance) == "(none)" ? "false" : "true");
    }
    // Extension 40 of the other domain is not pbx.example's.
    memory_table(table_id::users).set(o40, str("credit"), str("1"), db_write::none);
    EXPECT_EQ(field(post("<AddCredit><Extension>40</Extension><Domain>other.example</Domain><Amount>1</Amount>"
                         "</AddCredit>")
                        .reply,
                    "CreditBalance"),
              "2");
    EXPECT_EQ(field(post("<AddCredit><Domain>pbx.example</Domain></AddCredit>").reply, "Ok"), "false");
}

// Bindings count per user, per domain and system-wide; subscriptions never.
TEST_F(soap_actions, registration_counts) {
    auto binding = [](int32_t account, int32_t in, const char* event) {
        row(table_id::registrations,
            {{"fuser", std::to_string(account)}, {"domain", std::to_string(in)}, {"event", event}});
    };
    binding(a40, domain, "");
    binding(a40, domain, "");
    binding(a41, domain, "");
    binding(a40, domain, "message-summary");
    binding(o40, other, "");
    struct {
        std::string request;
        const char* result;
    } cases[] = {
        {"<User>40</User><Domain>pbx.example</Domain>", "2"},
        {"<Domain>pbx.example</Domain>", "3"},
        {"<DOMAIN>other.example</DOMAIN>", "1"},
        {"", "4"},
        {"<User>40</User>", "4"},
        {"<User>99</User><Domain>pbx.example</Domain>", "(none)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(field(post("<CountRegistrations>" + c.request + "</CountRegistrations>").reply, "Result"), c.result)
            << c.request;
}

// Domains: names lower-cased (a later name element is the name), settings
// after creation;
// a delete finds the exact stored alias and takes one alias or all.
TEST_F(soap_actions, domains) {
    log_capture log(log_category::soap, 5);
    int32_t made =
        index_of(post("<CreateDomain><Name>x.test</Name><alias>s2.test  s3.test</alias>"
                      "<credit>5</credit><name>Soap.Test</name><colour>red</colour></CreateDomain>"));
    ASSERT_NE(made, 0);
    EXPECT_EQ(find_domain_exact(str("soap.test")), made);
    EXPECT_EQ(find_domain_exact(str("s3.test")), made);
    db_table& domains = memory_table(table_id::domains);
    EXPECT_EQ(text(domains.get(made, str("credit"))), "5");
    EXPECT_EQ(text(domains.get(made, str("name"))), "soap.test");
    EXPECT_EQ(find_domain_exact(str("x.test")), 0);
    EXPECT_NE(log.text().find("Unknown parameter colour"), std::string::npos);
    EXPECT_EQ(index_of(post("<CreateDomain><Name>soap.test</Name></CreateDomain>")), 0);
    EXPECT_NE(log.text().find("domain soap.test creation failed"), std::string::npos);

    EXPECT_EQ(index_of(post("<DeleteDomain><Name>S2.TEST</Name></DeleteDomain>")), 0);
    EXPECT_EQ(index_of(post("<DeleteDomain><Name>s2.test</Name><alias>true</alias></DeleteDomain>")), made);
    EXPECT_EQ(find_domain_exact(str("s2.test")), 0);
    EXPECT_EQ(find_domain_exact(str("soap.test")), made);
    EXPECT_EQ(index_of(post("<DeleteDomain><Name>soap.test</Name></DeleteDomain>")), made);
    EXPECT_EQ(find_domain_exact(str("s3.test")), 0);
    EXPECT_FALSE(domains.exists(made));
}

// The request log shows secrets masked: elements of secret names, and a
// Value beside a Name of a secret.
TEST_F(soap_actions, request_log_masks_secrets) {
    log_capture log(log_category::soap, 5);
    post(
        "<CreateExtension><Extension>52</Extension><Domain>pbx.example</Domain><password>p-52</password>"
        "<web_pass>w-52</web_pass></CreateExtension><DBSet><Column><Name>password</Name><Value>v-52</Value>"
        "</Column></DBSet>");
    std::string all;
    for (const log_entry& e : global_log().entries) all += text(e.text) + "|" + text(e.attachment) + "\n";
    EXPECT_NE(all.find("Receive SOAP request via HTTP interface"), std::string::npos);
    EXPECT_NE(all.find("<password>********</password>"), std::string::npos) << all;
    EXPECT_NE(all.find("<Value>********</Value>"), std::string::npos) << all;
    for (const char* secret : {"p-52", "w-52", "v-52"}) EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}

// ReferCallRequest reaches a user's call only within the session's domain,
// and a user's session only its own; every request gets the empty answer.
// The call handling shows whether it was asked (41's leg has no other leg,
// so it logs that the transfer has no call).
TEST_F(soap_actions, refer_call_within_the_session_domain) {
    db_table& legs = memory_table(table_id::legs);
    int32_t leg = legs.new_row(false);
    legs.set(leg, str("id"), str("7"), db_write::none);
    legs.set(leg, str("ext"), decimal(a41), db_write::none);
    struct {
        int32_t level;
        int32_t in;
        int32_t own;  // the session's account, 0 for none
        bool asked;
    } cases[] = {
        {session_level_system_admin, 0, 0, true},      {session_level_none, domain, 0, true},
        {session_level_user, domain, a41, true},       {session_level_user, domain, a40, false},
        {session_level_domain_admin, other, 0, false}, {session_level_none, other, 0, false},
    };
    for (const auto& c : cases) {
        log_capture log(log_category::app, 9);
        log_message(log_category::app, 1, "next case");  // a repeated line would only be counted
        http_session session;
        session.level = c.level;
        session.properties[str("domain")] = decimal(c.in);
        if (c.own) session.properties[str("id")] = decimal(c.own);
        int32_t status = 200;
        str reason, reply;
        soap_process_request(session,
                             str("<Envelope><Body><ReferCallRequest><User>41@pbx.example</User>"
                                 "<Destination>42</Destination></ReferCallRequest></Body></Envelope>"),
                             status, reason, reply);
        EXPECT_NE(text(reply).find("<sns:ReferCallResponse></sns:ReferCallResponse>"), std::string::npos);
        EXPECT_EQ(log.text().find("REFER without existing call") != std::string::npos, c.asked)
            << c.level << " " << c.in << " " << log.text();
    }
}
