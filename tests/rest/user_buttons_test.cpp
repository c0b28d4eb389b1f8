// The buttons resource of a user on the world of rest_fixture.h: three
// phones bound by MAC (two to extension 40, one to 40 and 41), a template
// of the domain and one of "other.example" for the same model.  The list
// with the keys of the account's button profile (old key files converted
// by the upgrade script's slot, which the test fills), changes of keys and
// templates with their refusals, a template given by model, and the
// resynchronisation each change asks for (seen as "check-sync" "false" on
// the phones, which are not registered).  tests/app/images_buttons_interop.cpp
// runs the resource against a registered baresip phone.
#include "rest/user_buttons.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "../log_capture.h"
#include "accounts/mac_account_index.h"
#include "db/schema.h"
#include "provisioning/function_keys.h"
#include "provisioning/key_resolution.h"
#include "rest_fixture.h"

namespace {

constexpr const char* keys_json = R"({"buttons":[{"number":"1","type":"speed","parameter":"41"}]})";

class user_buttons : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        alone = phone("000413000001", std::to_string(a40), "Yealink", "T46", "");
        own_keys = phone("000413000002", std::to_string(a40), "Snom", "D785", keys_json);
        shared = phone("000413000003", std::to_string(a40) + " " + std::to_string(a41), "Yealink", "T46", "");
        phone("000413000004", std::to_string(a41), "Yealink", "T46", "");
        index_phone_macs();
        const char* models = R"([{"vendor":"Snom","model":"D785"},{"vendor":"Yealink","model":"T46"}])";
        own_template = row(table_id::btmpl, {{"domain", std::to_string(domain)}, {"models", models}});
        foreign_template = row(table_id::btmpl, {{"domain", std::to_string(other)}, {"models", models}});
    }
    void TearDown() override {
        key_upgrade_services_to_install() = key_upgrade_services();
        rest_world::TearDown();
    }
    static int32_t phone(const char* mac, const std::string& users, const char* vendor, const char* model,
                         const char* keys) {
        return row(table_id::macs, {{"adr", mac},
                                    {"user", users},
                                    {"vendor", vendor},
                                    {"model", model},
                                    {"version", "66.1"},
                                    {"buttons", keys}});
    }
    std::string request(int32_t account, const char* method, const std::string& body = "") {
        sent().clear();
        rest_user_buttons(*c, account, str(method), str(body.data(), static_cast<int>(body.size())));
        std::string s = sent();
        size_t at = s.find("\r\n\r\n");
        return s.substr(s.find(' ') + 1, 3) + " " + (at == std::string::npos ? "" : s.substr(at + 4));
    }
    static std::string post_body(const char* mac, const std::string& keys, int32_t template_id) {
        return std::string(R"({"mac":")") + mac + R"(","buttons":")" + escaped(keys) + R"(","template":")" +
               std::to_string(template_id) + "\"}";
    }
    static std::string escaped(const std::string& text) {
        std::string out;
        for (char ch : text) out += ch == '"' ? std::string("\\\"") : std::string(1, ch);
        return out;
    }
    static std::string cell(int32_t phone_row, const char* column) {
        return text_of(memory_table(table_id::macs).get(phone_row, str(column)));
    }
    // The phones that a resynchronisation marked, then unmarked again.
    static std::string resynced() {
        std::string out;
        db_table& macs = memory_table(table_id::macs);
        for (int32_t r : macs.all_rows()) {
            if (!(macs.get(r, str("check-sync")) == "false")) continue;
            out += std::to_string(r) + " ";
            macs.set(r, str("check-sync"), str(), db_write::none);
        }
        return out;
    }
    int32_t alone = 0, own_keys = 0, shared = 0, own_template = 0, foreign_template = 0;
};

// The keys of a phone without keys and template come from the account's
// button profile (the old key files converted) while migrate_buttons is
// "true"; with "false" they stay empty.
TEST_F(user_buttons, the_list_shows_the_profile_keys_of_a_phone_without_keys) {
    mkdir("buttons", 0755);
    mkdir("button_lists", 0755);
    std::ofstream("buttons/1.xml") << "<row><profile>3</profile><number>7</number><type>extension</type>"
                                      "<parameter>41</parameter></row>";
    std::ofstream("button_lists/3.xml") << "<row><name>desk</name><domain>" << domain << "</domain><user>" << a40
                                        << "</user></row>";
    key_upgrade_services_to_install().js_upgrade_buttons = [](int32_t, const button_list& old, const str& vendor,
                                                              const str& model) {
        return str("{\"buttons\":[{\"number\":%j,\"type\":%j,\"label\":%j}]}", format_arg_str(old[0].number),
                   format_arg_str(old[0].type), format_arg_str(vendor + str(" ") + model));
    };
    setting(setting_migrate_buttons, "true");
    bind_session(session_level_user, a40, domain);
    const std::string profile =
        R"({\"buttons\":[{\"number\":\"7\",\"type\":\"extension\",\"label\":\"Yealink T46\"}]})";
    const std::string item_alone = R"({"mac":"000413000001","buttons":")" + profile +
                                   R"(","template":"","vendor":"Yealink","model":"T46","version":"66.1"})";
    const std::string item_keys = R"({"mac":"000413000002","buttons":")" + escaped(keys_json) +
                                  R"(","template":"","vendor":"Snom","model":"D785","version":"66.1"})";
    const std::string item_shared = R"({"mac":"000413000003","buttons":")" + profile +
                                    R"(","template":"","vendor":"Yealink","model":"T46","version":"66.1"})";
    EXPECT_EQ(request(a40, "GET"), "200 [" + item_alone + "," + item_keys + "," + item_shared + "]");

    setting(setting_migrate_buttons, "false");
    std::string listed = request(a40, "GET");
    EXPECT_EQ(occurrences(listed, R"("buttons":"")"), 2) << listed;
    EXPECT_EQ(listed.find("Yealink T46"), std::string::npos) << listed;
    EXPECT_EQ(request(a41, "GET").find("000413000001"), std::string::npos) << "41 sees its own phones";
}

// A phone of the account takes new keys and a template of the account's
// domain at once, and the account's phones are asked to resynchronise.
TEST_F(user_buttons, keys_and_a_template_of_the_domain_change_a_phone_of_the_account) {
    bind_session(session_level_user, a40, domain);
    const std::string keys = R"({"buttons":[{"number":"2","type":"blf","parameter":"41"}]})";
    EXPECT_EQ(request(a40, "POST", post_body("000413000001", keys, own_template)), "200 true");
    EXPECT_EQ(cell(alone, "buttons"), keys);
    EXPECT_EQ(cell(alone, "templ"), std::to_string(own_template));
    ASSERT_EQ(device_buttons()[alone].size(), 1u);
    EXPECT_EQ(text_of(device_buttons()[alone][0].type), "blf");
    EXPECT_EQ(resynced(), std::to_string(alone) + " " + std::to_string(own_keys) + " " + std::to_string(shared) + " ");

    // Empty keys and no template clear the phone.
    EXPECT_EQ(request(a40, "POST", post_body("000413000002", "", 0)), "200 true");
    EXPECT_EQ(cell(own_keys, "buttons"), "");
    EXPECT_EQ(cell(own_keys, "templ"), "0");
    EXPECT_TRUE(device_buttons().find(own_keys) == device_buttons().end());
    EXPECT_FALSE(resynced().empty());

    // 41 changes the phone it shares with 40.
    bind_session(session_level_user, a41, domain);
    EXPECT_EQ(request(a41, "POST", post_body("000413000003", keys, 0)), "200 true");
    EXPECT_EQ(cell(shared, "buttons"), keys);
    EXPECT_NE(resynced().find(std::to_string(shared)), std::string::npos);
}

struct unchanged_case {
    const char* what;
    int32_t who;  // 0: extension 40, 1: 41
    const char* mac;
    const char* keys;
    bool foreign_template;
};

// None of these changes the phone, and each is answered "true" as a
// change would be.
TEST_F(user_buttons, refused_changes_leave_the_phone_as_it_was_and_answer_true) {
    const unchanged_case cases[] = {
        {"another domain's template", 0, "000413000002", R"({"buttons":[]})", true},
        {"a phone that is not 41's", 1, "000413000002", R"({"buttons":[]})", false},
        {"keys that are no JSON", 0, "000413000002", "{not json", false},
        {"keys cut short", 0, "000413000002", R"({"buttons":[{"number":"1")", false},
        {"keys that are an array", 0, "000413000002", R"([{"number":"1"}])", false},
        {"keys with text after them", 0, "000413000002", R"({"buttons":[]} x)", false},
    };
    log_capture log(log_category::webserver, 4);
    for (const unchanged_case& k : cases) {
        const int32_t account = k.who == 0 ? a40 : a41;
        bind_session(session_level_user, account, domain);
        EXPECT_EQ(request(account, "POST", post_body(k.mac, k.keys, k.foreign_template ? foreign_template : 0)),
                  "200 true")
            << k.what;
        EXPECT_EQ(cell(own_keys, "buttons"), keys_json) << k.what;
        EXPECT_EQ(cell(own_keys, "templ"), "") << k.what;
        EXPECT_EQ(resynced(), "") << k.what;
    }
    EXPECT_NE(log.text().find("REST: Buttons of 000413000002 not changed for 41"), std::string::npos) << log.text();
}

// Without a phone of that MAC, a template of the domain goes to every
// phone of the account whose model it lists; the answer is "false".
TEST_F(user_buttons, a_template_without_a_mac_goes_to_the_phones_of_its_models) {
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(request(a40, "POST", R"({"template":")" + std::to_string(foreign_template) + "\"}"), "200 false");
    EXPECT_EQ(request(a40, "POST", R"({"template":"999"})"), "200 false");
    EXPECT_EQ(resynced(), "");
    EXPECT_EQ(cell(alone, "templ"), "");

    EXPECT_EQ(request(a40, "POST", R"({"mac":"nothing","template":")" + std::to_string(own_template) + "\"}"),
              "200 false");
    for (int32_t p : {alone, own_keys, shared}) EXPECT_EQ(cell(p, "templ"), std::to_string(own_template)) << p;
    EXPECT_EQ(cell(own_keys, "buttons"), keys_json) << "its own keys stay";
    EXPECT_EQ(device_buttons()[own_keys].size(), 1u);
    EXPECT_EQ(cell(4, "templ"), "") << "41's own phone";
    EXPECT_FALSE(resynced().empty());
}

TEST_F(user_buttons, another_user_and_other_methods_are_refused) {
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(request(a41, "GET"), "403 ");
    EXPECT_EQ(request(a41, "POST", post_body("000413000003", "", 0)), "403 ");
    EXPECT_EQ(cell(shared, "templ"), "");
    log_capture log(log_category::webserver, 4);
    EXPECT_EQ(request(a40, "DELETE"), "404 ");
    EXPECT_NE(log.text().find("REST: Unsupported call for user buttons"), std::string::npos) << log.text();
}

}  // namespace
