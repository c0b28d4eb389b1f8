// The image resource on the world of rest_fixture.h, with the built-in
// pictures of data/web/img in the data archive: uploads, the stored bytes
// served back with their date (304 only for that date, dated when it was
// made), the fallback from
// the account to the domain to the system and to the built-in files, the
// refusals (types, key lengths, the account's row limit, another user, and
// the dispatcher's tenancy), and the web version tag of each level.
// tests/app/images_buttons_interop.cpp runs the same over HTTPS with curl
// and Chromium.
#include "rest/images.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "../test_sources.h"
#include "core/file.h"
#include "db/schema.h"
#include "rest_fixture.h"
#include "web/files/archive_writer.h"
#include "web/files/data_archive.h"
#include "web/files/web_version_tags.h"

namespace {

str built_in(const char* name) {
    return read_file(str(test_source_file(std::string("../data/web/") + name).c_str()), false);
}

class images : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        web_versions() = web_version_tags();
        std::vector<archive_entry> entries;
        for (const char* name : {"img/logo.svg", "img/nophoto.svg", "img/attendant.svg"})
            entries.push_back({str(name), built_in(name)});
        str error, listing;
        ASSERT_TRUE(read_data_archive(write_data_archive(entries, true, error), listing));
        const int32_t alias = memory_table(table_id::domain_alias).new_row(false);
        memory_table(table_id::domain_alias).set(alias, str("domain"), str(domain, 0), db_write::none);
        memory_table(table_id::domain_alias).set(alias, str("name"), str("pbx1.test"), db_write::none);
        rest_route_observer = nullptr;
    }
    void TearDown() override {
        web_versions() = web_version_tags();
        rest_world::TearDown();
    }
    // The whole answer of one call of the handler, the request head naming
    // the host and If-Modified-Since (when given).
    std::string call(const char* method, int32_t in_domain, int32_t account, const std::string& query,
                     const std::string& body = "", const char* since = "", const char* host = "pbx.example") {
        sent().clear();
        c->host = str(host);
        c->request = str("GET /rest HTTP/1.1\r\nHost: ") + str(host) + str("\r\n");
        if (*since) c->request += str("If-Modified-Since: ") + str(since) + str("\r\n");
        rest_image(*c, in_domain, account, str(method), str(body.data(), static_cast<int>(body.size())),
                   str(query.data(), static_cast<int>(query.size())));
        return sent();
    }
    static std::string status(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
    static std::string body(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }
    static std::string header(const std::string& answer, const std::string& name) {
        size_t at = answer.find("\r\n" + name + ": ");
        if (at == std::string::npos || at > answer.find("\r\n\r\n")) return "";
        at += name.size() + 4;
        return answer.substr(at, answer.find("\r\n", at) - at);
    }
    static int rows() { return static_cast<int>(memory_table(table_id::images).row_count()); }
    static void expect_safe(const std::string& answer) {
        EXPECT_EQ(header(answer, "X-Content-Type-Options"), "nosniff") << answer;
        EXPECT_EQ(header(answer, "Content-Security-Policy"), "sandbox; default-src 'none'") << answer;
    }
};

const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\x01\x02 binary", 10);

TEST_F(images, an_upload_is_served_back_with_its_type_and_date) {
    bind_session(session_level_user, a40, domain);
    const std::string key = "category=picture&resolution=150x150";
    EXPECT_EQ(body(call("POST", domain, a40, key + "&type=image%2Fpng", png)), "true");
    std::string got = call("GET", domain, a40, key);
    EXPECT_EQ(status(got), "HTTP/1.1 200 Ok");
    EXPECT_EQ(body(got), png);
    EXPECT_EQ(header(got, "Content-Type"), "image/png");
    EXPECT_EQ(header(got, "Content-Length"), std::to_string(png.size()));
    EXPECT_EQ(header(got, "Cache-Control"), "public");  // as every whole file with its date
    expect_safe(got);
    const std::string modified = header(got, "Last-Modified");
    EXPECT_EQ(modified, "Tue, 14 Nov 2023 22:13:20 GMT");

    // The 304's Date is when it was made, not when the image was.
    advance_clock_ms(5000);
    std::string current = call("GET", domain, a40, key, "", modified.c_str());
    EXPECT_EQ(status(current), "HTTP/1.1 304 Not Modified");
    EXPECT_EQ(header(current, "Date"), "Tue, 14 Nov 2023 22:13:25 GMT");
    EXPECT_EQ(body(current), "");
    EXPECT_EQ(current.find("Content-Length"), std::string::npos) << "a 304 has no body to count: " << current;
    expect_safe(current);
    // Not modified since a later date either (RFC 9110 section 13.1.3), in
    // any of the three forms; an earlier date or no date gets the image.
    for (const char* later : {"Tue, 14 Nov 2023 22:13:21 GMT", "Tuesday, 14-Nov-23 22:13:20 GMT",
                              "Tue Nov 14 22:13:20 2023"})
        EXPECT_EQ(status(call("GET", domain, a40, key, "", later)), "HTTP/1.1 304 Not Modified") << later;
    for (const char* other : {"Tue, 14 Nov 2023 22:13:19 GMT", "x"})
        EXPECT_EQ(status(call("GET", domain, a40, key, "", other)), "HTTP/1.1 200 Ok") << other;

    // The same key again replaces the row; another resolution is a row of
    // its own.
    db_table& t = memory_table(table_id::images);
    EXPECT_EQ(body(call("PUT", domain, a40, key + "&type=image%2Fgif", "GIF89a")), "true");
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(text_of(t.get(t.first(), str("version"))), "2");
    EXPECT_EQ(text_of(t.get(t.first(), str("user"))), std::to_string(a40));
    EXPECT_EQ(text_of(t.get(t.first(), str("domain"))), std::to_string(domain));
    EXPECT_EQ(header(call("GET", domain, a40, key), "Content-Type"), "image/gif");
    EXPECT_EQ(body(call("POST", domain, a40, "category=picture&resolution=50x50&type=image%2Fpng", png)), "true");
    EXPECT_EQ(rows(), 2);

    EXPECT_EQ(body(call("DELETE", domain, a40, key)), "true");
    EXPECT_EQ(body(call("DELETE", domain, a40, "category=picture&resolution=50x50")), "true");
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(body(call("DELETE", domain, a40, key)), "true") << "nothing matched";
    EXPECT_EQ(body(call("GET", domain, a40, key)), text_of(built_in("img/nophoto.svg")));
}

// An anonymous logo comes from the domain that the Host names, else from
// the system, else from the built-in file.
TEST_F(images, a_logo_falls_back_from_the_hosts_domain_to_the_system_to_the_built_in_file) {
    const std::string logo = "category=logo";
    EXPECT_EQ(body(call("GET", 0, 0, logo, "", "", "pbx1.test")), text_of(built_in("img/logo.svg")));
    expect_safe(sent());
    bind_session(session_level_super_admin, 0, 0);
    ASSERT_EQ(body(call("POST", 0, 0, logo + "&type=image%2Fsvg%2Bxml", "<svg>system</svg>")), "true");
    ASSERT_EQ(body(call("POST", domain, 0, logo + "&type=image%2Fsvg%2Bxml", "<svg>pbx</svg>")), "true");
    c->set_session(str());
    EXPECT_EQ(body(call("GET", 0, 0, logo, "", "", "pbx1.test")), "<svg>pbx</svg>");
    EXPECT_EQ(body(call("GET", 0, 0, logo, "", "", "other.example")), "<svg>system</svg>");
    EXPECT_EQ(body(call("GET", 0, 0, logo, "", "", "nowhere.example")), "<svg>system</svg>");
    // A path's domain stays only for its administrators: anyone else gets
    // the logo of the Host's domain.
    EXPECT_EQ(body(call("GET", other, 0, logo, "", "", "pbx1.test")), "<svg>pbx</svg>");
    bind_session(session_level_domain_admin, 0, other);
    EXPECT_EQ(body(call("GET", other, 0, logo, "", "", "pbx1.test")), "<svg>system</svg>");
}

TEST_F(images, a_picture_falls_back_to_the_built_in_picture_of_the_accounts_kind) {
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(body(call("GET", domain, a40, "category=picture&ext=60")), text_of(built_in("img/attendant.svg")));
    EXPECT_EQ(header(sent(), "Content-Type"), "image/svg+xml");
    expect_safe(sent());
    EXPECT_EQ(body(call("GET", domain, a40, "category=picture")), text_of(built_in("img/nophoto.svg")));
    const std::string modified = header(sent(), "Last-Modified");
    ASSERT_FALSE(modified.empty()) << sent();
    std::string current = call("GET", domain, a40, "category=picture", "", modified.c_str());
    EXPECT_EQ(status(current), "HTTP/1.1 304 Not Modified");
    expect_safe(current);
    EXPECT_EQ(body(call("GET", domain, a40, "category=picture&ext=41")), text_of(built_in("img/nophoto.svg")));
    // 41's own picture, asked for by name.
    bind_session(session_level_user, a41, domain);
    ASSERT_EQ(body(call("POST", domain, a41, "category=picture&type=image%2Fpng", png)), "true");
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(body(call("GET", domain, a40, "category=picture&ext=41")), png);

    log_capture log(log_category::webserver, 4);
    EXPECT_EQ(status(call("GET", domain, a40, "category=banner")), "HTTP/1.1 404 Not Found");
    EXPECT_NE(log.text().find("REST: Unsupported call for image"), std::string::npos) << log.text();
    EXPECT_EQ(status(call("PATCH", domain, a40, "category=picture")), "HTTP/1.1 404 Not Found");
}

struct refused_upload {
    const char* what;
    std::string query;
    const char* status;
};

TEST_F(images, uploads_that_are_no_image_or_too_many_are_refused_and_store_nothing) {
    bind_session(session_level_user, a40, domain);
    const std::string long_key(image_key_limit + 1, 'k');
    const refused_upload cases[] = {
        {"an HTML type", "category=picture&type=text%2Fhtml", "HTTP/1.1 400 Bad Request"},
        {"no type", "category=picture", "HTTP/1.1 400 Bad Request"},
        {"a type with a line break", "category=picture&type=image%2Fpng%0d%0aX-A:%20b", "HTTP/1.1 400 Bad Request"},
        {"a long category", "type=image%2Fpng&category=" + long_key, "HTTP/1.1 400 Bad Request"},
        {"a long resolution", "type=image%2Fpng&category=picture&resolution=" + long_key, "HTTP/1.1 400 Bad Request"},
    };
    for (const refused_upload& r : cases) {
        EXPECT_EQ(status(call("POST", domain, a40, r.query, png)), r.status) << r.what;
        EXPECT_EQ(rows(), 0) << r.what;
    }
    const std::string longest(image_key_limit, 'k');
    EXPECT_EQ(body(call("POST", domain, a40, "type=image%2Fpng&category=" + longest, png)), "true");

    // The account's sixteenth combination is taken, a seventeenth is not;
    // an existing one may still change.
    for (int n = 1; n < account_image_limit; ++n)
        ASSERT_EQ(body(call("POST", domain, a40, "type=image%2Fpng&category=c&resolution=" + std::to_string(n), png)),
                  "true")
            << n;
    EXPECT_EQ(rows(), account_image_limit);
    EXPECT_EQ(status(call("POST", domain, a40, "type=image%2Fpng&category=c&resolution=x", png)),
              "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(body(call("POST", domain, a40, "type=image%2Fpng&category=c&resolution=3", "new")), "true");
    EXPECT_EQ(rows(), account_image_limit);
    // The domain's images are not counted against it.
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(body(call("POST", domain, 0, "type=image%2Fpng&category=c&resolution=x", png)), "true");
    EXPECT_EQ(rows(), account_image_limit + 1);

    // Another user's account.
    bind_session(session_level_user, a41, domain);
    EXPECT_EQ(status(call("POST", domain, a40, "type=image%2Fpng&category=picture", png)),
              "HTTP/1.1 403 Permission Denied");
    EXPECT_EQ(status(call("GET", domain, a40, "category=picture")), "HTTP/1.1 403 Permission Denied");
    EXPECT_EQ(status(call("DELETE", domain, a40, "category=c&resolution=3")), "HTTP/1.1 403 Permission Denied");
    EXPECT_EQ(rows(), account_image_limit + 1);
}

// The dispatcher keeps the tenants apart before the handler runs.
TEST_F(images, another_domains_sessions_reach_no_image_of_this_domain) {
    bind_session(session_level_user, a40, domain);
    ASSERT_EQ(body(call("POST", domain, a40, "category=picture&type=image%2Fpng", png)), "true");
    auto dispatch = [&](const char* method, const char* path, const char* query) {
        sent().clear();
        rest_dispatch(*c, str(method), str(path), str("<svg/>"), str("image/svg+xml"), str("pbx.example"), str(query));
        return sent();
    };
    bind_session(session_level_domain_admin, 0, other);
    EXPECT_EQ(status(dispatch("POST", "/rest/domain/pbx.example/image", "category=logo&type=image%2Fsvg%2Bxml")),
              "HTTP/1.1 403 Permission Denied");
    EXPECT_EQ(rows(), 1);
    bind_session(session_level_user, o40, other);
    std::string got = dispatch("GET", "/rest/domain/pbx.example/account/self/image", "category=picture&ext=40");
    EXPECT_EQ(status(got), "HTTP/1.1 403 Permission Denied");
    EXPECT_EQ(got.find("PNG"), std::string::npos);
    // On its own domain's path the same name is its own domain's 40, who
    // has no picture.
    got = dispatch("GET", "/rest/domain/other.example/account/self/image", "category=picture&ext=40");
    EXPECT_EQ(body(got), text_of(built_in("img/nophoto.svg")));
}

// Each change renews the tag of its owner's level and drops those below.
TEST_F(images, every_change_renews_the_tag_of_its_level) {
    bind_session(session_level_super_admin, 0, 0);
    ASSERT_EQ(body(call("POST", domain, a40, "category=picture&resolution=1&type=image%2Fpng", png)), "true");
    const str account_tag = account_web_version(a40);
    EXPECT_EQ(account_tag, derive_web_version(build_tag(), str("picture1")));
    ASSERT_EQ(body(call("POST", domain, a40, "category=picture&resolution=1&type=image%2Fpng", png)), "true");
    EXPECT_EQ(account_web_version(a40), derive_web_version(account_tag, str("picture1")));
    ASSERT_EQ(body(call("DELETE", domain, a40, "category=picture&resolution=1")), "true");
    EXPECT_EQ(account_web_version(a40),
              derive_web_version(derive_web_version(account_tag, str("picture1")), str("picture1")));

    ASSERT_EQ(body(call("POST", domain, 0, "category=logo&type=image%2Fpng", png)), "true");
    EXPECT_EQ(domain_web_version(domain), derive_web_version(build_tag(), str("logo")));
    EXPECT_TRUE(account_web_version(a40).empty());
    ASSERT_EQ(body(call("POST", 0, 0, "category=logo&type=image%2Fpng", png)), "true");
    EXPECT_EQ(system_web_version(), derive_web_version(build_tag(), str("logo")));
    EXPECT_TRUE(domain_web_version(domain).empty());
    // A refused upload changes no tag.
    const str before = system_web_version();
    EXPECT_EQ(status(call("POST", 0, 0, "category=logo&type=text%2Fhtml", "<p>")), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(system_web_version(), before);
}

}  // namespace
