// Images, web version tags and desk-phone buttons over HTTPS with curl,
// against the server program with two domains: "pbx.example" (also named
// "pbx1.test", which curl names in the Host of requests to "localhost",
// the name of the server's certificate; extensions 40 and 41, the
// auto attendant 60) and "other.example" (its extension 40 and its
// administrator "boss").
//  - Images: 40's picture is uploaded and served back byte for byte with
//    its type and date as every whole file is (Cache-Control, a 304 for
//    that date only and without a length, each answer with nosniff and the
//    sandbox policy), replaced, joined by a second resolution and
//    deleted; an anonymous logo comes from the Host's domain, the system
//    or the built-in file; pictures fall back to the built-in ones of the
//    account kinds; HTML uploads, a seventeenth image of an account,
//    another user's path and the other domain's sessions are refused.
//    The app login's "build" is the system tag and follows a system
//    image.  Headless Chromium opens a system logo whose script sets the
//    title: the title stays, while the same file served without the
//    server's lines does run its script, and an img element still shows it.
//  - Buttons: phones bound by MAC to 40 (two) and to 40 and 41 (one);
//    baresip, registered as 40, receives the check-sync NOTIFY of each
//    change of 40's phones and nothing for the refused ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../loopback_ports.h"
#include "../run_command.h"
#include "../test_sources.h"
#include "accounts/domain_creation.h"
#include "browser_peer.h"
#include "crypto/digest.h"
#include "db/row_file.h"
#include "phone_set.h"

namespace {

// The seconds of an HTTP date as the server writes it, IMF-fixdate ("Thu,
// 31 Dec 2026 17:04:53 GMT"); 0 for another text.
time_t http_date_seconds(const std::string& text) {
    tm parts{};
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return end && *end == 0 && text.size() == 29 ? timegm(&parts) : 0;
}

std::string md5_text(const std::string& text) {
    return std::string(md5_hex(str(text.data(), static_cast<int>(text.size()))).view());
}

// The pictures of the built-in files.
std::string built_in(const char* name) { return case_file_text(test_source_file(std::string("../data/web/") + name)); }

// The alias "pbx1.test", web passwords of 40 ("web40", also its app
// password) and 41 ("web41"), the auto attendant 60, and "other.example"
// with its extension 40 ("web-o40") and administrator "boss" ("boss-pw").
void tenant_rows(int32_t domain, int32_t a40, int32_t a41) {
    const int32_t alias = memory_table(table_id::domain_alias).new_row(false);
    memory_table(table_id::domain_alias).set(alias, str("domain"), str(domain, 0), db_write::none);
    memory_table(table_id::domain_alias).set(alias, str("name"), str("pbx1.test"), db_write::notify);
    set_extension_column(a40, "web_pass", "web40");
    set_extension_column(a40, "app_pass", "web40");
    set_extension_column(a41, "web_pass", "web41");
    int32_t row = 0;
    kind_account(domain, "60", "attendants", row);
    create_domain({str("other.example")});
    const int32_t other = find_domain_exact(str("other.example"));
    set_extension_column(real_call_extension(other, "40", "secret-o40"), "web_pass", "web-o40");
    db_table& admins = memory_table(table_id::admins);
    const int32_t boss = admins.new_row(false);
    for (const auto& [column, value] :
         {std::pair<const char*, str>{"name", str("boss")}, {"domain", str(other, 0)}, {"password", str("boss-pw")}})
        admins.set(boss, str(column), value, db_write::notify);
}

// Three phones bound to 40, the last also to 41, and a template of each
// domain for the model "Yealink T46".
void phone_rows(int32_t domain, int32_t a40, int32_t a41) {
    tenant_rows(domain, a40, a41);
    const std::string a = std::to_string(a40), both = a + " " + std::to_string(a41);
    for (const auto& [mac, users] :
         {std::pair<const char*, std::string>{"000413a00001", a}, {"000413a00002", a}, {"000413a00003", both}}) {
        db_table& macs = memory_table(table_id::macs);
        const int32_t phone = macs.new_row(false);
        for (const auto& [column, value] : {std::pair<const char*, std::string>{"adr", mac},
                                            {"user", users},
                                            {"vendor", "Yealink"},
                                            {"model", mac[11] == '2' ? "T54" : "T46"},
                                            {"version", "66.86"}})
            macs.set(phone, str(column), str(value.c_str()), db_write::none);
        macs.write_row(phone, true);
    }
    for (const char* owner : {"pbx.example", "other.example"}) {
        db_table& templates = memory_table(table_id::btmpl);
        const int32_t t = templates.new_row(false);
        templates.set(t, str("domain"), str(find_domain_exact(str(owner)), 0), db_write::none);
        templates.set(t, str("models"), str(R"([{"vendor":"Yealink","model":"T46"}])"), db_write::notify);
    }
}

class images_buttons : public phone_set {
protected:
    void SetUp() override {
        if (run_command("command -v curl").empty()) GTEST_SKIP() << "curl is not installed";
        https_port = claimed_loopback_port();
        ASSERT_NE(https_port, 0) << "no free local port for the web server";
    }
    bool start(const char* name, void (*rows)(int32_t, int32_t, int32_t)) {
        return server.start(name, real_call_server_port(0), rows,
                            "<ip_https_port>" + std::to_string(https_port) + "</ip_https_port>") &&
               wait_for_listener(server.pid, server.dir, https_port);
    }
    // curl over HTTPS verified for "localhost" (at 127.0.0.1) with the
    // cookie jar of `who`.
    std::string curl(const std::string& who) const {
        const std::string port = std::to_string(https_port);
        return "timeout 60 curl -s --cacert " + server.dir + "/root_ca.pem --resolve localhost:" + port +
               ":127.0.0.1 -b " + server.dir + "/" + who + ".jar -c " + server.dir + "/" + who + ".jar ";
    }
    std::string url(const std::string& path) const {
        return "'https://localhost:" + std::to_string(https_port) + path + "'";
    }
    bool log_in(const std::string& who, const std::string& name, const std::string& password) const {
        return run_command(curl(who) + "-H 'Content-Type: application/json' -d '{\"name\":\"auth\",\"value\":\"" +
                           name + " " + md5_text(password) + "\"}' " + url("/rest/system/session"))
                   .size() == 22;
    }
    std::string admin_password() const {
        std::string first = case_file_text(server.dir + "/admin_password.txt");
        while (!first.empty() && (first.back() == '\n' || first.back() == '\r')) first.pop_back();
        return first.substr(first.find(':') + 1);
    }
    // The answer's head and body (written to `out` when given).
    struct answer {
        std::string head, body;
        std::string status() const { return head.substr(9, 3); }
        std::string header(const std::string& name) const {
            size_t at = head.find("\r\n" + name + ": ");
            if (at == std::string::npos) return "";
            at += name.size() + 4;
            return head.substr(at, head.find("\r\n", at) - at);
        }
    };
    answer request(const std::string& who, const std::string& options, const std::string& target) const {
        const std::string head = server.dir + "/head.txt", body = server.dir + "/body.bin";
        std::remove(body.c_str());
        run_command(curl(who) + "-D " + head + " -o " + body + " " + options + " " + target);
        return {case_file_text(head), case_file_text(body)};
    }
    // A GET, its Host the name given (the certificate is for "localhost").
    answer get(const std::string& who, const std::string& path, const char* host = "localhost",
               const std::string& options = "") const {
        return request(who, options + " -H 'Host: " + host + "'", url(path));
    }
    // An upload of the file (POST unless told otherwise).
    answer upload(const std::string& who, const std::string& path, const std::string& file,
                  const char* method = "POST") const {
        return request(
            who, std::string("-X ") + method + " -H 'Content-Type: application/octet-stream' --data-binary @" + file,
            url(path));
    }
    std::string post_json(const std::string& who, const std::string& path, const std::string& json) const {
        const std::string file = server.dir + "/request.json";
        std::ofstream(file) << json;
        return upload(who, path, file).body;
    }
    int https_port = 0;
};

const std::string picture = "/rest/domain/pbx.example/account/40/image?category=picture";
const std::string pair_150 = picture + "&resolution=150x150";

}  // namespace

TEST_F(images_buttons, images_and_version_tags_over_https) {
    ASSERT_TRUE(start("images", tenant_rows)) << case_file_text(server.dir + "/server.log");
    ASSERT_TRUE(log_in("a", "40@pbx.example", "web40"));
    ASSERT_TRUE(log_in("b", "41@pbx.example", "web41"));
    ASSERT_TRUE(log_in("o", "40@other.example", "web-o40"));
    ASSERT_TRUE(log_in("boss", "boss@other.example", "boss-pw"));
    ASSERT_TRUE(log_in("admin", "admin", admin_password()));
    const std::string png = test_source_file("../data/web/img/acd.png"), gif = server.dir + "/second.gif";
    std::ofstream(gif) << "GIF89a second";
    const std::string svg = server.dir + "/scripted.svg";
    std::ofstream(svg) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\"><title>original</title>"
                          "<script>document.title = \"scripted\";</script><rect width=\"40\" height=\"40\"/></svg>";

    // The app login's "build" is the archive's tag to begin with.
    const std::string archive_tag = md5_text(case_file_text(server.dir + "/calvorn.dat")).substr(0, 8);
    auto build = [&] {
        const std::string summary =
            run_command(curl("app") +
                        "-H 'Content-Type: application/json' -d "
                        "'{\"name\":\"auth\",\"value\":\"40@pbx.example web40\",\"session\":\"\"}' " +
                        url("/rest/system/session"));
        const size_t at = summary.find("\"build\":\"");
        return at == std::string::npos ? summary : summary.substr(at + 9, 8);
    };
    EXPECT_EQ(build(), archive_tag);

    // A picture of 40, served back with its type and date.
    answer put = upload("a", pair_150 + "&type=image/png", png);
    ASSERT_EQ(put.body, "true") << put.head;
    answer got = get("a", pair_150);
    EXPECT_EQ(got.status(), "200") << got.head;
    EXPECT_TRUE(got.body == case_file_text(png)) << "the same bytes";
    EXPECT_EQ(got.header("Content-Type"), "image/png");
    EXPECT_EQ(got.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(got.header("Content-Security-Policy"), "sandbox; default-src 'none'");
    // Answered as every whole file with its date: a cache may keep it.
    EXPECT_EQ(got.header("Cache-Control"), "public") << got.head;
    const std::string modified = got.header("Last-Modified");
    ASSERT_FALSE(modified.empty()) << got.head;
    answer current = get("a", pair_150, "localhost", "-H 'If-Modified-Since: " + modified + "'");
    EXPECT_EQ(current.status(), "304") << current.head;
    // A 304 has no body, and no length of one.
    EXPECT_EQ(current.head.find("Content-Length"), std::string::npos) << current.head;
    // The 304 is dated when it was answered: not before the picture's
    // change, nor after now.
    const time_t answered = http_date_seconds(current.header("Date")), changed = http_date_seconds(modified);
    EXPECT_GT(changed, 0) << modified;
    EXPECT_GE(answered, changed) << current.head;
    EXPECT_LE(answered, time(nullptr)) << current.head;
    EXPECT_EQ(current.header("Content-Security-Policy"), "sandbox; default-src 'none'");
    // The same date in RFC 850's and asctime's form is as current.
    const time_t changed_at = changed;
    tm gmt{};
    gmtime_r(&changed_at, &gmt);
    for (const char* form : {"%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
        char since[64];
        strftime(since, sizeof since, form, &gmt);
        EXPECT_EQ(get("a", pair_150, "localhost", std::string("-H 'If-Modified-Since: ") + since + "'").status(), "304")
            << since;
    }
    EXPECT_EQ(get("a", pair_150, "localhost", "-H 'If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT'").status(), "200");

    // The same pair again is version 2 of its row; another resolution is a
    // second row; both go with DELETE, which answers "true" also for none.
    ASSERT_EQ(upload("a", pair_150 + "&type=image/gif", gif, "PUT").body, "true");
    ASSERT_EQ(upload("a", picture + "&resolution=50x50&type=image/png", png).body, "true");
    std::vector<int> rows;
    list_row_files(str((server.dir + "/images").c_str()), rows);
    ASSERT_EQ(rows.size(), 2u);
    std::sort(rows.begin(), rows.end());
    const std::string first_row = case_file_text(server.dir + "/images/" + std::to_string(rows[0]) + ".xml");
    const str version = parse_row_file(str(first_row.data(), static_cast<int>(first_row.size())))[str("version")];
    EXPECT_EQ(std::string(version.view()), "2");
    EXPECT_EQ(get("a", pair_150).body, "GIF89a second");
    EXPECT_TRUE(get("a", picture + "&resolution=50x50").body == case_file_text(png));
    for (const char* resolution : {"150x150", "50x50", "50x50"})
        EXPECT_EQ(request("a", "-X DELETE", url(picture + "&resolution=" + resolution)).body, "true") << resolution;
    EXPECT_EQ(get("a", pair_150).body, built_in("img/nophoto.svg"));

    // Pictures by account kind, and a category without a default.
    EXPECT_EQ(get("a", picture + "&ext=60").body, built_in("img/attendant.svg"));
    EXPECT_EQ(get("a", picture).body, built_in("img/nophoto.svg"));
    EXPECT_EQ(get("a", "/rest/domain/pbx.example/account/40/image?category=banner").status(), "404");
    EXPECT_GE(server.log_count_within("REST: Unsupported call for image", 5), 1);

    // The anonymous logo: the built-in file, then the system's, then the
    // domain's for the name of the domain.
    EXPECT_EQ(get("none", "/rest/system/image?category=logo", "pbx1.test").body, built_in("img/logo.svg"));
    ASSERT_EQ(upload("admin", "/rest/system/image?category=logo&type=image/svg%2Bxml", svg).body, "true");
    const std::string scripted = case_file_text(svg);
    EXPECT_EQ(get("none", "/rest/system/image?category=logo", "pbx1.test").body, scripted);
    ASSERT_EQ(upload("admin", "/rest/domain/pbx.example/image?category=logo&type=image/png", png).body, "true");
    EXPECT_TRUE(get("none", "/rest/system/image?category=logo", "pbx1.test").body == case_file_text(png));
    EXPECT_EQ(get("none", "/rest/system/image?category=logo").body, scripted);
    // The system image renewed the system tag.
    EXPECT_EQ(build(), md5_text(archive_tag + "logo").substr(0, 8));

    // Refusals.
    EXPECT_EQ(upload("a", picture + "&type=text/html", svg).status(), "400");
    ASSERT_EQ(upload("a", pair_150 + "&type=image/png", png).body, "true");
    for (int n = 1; n < 16; ++n)
        ASSERT_EQ(upload("a", picture + "&resolution=r" + std::to_string(n) + "&type=image/png", png).body, "true")
            << n;
    EXPECT_EQ(upload("a", picture + "&resolution=r16&type=image/png", png).status(), "400") << "a seventeenth";
    EXPECT_EQ(upload("a", "/rest/domain/pbx.example/account/41/image?category=picture&type=image/png", png).status(),
              "403");
    EXPECT_EQ(upload("boss", "/rest/domain/pbx.example/image?category=banner&type=image/png", png).status(), "403");
    EXPECT_EQ(get("admin", "/rest/domain/pbx.example/image?category=banner").status(), "404") << "nothing stored";
    answer leak = get("o", "/rest/domain/pbx.example/account/self/image?category=picture&resolution=150x150&ext=40");
    EXPECT_EQ(leak.status(), "403");
    EXPECT_EQ(leak.body, "");

    // The browser.
    if (const std::string missing = browser_peer_missing(); !missing.empty()) GTEST_SKIP() << missing;
    const std::string spki = certificate_spki(https_port);
    ASSERT_FALSE(spki.empty());
    const std::string out = run_command(
        "timeout 120 " + std::string(debian_python3) +
        " " CALVORN_SOURCE_DIR "/tests/app/image_sandbox.py https://localhost:" + std::to_string(https_port) +
        " '/rest/system/image?category=logo' " + svg + " '" + spki + "' 2>&1");
    EXPECT_NE(out.find("control scripted\n"), std::string::npos) << "the browser runs the script itself\n" << out;
    EXPECT_NE(out.find("served original\n"), std::string::npos) << out;
    EXPECT_NE(out.find("displayed True\n"), std::string::npos) << out;
}

TEST_F(images_buttons, buttons_of_a_registered_phone) {
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    ASSERT_TRUE(start("buttons", phone_rows)) << case_file_text(server.dir + "/server.log");
    peer_process phone;
    ASSERT_NO_FATAL_FAILURE(start_phone(phone, 0, "40", "auto", 120));
    ASSERT_TRUE(log_in("a", "40@pbx.example", "web40"));
    ASSERT_TRUE(log_in("b", "41@pbx.example", "web41"));
    const std::string a = "/rest/user/40@pbx.example/buttons", b = "/rest/user/41@pbx.example/buttons";
    // The check-sync notices 40's phone got, each once: a notice the server
    // sent again (its answer late on a busy machine) has the same CSeq.
    auto notices = [&] {
        const std::string log = case_file_text(phone_log("40"));
        std::set<std::string> seen;
        for (size_t at = log.find("Event: check-sync\r\n"); at != std::string::npos;
             at = log.find("Event: check-sync\r\n", at + 1)) {
            const size_t begin = log.rfind("NOTIFY ", at), end = log.find("\r\n\r\n", at);
            const size_t cseq = begin == std::string::npos ? std::string::npos : log.find("\r\nCSeq:", begin);
            if (cseq == std::string::npos || cseq > end) continue;
            seen.insert(log.substr(cseq, log.find("\r\n", cseq + 2) - cseq));
        }
        return static_cast<int>(seen.size());
    };
    auto listed = [&] { return get("a", a).body; };
    const std::string keys = R"({\"buttons\":[{\"number\":\"1\",\"type\":\"blf\",\"parameter\":\"41\"}]})";

    const std::string before = listed();
    EXPECT_EQ(before.find(R"([{"mac":"000413a00001","buttons":"","template":"","vendor":"Yealink","model":"T46",)"
                          R"("version":"66.86"},{"mac":"000413a00002",)"),
              0u)
        << before;
    EXPECT_NE(before.find("000413a00003"), std::string::npos) << before;
    EXPECT_EQ(get("b", b).body.find("000413a00001"), std::string::npos) << "41 sees only its own phone";

    // Refused: the other domain's template (2), 41 on 40's own phone, keys
    // that are no JSON, 40 on 41's list.  Each "true" but the last.
    EXPECT_EQ(post_json("a", a, R"({"mac":"000413a00001","buttons":")" + keys + R"(","template":"2"})"), "true");
    EXPECT_EQ(post_json("b", b, R"({"mac":"000413a00001","buttons":")" + keys + R"(","template":"0"})"), "true");
    EXPECT_EQ(post_json("a", a, R"({"mac":"000413a00001","buttons":"{not json","template":"0"})"), "true");
    EXPECT_EQ(upload("a", b, "/dev/null").status(), "403");
    EXPECT_EQ(listed(), before);

    // 40 sets keys and its domain's template: stored, and its phone told.
    EXPECT_EQ(post_json("a", a, R"({"mac":"000413a00001","buttons":")" + keys + R"(","template":"1"})"), "true");
    EXPECT_TRUE(file_holds(phone_log("40"), "Event: check-sync\r\n", 10)) << phone_logs();
    std::string after = listed();
    EXPECT_NE(after.find(R"("mac":"000413a00001","buttons":")" + keys + R"(","template":"1")"), std::string::npos)
        << after;

    // 41 changes the phone it shares with 40.
    EXPECT_EQ(post_json("b", b, R"({"mac":"000413a00003","buttons":")" + keys + R"(","template":"0"})"), "true");
    EXPECT_NE(listed().find(R"("mac":"000413a00003","buttons":")" + keys + R"(","template":"0")"), std::string::npos);

    // A template without a MAC goes to the T46 phones (not the T54): the
    // answer is "false", and 40's phone is told again.
    EXPECT_EQ(post_json("a", a, R"({"template":"1"})"), "false");
    after = listed();
    EXPECT_NE(after.find(R"("mac":"000413a00003","buttons":")" + keys + R"(","template":"1")"), std::string::npos)
        << after;
    EXPECT_NE(after.find(R"("mac":"000413a00002","buttons":"","template":"")"), std::string::npos) << after;
    for (int n = 0; n < 100 && notices() < 2; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(notices(), 2) << phone_logs();
}
