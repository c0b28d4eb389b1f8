// The account world of the form tests: the web records installed, an empty
// translation dictionary, one captured connection, ctrl_run_mutex held for
// the case, a session of any level bound to the connection, and form posts
// to a page.  Shared by the
// form tests of this folder, so everything is inline.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "../accounts/account_fixture.h"
#include "captured_connection.h"
#include "served_peer.h"
#include "web/classic/form_processing.h"
#include "web/files/translation_dictionary.h"
#include "web/http/web_sessions.h"
#include "web/installs.h"

class form_world : public account_world {
protected:
    void SetUp() override {
        account_world::SetUp();
        install_web();
        translation_dictionary().clear();
        sent().clear();
        c = &captured_connection(1, listener_protocol::http);
        ctrl_run_mutex.lock("form_world", 1);
    }
    void TearDown() override {
        ctrl_run_mutex.unlock("form_world", 2);
        connection_map().clear();
        session_map().clear();
        translation_dictionary().clear();
        account_world::TearDown();
    }
    // Binds a session of the level working in `in` (the domain for 0):
    // 40's for a user, "tester" its login name; returns it for more
    // properties.
    http_session& bind_session(int32_t level, int32_t in = 0) {
        http_session s;
        s.level = level;
        s.properties[str("domain")] = str(in ? in : domain, 0);
        if (level == session_level_user) s.properties[str("id")] = str(a40, 0);
        s.properties[str("login_name")] = str("tester");
        session_map()[str("s1")] = s;
        c->set_session(str("s1"));
        return c->get_session();
    }
    // Runs the form processing of the page with these parameters.
    void post_params(const char* page, std::initializer_list<std::pair<const char*, std::string>> pairs) {
        c->params.clear();
        for (const auto& [name, value] : pairs) c->params[str(name)] = cell(value);
        post_file(*c, str(page));
    }
    http_request* c = nullptr;
};
