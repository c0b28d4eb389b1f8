// The account lists and counts that REST keeps piece by piece, against the
// running program with curl: after each kind of change (a first name, the
// name format every row reads, a picture uploaded and uploaded again, an
// account added, one deleted, a first name in another domain) the kept
// answers, plain and deflated, are byte for byte what the same server
// gives after a restart, when it has kept nothing; a picture uploaded
// again leaves every answer as it was, and a change in another domain
// every answer of the first domain.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "rest_over_https.h"

namespace {

// Twenty more extensions, 120-139, each with a first and a last name
// (which the name format joins on every row).
void named_extensions(int32_t domain, int32_t a40, int32_t a41) {
    db_table& extensions = memory_table(table_id::extensions);
    auto name = [&](int32_t account, const std::string& first, const std::string& last) {
        const int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
        extensions.set(row, str("first_name"), str(first.c_str()), db_write::notify);
        extensions.set(row, str("display_name"), str(last.c_str()), db_write::notify);
    };
    name(a40, "Fn40", "Ln40");
    name(a41, "Fn41", "Ln41");
    for (int n = 120; n < 140; ++n) {
        const std::string number = std::to_string(n);
        name(real_call_extension(domain, number.c_str(), ("secret" + number).c_str()), "Fn" + number,
             "Ln" + number);
    }
    create_domain({str("b.example")});
    name(real_call_extension(find_domain_exact(str("b.example")), "40", "secretb40"), "Fb40", "Lb40");
}

// A PNG of one pixel.
const unsigned char one_pixel[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
    0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

class kept_lists : public rest_over_https {
protected:
    // Every kept answer: plain, and the md5 and length of the deflated bytes.
    std::map<std::string, std::string> answers() const {
        static const char* const paths[] = {"/rest/domain/pbx.example/users",
                                            "/rest/domain/pbx.example/userlist",
                                            "/rest/domain/pbx.example/extensions?page=2&size=5",
                                            "/rest/system/users",
                                            "/rest/domain/pbx.example/status/registrations",
                                            "/rest/domain/pbx.example/status/extensions-full",
                                            "/rest/domain/b.example/users"};
        std::map<std::string, std::string> out;
        for (const char* path : paths) {
            out[path] = as("admin", "GET", path);
            const std::string file = server.dir + "/deflated-answer";
            out[std::string(path) + " deflated"] =
                run_command(curl("admin") + "-H 'Accept-Encoding: deflate' -o " + file + " -w '%{size_download} ' " +
                            url(path) + " && md5sum < " + file);
        }
        return out;
    }
};

TEST_F(kept_lists, kept_answers_are_a_restarted_servers_after_every_kind_of_change) {
    ASSERT_NO_FATAL_FAILURE(start_server("kept-lists", named_extensions));
    ASSERT_EQ(log_in_super("admin").size(), 22u);
    const std::string picture(reinterpret_cast<const char*>(one_pixel), sizeof one_pixel);
    const std::string upload =
        "/rest/domain/pbx.example/account/40/image?category=picture&resolution=150x150&type=image/png";
    const std::string pbx_users = "/rest/domain/pbx.example/users", other_users = "/rest/domain/b.example/users";
    struct change {
        const char* what;
        const char* method;
        std::string path, body;
        const char* answer;
        // The answer it changes (and none of the first domain's when it is
        // another domain's), none when empty.
        std::string shown;
    } changes[] = {
        {"a first name", "PUT", "/rest/domain/pbx.example/user_settings/125", R"({"first_name":"Ann"})", "{}",
         pbx_users},
        {"the name format", "POST", "/rest/system/config", R"({"nameformat":"l_space_f"})", "{}", pbx_users},
        {"a picture", "POST", upload, picture, "true", pbx_users},
        {"the picture uploaded again", "POST", upload, picture, "true", ""},
        {"an account added", "POST", "/rest/domain/pbx.example/addacc",
         R"({"type":"extensions","account_ext":"150"})", "{}", pbx_users},
        {"an account deleted", "DELETE", "/rest/domain/pbx.example/addacc/131", "", "true", pbx_users},
        {"a first name in another domain", "PUT", "/rest/domain/b.example/user_settings/40",
         R"({"first_name":"Bea"})", "{}", other_users},
    };
    for (const change& ch : changes) {
        SCOPED_TRACE(ch.what);
        const std::map<std::string, std::string> before = answers();
        ASSERT_EQ(before, answers()) << "nothing changed, the kept bytes";
        const std::string answer = run_command(
            curl("admin") + "-H 'Content-Type: " + (ch.body == picture ? "image/png" : "application/json") + "' -X " +
            ch.method + (ch.body.empty() ? "" : " --data-binary @" + body_file(ch.body)) + " " + url(ch.path));
        ASSERT_EQ(answer, ch.answer);
        const std::map<std::string, std::string> kept = answers();
        if (ch.shown.empty()) {
            EXPECT_EQ(kept, before);
        } else {
            EXPECT_NE(kept.at(ch.shown), before.at(ch.shown));
        }
        if (ch.shown == other_users) {
            for (const auto& [path, text] : kept) {
                if (path.rfind("/rest/domain/pbx.example/", 0) == 0) {
                    EXPECT_EQ(text, before.at(path)) << path;
                }
            }
        }
        ASSERT_TRUE(server.restart()) << case_file_text(server.dir + "/server.log");
        ASSERT_TRUE(wait_for_listener(server.pid, server.dir, https_port))
            << case_file_text(server.dir + "/server.log");
        ASSERT_EQ(log_in_super("admin").size(), 22u);
        const std::map<std::string, std::string> fresh = answers();
        for (const auto& [path, text] : fresh) EXPECT_EQ(kept.at(path), text) << path;
    }
}

}  // namespace
