// The SOAP API called as the web server calls it, on the account world
// ("pbx.example" with extensions 40 and 41, "other.example" with 40): a
// request for a session of some level, and the texts of the answer.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../accounts/account_fixture.h"
#include "core/decimal.h"
#include "interfaces/soap/soap_request.h"
#include "tests/test_util.h"
#include "web/http/web_sessions.h"

struct soap_answer {
    int32_t status = 200;
    std::string reason;
    std::string reply;
};

struct soap_world : account_world {
    // The request as a whole text, for a session of the level in the domain.
    static soap_answer post_text(const std::string& request, int32_t level, int32_t in) {
        http_session session;
        session.level = level;
        session.properties[str("domain")] = decimal(in);
        soap_answer a;
        str reason, reply;
        soap_process_request(session, cell(request), a.status, reason, reply);
        a.reason = text(reason);
        a.reply = text(reply);
        return a;
    }
    // The elements inside a plain envelope's Body, for a system administrator.
    static soap_answer post(const std::string& body, int32_t level = session_level_system_admin, int32_t in = 0) {
        return post_text("<Envelope><Body>" + body + "</Body></Envelope>", level, in);
    }
    // The text of the first element of that name in the reply.
    static std::string field(const std::string& reply, const std::string& name) {
        size_t open = reply.find("<" + name + ">");
        if (open == std::string::npos) return "(none)";
        open += name.size() + 2;
        return reply.substr(open, reply.find("</" + name + ">", open) - open);
    }
    static int32_t index_of(const soap_answer& a) { return std::stoi(field(a.reply, "Index")); }
    static std::string users(int32_t account, const char* column) {
        return text(memory_table(table_id::users).get(account, str(column)));
    }
    static std::string kind_cell(int32_t account, const char* column) {
        return text(
            table_by_name(str(users(account, "type").c_str())).get(std::stoi("0" + users(account, "id")), str(column)));
    }
};
