// The REST route tables: every row reaches its handler with the arguments
// of its table, the segment counts that rows need, the scope objects and
// their kinds, "self", the domain image fallback, and the path's own
// decoding (runs of "/", an encoded "/" inside a segment, "=" as ":").
#include "rest/rest_routes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../tier_names.h"
#include "crypto/digest.h"
#include "rest_fixture.h"
#include "route_tables.h"

namespace {
class rest_routes_test : public rest_world {
protected:
    // The scope of a table's path for `rest_route_tiers`.
    static std::string scope_of(const std::string& path) {
        const size_t begin = path.find('/', 1) + 1, end = path.find('/', begin);
        const std::string scope = path.substr(begin, end - begin);
        return scope == "domain" && path.find("/account/") != std::string::npos ? "domain account" : scope;
    }
    static void add_admin(const char* name, const std::string& in, const char* password) {
        row(table_id::admins, {{"name", name}, {"domain", in}, {"password", password}});
    }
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
    bind_session(session_level_super_admin, 0, 0);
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
// every row that their tier reaches, and the system rows ask nothing.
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
                route_tiers tiers{};
                ASSERT_TRUE(rest_route_tiers(str(scope_of(t.path).c_str()), str(word), tiers)) << path;
                if ((system || who.passes) && !tier_reaches(tier_of_level(who.level), tiers.changes)) {
                    EXPECT_EQ(got.rfind("HTTP/1.1 403 Permission ", 0), 0u) << path << " " << who.level;
                } else if (system || who.passes) {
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

// The tier table, walked as each tier of caller, by session and by Basic
// credentials: every route of the tables has its tiers on its row (a
// route without them fails here), and a caller below the tier of the
// method gets 403 before the handler, while every caller at that tier or
// above reaches the handler.  The super administrator alone starts a
// software update, runs a script or edits the working directory's files;
// a system administrator still sees the update's progress.
namespace {

// The tiers each route serves, written here apart from the rows: a
// scope's usual tiers, and every route whose tiers differ from them.
struct expected_tiers {
    const char* scope;
    const char* word;  // "" for the scope's usual tiers
    access_tier reads, changes;
};
using T = access_tier;
constexpr expected_tiers usual_tiers[] = {
    {"domain", "", T::domain_admin, T::domain_admin},   {"domain account", "", T::user, T::user},
    {"system", "", T::system_admin, T::system_admin},   {"user", "", T::user, T::user},
    {"account", "", T::domain_admin, T::domain_admin},  {"acd", "", T::domain_admin, T::domain_admin},
    {"attendant", "", T::domain_admin, T::domain_admin}, {"conference", "", T::domain_admin, T::domain_admin},
    {"hunt", "", T::domain_admin, T::domain_admin},     {"ivrnode", "", T::domain_admin, T::domain_admin},
    {"page", "", T::domain_admin, T::domain_admin},
};
constexpr expected_tiers differing_tiers[] = {
    {"acd", "recs", T::user, T::user},
    {"domain account", "image", T::anyone, T::user},
    {"domain", "adrbook", T::user, T::user},
    {"domain", "config", T::system_admin, T::system_admin},
    {"domain", "credit", T::system_admin, T::system_admin},
    {"domain", "demo", T::system_admin, T::system_admin},
    {"domain", "image", T::anyone, T::domain_admin},
    {"domain", "import", T::system_admin, T::system_admin},
    {"domain", "user_settings", T::user, T::user},
    {"domain", "users", T::user, T::user},
    {"system", "certs", T::anyone, T::system_admin},
    {"system", "config", T::anyone, T::system_admin},
    {"system", "css", T::anyone, T::anyone},
    {"system", "dict", T::system_admin, T::super_admin},
    {"system", "guestlogin", T::anyone, T::anyone},
    {"system", "help", T::anyone, T::anyone},
    {"system", "image", T::anyone, T::system_admin},
    {"system", "localization", T::anyone, T::anyone},
    {"system", "prov_phones", T::system_admin, T::domain_admin},
    {"system", "ringtones", T::anyone, T::anyone},
    {"system", "script", T::super_admin, T::super_admin},
    {"system", "session", T::anyone, T::anyone},
    {"system", "swupdate", T::system_admin, T::super_admin},
    {"system", "textedit", T::super_admin, T::super_admin},
    {"system", "token", T::anyone, T::anyone},
    {"system", "translation", T::anyone, T::anyone},
    {"system", "visibility", T::anyone, T::anyone},
    {"user", "generated", T::domain_admin, T::domain_admin},
    {"user", "message", T::anyone, T::user},
    {"user", "syslog", T::system_admin, T::system_admin},
};

// The tiers written above for the route; false for a scope not written.
bool expected_tiers_of(const std::string& scope, const std::string& word, route_tiers& tiers) {
    for (const expected_tiers& e : differing_tiers)
        if (scope == e.scope && word == e.word) {
            tiers = {e.reads, e.changes};
            return true;
        }
    for (const expected_tiers& e : usual_tiers)
        if (scope == e.scope) {
            tiers = {e.reads, e.changes};
            return true;
        }
    return false;
}

}  // namespace

// Every row's tiers are the ones written apart, so a wrong row fails here
// before the walk below takes its tiers from the rows.
TEST_F(rest_routes_test, every_row_names_the_tiers_written_apart) {
    size_t checked = 0;
    for (const route_table& t : route_tables)
        for (const auto& [word, handler] : t.rows) {
            const std::string scope = scope_of(t.path);
            route_tiers row{}, expected{};
            ASSERT_TRUE(rest_route_tiers(str(scope.c_str()), str(word), row)) << t.path << " " << word;
            ASSERT_TRUE(expected_tiers_of(scope, word, expected)) << scope << ": no tiers written";
            EXPECT_EQ(row.reads, expected.reads) << scope << " " << word << " reads";
            EXPECT_EQ(row.changes, expected.changes) << scope << " " << word << " changes";
            ++checked;
        }
    EXPECT_GE(checked, 180u);
    // Every route written apart is a route.
    for (const expected_tiers& e : differing_tiers) {
        route_tiers row{};
        EXPECT_TRUE(rest_route_tiers(str(e.scope), str(e.word), row)) << e.scope << " " << e.word;
    }
}

TEST_F(rest_routes_test, every_route_serves_its_tiers_and_refuses_the_tiers_below) {
    setting(setting_pw_user, "admin");
    setting(setting_pw_pass, std::string(md5_hex(str("admin-pw")).view()).c_str());
    add_admin("ops", "", "ops-pw");
    add_admin("boss", std::to_string(domain), "boss-pw");
    set_ext(a40, "web_pass", "web-pw40");
    struct caller {
        access_tier tier;
        int32_t level;      // of the session; none for Basic credentials or no caller
        const char* basic;  // "name:password"
    };
    constexpr int32_t none = -1;
    const caller callers[] = {
        {access_tier::super_admin, session_level_super_admin, ""},
        {access_tier::system_admin, session_level_system_admin, ""},
        {access_tier::domain_admin, session_level_domain_admin, ""},
        {access_tier::user, session_level_user, ""},
        {access_tier::anyone, none, ""},
        {access_tier::super_admin, none, "admin:admin-pw"},
        {access_tier::system_admin, none, "ops:ops-pw"},
        {access_tier::domain_admin, none, "boss:boss-pw"},
        {access_tier::user, none, "40:web-pw40"},
        {access_tier::anyone, none, "ops:guess"},
    };
    int walked = 0;
    int refused[access_tier_count] = {};
    for (const caller& who : callers) {
        for (const route_table& t : route_tables) {
            for (const auto& [word, handler] : t.rows) {
                std::string path = t.path;
                path.replace(path.find("%w"), 2, word);
                route_tiers tiers{};
                ASSERT_TRUE(rest_route_tiers(str(scope_of(t.path).c_str()), str(word), tiers))
                    << path << ": a route without tiers";
                for (const char* method : {"GET", "PUT"}) {
                    c->set_session(str());
                    if (who.level != none) bind_session(who.level, who.level == session_level_user ? a40 : 0, domain);
                    if (*who.basic) {
                        basic(who.basic);
                    } else {
                        c->request = str("GET /rest HTTP/1.1\r\nHost: pbx.example\r\n");
                        forget_basic_credentials(*c);
                    }
                    const access_tier lowest = std::string(method) == "GET" ? tiers.reads : tiers.changes;
                    const std::string got = route(path, method);
                    std::string expected = ids(std::string(handler) + "(" + t.arguments + ")");
                    if (const size_t at = expected.find("PUT"); at != std::string::npos)
                        expected.replace(at, 3, method);
                    if (tier_reaches(who.tier, lowest)) {
                        EXPECT_EQ(got, expected)
                            << path << " " << method << " as " << tier_name(who.tier) << " " << who.basic;
                    } else {
                        EXPECT_EQ(got.rfind("HTTP/1.1 403 Permission ", 0), 0u)
                            << path << " " << method << " as " << tier_name(who.tier) << " " << who.basic << ": "
                            << got;
                        ++refused[static_cast<int>(who.tier)];
                    }
                    ++walked;
                }
            }
        }
    }
    EXPECT_GE(walked, 3800);
    EXPECT_EQ(refused[static_cast<int>(access_tier::super_admin)], 0);
    // By session and by credentials: the script and the file editor with
    // either method, the start of an update, and the dictionary's changes
    // on its four paths.
    EXPECT_EQ(refused[static_cast<int>(access_tier::system_admin)], 2 * (5 + 4));
    for (int t = 1; t + 1 < access_tier_count; ++t) EXPECT_LT(refused[t], refused[t + 1]) << tier_name(access_tier(t));

    const struct {
        const char* scope;
        const char* word;
        access_tier reads, changes;
    } marked[] = {
        {"system", "swupdate", access_tier::system_admin, access_tier::super_admin},
        {"system", "script", access_tier::super_admin, access_tier::super_admin},
        {"system", "textedit", access_tier::super_admin, access_tier::super_admin},
        {"system", "dict", access_tier::system_admin, access_tier::super_admin},
        {"system", "guestlogin", access_tier::anyone, access_tier::anyone},
        {"system", "config", access_tier::anyone, access_tier::system_admin},
        {"user", "message", access_tier::anyone, access_tier::user},
    };
    for (const auto& m : marked) {
        route_tiers tiers{};
        ASSERT_TRUE(rest_route_tiers(str(m.scope), str(m.word), tiers)) << m.word;
        EXPECT_EQ(tiers.reads, m.reads) << m.word;
        EXPECT_EQ(tiers.changes, m.changes) << m.word;
    }
    route_tiers unknown{};
    EXPECT_FALSE(rest_route_tiers(str("system"), str("nothing"), unknown));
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
    bind_session(session_level_super_admin, 0, 0);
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
    bind_session(session_level_domain_admin, attendant, domain);
    EXPECT_EQ(route("/rest/attendant/self/settings"), ids("rest_attendant_settings($T,PUT,B)"));
    for (const char* path :
         {"/rest/domain/nowhere.example/account/40/image", "/rest/domain/nowhere.example/x/y/image/z"})
        EXPECT_EQ(route(path), "rest_image(0,0,PUT,B,q=1)") << path;
}
