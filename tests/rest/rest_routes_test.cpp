// The REST route tables: every row reaches its handler with the arguments
// of its table, the segment counts that rows need, the scope objects and
// their kinds, "self", the domain image fallback, and the path's own
// decoding (runs of "/", an encoded "/" inside a segment, "=" as ":").
#include "rest/rest_routes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "rest_fixture.h"
#include "route_tables.h"

namespace {
class rest_routes_test : public rest_world {
protected:
    // "$D", "$A" and the other marks as the ids of the world.
    std::string ids(std::string text) const {
        std::pair<const char*, int32_t> marks[] = {{"$D", domain}, {"$A", a40},  {"$T", attendant},
                                                   {"$I", ivr},    {"$P", page}, {"$C", conference},
                                                   {"$Q", acd},    {"$H", hunt}, {"$O", o40}};
        for (auto& [mark, id] : marks)
            for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
                text.replace(at, 2, std::to_string(id));
        return text;
    }
};

}  // namespace

// Every row of every table, with its arguments in the order of its table.
TEST_F(rest_routes_test, every_row_reaches_its_handler_with_its_arguments) {
    int rows = 0;
    for (const route_table& t : route_tables) {
        for (const auto& [word, handler] : t.rows) {
            std::string path = t.path;
            path.replace(path.find("%w"), 2, word);
            EXPECT_EQ(route(path), ids(std::string(handler) + "(" + t.arguments + ")")) << path;
            ++rows;
        }
    }
    EXPECT_GE(rows, 190);
}

// The tenant rule, decided before any handler: a user's or a domain
// administrator's session of another domain reaches no row outside the
// system scope (403 "Permission Denied", the handler not called), while a
// system administrator's session and the sessions of the domain reach
// every row, and the system rows ask nothing.
TEST_F(rest_routes_test, a_session_of_another_domain_reaches_no_handler_of_the_domain) {
    struct caller {
        int32_t level;
        int32_t account;
        int32_t in_domain;
        bool passes;
    };
    const caller callers[] = {
        {session_level_user, o40, other, false},
        {session_level_domain_admin, 0, other, false},
        {session_level_system_admin, 0, other, true},
        {session_level_user, a41, domain, true},
        {session_level_domain_admin, 0, domain, true},
    };
    for (const caller& who : callers) {
        bind_session(who.level, who.account, who.in_domain);
        int refused = 0;
        for (const route_table& t : route_tables) {
            bool system = std::string(t.path).rfind("/rest/system/", 0) == 0;
            for (const auto& [word, handler] : t.rows) {
                std::string path = t.path;
                path.replace(path.find("%w"), 2, word);
                std::string got = route(path);
                if (system || who.passes) {
                    EXPECT_EQ(got, ids(std::string(handler) + "(" + t.arguments + ")")) << path << " " << who.level;
                } else {
                    EXPECT_EQ(got, "HTTP/1.1 403 Permission Denied") << path << " " << who.level;
                    EXPECT_NE(sent().find("\r\nContent-Length: 0\r\n"), std::string::npos) << path;
                    ++refused;
                }
            }
        }
        if (!who.passes) {
            EXPECT_GE(refused, 100) << who.level;
        }
    }
}

// "self" names the session's account only in the session's domain.
TEST_F(rest_routes_test, self_names_the_session_account_only_in_its_own_domain) {
    bind_session(session_level_user, o40, other);
    EXPECT_EQ(route("/rest/domain/pbx.example/account/self/user_settings"), "HTTP/1.1 403 Permission Denied");
    EXPECT_EQ(route("/rest/domain/self/account/self/msgtempl"),
              ids("rest_account_msgtempl(" + std::to_string(other) + ",$O,PUT,B)"));
    EXPECT_EQ(route("/rest/user/self/log"), ids("rest_user_log($O,PUT)"));
    bind_session(session_level_system_admin, a40, other);
    EXPECT_EQ(route("/rest/domain/other.example/account/self/msgtempl"), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(route("/rest/domain/pbx.example/account/self/msgtempl"), ids("rest_account_msgtempl($D,$A,PUT,B)"));
}

// Paths that name no handler: 404 with an empty body and no log line.
TEST_F(rest_routes_test, paths_that_name_no_handler_answer_404) {
    const char* paths[] = {
        "/rest",
        "/rest/system",
        "/rest/system/",
        "/api/system/config",
        "/rest/nothing/x/y",
        "/rest/system/Config",
        "/rest/system/nothing",
        "/rest/system/pagetemplate",
        "/rest/system/translation/x",
        "/rest/system/wave/x",
        "/rest/system/guestlogin",
        "/rest/domain/pbx.example",
        "/rest/domain/pbx.example/nothing",
        "/rest/domain/PBX.example.invalid/users",
        "/rest/domain/pbx.example/wave/s4",
        "/rest/domain/pbx.example/account/40",
        "/rest/domain/pbx.example/account/99/msgtempl",
        "/rest/domain/pbx.example/account/40/list",
        "/rest/domain/pbx.example/x/y/image",
        "/rest/domain/nowhere.example/users",
        "/rest/account/99@pbx.example/alias",
        "/rest/account/40@pbx.example/other",
        "/rest/user/99@pbx.example/log",
        "/rest/user/60@pbx.example/log",
        "/rest/user/71@pbx.example/log",
        "/rest/user/71@pbx.example/message",
        "/rest/user/40@pbx.example/message",
        "/rest/user/40@pbx.example/nothing",
        "/rest/attendant/40@pbx.example/settings",
        "/rest/attendant/60@pbx.example/wave",
        "/rest/ivrnode/60@pbx.example/settings",
        "/rest/ivrnode/70@pbx.example/dial",
        "/rest/page/72@pbx.example/wave",
        "/rest/conference/73@pbx.example/list",
        "/rest/acd/74@pbx.example/wallboard",
        "/rest/acd/73@pbx.example/wave",
        "/rest/hunt/73@pbx.example/dial/1",
        "/rest/hunt/74@pbx.example/dial",
        "/rest/ivrnode/self/settings",
    };
    log_capture log(log_category::webserver, 7);
    for (const char* path : paths) {
        EXPECT_EQ(route(path), "HTTP/1.1 404 Not Found") << path;
        EXPECT_NE(sent().find("\r\nContent-Length: 0\r\n"), std::string::npos) << path;
    }
    EXPECT_EQ(log.text(), "");
}

// Runs of "/" count as one; each segment is decoded on its own.
TEST_F(rest_routes_test, the_path_is_split_before_it_is_decoded) {
    EXPECT_EQ(route("//rest//system///config/"), "rest_system_config(PUT,B,q=1)");
    EXPECT_EQ(route("/rest/system/dict/a%2Fb/x=y+z%3D"), "rest_system_dict(PUT,B,a/b,,x:y+z=)");
    EXPECT_EQ(route("/rest/system/translation/s3/a%2Cb,c"), "rest_system_translation(PUT,B,s3,a,b,c)");
    EXPECT_EQ(route("/rest/user/40%40pbx.example/log"), ids("rest_user_log($A,PUT)"));
    EXPECT_EQ(route("/rest/user/40@pbx.example%2Fx/log"), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(route("/rest/system/config", "options"), "rest_system_config(options,B,q=1)");
}

// "self" follows the connection's session: without one (Basic credentials,
// no login) an account's "self" names nobody and is refused as a request
// without the right; the image fallback serves a domain that does not
// exist.
TEST_F(rest_routes_test, self_follows_the_session) {
    EXPECT_EQ(route("/rest/domain/self/users"), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(route("/rest/user/self/log"), "HTTP/1.1 403 Permission Denied");
    EXPECT_EQ(route("/rest/user/self/recs"), "HTTP/1.1 403 Permission Denied");
    EXPECT_EQ(route("/rest/domain/pbx.example/account/self/msgtempl"), "HTTP/1.1 403 Permission Denied");
    EXPECT_EQ(route("/rest/attendant/self/settings"), "HTTP/1.1 403 Permission Denied");
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(route("/rest/domain/self/users"), ids("rest_domain_users($D,PUT,B)"));
    EXPECT_EQ(route("/rest/user/self/log"), ids("rest_user_log($A,PUT)"));
    EXPECT_EQ(route("/rest/domain/pbx.example/account/self/msgtempl"), ids("rest_account_msgtempl($D,$A,PUT,B)"));
    EXPECT_EQ(route("/rest/domain/other.example/account/40/msgtempl"), "HTTP/1.1 403 Permission Denied");
    bind_session(session_level_user, attendant, domain);
    EXPECT_EQ(route("/rest/attendant/self/settings"), ids("rest_attendant_settings($T,PUT,B)"));
    for (const char* path :
         {"/rest/domain/nowhere.example/account/40/image", "/rest/domain/nowhere.example/x/y/image/z"})
        EXPECT_EQ(route(path), "rest_image(0,0,PUT,B,q=1)") << path;
}
