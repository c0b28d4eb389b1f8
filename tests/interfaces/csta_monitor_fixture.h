// The CSTA monitors of the unit tests: the account world of the account
// tests with a CSTA session "s1" whose connection 7 collects what is
// written, monitors added by hand, and the documents of the event frames
// written (each checked for its invoke id "9999").
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../accounts/account_fixture.h"
#include "../web/captured_connection.h"
#include "db/db_table.h"
#include "interfaces/csta/csta_monitor_table.h"
#include "web/http/web_sessions.h"

inline std::vector<std::string> event_documents(const std::string& bytes) {
    std::vector<std::string> out;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        size_t n = static_cast<uint8_t>(bytes[at + 2]) << 8 | static_cast<uint8_t>(bytes[at + 3]);
        EXPECT_EQ(bytes.substr(at + 4, 4), "9999");
        if (n < 8) break;
        out.push_back(bytes.substr(at + 8, n - 8));
        at += n;
    }
    return out;
}

// The root names of the documents, each followed by a blank.
inline std::string event_names(const std::string& bytes) {
    std::string names;
    for (const std::string& d : event_documents(bytes)) {
        const size_t start = d.find("\r\n<") + 3;
        names += d.substr(start, d.find(' ', start) - start) + " ";
    }
    return names;
}

class csta_monitor_world : public account_world {
protected:
    void SetUp() override {
        account_world::SetUp();
        c = &captured_connection(7, listener_protocol::csta);
        session_map()[str("s1")].properties[str("tcp_socket")] = str("7");
        sent().clear();
    }
    void TearDown() override {
        connection_map().clear();
        session_map().clear();
        account_world::TearDown();
    }
    // A monitor of the account by the session, showing the device text.
    static int32_t monitor(int32_t account, const char* device, const char* session = "s1") {
        db_table& t = csta_monitor_table();
        int32_t id = t.new_row(false);
        t.set(id, str("i"), str(session), db_write::none);
        t.set(id, str("u"), str(account, 0), db_write::none);
        t.set(id, str("d"), str(device), db_write::none);
        return id;
    }
    http_request* c = nullptr;
};
