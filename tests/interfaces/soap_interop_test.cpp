// The SOAP API against curl and a python3 client (urllib, xml.etree) over
// HTTP and HTTPS on loopback: which requests reach the API (content type,
// trusted clients, the session a request runs for), the envelope's rules,
// and a new tenant provisioned and removed again through the actions.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../log_capture.h"
#include "../run_command.h"
#include "../serve_while.h"
#include "../test_sources.h"
#include "../web/served_peer.h"
#include "accounts/account_lookup.h"
#include "accounts/account_settings.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "served_api_world.h"

namespace {

// Each test builds a shell script, lets serve_while run it against the listeners opened here, and
// compares the client's output with the expected lines. Since the server shares the test's
// process, its tables, settings and sessions are prepared and checked directly.
class soap_interop : public served_api_world {
protected:
    void SetUp() override {
        served_api_world::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the listeners would be opened on a half-built world.
        if (HasFatalFailure()) return;
        setting(setting_session_timeout, "600");
        http_port = listen(listener_protocol::web, false);
        https_port = listen(listener_protocol::web, true);
        create_domain({str("b.test")});
        b_domain = find_domain_exact(str("b.test"));
        // This session is put straight into the map, so a request with the cookie
        // "session=domadmin" runs as domain administrator of b.test without logging in.
        http_session dom;
        dom.level = session_level_domain_admin;
        dom.properties[str("domain")] = str(b_domain, 0);
        session_map()[str("domadmin")] = dom;
    }
    void TearDown() override {
        served_api_world::TearDown();
        // The session map outlives the fixture, so domadmin and the administrator's logins are
        // dropped here rather than carried into the next test.
        session_map().clear();
    }

    std::string http_url() const { return "http://127.0.0.1:" + std::to_string(http_port) + "/soap"; }
    // A shell line that logs the administrator in over REST and leaves the
    // session id in $ADMIN.
    std::string admin_login() const {
        // The session id comes back as a quoted JSON string, and tr takes the quotes off. The
        // variable lives only in the shell that runs this line, so each script that uses $ADMIN
        // must begin with it. The closing semicolon lets further commands be appended.
        return "ADMIN=$(timeout 30 curl -s -X POST -d '{\"name\":\"auth\",\"value\":\"admin " +
               std::string(md5_hex(str("admin-pw")).view()) + "\"}' 'http://127.0.0.1:" + std::to_string(http_port) +
               "/rest/system/session' | tr -d '\"'); ";
    }
    // A shell line: curl posts the envelope with the options, and the
    // python3 client prints the answer's line after "== label".
    static std::string curl_case(const std::string& label, const std::string& options, const std::string& envelope,
                                 const std::string& url) {
        // The options go into the line as they are, so the caller does the quoting, and double
        // quotes are needed where $ADMIN is to be expanded. The envelope stands in single quotes
        // and must not contain one. With -i curl also prints the status line and the headers,
        // which the client needs for the status and reason it reports.
        return "echo '== " + label + "'; timeout 30 curl -s -i -X POST " + options + " --data-binary '" + envelope +
               "' '" + url + "' | " + debian_python3 + " " + test_source_file("interfaces/soap_client.py") + " parse; ";
    }
    static std::string envelope(const std::string& body) { return "<Envelope><Body>" + body + "</Body></Envelope>"; }
    // The answer lines of the script's cases, by label.
    static std::map<std::string, std::string> answers(const std::string& out) {
        // Lines after a label are joined without a break until the next label comes. "== v4"
        // followed by "200 Ok | empty" gives the entry v4 with the text "200 Ok | empty". Anything
        // printed before the first label is kept under the empty one. Two cases with the same
        // label would run together.
        std::map<std::string, std::string> by_label;
        std::string label;
        size_t at = 0;
        while (at < out.size()) {
            size_t end = out.find('\n', at);
            std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
            // A last line without a line break moves to the end of the text, which ends the loop.
            at = end == std::string::npos ? out.size() : end + 1;
            if (line.rfind("== ", 0) == 0)
                label = line.substr(3);
            else
                by_label[label] += line;
        }
        return by_label;
    }

    // The answer lines of the requests (Body contents), posted in turn over
    // HTTPS by the python3 client with the administrator's session.
    std::vector<std::string> post_all(const std::vector<std::string>& requests) const {
        // printf repeats its format for each argument, so the client gets one request per line on
        // its input. A request must therefore contain neither a line break nor a single quote.
        std::string lines = "printf '%s\\n'";
        for (const std::string& r : requests) lines += " '" + r + "'";
        // Error output is merged into the result, so a client that fails shows up as unexpected
        // lines in the caller's comparison.
        std::string out = serve_while(admin_login() + lines + " | timeout 60 " + debian_python3 + " " +
                                      test_source_file("interfaces/soap_client.py") + " post https://127.0.0.1:" +
                                      std::to_string(https_port) + "/ \"$ADMIN\" root.pem 2>&1");
        std::vector<std::string> got;
        // A closing line break adds no empty entry, and empty output gives an empty vector. That
        // is why callers check the size before they index the result.
        for (size_t at = 0, end; at < out.size(); at = end + 1) {
            end = out.find('\n', at);
            if (end == std::string::npos) end = out.size();
            got.push_back(out.substr(at, end - at));
        }
        return got;
    }

    int http_port = 0, https_port = 0;
    int32_t b_domain = 0;
};

// A request without arguments that changes nothing, used wherever only the way to the API matters.
// No phone is registered in these tests, so the result is 0.
const char* const count = "<CountRegistrations/>";

}  // namespace

// Which requests reach the API and for which session, and the envelope's
// rules, as curl sends them and xml.etree reads the answers.
TEST_F(soap_interop, requests_reaching_the_api) {
    // The double quotes around the cookie let the shell put in the session id when the script
    // runs.
    const std::string xml = "-H 'Content-Type: text/xml' -H \"Cookie: session=$ADMIN\"";
    // An element that is no known action stands between two real ones. The reply shows only the
    // last action, so the first is checked by the credit it leaves: 1.5, and not the 100 that the
    // domain administrator asks for.
    const std::string credit =
        "<AddCredit><Domain>b.test</Domain><Amount>1.5</Amount></AddCredit><Unknown/>" + std::string(count);
    // The labels are the keys under which the answers are found, so each must be unique. In "200
    // | empty" the two spaces belong together: the reason between them is empty. A request that
    // may not act is answered this way, while an unknown root element gets a 500.
    struct {
        const char* label;
        std::string options;
        std::string envelope;
        const char* expected;
    } cases[] = {
        {"capital type", "-H 'Content-Type: TEXT/XML; charset=utf-8' -H \"Cookie: session=$ADMIN\"", envelope(count),
         "200 Ok | CountRegistrationsResponse Result=0"},
        {"plain type", "-H 'Content-Type: text/plain' -H \"Cookie: session=$ADMIN\"", envelope(count), "not SOAP"},
        {"prefixed capitals", xml,
         "<SOAP-ENV:ENVELOPE xmlns:SOAP-ENV=\"urn:any\"><SOAP-ENV:BODY><m:countregistrations xmlns:m=\"urn:m\">"
         "<Domain>b.test</Domain></m:countregistrations></SOAP-ENV:BODY></SOAP-ENV:ENVELOPE>",
         "200 Ok | CountRegistrationsResponse Result=0"},
        {"other root", xml, "<Message><Body/></Message>", "500 Not Implemented | empty"},
        {"without a session", "-H 'Content-Type: application/xml'", envelope(count), "200  | empty"},
        {"domain administrator", "-H 'Content-Type: text/xml' -H 'Cookie: session=domadmin'",
         envelope("<AddCredit><Domain>b.test</Domain><Amount>100</Amount></AddCredit>"), "200  | empty"},
        {"two actions", xml, envelope(credit), "200 Ok | CountRegistrationsResponse Result=0"},
        {"refer without a session", "-H 'Content-Type: text/xml'",
         envelope("<ReferCallRequest><User>40@b.test</User><Destination>42</Destination></ReferCallRequest>"),
         "200 Ok | ReferCallResponse"},
    };
    // The login comes first, since the cases expand $ADMIN, and all of them run in turn in the
    // same shell.
    std::string script = admin_login();
    for (const auto& c : cases) script += curl_case(c.label, c.options, c.envelope, http_url());
    std::map<std::string, std::string> got = answers(serve_while(script));
    for (const auto& c : cases) {
        // For a request that does not reach the API only this part of the line is fixed, so it is
        // searched for; the other answers must match as a whole.
        if (std::string(c.expected) == "not SOAP")
            EXPECT_NE(got[c.label].find("not SOAP"), std::string::npos) << c.label;
        else
            EXPECT_EQ(got[c.label], c.expected) << c.label;
    }
    // The two actions both ran; the domain administrator's changed nothing.
    EXPECT_EQ(std::string(memory_table(table_id::domains).get(b_domain, str("credit")).view()), "1.5");

    // Trusted by Basic credentials alone (exactly, the scheme word in any
    // case); the loopback address is no longer trusted.
    setting(setting_soap_trusted_ip, " 10.0.0.0/8  soap:Pass-1 ");
    // Every case keeps the administrator's session, so the credentials alone decide the outcome.
    const std::string type = "-H 'Content-Type: text/xml' -H \"Cookie: session=$ADMIN\" ";
    struct {
        const char* label;
        std::string options;
        bool trusted;
    } trust[] = {
        {"exact credentials", type + "-u soap:Pass-1", true},
        {"scheme in capitals", type + "-H 'Authorization: BASIC c29hcDpQYXNzLTE='", true},
        {"one letter in another case", type + "-u soap:pass-1", false},
        {"no credentials", type, false},
    };
    // Each script runs in a shell of its own, so the variable from the first one is gone and the
    // login has to be repeated.
    script = admin_login();
    for (const auto& t : trust) script += curl_case(t.label, t.options, envelope(count), http_url());
    // The map is replaced as a whole, so no answer from the first script can be taken for one of
    // these.
    got = answers(serve_while(script));
    for (const auto& t : trust)
        EXPECT_EQ(got[t.label] == "200 Ok | CountRegistrationsResponse Result=0", t.trusted) << t.label << got[t.label];
}

// The IPv6 loopback address is not "localhost".
TEST_F(soap_interop, localhost_is_the_ipv4_loopback_address) {
    // This listener is set up by hand because it needs the IPv6 address. Port 0 lets the system
    // choose a free port, which is read back for the URL below.
    listener_entry& l = listener_list().emplace_back();
    l.type = listener_protocol::web;
    // A machine without IPv6 loopback cannot run this comparison, so the test is skipped there
    // instead of failing.
    if (!l.listener.listen(0, parse_ip_address(str("::1")), false)) GTEST_SKIP() << "no IPv6 loopback address here";
    std::string url = "http://[::1]:" + std::to_string(l.port()) + "/soap";
    // Both requests carry the same session, type and envelope and differ only in the address. The
    // IPv4 answer thus shows that the session is good and that the IPv6 refusal comes from the
    // address.
    std::string script =
        admin_login() +
        curl_case("v6", "-H 'Content-Type: text/xml' -H \"Cookie: session=$ADMIN\"", envelope(count), url) +
        curl_case("v4", "-H 'Content-Type: text/xml' -H \"Cookie: session=$ADMIN\"", envelope(count), http_url());
    std::map<std::string, std::string> got = answers(serve_while(script));
    EXPECT_NE(got["v6"].find("not SOAP"), std::string::npos) << got["v6"];
    EXPECT_EQ(got["v4"], "200 Ok | CountRegistrationsResponse Result=0");
}

// A new tenant over HTTPS with the python3 client: domain with an alias,
// two extensions, a trunk (the domain's first: "Default" follows), a dial
// plan routing to it, the trunk's removal (the plans stay, without the
// trunk's entries), and the domain's removal, one alias first.
TEST_F(soap_interop, a_tenant_provisioned_and_removed_over_https) {
    // The order matters: the extensions and the trunk need the domain, the second extension is
    // made through the alias, and the dial plan's entry names the trunk.
    std::vector<std::string> got = post_all({
        "<CreateDomain><Name>soap.test</Name><alias>s2.test</alias></CreateDomain>",
        "<CreateExtension><Extension>40</Extension><Domain>soap.test</Domain><password>sip-40-pw</password>"
        "<web_pass>web-40-pw</web_pass></CreateExtension>",
        "<CreateExtension><Extension>41</Extension><Domain>s2.test</Domain><password>sip-41-pw</password>"
        "</CreateExtension>",
        "<CreateTrunk><Name>prov</Name><Domain>soap.test</Domain><outbound_proxy>127.0.0.1:5099 x</outbound_proxy>"
        "</CreateTrunk>",
        "<CreateDialplan><Name>out</Name><Domain>soap.test</Domain><Entry><pattern>0*</pattern><trunk>prov</trunk>"
        "<preference>10</preference></Entry></CreateDialplan>",
    });
    // The size is asserted before the answers are indexed; a client that stopped early would
    // otherwise lead to reads past the end.
    ASSERT_EQ(got.size(), 5u);
    // The ids are looked up in the server's own data and then compared with the replies, so a
    // reply with a made-up Index would not pass.
    const int32_t domain = find_domain_exact(str("soap.test"));
    ASSERT_NE(domain, 0);
    EXPECT_EQ(find_domain_exact(str("s2.test")), domain);
    EXPECT_EQ(got[0], "200 Ok | CreateDomainResponse Index=" + std::to_string(domain));
    // 41 was created under s2.test but is looked up in the domain itself, since an alias is only
    // another name for it.
    const int32_t a40 = find_account(domain, str("40")), a41 = find_account(domain, str("41"));
    ASSERT_NE(a40, 0);
    ASSERT_NE(a41, 0);
    EXPECT_EQ(got[1], "200 Ok | CreateExtensionResponse Index=" + std::to_string(a40));
    EXPECT_EQ(got[2], "200 Ok | CreateExtensionResponse Index=" + std::to_string(a41));
    db_table& trunks = memory_table(table_id::trunks);
    const int32_t prov = trunks.find(str("name"), str("prov"));
    ASSERT_NE(prov, 0);
    EXPECT_EQ(got[3], "200 Ok | CreateTrunkResponse Index=" + std::to_string(prov));
    EXPECT_EQ(std::string(trunks.get(prov, str("outbound_proxy")).view()), "127.0.0.1:5099");
    db_table& plans = memory_table(table_id::dial_plan);
    db_table& entries = memory_table(table_id::dial_plan_entry);
    // The entries hold their plan's row id in "id" and the trunk's row id in "trunk", so the name
    // "prov" from the request must have been resolved when the plan was made.
    const int32_t out = plans.find(str("name"), str("out"));
    ASSERT_NE(out, 0);
    EXPECT_EQ(got[4], "200 Ok | CreateDialplanResponse Index=" + std::to_string(out));
    EXPECT_EQ(plans.select2(str("name"), str("Default"), str("domain"), str(domain, 0)).size(), 1u);
    EXPECT_EQ(entries.select2(str("id"), str(out, 0), str("trunk"), str(prov, 0)).size(), 1u);

    // With alias set to true only the name s2.test goes. The answer still gives the domain's id,
    // and soap.test must go on leading to it.
    got = post_all({
        "<DeleteTrunk><Name>prov</Name><Domain>soap.test</Domain></DeleteTrunk>",
        "<DeleteDomain><Name>s2.test</Name><alias>true</alias></DeleteDomain>",
    });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "200 Ok | DeleteTrunkResponse Ok=true");
    EXPECT_FALSE(trunks.exists(prov));
    // The plan outlives its trunk, but its one requested entry routed to that trunk, so it is left
    // with none.
    EXPECT_TRUE(plans.exists(out));
    EXPECT_EQ(entries.select(str("id"), str(out, 0)).size(), 0u);
    EXPECT_EQ(got[1], "200 Ok | DeleteDomainResponse Index=" + std::to_string(domain));
    EXPECT_EQ(find_domain_exact(str("s2.test")), 0);
    EXPECT_EQ(find_domain_exact(str("soap.test")), domain);

    // Sent on its own, so that the state after the alias went could be checked first. Removing the
    // domain must take its accounts and its dial plan with it.
    got = post_all({"<DeleteDomain><Name>soap.test</Name></DeleteDomain>"});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "200 Ok | DeleteDomainResponse Index=" + std::to_string(domain));
    EXPECT_EQ(find_domain_exact(str("soap.test")), 0);
    EXPECT_FALSE(memory_table(table_id::users).exists(a40));
    EXPECT_FALSE(memory_table(table_id::users).exists(a41));
    EXPECT_FALSE(plans.exists(out));
}

// Table rows and accounts over HTTPS: what DBSet writes DBGet reads back
// (escaped, so xml.etree gets the text as written), DBSearch pages, and an
// account of another kind is made, changed and deleted by name.
TEST_F(soap_interop, rows_and_accounts_over_https) {
    // One account gets the two names 70 and 71 here. It is changed by the second name and found
    // again by its new ename, and each answer must give the same id. The kind is accepted as
    // "Hunts" and as "hunts". Index 0 in DBSet asks for a new row.
    std::vector<std::string> got = post_all({
        "<DBSet><Table>extensions</Table><Index>0</Index><Column><Name>web_pass</Name><Value>a&lt;b &amp; c</Value>"
        "</Column><Column><Name>cfa</Name><Value>42</Value></Column></DBSet>",
        "<DBIndex><Table>extensions</Table></DBIndex>",
        "<CreateAccount><Domain>b.test</Domain><Type>Hunts</Type><Name>70 71</Name><ename>Desk</ename>"
        "</CreateAccount>",
        "<ModifyAccount><Domain>b.test</Domain><Type>hunts</Type><Name>71</Name><ename>Front desk</ename>"
        "</ModifyAccount>",
        "<DBSearch><Table>users</Table><Column><Name>ename</Name><Value>Front desk</Value></Column></DBSearch>",
    });
    ASSERT_EQ(got.size(), 5u);
    // The 6 skips "Index=" itself. The id stays a text because the DBGet below needs it so. The
    // next request asks for the table's next id, which must be one higher: after row 7 it is 8.
    const std::string row = got[0].substr(got[0].find("Index=") + 6);
    EXPECT_EQ(got[1], "200 Ok | DBIndexResponse Index=" + std::to_string(std::stoi(row) + 1));
    const int32_t hunt = find_account(b_domain, str("70"));
    ASSERT_NE(hunt, 0);
    EXPECT_EQ(got[2], "200 Ok | CreateAccountResponse Index=" + std::to_string(hunt));
    EXPECT_EQ(got[3], "200 Ok | ModifyAccountResponse Index=" + std::to_string(hunt));
    EXPECT_EQ(got[4], "200 Ok | DBSearchResponse Index=" + std::to_string(hunt));

    // A second batch is needed because the DBGet contains the row id from the first one's answer.
    got = post_all({
        "<DBGet><Table>extensions</Table><Index>" + row +
            "</Index><Column><Name>web_pass</Name></Column><Column><Name>cfa</Name></Column></DBGet>",
        "<DeleteAccount><Domain>b.test</Domain><Type>hunts</Type><Name>71</Name></DeleteAccount>",
    });
    ASSERT_EQ(got.size(), 2u);
    // The columns come back in name order, cfa before web_pass, although they were asked for the
    // other way round.
    EXPECT_EQ(got[0], "200 Ok | DBGetResponse Name=cfa Value=42 Name=web_pass Value=a<b & c");
    EXPECT_EQ(got[1], "200 Ok | DeleteAccountResponse Index=" + std::to_string(hunt));
    // The account was deleted by its name 71, and its other name 70 must be gone too.
    EXPECT_EQ(find_account(b_domain, str("70")), 0);
}

// The table cases over HTTPS as xml.etree reads the answers: a row made,
// read (each name once, in name order, in clear) and deleted; Index 0
// without columns, an unused table's next id, pages of a search from
// either end; searches over four columns or an undeclared one, and the
// names of tables closed to access, answer nothing and change nothing.
TEST_F(soap_interop, table_cases_over_https) {
    // Ten rows are written straight into the table, and their ids are kept in the order of
    // creation, which the paging cases rely on.
    db_table& book = memory_table(table_id::adrbook);
    std::vector<int32_t> ids;
    for (int i = 0; i < 10; ++i) {
        ids.push_back(book.new_row(false));
        book.set(ids.back(), str("domain"), str(b_domain, 0), db_write::none);
    }
    // The expected answer for a page of three that starts at the given position. Skip 2 from the
    // front gives positions 2 to 4, so listed(2). With Back, positions 9 and 8 are skipped and 7,
    // 6 and 5 are taken, but listed in rising order, so listed(5).
    auto listed = [&](size_t first) {
        std::string out = "200 Ok | DBSearchResponse";
        for (size_t i = first; i < first + 3; ++i) out += " Index=" + std::to_string(ids[i]);
        return out;
    };
    db_table& extensions = memory_table(table_id::extensions);
    const uint32_t rows = extensions.row_count();
    // The id is predicted before any request is sent. The first DBSet is refused and must not use
    // up an id, or the row made by the second would not get this one.
    const std::string made = std::to_string(extensions.next_row_id());
    // Asks for password twice and for a column that does not exist; the answer must give password
    // once and leave the other out. The request is used twice, while the row exists and after its
    // deletion.
    const std::string get = "<DBGet><Table>extensions</Table><Index>" + made +
                            "</Index><Column><Name>web_pass</Name></Column><Column><Name>password</Name></Column>"
                            "<Column><Name>password</Name></Column><Column><Name>nothing</Name></Column></DBGet>";
    // This condition alone fits all ten rows, so the empty answer to the search over four columns
    // must come from the number of columns.
    const std::string column = "<Column><Name>domain</Name><Value>" + std::to_string(b_domain) + "</Value></Column>";
    const std::string four_columns = column +
                                     "<Column><Name>name</Name><Value></Value></Column><Column><Name>fax"
                                     "</Name><Value></Value></Column><Column><Name>first</Name><Value></Value>"
                                     "</Column>";
    // The cases build on each other and must stay in this order: a row is made, read, deleted by a
    // DBSet that gives its index but no columns, and then read again with an empty answer.
    const std::pair<std::string, std::string> cases[] = {
        // A password that the password policy refuses writes nothing.
        {"<DBSet><Table>extensions</Table><Index>0</Index><Column><Name>web_pass</Name><Value>w&lt;1</Value></Column>"
         "</DBSet>",
         "200 Ok | DBSetResponse Index=0"},
        {"<DBSet><Table>extensions</Table><Index>0</Index><Column><Name>web_pass</Name><Value>w&lt;1Zx-9qK</Value>"
         "</Column><Column><Name>password</Name><Value>P1-kw8Rm!x</Value></Column></DBSet>",
         "200 Ok | DBSetResponse Index=" + made},
        {get, "200 Ok | DBGetResponse Name=password Value=P1-kw8Rm!x Name=web_pass Value=w<1Zx-9qK"},
        {"<DBSet><Table>extensions</Table><Index>0</Index></DBSet>", "200 Ok | DBSetResponse Index=0"},
        {"<DBIndex><Table>wipers</Table></DBIndex>", "200 Ok | DBIndexResponse Index=1"},
        {"<DBSearch><Table>adrbook</Table><Skip>2</Skip><Max>3</Max></DBSearch>", listed(2)},
        {"<DBSearch><Table>adrbook</Table><Skip>2</Skip><Max>3</Max><Back>true</Back></DBSearch>", listed(5)},
        {"<DBSearch><Table>adrbook</Table>" + four_columns + "</DBSearch>", "200 Ok | DBSearchResponse"},
        {"<DBSearch><Table>adrbook</Table><Column><Name>colour</Name><Value>x</Value></Column></DBSearch>",
         "200 Ok | DBSearchResponse"},
        {"<DBSet><Table>admins</Table><Index>0</Index><Column><Name>name</Name><Value>x</Value></Column></DBSet>",
         "200 Ok | DBSetResponse Index=0"},
        {"<DBGet><Table>Users</Table><Index>1</Index><Column><Name>type</Name></Column></DBGet>",
         "200 Ok | DBGetResponse"},
        {"<DBSet><Table>extensions</Table><Index>" + made + "</Index></DBSet>", "200 Ok | DBSetResponse Index=" + made},
        {get, "200 Ok | DBGetResponse"},
    };
    std::vector<std::string> requests;
    for (const auto& c : cases) requests.push_back(c.first);
    std::vector<std::string> got = post_all(requests);
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].second) << cases[i].first;
    // One row was made and deleted again, so the count is back where it began; a row left behind
    // by one of the refused writes would show here.
    EXPECT_EQ(extensions.row_count(), rows);
    EXPECT_EQ(book.row_count(), ids.size());
}

// Extension parameters over HTTPS as xml.etree reads the answers: credit
// added, a location of another domain and "check-syncing" answering
// without Ok, "agent_login" and a hunt group refused with Ok "false".
TEST_F(soap_interop, extension_parameters_over_https) {
    log_capture log(log_category::soap, 5);
    create_domain({str("c.test")});
    const int32_t a41 = create_user(b_domain, 0, {str("41")}, str("extensions"), true, false).to_int();
    db_table& users = memory_table(table_id::users);
    users.set(a41, str("id"), str(memory_table(table_id::extensions).new_row(false), 0), db_write::none);
    // The credit is kept on the users row. Adding 2.5 to 10.25 must give 12.75, which is checked
    // at the end.
    users.set(a41, str("credit"), str("10.25"), db_write::none);
    ASSERT_NE(create_user(b_domain, 0, {str("77")}, str("hunts"), true, false).to_int(), 0);
    db_table& locations = memory_table(table_id::locations);
    // The location exists by name but belongs to c.test, so a search that ignored the domain would
    // find it and set it for 41.
    const int32_t yard = locations.new_row(false);
    locations.set(yard, str("name"), str("yard"), db_write::none);
    locations.set(yard, str("domain"), str(find_domain_exact(str("c.test")), 0), db_write::none);
    auto parameter = [](const char* extension, const char* name, const char* value) {
        return std::string("<SetExtensionParameterRequest><Extension>") + extension + "@b.test</Extension><Parameter>" +
               name + "</Parameter><Value>" + value + "</Value></SetExtensionParameterRequest>";
    };
    // The second text is what follows the response's name in the answer. An empty one means a
    // reply without an Ok element, which is not the same as Ok "false".
    const std::pair<std::string, std::string> cases[] = {
        {parameter("41", "add-credit", "2.5"), "Ok=true"}, {parameter("41", "location", "yard"), ""},
        {parameter("41", "agent_login", "1"), "Ok=false"}, {parameter("41", "check-syncing", "x"), ""},
        {parameter("77", "cfa", "42"), "Ok=false"},
    };
    std::vector<std::string> requests;
    for (const auto& c : cases) requests.push_back(c.first);
    std::vector<std::string> got = post_all(requests);
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i],
                  "200 Ok | SetExtensionParameterResponse" + (cases[i].second.empty() ? "" : " " + cases[i].second))
            << cases[i].first;
    EXPECT_EQ(std::string(users.get(a41, str("credit")).view()), "12.75");
    EXPECT_EQ(std::string(users.get(a41, str("location")).view()), "");
    EXPECT_NE(log.text().find("SetExtensionParameterRequest: Location yard not found in domain b.test"),
              std::string::npos)
        << log.text();
}

// A trusted address without a session acts in the domain its Host header
// names, whichever that is: the trust is the system's.  Each such request
// is logged at SOAP level 5 with the client's address and that domain.
TEST_F(soap_interop, a_trusted_request_logs_its_address_and_the_domain_it_acted_in) {
    log_capture log(log_category::soap, 5);
    // The account gets an extension row of its own, linked through "id", so that the
    // do-not-disturb setting has a place to be stored.
    const int32_t b201 = create_user(b_domain, 0, {str("201")}, str("extensions"), true, false).to_int();
    ASSERT_NE(b201, 0);
    memory_table(table_id::users)
        .set(b201, str("id"), str(memory_table(table_id::extensions).new_row(true), 0), db_write::notify);
    // The device is given without a domain, so which 201 is meant depends on the Host header
    // alone.
    const std::string dnd =
        envelope("<SetDoNotDisturb><device>201</device><doNotDisturbOn>true</doNotDisturbOn></SetDoNotDisturb>");
    // Neither request has a session cookie. The second sends the Host header that curl takes from
    // the URL, an address that names no domain, and must be logged as "(none)".
    std::map<std::string, std::string> got =
        answers(serve_while(curl_case("b.test", "-H 'Content-Type: text/xml' -H 'Host: b.test'", dnd, http_url()) +
                            curl_case("no domain", "-H 'Content-Type: text/xml'", envelope(count), http_url())));
    EXPECT_EQ(got["b.test"], "200 Ok | SetDoNotDisturbResponse") << got["b.test"];
    EXPECT_EQ(std::string(get_account_setting(b201, str("dnd")).view()), "true") << "no change of behaviour";
    const std::string lines = log.text();
    // The text stops after the colon because the client's port differs from one connection to the
    // next.
    const std::string trusted = "SOAP: Trusted request from 127.0.0.1:";
    size_t at = lines.find(trusted);
    ASSERT_NE(at, std::string::npos) << lines;
    // Both searches start at the first trusted request, so either order of the two lines passes.
    // The line break at the end makes sure that the domain's name is complete.
    EXPECT_NE(lines.find(" acts in domain b.test\n", at), std::string::npos) << lines;
    EXPECT_NE(lines.find(" acts in domain (none)\n", at), std::string::npos) << lines;
}
