// The password policy ("medium", the default) against the server program
// over verified HTTPS with curl: a weak password or PIN (one that scores
// too low, or one of the list of common passwords) is refused on every
// path on which a person hands one in (a user's own settings, an
// administrator's edit of an account, account creation, the CSV import and
// update, the classic account form, SOAP, the administrators' passwords),
// the refused one logs nobody in, and a strong one is stored on the same
// path (the system's view of a domain's administrators too).  Beside it,
// the CSV import's answers on a text without a header and on columns
// nothing stores.
#include <gtest/gtest.h>

#include <string>

#include "../test_util.h"
#include "rest_over_https.h"

namespace {

void secret_rule_rows(int32_t domain, int32_t a40, int32_t a41) {
    set_extension_column(a40, "web_pass", "Web40-Pass-1");
    set_extension_column(a41, "web_pass", "Web41-Pass-1");
    add_admin_row("boss", domain, "Boss-Pw-1");
    add_admin_row("ops", 0, "Ops-Pw-1");
}

class secret_rules : public rest_over_https {
protected:
    void start_with_sessions() {
        ASSERT_NO_FATAL_FAILURE(start_server("secret_rules", secret_rule_rows));
        ASSERT_EQ(log_in_super("super").size(), 22u);
        ASSERT_EQ(log_in("boss", "boss@pbx.example", "Boss-Pw-1").size(), 22u);
        ASSERT_EQ(log_in("ops", "ops", "Ops-Pw-1").size(), 22u);
        ASSERT_EQ(log_in("u40", "40@pbx.example", "Web40-Pass-1").size(), 22u);
    }
    // "STATUS BODY" of a request of `who`.
    std::string answer(const std::string& who, const std::string& method, const std::string& path,
                       const std::string& body, const std::string& type = "application/json") const {
        const std::string file = server.dir + "/secret-body";
        FILE* f = fopen(file.c_str(), "wb");
        if (f) {
            fwrite(body.data(), 1, body.size(), f);
            fclose(f);
        }
        return run_command(curl(who) + "-w ' %{http_code}' -X " + method + " -H 'Content-Type: " + type +
                           "' --data-binary @" + file + " " + url(path));
    }
    // The own settings of 40 as its user posts them.
    std::string own_setting(const std::string& name, const std::string& value) const {
        return answer("u40", "POST", "/rest/domain/pbx.example/account/self/user_settings",
                      "{\"table\":\"users\",\"settings\":[{\"name\":\"first_name\",\"value\":\"Ann\"},{\"name\":\"" +
                          name + "\",\"value\":\"" + value + "\"}]}");
    }
    std::string soap(const std::string& body) const {
        return answer("ops", "POST", "/soap", "<Envelope><Body>" + body + "</Body></Envelope>", "text/xml");
    }
    // Whether the domain lists an account of that name.
    bool listed(const std::string& name) const {
        return as("boss", "GET", "/rest/domain/pbx.example/users").find("\"name\":\"" + name + "\"") !=
               std::string::npos;
    }
    bool logs_in(const std::string& name, const std::string& password) const {
        return log_in("probe", name, password).size() == 22u;
    }
};

const std::string weak_web = R"({"error":"weak_password","name":"web_pass"} 400)";

}  // namespace

TEST_F(secret_rules, a_weak_password_or_pin_is_refused_on_every_path_and_a_strong_one_stored) {
    ASSERT_NO_FATAL_FAILURE(start_with_sessions());
    // The user's own settings: nothing of the request is stored.
    EXPECT_EQ(own_setting("web_pass", "x"), weak_web);
    EXPECT_EQ(own_setting("password", "y"), R"({"error":"weak_password","name":"password"} 400)");
    EXPECT_EQ(own_setting("mb_pin", "1234"), R"({"error":"weak_pin","name":"mb_pin"} 400)");
    EXPECT_FALSE(logs_in("40@pbx.example", "x"));
    EXPECT_NE(
        as("u40", "GET", "/rest/domain/pbx.example/account/self/user_settings?name=first_name").find("\"value\":\"\""),
        std::string::npos)
        << "the rest of a refused request is not stored";
    EXPECT_EQ(own_setting("web_pass", "Kq7-Zt4!pWm9"), "{} 200");
    EXPECT_TRUE(logs_in("40@pbx.example", "Kq7-Zt4!pWm9"));
    EXPECT_EQ(own_setting("mb_pin", "2580"), "{} 200");
    EXPECT_EQ(own_setting("mb_pin", ""), "{} 200") << "no PIN at all";

    // An administrator's edit of an account.
    EXPECT_EQ(answer("boss", "POST", "/rest/domain/pbx.example/user_settings/41", R"({"web_pass":"x"})"), weak_web);
    EXPECT_FALSE(logs_in("41@pbx.example", "x"));
    EXPECT_TRUE(logs_in("41@pbx.example", "Web41-Pass-1"));

    // Account creation, the CSV import and update.
    const std::string addacc = "/rest/domain/pbx.example/addacc";
    EXPECT_EQ(answer("boss", "POST", addacc, R"({"type":"extensions","account_ext":"60","web_pass":"x"})"),
              R"({"error":"weak_password"} 400)");
    EXPECT_EQ(answer("boss", "POST", addacc, R"({"type":"extensions","account_ext":"61","mb_pin":"1111"})"),
              R"({"error":"weak_pin"} 400)");
    EXPECT_EQ(answer("boss", "POST", addacc, R"({"type":"extensions","account_ext":"62","web_pass":"Rv8+Lx3#nQe5"})"),
              "{} 200");
    EXPECT_EQ(answer("boss", "POST", addacc,
                     "{\"type\":\"\",\"csv\":\"type,alias,password,mb_pin\\nextensions,63,y,\\n"
                     "extensions,64,Mz5=Tq2@kVy8,13\\nextensions,65,Mz5=Tq2@kVy8,\\n\"}"),
              R"({"errors":[{"line":2,"error":"weak_password"},{"line":3,"error":"weak_pin"}]} 200)");
    EXPECT_EQ(
        answer("boss", "POST", addacc, "{\"type\":\"modify\",\"csv1\":\"type,alias,web_pass\\nextensions,65,z\\n\"}"),
        R"({"errors":[{"line":2,"error":"weak_password"}]} 200)");
    EXPECT_FALSE(logs_in("65@pbx.example", "z"));

    // The classic account form shows why it made nothing.
    const std::string page =
        answer("boss", "POST", "/dom_classic.htm", "type=extensions&account_ext=66&password=y&addacc=add",
               "application/x-www-form-urlencoded");
    EXPECT_NE(page.find("id=\"account_weak_password\" data-on=\"true\""), std::string::npos) << page;
    for (const char* name : {"60", "61", "63", "64", "66"}) EXPECT_FALSE(listed(name)) << name;
    for (const char* name : {"62", "65"}) EXPECT_TRUE(listed(name)) << name;
    // Where a weak secret is only flagged, it is: 65 has no web password.
    for (const char* list :
         {"/rest/domain/pbx.example/extensions?account=65", "/rest/domain/pbx.example/userlist/extensions"})
        EXPECT_NE(as("boss", "GET", list).find("\"secure_web_pass\":false"), std::string::npos) << list;
    EXPECT_EQ(as("boss", "GET", "/rest/domain/pbx.example/extensions?account=62").find("secure_"), std::string::npos);

    // SOAP: a weak secret makes and changes nothing.
    EXPECT_NE(soap("<CreateExtension><Extension>67</Extension><Domain>pbx.example</Domain><web_pass>x</web_pass>"
                   "</CreateExtension>")
                  .find("<Index>0</Index>"),
              std::string::npos);
    EXPECT_FALSE(listed("67"));
    EXPECT_NE(soap("<SetExtensionParameterRequest><Extension>41@pbx.example</Extension><Parameter>web_pass"
                   "</Parameter><Value>x</Value></SetExtensionParameterRequest>")
                  .find("<Ok>false</Ok>"),
              std::string::npos);
    EXPECT_FALSE(logs_in("41@pbx.example", "x"));
    EXPECT_NE(soap("<SetExtensionParameterRequest><Extension>41@pbx.example</Extension><Parameter>web_pass"
                   "</Parameter><Value>Hb6%Wj2^sXo4</Value></SetExtensionParameterRequest>")
                  .find("<Ok>true</Ok>"),
              std::string::npos);
    EXPECT_TRUE(logs_in("41@pbx.example", "Hb6%Wj2^sXo4"));

    // The administrators' passwords.
    const std::string weak_admin = R"({"error":"weak_password","name":"password"} 400)";
    EXPECT_EQ(answer("ops", "POST", "/rest/system/administrators", R"({"name":"eve","password":"x"})"), weak_admin);
    EXPECT_EQ(answer("ops", "POST", "/rest/system/administrators", R"([{"name":"ops","password":"x"}])"), weak_admin);
    const std::string weak_pw_pass = R"({"error":"weak_password","name":"pw_pass"} 400)";
    EXPECT_EQ(answer("super", "POST", "/rest/system/config", R"({"pw_pass":"x"})"), weak_pw_pass);
    EXPECT_EQ(answer("ops", "POST", "/rest/system/config", R"({"pw_pass":"x"})"), weak_pw_pass);
    // A domain's administrators in the system's view of the tenant.
    const std::string config = "/rest/domain/pbx.example/config";
    EXPECT_EQ(answer("super", "POST", config, R"({"admins":[{"name":"boss"},{"name":"weakling","password":"x"}]})"),
              weak_admin);
    EXPECT_FALSE(logs_in("weakling@pbx.example", "x"));
    EXPECT_EQ(
        answer("super", "POST", config, R"({"admins":[{"name":"boss"},{"name":"strong","password":"Strong-Pw-47q"}]})"),
        "\"ok\" 200");
    EXPECT_TRUE(logs_in("strong@pbx.example", "Strong-Pw-47q"));
    EXPECT_TRUE(logs_in("boss@pbx.example", "Boss-Pw-1"));
    // The classic system page: a weak password keeps the stored one, and
    // makes no new administrator.
    answer("super", "POST", "/reg_classic.htm",
           "save=save&save_admin=1&admin_name0=ops&admin_pass0=x&admin_name1=mallory&admin_pass1=y&admin_name2=trent&"
           "admin_pass2=Trent-Pw-58q",
           "application/x-www-form-urlencoded");
    EXPECT_FALSE(logs_in("mallory", "y"));
    EXPECT_TRUE(logs_in("trent", "Trent-Pw-58q")) << "the form was taken";
    EXPECT_FALSE(logs_in("eve", "x"));
    EXPECT_FALSE(logs_in("ops", "x"));
    EXPECT_TRUE(logs_in("ops", "Ops-Pw-1"));
    EXPECT_EQ(answer("ops", "POST", "/rest/system/administrators", R"({"name":"eve","password":"Eve-Pw-39x"})"),
              "true 200");
    EXPECT_TRUE(logs_in("eve", "Eve-Pw-39x"));
}

// A password of the list of common ones is weak whatever its characters
// score ("password" scores 182, "admin123" 140, both above the 120 that
// "medium" asks), on every path that writes a password, the super
// administrator's own included; nothing of a refused request is stored.
TEST_F(secret_rules, a_common_password_is_refused_on_every_path) {
    ASSERT_NO_FATAL_FAILURE(start_with_sessions());
    const std::string weak_admin = R"({"error":"weak_password","name":"password"} 400)";
    const std::string weak_pw_pass = R"({"error":"weak_password","name":"pw_pass"} 400)";
    const std::string addacc = "/rest/domain/pbx.example/addacc";
    for (const std::string common : {"password", "Password", "admin123"}) {
        SCOPED_TRACE(common);
        EXPECT_EQ(own_setting("web_pass", common), weak_web);
        EXPECT_EQ(own_setting("password", common), R"({"error":"weak_password","name":"password"} 400)");
        EXPECT_EQ(
            answer("boss", "POST", "/rest/domain/pbx.example/user_settings/41", "{\"web_pass\":\"" + common + "\"}"),
            weak_web);
        EXPECT_EQ(answer("boss", "POST", addacc,
                         "{\"type\":\"extensions\",\"account_ext\":\"60\",\"web_pass\":\"" + common + "\"}"),
                  R"({"error":"weak_password"} 400)");
        EXPECT_EQ(answer("boss", "POST", addacc,
                         "{\"type\":\"\",\"csv\":\"type,alias,password\\nextensions,63," + common + "\\n\"}"),
                  R"({"errors":[{"line":2,"error":"weak_password"}]} 200)");
        EXPECT_EQ(answer("boss", "POST", addacc,
                         "{\"type\":\"modify\",\"csv1\":\"type,alias,web_pass\\nextensions,41," + common + "\\n\"}"),
                  R"({"errors":[{"line":2,"error":"weak_password"}]} 200)");
        const std::string page = answer("boss", "POST", "/dom_classic.htm",
                                        "type=extensions&account_ext=66&password=" + common + "&addacc=add",
                                        "application/x-www-form-urlencoded");
        EXPECT_NE(page.find("id=\"account_weak_password\" data-on=\"true\""), std::string::npos) << page;
        EXPECT_NE(soap("<SetExtensionParameterRequest><Extension>41@pbx.example</Extension><Parameter>web_pass"
                       "</Parameter><Value>" +
                       common + "</Value></SetExtensionParameterRequest>")
                      .find("<Ok>false</Ok>"),
                  std::string::npos);
        EXPECT_EQ(
            answer("ops", "POST", "/rest/system/administrators", "{\"name\":\"eve\",\"password\":\"" + common + "\"}"),
            weak_admin);
        EXPECT_EQ(answer("ops", "POST", "/rest/system/config", "{\"pw_pass\":\"" + common + "\"}"), weak_pw_pass);
        EXPECT_EQ(answer("super", "POST", "/rest/system/config", "{\"pw_pass\":\"" + common + "\"}"), weak_pw_pass);
        EXPECT_EQ(answer("super", "POST", "/rest/domain/pbx.example/config",
                         "{\"admins\":[{\"name\":\"boss\"},{\"name\":\"weakling\",\"password\":\"" + common + "\"}]}"),
                  weak_admin);
        // The classic system page: the super administrator's own password
        // and another administrator's.
        answer("super", "POST", "/reg_classic.htm",
               "save=save&pw_pass=" + common + "&save_admin=1&admin_name0=ops&admin_pass0=" + common +
                   "&admin_name1=mallory&admin_pass1=" + common,
               "application/x-www-form-urlencoded");
        for (const char* name : {"60", "63", "66"}) EXPECT_FALSE(listed(name)) << name;
    }
    // The stored passwords are the old ones (read by logging in with them:
    // a failed login would count towards the blacklisting of the address).
    EXPECT_TRUE(logs_in("40@pbx.example", "Web40-Pass-1"));
    EXPECT_TRUE(logs_in("41@pbx.example", "Web41-Pass-1"));
    EXPECT_TRUE(logs_in("ops", "Ops-Pw-1"));
    EXPECT_TRUE(logs_in("boss@pbx.example", "Boss-Pw-1"));
    EXPECT_EQ(log_in_super("again").size(), 22u) << "the super administrator's password is the first one";
    const std::string administrators =
        as("ops", "GET", "/rest/system/administrators") + as("super", "GET", "/rest/domain/pbx.example/config");
    EXPECT_NE(administrators.find("\"ops\""), std::string::npos) << administrators;
    EXPECT_NE(administrators.find("\"boss\""), std::string::npos) << administrators;
    for (const char* name : {"eve", "mallory", "weakling"})
        EXPECT_EQ(administrators.find(name), std::string::npos) << name << " " << administrators;
}

// A text whose first line is a record, not a header, is refused on line 1
// and makes nothing; a column that nothing stores is named in a warning.
TEST_F(secret_rules, a_csv_without_header_or_with_unknown_columns_is_answered) {
    ASSERT_NO_FATAL_FAILURE(start_with_sessions());
    const std::string addacc = "/rest/domain/pbx.example/addacc";
    EXPECT_EQ(answer("boss", "POST", addacc, R"({"type":"","csv":"extensions,70,Mz5=Tq2@kVy8\n"})"),
              R"({"errors":[{"line":1,"error":"no_header"}]} 200)");
    EXPECT_EQ(answer("boss", "POST", addacc, R"({"type":"modify","csv1":"extensions,41,Sales\n"})"),
              R"({"errors":[{"line":1,"error":"no_header"}]} 200)");
    EXPECT_FALSE(listed("70"));
    EXPECT_EQ(answer("boss", "POST", addacc,
                     R"({"type":"","csv":"type,alias,colour,first_name\nextensions,71,blue,Ann\nhunts,72,red,\n"})"),
              R"({"warnings":[{"line":1,"warning":"unknown_column","column":"colour"}]} 200)");
    EXPECT_TRUE(listed("71"));
    EXPECT_TRUE(listed("72"));
    EXPECT_EQ(
        answer("boss", "POST", addacc,
               R"({"type":"modify","csv1":"type;alias;shoe;first_name\nextensions;41;44;Bob\nextensions;99;1;x\n"})"),
        R"({"errors":[{"line":3,"error":"user_not_found"}],)"
        R"("warnings":[{"line":1,"warning":"unknown_column","column":"shoe"}]} 200)");
}
