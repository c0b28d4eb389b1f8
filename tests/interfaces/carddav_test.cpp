// The CardDAV link: the multistatus and vCard reader over a table of
// answers in the provider's form (one element per line, prefixes "d:",
// "cs:" and "card:") and the same answers in radicale's form (other
// prefixes, one line), which give the same results; the OAuth 2.0 token
// exchange, its refresh on the hand clock and the synchronisation requests,
// fed answers at their callbacks; the end of a link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "core/setting_list.h"
#include "interfaces/connectors/carddav_link.h"
#include "interfaces/connectors/carddav_multistatus.h"
#include "interfaces/connectors/carddav_sync.h"
#include "rest/carddav_state.h"
#include "tests/hand_clock.h"
#include "tests/interfaces/address_book_lines.h"
#include "tests/interfaces/email_fixture.h"
#include "tests/interfaces/queued_requests.h"

namespace {

const char* const book_path = "/carddav/v1/principals/user@dav.test/lists/default/";

std::string vcard(const std::string& version, const std::string& lines) {
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + lines + "END:VCARD\r\n";
}

// One response of the provider's form.
std::string response(const std::string& href, const std::string& etag, const std::string& data = "",
                     const std::string& status = "HTTP/1.1 200 OK") {
    if (status.find("404") != std::string::npos)  // a member gone (RFC 6578 3.5)
        return "<d:response>\n<d:href>" + href + "</d:href>\n<d:status>" + status + "</d:status>\n</d:response>\n";
    std::string out = "<d:response>\n<d:href>" + href + "</d:href>\n<d:propstat>\n<d:prop>\n";
    if (!etag.empty()) out += "<d:getetag>" + etag + "</d:getetag>\n";
    if (!data.empty()) out += "<card:address-data>\n" + data + "</card:address-data>\n";
    return out + "</d:prop>\n<d:status>" + status + "</d:status>\n</d:propstat>\n</d:response>\n";
}
std::string collection(const std::string& token) {
    return "<d:response>\n<d:href>" + std::string(book_path) +
           "</d:href>\n<d:propstat>\n<d:prop>\n<d:displayname>Contacts</d:displayname>\n<cs:getctag>c1</cs:getctag>\n"
           "<d:sync-token>" +
           token + "</d:sync-token>\n</d:prop>\n<d:status>HTTP/1.1 200 OK</d:status>\n</d:propstat>\n</d:response>\n";
}
std::string multistatus(const std::string& responses, const std::string& trailing_token = "") {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<d:multistatus xmlns:d=\"DAV:\" "
        "xmlns:card=\"urn:ietf:params:xml:ns:carddav\" xmlns:cs=\"http://calendarserver.org/ns/\">\n" +
        responses;
    if (!trailing_token.empty()) out += "<d:sync-token>" + trailing_token + "</d:sync-token>\n";
    return out + "</d:multistatus>\n";
}

// The same document as radicale writes it: other prefixes, the default
// namespace for DAV:, no line breaks between elements.
std::string radicale_form(const std::string& doc) {
    std::string out;
    for (size_t i = 0; i < doc.size(); ++i) {
        if (doc[i] == '\n' && i > 0 && doc[i - 1] == '>' && i + 1 < doc.size() && doc[i + 1] == '<') continue;
        out += doc[i];
    }
    auto replace = [&](const std::string& from, const std::string& to) {
        for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
            out.replace(at, from.size(), to);
    };
    replace("<d:", "<");
    replace("</d:", "</");
    replace("xmlns:d=", "xmlns=");
    replace("card:", "CR:");
    replace("xmlns:card=", "xmlns:CR=");
    replace("cs:", "CS:");
    replace("xmlns:cs=", "xmlns:CS=");
    return out;
}

class carddav : public email_fixture {
protected:
    void SetUp() override {
        email_fixture::SetUp();
        install_accounts();
        set_log_level(log_category::webclient, str("9"));
        carddav_objects().clear();
        carddav_endpoints_for_test() = {str("https://localhost:9/token"),
                                        str("https://localhost:9/carddav/v1/principals")};
        create_domain({str("dav.test")});
        domain = find_domain_exact(str("dav.test"));
        user = mail_extension(domain, "40", "user@dav.test");
        int32_t row = memory_table(table_id::users).get(user, str("id")).to_int();
        memory_table(table_id::extensions).set(row, str("carddav_email"), str("user@dav.test"), db_write::none);
    }
    void TearDown() override {
        carddav_objects().clear();
        carddav_endpoints_for_test() = carddav_endpoints();
        email_fixture::TearDown();
    }
    carddav_object& link() {
        carddav_object& l = carddav_object_for_account(user);
        l.domain = str(domain, 0);
        l.account = str(user, 0);
        l.email = str("user@dav.test");
        l.principal_url = carddav_endpoints_for_test().principals_url;
        return l;
    }
    // The account's address-book rows as "first last=display".
    std::vector<std::string> book() const { return address_book_lines(user); }
    int32_t domain = 0, user = 0;
};

TEST_F(carddav, reader_cases_in_both_forms) {
    const std::string ann = vcard("3.0", "N:Doe;Ann;;;\r\nTEL;TYPE=WORK:+1 555 0100\r\nTEL;TYPE=CELL:+1 555 0101\r\n");
    const std::string cell_only = vcard("3.0", "N:Cell;Carl;;;\r\nTEL;TYPE=CELL:+1 555 0102\r\n");
    const std::string lower = vcard("3.0", "n:Low;Lea\r\ntel;type=work: +1 555 0103\r\n");
    const std::string voice = vcard("3.0", "N:Voice;Vic\r\nTEL;TYPE=WORK,VOICE:+1 555 0104\r\n");
    const std::string four = vcard("4.0", "N:Four;Fay\r\nTEL;TYPE=WORK:+1 555 0105\r\n");
    const std::string prefix = std::string(book_path);
    struct reader_case {
        const char* what;
        std::string token_before;
        std::string doc;
        std::vector<std::string> hrefs;
        std::string token_after;
        std::vector<std::string> book;
    } cases[] = {
        {"listing: the collection's token, every contact listed",
         "",
         multistatus(collection("tok-A") + response(prefix + "a.vcf", "\"e1\"") + response(prefix + "b.vcf", "\"e1\"")),
         {prefix + "a.vcf", prefix + "b.vcf"},
         "tok-A",
         {}},
        {"sync-collection: the token after the last response, changed etags only",
         "tok-A",
         multistatus(response(prefix + "a.vcf", "\"e1\"") + response(prefix + "b.vcf", "\"e2\""), "tok-B"),
         {prefix + "b.vcf"},
         "tok-B",
         {}},
        {"vCards: 3.0 in any case of letters; not 4.0; a parameter list hides the number",
         "tok-B",
         multistatus(response(prefix + "a.vcf", "\"e3\"", ann) + response(prefix + "c.vcf", "\"e1\"", cell_only) +
                     response(prefix + "d.vcf", "\"e1\"", lower) + response(prefix + "f.vcf", "\"e1\"", four) +
                     response(prefix + "v.vcf", "\"e1\"", voice)),
         {prefix + "a.vcf", prefix + "c.vcf", prefix + "d.vcf", prefix + "f.vcf", prefix + "v.vcf"},
         "tok-B",
         {"Ann Doe=+1 555 0100", "Carl Cell=+1 555 0102", "Lea Low=+1 555 0103", "Vic Voice="}},
        {"a response without etag takes the one before",
         "tok-B",
         multistatus(response(prefix + "g.vcf", "\"e9\"") + response(prefix + "h.vcf", "")),
         {prefix + "g.vcf", prefix + "h.vcf"},
         "tok-B",
         {"Ann Doe=+1 555 0100", "Carl Cell=+1 555 0102", "Lea Low=+1 555 0103", "Vic Voice="}},
        {"gone: its address-book entry too; an unknown href deletes nothing",
         "tok-B",
         multistatus(response(prefix + "a.vcf", "", "", "HTTP/1.1 404 Not Found") +
                         response(prefix + "zz.vcf", "", "", "HTTP/1.1 404 Not Found"),
                     "tok-C"),
         {},
         "tok-C",
         {"Carl Cell=+1 555 0102", "Lea Low=+1 555 0103", "Vic Voice="}},
        {"a property not found is no resource gone",
         "tok-C",
         multistatus("<d:response>\n<d:href>" + prefix +
                     "d.vcf</d:href>\n<d:propstat>\n<d:prop>\n<d:getetag>\"e1\""
                     "</d:getetag>\n</d:prop>\n<d:status>HTTP/1.1 200 OK</d:status>\n</d:propstat>\n<d:propstat>\n"
                     "<d:prop>\n<d:sync-token />\n</d:prop>\n<d:status>HTTP/1.1 404 Not Found</d:status>\n</d:propstat>"
                     "\n</d:response>\n"),
         {},
         "tok-C",
         {"Carl Cell=+1 555 0102", "Lea Low=+1 555 0103", "Vic Voice="}},
        {"an encoded at sign names the address book too (radicale writes it)",
         "tok-C",
         multistatus(collection("tok-D").replace(collection("").find("user@"), 5, "user%40")),
         {},
         "tok-D",
         {"Carl Cell=+1 555 0102", "Lea Low=+1 555 0103", "Vic Voice="}},
    };
    for (bool radicale : {false, true}) {
        carddav_objects().clear();
        memory_table(table_id::adrbook).delete_all();
        // A hand-made entry with empty names stays whatever is deleted.
        int32_t own = memory_table(table_id::adrbook).new_row(false);
        memory_table(table_id::adrbook).set(own, str("user"), str(user, 0), db_write::none);
        memory_table(table_id::adrbook).set(own, str("domain"), str(domain, 0), db_write::none);
        for (const reader_case& c : cases) {
            carddav_object& l = link();
            l.sync_token = to_str(c.token_before);
            std::vector<str> hrefs;
            carddav_parse_multistatus(l, to_str(radicale ? radicale_form(c.doc) : c.doc), hrefs);
            std::vector<std::string> listed;
            for (const str& h : hrefs) listed.push_back(to_std(h));
            EXPECT_EQ(listed, c.hrefs) << c.what << (radicale ? " (radicale)" : "");
            EXPECT_EQ(to_std(l.sync_token), c.token_after) << c.what << (radicale ? " (radicale)" : "");
            std::vector<std::string> expected = {" ="};
            expected.insert(expected.end(), c.book.begin(), c.book.end());
            EXPECT_EQ(book(), expected) << c.what << (radicale ? " (radicale)" : "");
        }
        EXPECT_EQ(to_std(link().ctag), "c1");
        EXPECT_EQ(to_std(link().display_name), "Contacts");
    }
}

TEST_F(carddav, reader_bounds) {
    carddav_object& l = link();
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "<d:a xmlns:d=\"DAV:\">";
    std::vector<str> hrefs;
    carddav_parse_multistatus(l, to_str(deep + response(book_path + std::string("x.vcf"), "1")), hrefs);
    EXPECT_TRUE(hrefs.empty());
    std::string many;
    for (int i = 0; i <= carddav_max_contacts; ++i) many += response("/c/" + std::to_string(i), "1");
    carddav_parse_multistatus(l, to_str(multistatus(many)), hrefs);
    EXPECT_EQ(static_cast<int>(hrefs.size()), carddav_max_contacts);
    EXPECT_EQ(static_cast<int>(l.contacts.size()), carddav_max_contacts);
    EXPECT_EQ(count_of(log_text(), "Carddav: Too many contacts"), 1);
}

TEST_F(carddav, token_exchange_refresh_and_the_end_of_a_link) {
    const char* code = "4/a+b&c=d";
    for (bool configured : {false, true}) {
        set(setting_cdav_scope, configured ? "https://scope.example/carddav" : "");
        set(setting_cdav_clientid, "client-1");
        set(setting_cdav_clientsecret, configured ? "" : "sec-1");
        set(setting_cdav_redirect, "https://app.example/back");
        carddav_authcode(domain, user, str(code));
        std::vector<queued_request> r = take_queued_requests();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].client, "https:localhost:9");
        EXPECT_EQ(r[0].path, "/token");
        EXPECT_EQ(r[0].method, "POST");
        EXPECT_NE(r[0].headers.find("Content-type: application/x-www-form-urlencoded"), std::string::npos);
        EXPECT_EQ(r[0].body, configured ? "grant_type=authorization_code&client_id=client-1&client_secret=&scope="
                                          "https%3a%2f%2fscope.example%2fcarddav&code=4%2fa%2bb%26c%3dd&redirect_uri="
                                          "https%3a%2f%2fapp.example%2fback"
                                        : "grant_type=authorization_code&client_id=&client_secret=&scope=https%3a%2f%2f"
                                          "www.googleapis.com%2fauth%2fcarddav&code=4%2fa%2bb%26c%3dd&redirect_uri="
                                          "urn%3aietf%3awg%3aoauth%3a2.0%3aoob");
    }
    carddav_object& l = carddav_objects().at(user);
    EXPECT_EQ(to_std(l.email), "user@dav.test");
    const str account(user, 0);
    carddav_on_token(account, str(), str(), 200,
                     str("{\"access_token\":\"tok-1\",\"refresh_token\":\"ref-1\",\"expires_in\":3600,"
                         "\"token_type\":\"Bearer\"}"),
                     http_header_list());
    EXPECT_EQ(to_std(l.access_token), "tok-1");
    // 5 s later the listing, with the bearer token.
    run_clock_s(http_thread_queue, 5);
    std::vector<queued_request> r = take_queued_requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].method, "PROPFIND");
    EXPECT_EQ(r[0].path, "/carddav/v1/principals/user@dav.test/lists/default");
    EXPECT_EQ(r[0].authorization, "Bearer tok-1");
    EXPECT_NE(r[0].headers.find("Depth: 1"), std::string::npos);
    // The refresh 3,590 s after the token answer; it keeps "ref-1".
    run_clock_s(http_thread_queue, 3584);
    EXPECT_TRUE(take_queued_requests().empty());
    run_clock_s(http_thread_queue, 1);
    r = take_queued_requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].body, "client_id=client-1&client_secret=&refresh_token=ref-1&grant_type=refresh_token");
    carddav_on_refresh(account, str(), str(), 200,
                       str("{\"access_token\":\"tok-2\",\"refresh_token\":\"ref-X\",\"expires_in\":10}"),
                       http_header_list());
    EXPECT_EQ(to_std(l.access_token), "tok-2");
    EXPECT_EQ(to_std(l.refresh_token), "ref-1");
    run_clock_s(http_thread_queue, 59);
    EXPECT_TRUE(take_queued_requests().empty());
    run_clock_s(http_thread_queue, 1);
    EXPECT_EQ(take_queued_requests().size(), 1u) << "expires_in 10 refreshes after 60 s";

    // A failed listing arms no periodic synchronisation.
    carddav_on_initial_list(account, str(), str(), 401, str(), http_header_list());
    EXPECT_TRUE(logged("Carddav: Initial sync failed. Error code = 401"));
    EXPECT_FALSE(l.periodic_sync_timer.is_armed());
    // An empty code synchronises at once with the stored token.
    l.sync_token = str("tok-<A>");
    carddav_authcode(domain, user, str());
    r = take_queued_requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].method, "REPORT");
    EXPECT_NE(r[0].body.find("<d:sync-token>tok-&lt;A&gt;</d:sync-token>"), std::string::npos);
    // A multiget lists the hrefs in order, escaped.
    carddav_multiget(l, {str("/a.vcf"), str("/b&c.vcf")});
    r = take_queued_requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NE(r[0].body.find("<d:href>/a.vcf</d:href>\r\n<d:href>/b&amp;c.vcf</d:href>\r\n</c:addressbook-multiget>"),
              std::string::npos);

    // The end: answers under way find nothing and send nothing.
    carddav_logout(user);
    EXPECT_TRUE(carddav_objects().empty());
    carddav_on_token(account, str(), str(), 200, str("{}"), http_header_list());
    carddav_on_initial_list(account, str(), str(), 200, str(), http_header_list());
    EXPECT_TRUE(logged("Carddav: token response: No carddav object found."));
    EXPECT_TRUE(logged("Carddav: initial sync response: No carddav object found."));
    run_clock_s(http_thread_queue, 1000);
    EXPECT_TRUE(take_queued_requests().empty());
    carddav_authcode(domain, user, str());
    EXPECT_TRUE(take_queued_requests().empty()) << "an empty code without a link does nothing";
    std::string log = log_text();
    for (const char* secret : {"4/a+b", "4%2fa", "tok-1", "tok-2", "ref-1", "sec-1"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

}  // namespace

namespace {

// An answer to a multiget as radicale writes it: LF line ends in the card,
// the at sign of the path encoded, its own prefix for CardDAV.
TEST_F(carddav, radicale_multiget_answer) {
    carddav_object& l = link();
    std::vector<str> hrefs;
    carddav_parse_multistatus(
        l,
        str("<?xml version='1.0' encoding='utf-8'?>\n<multistatus xmlns=\"DAV:\" xmlns:CR=\"urn:ietf:params:xml:ns:"
            "carddav\"><response><href>/carddav/v1/principals/user%40dav.test/lists/default/lea.vcf</href><propstat>"
            "<prop><getetag>\"9f\"</getetag><CR:address-data>BEGIN:VCARD\nVERSION:3.0\nUID:lea\nFN:lea\nN:Low;Lea;;;\n"
            "TEL;TYPE=work: +1 555 0100\nEND:VCARD\n</CR:address-data></prop><status>HTTP/1.1 200 OK</status>"
            "</propstat></response></multistatus>"),
        hrefs);
    EXPECT_EQ(book(), (std::vector<std::string>{"Lea Low=+1 555 0100"}));
}

}  // namespace
