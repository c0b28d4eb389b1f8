// The REST tests' world: the account world (domain "pbx.example" with
// extensions 40 and 41 and the auto attendant 60, "other.example" with 40)
// with an IVR node 70, a paging group 71, a conference 72, an agent group
// 73 and a hunt group 74 in "pbx.example", a captured connection from
// 192.0.2.1, and the handlers' calls recorded instead of run.
#pragma once

#include <string>
#include <vector>

#include "../accounts/account_fixture.h"
#include "../log_capture.h"
#include "../web/captured_connection.h"
#include "accounts/user_creation.h"
#include "core/encoding.h"
#include "rest/rest_dispatch.h"
#include "rest/rest_routes.h"
#include "system/ipfilter.h"
#include "web/http/basic_credentials.h"
#include "web/http/web_sessions.h"

inline std::vector<std::string>& handler_calls() {
    static std::vector<std::string> calls;
    return calls;
}

// "name(argument,argument,...)".
inline void record_handler(const char* handler, const std::vector<str>& arguments) {
    std::string text = std::string(handler) + "(";
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i) text += ",";
        text += std::string(arguments[i].view());
    }
    handler_calls().push_back(text + ")");
}

// "STATUS CONTENT-TYPE BODY" of the answer queued on the captured
// connection, which is emptied.
inline std::string queued_answer() {
    std::string s = sent();
    sent().clear();
    size_t body = s.find("\r\n\r\n");
    if (body == std::string::npos) return s;
    std::string type;
    size_t at = s.find("\r\nContent-Type: ");
    if (at != std::string::npos && at < body) type = s.substr(at + 16, s.find("\r\n", at + 2) - at - 16);
    return s.substr(s.find(' ') + 1, 3) + " " + type + " " + s.substr(body + 4);
}

struct rest_world : account_world {
    int32_t ivr = 0, page = 0, conference = 0, acd = 0, hunt = 0;
    http_request* c = nullptr;

    void SetUp() override {
        account_world::SetUp();
        ipfilter_reset_for_test();
        ivr = create_user(domain, 0, {str("70")}, str("ivrnodes"), true, false).to_int();
        page = create_user(domain, 0, {str("71")}, str("hoots"), true, false).to_int();
        conference = create_user(domain, 0, {str("72")}, str("conferences"), true, false).to_int();
        acd = create_user(domain, 0, {str("73")}, str("acds"), true, false).to_int();
        hunt = create_user(domain, 0, {str("74")}, str("hunts"), true, false).to_int();
        drain();
        c = &captured_connection(1);
        c->reply_protocol = str("HTTP/1.1");
        c->request = str("GET /rest HTTP/1.1\r\nHost: pbx.example\r\n");
        sent().clear();
        handler_calls().clear();
        rest_route_observer = record_handler;
        ctrl_run_mutex.lock("rest_world", 1);
    }
    void TearDown() override {
        ctrl_run_mutex.unlock("rest_world", 2);
        rest_route_observer = nullptr;
        connection_map().clear();
        session_map().clear();
        account_world::TearDown();
    }
    // An account of the kind (its word and its table) with a kind row of its
    // own holding the cells.
    static int32_t kind_account(int32_t in, const std::string& name, const char* kind, table_id rows,
                                std::initializer_list<std::pair<const char*, std::string>> cells = {}) {
        const int32_t account = create_user(in, 0, {cell(name)}, str(kind), true, false).to_int();
        db_table& table = memory_table(rows);
        const int32_t own = table.new_row(false);
        for (const auto& [column, value] : cells) table.set(own, str(column), cell(value), db_write::none);
        memory_table(table_id::users).set(account, str("id"), str(own, 0), db_write::none);
        return account;
    }
    // Failed logins of the peer counted as for a domain's host (4 points
    // each) towards a blacklist of 10 attempts in 1000 s.
    void count_failures_as_domain_host() {
        c->host = str("pbx.example");
        setting(setting_blacklist_attempts, "10");
        setting(setting_blacklist_period, "1000");
    }
    // Binds a session of that level, account and domain to the connection.
    void bind_session(int32_t level, int32_t account, int32_t in_domain, const char* origin = "") {
        http_session s;
        s.level = level;
        s.origin = str(origin);
        s.properties[str("id")] = str(account, 0);
        s.properties[str("domain")] = str(in_domain, 0);
        session_map()[str("s1")] = s;
        c->set_session(str("s1"));
    }
    // A new request with the Basic credentials ("name:password").
    void basic(const std::string& user_password) {
        c->request = str("GET /rest HTTP/1.1\r\nHost: pbx.example\r\nAuthorization: Basic ") +
                     base64_encode(str(user_password.data(), static_cast<int>(user_password.size())), -1) + str("\r\n");
        forget_basic_credentials(*c);
    }
    // The handler call of one request (method PUT, body "B", query "q=1"),
    // or the status line of the answer when no handler was called.
    std::string route(const std::string& path, const char* method = "PUT",
                      const char* content_type = "Text/Plain ; charset=x") {
        handler_calls().clear();
        sent().clear();
        rest_dispatch(*c, str(method), str(path.data(), static_cast<int>(path.size())), str("B"), str(content_type),
                      str("pbx.example"), str("q=1"));
        if (handler_calls().size() == 1) return handler_calls()[0];
        if (!handler_calls().empty()) return "several calls";
        return sent().substr(0, sent().find("\r\n"));
    }
    // `route` with the answer taken off the queue: the status line of a
    // request that the dispatcher refused before any handler ran.
    std::string route_answer(const std::string& path, const char* method) {
        const std::string line = route(path, method);
        sent().clear();
        return line;
    }
};
