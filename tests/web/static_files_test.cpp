// Files of the web root through serve_file: the default files of data/web/
// byte for byte, 304 for a current copy only, content types, pages, scripts
// outside "js/", the missing-file page with the session's detail, the
// byte-range slot, and whose stored copies each tier of session sees.
#include "web/http/static_files.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "../test_sources.h"
#include "captured_connection.h"
#include "core/file.h"
#include "core/http_date.h"
#include "db/schema.h"
#include "system/process.h"
#include "accounts/domain_creation.h"
#include "accounts/account_lookup.h"
#include "web/files/archive_writer.h"
#include "web/classic/page_templates.h"
#include "web/files/data_archive.h"
#include "web/files/web_file_store.h"
#include "web/http/web_sessions.h"

namespace {
str source_file(const char* name) {
    return read_file(str(test_source_file(std::string("../data/web/") + name).c_str()), false);
}

class static_files_test : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        init_tables();
        use_hand_clock();
        hand_wall_ms = 784111777000ull;  // Sun, 06 Nov 1994 08:49:37 GMT
        std::vector<archive_entry> entries;
        for (const char* name : {"style.css", "welcome.htm", "helplinks.txt"})
            entries.push_back({str(name), source_file(name)});
        str error, listing;
        ASSERT_TRUE(read_data_archive(write_data_archive(entries, true, error), listing));
        sent().clear();
        c = &captured_connection(1, listener_protocol::http);
        c->reply_protocol = str("HTTP/1.1");
        ctrl_run_mutex.lock("static_files_test", 1);
    }
    void TearDown() override {
        ctrl_run_mutex.unlock("static_files_test", 2);
        hand_wall_ms = 0;
        connection_map().clear();
        session_map().clear();
        static_file_services_to_install() = static_file_services();
    }
    // A copy of the domain (0: the system's) and account (0: none), stored
    // by the tier of that session level ("": kept from before tiers were
    // recorded); the system's copies are the super administrator's unless
    // said otherwise.
    static void copy(const char* name, const char* content, const char* timestamp, int32_t domain = 0,
                     int32_t account = 0, const char* tier = nullptr) {
        db_table& t = memory_table(table_id::webpages);
        int row = t.new_row(false);
        t.set(row, str("name"), str(name), db_write::none);
        t.set(row, str("content"), str(content), db_write::none);
        t.set(row, str("timestamp"), str(timestamp), db_write::none);
        if (domain != 0) t.set(row, str("domain"), str(domain, 0), db_write::none);
        if (account != 0) t.set(row, str("user"), str(account, 0), db_write::none);
        if (tier == nullptr) tier = domain == 0 ? "0" : account == 0 ? "2" : "3";
        t.set(row, str("tier"), str(tier), db_write::none);
    }
    std::string serve(const char* path, const char* since) {
        sent().clear();
        c->serve_file(str(path), str(since), 0, 0);
        return sent();
    }
    static std::string head() { return sent().substr(0, sent().find("\r\n\r\n") + 4); }
    static std::string body() { return sent().substr(sent().find("\r\n\r\n") + 4); }
    http_request* c = nullptr;
};
}  // namespace

TEST(static_files, content_types_by_extension) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.gif", "image/gif"},        {"a.jpg", "image/jpeg"},   {"a.png", "image/png"},
        {"a.tif", "image/tiff"},       {"a.bmp", "image/bmp"},    {"favicon.ico", "image/x-icon"},
        {"s.css", "text/css"},         {"t.wav", "audio/wav"},    {"l.svg", "image/svg+xml"},
        {"js/x.js", "application/javascript"}, {"a.jpeg", "application/octet-stream"},
        {"a.json", "application/octet-stream"}, {"A.GIF", "application/octet-stream"}, {"", "application/octet-stream"},
    };
    for (auto [name, type] : cases) EXPECT_EQ(text_of(mime_type_by_extension(str(name))), type) << name;
}

// A file of a folder: a page by its exact ending shows as a page, the
// rest by extension.
TEST(static_files, content_types_of_folder_files) {
    const std::pair<const char*, const char*> cases[] = {
        {"doc/user-guide.html", "text/html"}, {"doc/de/user-guide.htm", "text/html"},
        {"doc/OLD.HTML", "application/octet-stream"}, {"doc/a.html.txt", "application/octet-stream"},
        {"js/x.js", "application/javascript"}, {"img/a.png", "image/png"},
    };
    for (auto [name, type] : cases) EXPECT_EQ(text_of(folder_file_type(str(name))), type) << name;
}

// A default file comes back as it is in data/web/, with the build's date as
// Last-Modified in IMF-fixdate; that date in If-Modified-Since, in any of
// the three forms of RFC 9110 section 5.6.7, or a later one gives 304
// (Date, Server and the keep-alive lines only), an earlier date or another
// text the whole file again.
TEST_F(static_files_test, default_files_and_not_modified) {
    serve("style.css", "");
    EXPECT_EQ(body(), text_of(source_file("style.css")));
    EXPECT_EQ(head().rfind("HTTP/1.1 200 Ok\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n", 0), 0u) << head();
    EXPECT_NE(head().find("\r\nServer: calvorn/"), std::string::npos) << head();
    EXPECT_NE(head().find("\r\nCache-Control: public\r\nContent-Type: text/css\r\n"), std::string::npos) << head();
    size_t at = head().find("Last-Modified: ");
    ASSERT_NE(at, std::string::npos);
    std::string last_modified = head().substr(at + 15, head().find("\r\n", at) - at - 15);
    std::optional<int64_t> modified = parse_http_date(last_modified);
    ASSERT_TRUE(modified) << last_modified;
    EXPECT_EQ(text_of(format_http_date(*modified)), last_modified);
    // The build's date and time, read here apart from the server's reader.
    tm built{};
    const std::string when = std::string(build_date()) + " " + build_time();
    ASSERT_NE(strptime(when.c_str(), "%b %d %Y %H:%M:%S", &built), nullptr) << when;
    EXPECT_EQ(*modified, static_cast<int64_t>(timegm(&built))) << when;
    serve("style.css", last_modified.c_str());
    EXPECT_EQ(sent().rfind("HTTP/1.1 304 Not Modified\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\nServer: calvorn/", 0), 0u);
    EXPECT_NE(
        sent().find(")\r\nConnection: Keep-Alive\r\nKeep-Alive: timeout=15\r\nX-Content-Type-Options: nosniff\r\n\r\n"),
        std::string::npos)
        << sent();
    EXPECT_EQ(sent().find("Content-Length"), std::string::npos);
    // The same second as RFC 850 and asctime dates, and as the two texts
    // this server wrote before; a second later; a second earlier.
    const time_t t = static_cast<time_t>(*modified);
    tm gmt{};
    gmtime_r(&t, &gmt);
    char rfc850[64], asctime_form[64], old_date[64], old_modified[64], later[64], earlier[64];
    strftime(rfc850, sizeof rfc850, "%A, %d-%b-%y %H:%M:%S GMT", &gmt);
    strftime(asctime_form, sizeof asctime_form, "%a %b %e %H:%M:%S %Y", &gmt);
    strftime(old_date, sizeof old_date, "%a, %d-%b-%Y %H:%M:%S GMT", &gmt);
    strftime(old_modified, sizeof old_modified, "%b, %e %Y %H:%M:%S GMT", &gmt);
    snprintf(later, sizeof later, "%s", text_of(format_http_date(*modified + 1)).c_str());
    snprintf(earlier, sizeof earlier, "%s", text_of(format_http_date(*modified - 1)).c_str());
    for (const char* since : {rfc850, asctime_form, old_date, old_modified, later})
        EXPECT_EQ(serve("style.css", since).rfind("HTTP/1.1 304", 0), 0u) << since;
    for (const char* since : {static_cast<const char*>(earlier), "Jan, 1 1999 00:00:00 GMT", "yesterday"})
        EXPECT_EQ(serve("style.css", since).rfind("HTTP/1.1 200 Ok", 0), 0u) << since;
    // A stored copy's date, in the form stored copies kept before, goes out
    // in IMF-fixdate.
    copy("kept.css", "k {}", "Nov, 6 1994 08:49:37 GMT");
    serve("kept.css", "");
    EXPECT_NE(head().find("\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"), std::string::npos) << head();
    EXPECT_EQ(serve("kept.css", "Sun Nov  6 08:49:37 1994").rfind("HTTP/1.1 304", 0), 0u);
    // A copy without a date is never 304: no validator, and no cache keeps it.
    copy("plain.css", "p {}", "");
    serve("plain.css", "");
    EXPECT_EQ(sent().rfind("HTTP/1.1 200 Ok", 0), 0u);
    EXPECT_EQ(sent().find("Last-Modified"), std::string::npos);
    EXPECT_NE(sent().find("\r\nCache-Control: no-cache\r\n"), std::string::npos) << head();
    EXPECT_EQ(body(), "p {}");
}

// A connection that closes after the reply (the client sent "Connection:
// close", or spoke HTTP/1.0) says so instead of offering keep-alive, so
// that the client sends no further request into it.
TEST_F(static_files_test, a_closing_connection_says_close) {
    copy("plain.css", "p {}", "");
    serve("style.css", "");
    size_t at = head().find("Last-Modified: ");
    ASSERT_NE(at, std::string::npos);
    std::string last_modified = head().substr(at + 15, head().find("\r\n", at) - at - 15);
    const std::pair<const char*, const char*> cases[] = {
        {"style.css", ""}, {"style.css", last_modified.c_str()}, {"plain.css", ""}};
    for (bool closing : {false, true}) {
        c->closed = closing;
        for (auto [path, since] : cases) {
            serve(path, since);
            SCOPED_TRACE(head());
            std::string lower = head();
            for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_EQ(head().find("Connection: close\r\n") != std::string::npos, closing);
            EXPECT_EQ(lower.find("keep-alive") == std::string::npos, closing);
        }
    }
}

// Pages by their exact ending, files by extension; scripts (and modules,
// in any spelling) only under js/.
TEST_F(static_files_test, pages_types_and_scripts) {
    copy("feed.xml", "<a/>", "Jan, 1 2026 00:00:00 GMT");
    copy("OLD.HTM", "<p>old</p>", "Jan, 1 2026 00:00:00 GMT");
    copy("js/app.js", "var a;", "Jan, 1 2026 00:00:00 GMT");
    copy("lib/app.js", "var b;", "Jan, 1 2026 00:00:00 GMT");
    copy("a.js", "var c;", "Jan, 1 2026 00:00:00 GMT");
    copy("b.js", "", "Jan, 1 2026 00:00:00 GMT");
    for (const char* name : {"lib/app.MJS", "app.cjs", "lib/app.JS.", "js.mjs", "JS/app.js"})
        copy(name, "var d;", "Jan, 1 2026 00:00:00 GMT");
    struct page_case {
        const char* path;
        const char* status;
        const char* type;
    };
    const page_case cases[] = {
        {"welcome.htm", "200 Ok", "text/html"},
        {"feed.xml", "200 Ok", "text/xml"},
        {"helplinks.txt", "200 Ok", "text/plain"},
        {"OLD.HTM", "200 Ok", "application/octet-stream"},
        {"js/app.js", "200 Ok", "application/javascript"},
        {"lib/app.js", "404 Not Found", "text/html"},
        {"a.js", "404 Not Found", "text/html"},
        {"lib/app.MJS", "404 Not Found", "text/html"},
        {"app.cjs", "404 Not Found", "text/html"},
        {"lib/app.JS.", "404 Not Found", "text/html"},
        {"js.mjs", "404 Not Found", "text/html"},
        {"JS/app.js", "404 Not Found", "text/html"},
    };
    for (const page_case& k : cases) {
        serve(k.path, "");
        EXPECT_EQ(sent().rfind(std::string("HTTP/1.1 ") + k.status + "\r\n", 0), 0u) << k.path << "\n" << sent();
        EXPECT_NE(head().find(std::string("Content-Type: ") + k.type + "\r\n"), std::string::npos) << k.path;
    }
    serve("welcome.htm", "");
    EXPECT_EQ(body(), text_of(source_file("welcome.htm")));
    serve("lib/app.js", "");
    EXPECT_NE(body().find("File lib/app.js not found."), std::string::npos);
    EXPECT_NE(body().find("This file was not found or is not accessible"), std::string::npos);
}

// The missing-file page shows the session's "err_web" once, and logs the
// peer; with a session a range answer of the slot replaces the file.
TEST_F(static_files_test, missing_files_and_ranges) {
    log_capture log(log_category::webserver, 8);
    http_session& s = session_map()[str("abc")];
    s.properties[str("err_web")] = str("The upload was refused");
    c->set_session(str("abc"));
    serve("nothing.png", "");
    EXPECT_EQ(sent().rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
    EXPECT_NE(body().find("File nothing.png not found."), std::string::npos);
    EXPECT_NE(body().find("The upload was refused"), std::string::npos);
    EXPECT_NE(log.text().find("Web Server: File nothing.png not found (192.0.2.1:40000)"), std::string::npos)
        << log.text();
    serve("nothing.png", "");
    EXPECT_EQ(body().find("The upload was refused"), std::string::npos);
    static_file_services_to_install().send_file_range = [](http_request& r, const str& content, const str&) {
        r.send(str("range of ") + content.left(3));
        return true;
    };
    EXPECT_EQ(serve("style.css", ""), "range of " + text_of(source_file("style.css")).substr(0, 3));
    c->set_session(str());
    EXPECT_EQ(serve("style.css", "").rfind("HTTP/1.1 200 Ok", 0), 0u);
}

// A copy stored at a lower tier reaches only sessions of that tier or
// lower: the super and a system administrator working on the domain get
// the system's page and its parts, the domain's administrator the domain's,
// the account's user its own; without a session, whatever the Host, the
// system's.  Every script is the system's, whoever asks; a domain's
// picture asked for by its domain without a session is the domain's when
// the super administrator stored it, never the domain administrator's own.
// Every file carries the no-sniffing line.
TEST_F(static_files_test, copies_stored_below_a_tier_never_reach_it) {
    create_domain({str("a.test")});
    const int32_t domain = find_domain_exact(str("a.test"));
    ASSERT_NE(domain, 0);
    constexpr int32_t account = 7;
    const char* stamp = "Jan, 1 2026 00:00:00 GMT";
    copy("tier.htm", "system[[#file part.htm]]", stamp);
    copy("tier.htm", "domain[[#file part.htm]]", stamp, domain);
    copy("tier.htm", "account[[#file part.htm]]", stamp, domain, account);
    copy("part.htm", "/system", stamp);
    copy("part.htm", "/domain", stamp, domain);
    copy("part.htm", "/account", stamp, domain, account);
    copy("js/tier.js", "system();", stamp);
    copy("js/tier.js", "domain();", stamp, domain);
    copy("js/tier.js", "account();", stamp, domain, account);
    static_file_services_to_install().process_page_template = process_page_template;
    const struct {
        const char* who;
        int32_t level;  // -1: no session
        const char* page;
        const char* script;
    } cases[] = {
        {"the super administrator", session_level_super_admin, "system/system", "system();"},
        {"a system administrator", session_level_system_admin, "system/system", "system();"},
        {"the domain's administrator", session_level_domain_admin, "domain/domain", "system();"},
        {"the account's user", session_level_user, "account/account", "system();"},
        {"a session not logged in", session_level_none, "system/system", "system();"},
        {"no session, the Host of the domain", -1, "system/system", "system();"},
    };
    c->host = str("a.test");
    for (const auto& k : cases) {
        if (k.level >= 0) {
            http_session& s = session_map()[str("tier")];
            s.clear();
            s.level = k.level;
            s.properties[str("domain")] = str(domain, 0);
            if (k.level == session_level_user) s.properties[str("id")] = str(account, 0);
            c->set_session(str("tier"));
        } else {
            c->set_session(str());
        }
        serve("tier.htm", "");
        EXPECT_EQ(body(), k.page) << k.who;
        EXPECT_EQ(occurrences(head(), "X-Content-Type-Options: nosniff\r\n"), 1) << k.who << head();
        serve("js/tier.js", "");
        EXPECT_EQ(body(), k.script) << k.who;
        EXPECT_EQ(occurrences(head(), "X-Content-Type-Options: nosniff\r\n"), 1) << k.who << head();
    }
    copy("img/tier.png", "system picture", stamp);
    copy("img/tier.png", "domain picture", stamp, domain);
    c->set_session(str());
    sent().clear();
    c->serve_file(str("img/tier.png"), str(), domain, 0);
    EXPECT_EQ(body(), "system picture") << "the domain administrator's";
    copy("img/super.png", "system picture", stamp);
    copy("img/super.png", "domain picture", stamp, domain, 0, "0");
    sent().clear();
    c->serve_file(str("img/super.png"), str(), domain, 0);
    EXPECT_EQ(body(), "domain picture") << "the super administrator's";
    sent().clear();
    c->serve_file(str("js/tier.js"), str(), domain, 0);
    EXPECT_EQ(body(), "system();");
}

// The tier that stored a system copy decides who sees it: a system
// administrator's page and picture reach the system administrators and
// the tiers below, never the super administrator (who gets the shipped
// file, or none); before a sign-in every file, a page as a picture, is the
// shipped one or the super administrator's copy.
// A copy kept from before tiers were recorded counts as the lowest tier of
// its level.  Each answer says where its file came from: a stored document
// runs nothing.
TEST_F(static_files_test, the_tier_that_stored_a_copy_decides_who_sees_it) {
    create_domain({str("a.test")});
    const int32_t domain = find_domain_exact(str("a.test"));
    const char* stamp = "Jan, 1 2026 00:00:00 GMT";
    copy("ops.htm", "ops page", stamp, 0, 0, "1");
    copy("img/ops.svg", "<svg>ops</svg>", stamp, 0, 0, "1");
    copy("old.htm", "old page", stamp, 0, 0, "");
    copy("welcome.htm", "ops welcome", stamp, 0, 0, "1");
    static_file_services_to_install().process_page_template = process_page_template;
    const struct {
        int32_t level;  // -1: no session
        const char* page;
        const char* picture;
        const char* welcome;  // its first bytes
    } cases[] = {
        {session_level_super_admin, "", "", "<!DOCTYPE html>"},
        {session_level_system_admin, "ops page", "<svg>ops</svg>", "ops welcome"},
        {session_level_domain_admin, "ops page", "<svg>ops</svg>", "ops welcome"},
        {session_level_user, "ops page", "<svg>ops</svg>", "ops welcome"},
        {-1, "", "", "<!DOCTYPE html>"},
    };
    for (const auto& k : cases) {
        c->set_session(str());
        if (k.level >= 0) {
            http_session& s = session_map()[str("tier")];
            s.clear();
            s.level = k.level;
            s.properties[str("domain")] = str(domain, 0);
            c->set_session(str("tier"));
        }
        serve("ops.htm", "");
        EXPECT_EQ(body().find("not found") == std::string::npos ? body() : "", k.page) << k.level;
        serve("old.htm", "");
        EXPECT_EQ(body().find("not found") == std::string::npos ? body() : "", *k.page ? "old page" : "")
            << k.level << ": as ops's";
        serve("img/ops.svg", "");
        EXPECT_EQ(body().find("not found") == std::string::npos ? body() : "", k.picture) << k.level;
        if (*k.picture) {
            EXPECT_EQ(occurrences(head(), "\r\nContent-Security-Policy: sandbox; default-src 'none'\r\n"), 1) << head();
            EXPECT_EQ(occurrences(head(), "\r\nContent-Disposition: attachment\r\n"), 1) << head();
        }
        serve("welcome.htm", "");
        EXPECT_EQ(body().substr(0, std::string(k.welcome).size()), k.welcome) << k.level;
    }
    // The super administrator's own copy of the picture is shown, still
    // sandboxed; a shipped file carries no policy of a stored one.
    copy("img/top.svg", "<svg>top</svg>", stamp, 0, 0, "0");
    c->set_session(str());
    serve("img/top.svg", "");
    EXPECT_EQ(body(), "<svg>top</svg>");
    EXPECT_EQ(occurrences(head(), "\r\nContent-Security-Policy: sandbox; default-src 'none'\r\n"), 1) << head();
    EXPECT_EQ(occurrences(head(), "Content-Disposition"), 0) << head();
    serve("style.css", "");
    EXPECT_EQ(occurrences(head(), "Content-Security-Policy"), 0) << head();
}
