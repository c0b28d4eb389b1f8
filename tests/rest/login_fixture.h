// The login tests' world: the REST world with the settings' administrator
// "admin" (password "admin-pw"), a system administrator "sys", a domain
// administrator "dom" of "pbx.example", extension 40 with the web password
// "web-pw", the hand clock, and requests to /rest/system/session made
// through its handler with their answer's body read back.
#pragma once

#include <string>

#include "../hand_clock.h"
#include "crypto/digest.h"
#include "rest/login/session_resource.h"
#include "rest_fixture.h"

struct login_world : rest_world {
    void SetUp() override {
        rest_world::SetUp();
        use_hand_clock();
        c->host = str("pbx.example");
        setting(setting_pw_user, "admin");
        setting(setting_pw_pass, proof("admin-pw").c_str());
        admin_row("sys", "", "sys-pw");
        admin_row("dom", std::to_string(domain).c_str(), "dom-pw");
        set_ext(a40, "web_pass", "web-pw");
    }
    static std::string proof(const char* password) { return std::string(md5_hex(str(password)).view()); }
    static void admin_row(const char* name, const char* in, const char* password) {
        db_table& admins = memory_table(table_id::admins);
        int row = admins.new_row(false);
        admins.set(row, str("name"), str(name), db_write::none);
        admins.set(row, str("domain"), str(in), db_write::none);
        admins.set(row, str("password"), str(password), db_write::none);
    }
    void user_agent(const char* ua) {
        c->request = str("POST /rest/system/session HTTP/1.1\r\nHost: pbx.example\r\nUser-Agent: ") + str(ua) +
                     str("\r\n");
    }
    // The whole answer of one request to the session resource.
    std::string request(const char* method, const std::string& body = "") {
        sent().clear();
        rest_system_session(*c, str(method), str(body.data(), static_cast<int>(body.size())), str("pbx.example"));
        return sent();
    }
    static std::string body_of(const std::string& answer) {
        size_t end = answer.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : answer.substr(end + 4);
    }
    // The body of a POST of that action.
    std::string post(const std::string& name, const std::string& value, const std::string& more = "") {
        return body_of(request("POST", "{\"name\":\"" + name + "\",\"value\":\"" + value + "\"" + more + "}"));
    }
    // "auth" with the MD5 proof of the password.
    std::string login(const std::string& name, const char* password, const std::string& more = "") {
        return post("auth", name + " " + proof(password), more);
    }
    // A fresh connection state: no session bound.
    void unbind() { c->set_session(str()); }
};
