// The domain's call-object lists on the world of rest_fixture.h: one paging
// table over the ten kinds in a domain of their own, the columns and live
// calls of each kind, and the refusals.
#include "rest/call_object_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "apps/acd/acd_agents.h"
#include "core/json.h"
#include "rest/kept_lists.h"
#include "rest/kept_pieces.h"
#include "rest/name_order.h"
#include "rest_fixture.h"
#include "system/registry.h"

namespace {

using list_handler = void (*)(http_request&, int32_t, const str&, const str&);

struct list_kind {
    const char* kind;
    table_id rows;
    list_handler handler;
    const char* unsupported;  // "" where another method logs nothing
};

constexpr list_kind kinds[] = {
    {"srvflags", table_id::srvflags, rest_domain_srvflags, "REST: Unsupported call for service flags"},
    {"hoots", table_id::hoots, rest_domain_paging, "REST: Unsupported call for paging"},
    {"callingcards", table_id::callingcards, rest_domain_callingcards, "REST: Unsupported call for calling cards"},
    {"orbits", table_id::orbits, rest_domain_orbits, "REST: Unsupported call for park orbits"},
    {"acds", table_id::acds, rest_domain_acds, ""},
    {"hunts", table_id::hunts, rest_domain_hunts, "REST: Unsupported call for hunt groups"},
    {"conferences", table_id::conferences, rest_domain_conferences, "REST: Unsupported call for conferences"},
    {"attendants", table_id::attendants, rest_domain_attendants, "REST: Unsupported call for attendants"},
    {"ivrnodes", table_id::ivrnodes, rest_domain_ivrnodes, ""},
    {"colines", table_id::colines, rest_domain_colines, "REST: Unsupported call for colines"},
};

class call_object_lists : public rest_world {
protected:
    static int32_t kind_account(int32_t in, const std::string& name, const list_kind& k,
                                std::initializer_list<std::pair<const char*, std::string>> cells = {}) {
        return rest_world::kind_account(in, name, k.kind, k.rows, cells);
    }
    static int32_t call_object(int32_t owner, std::initializer_list<std::pair<const char*, std::string>> cells = {}) {
        const int32_t cobj = row(table_id::cobjs, cells);
        memory_table(table_id::cobjs).set(cobj, str("iu"), str(owner, 0), db_write::none);
        return cobj;
    }
    // A row of its own for an account of the world.
    static int32_t own_row(int32_t account, table_id rows) {
        const int32_t own = memory_table(rows).new_row(false);
        memory_table(table_id::users).set(account, str("id"), str(own, 0), db_write::none);
        return own;
    }
    std::string request(const list_kind& k, int32_t in, const char* query, const char* method = "GET") {
        k.handler(*c, in, str(method), str(query));
        return queued_answer();
    }
    // The "name" members of a list answer, or the answer itself when it is
    // no list.
    std::string names(const list_kind& k, int32_t in, const char* query) {
        const std::string answer = request(k, in, query);
        if (answer.rfind("200 application/json [", 0) != 0) return answer;
        const json_value items(cell(answer.substr(answer.find('['))));
        std::string out;
        for (const json_value& item : items.items())
            out += (out.empty() ? "" : " ") + std::string(item.get_string(str("name")).view());
        return "[" + out + "]";
    }
};

// Twelve accounts of every kind in "calls.example" ("K1000", "K700",
// "K801" ... "K810" with K the kind's digit), "K805" disabled.
TEST_F(call_object_lists, every_kind_pages_counts_and_lists_one_account) {
    create_domain({str("calls.example")});
    const int32_t calls = find_domain_exact(str("calls.example"));
    for (int k = 0; k < 10; ++k) {
        const std::string p = std::to_string(k);
        kind_account(calls, p + "1000", kinds[k]);
        kind_account(calls, p + "700", kinds[k]);
        for (int n = 801; n <= 810; ++n) kind_account(calls, p + std::to_string(n), kinds[k]);
        memory_table(table_id::users).set(find_account(calls, cell(p + "805")), str("disabled"), str("true"),
                                          db_write::none);
    }
    bind_session(session_level_domain_admin, 0, calls);
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(kinds[k].kind);
        const std::string p = std::to_string(k);
        auto listed = [&](std::initializer_list<const char*> suffixes) {
            std::string out;
            for (const char* s : suffixes) out += (out.empty() ? "" : " ") + p + s;
            return "[" + out + "]";
        };
        const std::string first_ten = listed({"1000", "700", "801", "802", "803", "804", "805", "806", "807", "808"});
        const std::string all = listed({"1000", "700", "801", "802", "803", "804", "805", "806", "807", "808", "809",
                                        "810"});
        const std::pair<std::string, std::string> cases[] = {
            {"size=0", "200 application/json 12"},
            {"size=0&account=" + p + "700", "200 application/json 12"},
            {"", all},
            {"page=2&size=10", listed({"809", "810"})},
            {"page=3&size=10", "[]"},
            {"page=0&size=10", first_ten},
            {"page=-4&size=10", first_ten},
            {"page=2", "[]"},
            {"size=x", "[]"},
            {"size=-2", all},
            {"account=" + p + "810", listed({"810"})},
            {"account=" + p + "999", "[]"},
            {"account=" + p + "805", "[]"},
        };
        for (const auto& [query, expected] : cases) EXPECT_EQ(names(kinds[k], calls, query.c_str()), expected) << query;
        EXPECT_EQ(request(kinds[k], other, ""), "403  ");
    }
    bind_session(session_level_domain_admin, 0, other);
    for (const list_kind& k : kinds) EXPECT_EQ(request(k, other, ""), "200 application/json []") << k.kind;
}

// A list's name order counts towards what REST keeps (rest/kept_cache.h):
// once the list has gone out, what is kept shrinks to the budget, the
// order it was made from staying.
TEST_F(call_object_lists, an_answered_list_leaves_what_is_kept_within_the_budget) {
    forget_kept_lists();
    forget_piece_lists();
    forget_name_orders();
    create_domain({str("calls.example")});
    const int32_t calls = find_domain_exact(str("calls.example"));
    for (int n = 801; n <= 810; ++n) {
        kind_account(calls, "0" + std::to_string(n), kinds[0]);
        kind_account(calls, "1" + std::to_string(n), kinds[1]);
    }
    bind_session(session_level_domain_admin, 0, calls);
    // Asking `k` again sorts `sorts` orders.
    auto asked_again = [&](const list_kind& k, int64_t sorts) {
        const int64_t sorted = name_orders_sorted();
        EXPECT_EQ(names(k, calls, "page=1&size=2"), k.kind == kinds[0].kind ? "[0801 0802]" : "[1801 1802]");
        EXPECT_EQ(name_orders_sorted() - sorted, sorts) << k.kind;
    };
    asked_again(kinds[0], 1);
    asked_again(kinds[1], 1);
    asked_again(kinds[0], 0);  // the default budget keeps both
    setting(setting_rest_cache_size, "0");
    asked_again(kinds[1], 0);  // the order it was made from stays
    asked_again(kinds[0], 1);  // the other order went once that answer was out
    asked_again(kinds[1], 1);
    setting(setting_rest_cache_size, "48");
}

TEST_F(call_object_lists, columns_and_live_calls_of_each_kind) {
    bind_session(session_level_domain_admin, 0, domain);
    db_table& users = memory_table(table_id::users);
    // Service flags: the mode as stored, the state now.
    kind_account(domain, "80", kinds[0], {{"mode", "manual"}, {"state", "true"}});
    kind_account(domain, "81", kinds[0], {{"mode", ""}, {"state", "on"}});
    EXPECT_EQ(request(kinds[0], domain, ""),
              R"(200 application/json [{"name":"80","display":"","mode":"manual","state":true},)"
              R"({"name":"81","display":"","mode":"","state":false}])");
    // Paging: the account id as a number.
    memory_table(table_id::hoots).set(own_row(page, table_id::hoots), str("mode"), str("x"), db_write::none);
    EXPECT_EQ(request(kinds[1], domain, ""),
              str("200 application/json [{\"id\":%d,\"name\":\"71\",\"display\":\"\",\"mode\":\"x\"}]",
                  format_arg_int(page))
                  .view());
    // Orbits: the From of each parked call; a call kept out of the logs is
    // not listed.
    const int32_t orbit = kind_account(domain, "85", kinds[3]);
    memory_table(table_id::orbits).set(users.get(orbit, str("id")).to_int(), str("name"), str("Park \"A\""),
                                       db_write::none);
    call_object(orbit, {{"from", "\"Ann\" <sip:41@pbx.example>"}});
    call_object(orbit, {{"from", "sip:99@pbx.example"}, {"nolog", "true"}});
    call_object(orbit, {{"from", "sip:0301234@pbx.example"}});
    const std::string orbits = request(kinds[3], domain, "");
    EXPECT_NE(orbits.find(R"({"name":"85","display":"Park \"A\"","calls":["\"Ann\" <sip:41@pbx.example>","sip:0301234@pbx.example"]})"),
              std::string::npos)
        << orbits;
    // Agent groups: every extension as written; one that logged out is not
    // an agent; no extension, another kind or a disabled one is left out.
    extension(domain, "42");
    users.set(find_account(domain, str("42")), str("disabled"), str("true"), db_write::none);
    memory_table(table_id::acds).set(own_row(acd, table_id::acds), str("all_agents"), str("41 40 99 60 42 41"),
                                     db_write::none);
    set_ext(a41, "loggedout", std::to_string(acd).c_str());
    agent_acd_cache_fill(a40);
    agent_acd_cache_fill(a41);
    call_object(acd);
    EXPECT_EQ(request(kinds[4], domain, ""),
              R"(200 application/json [{"name":"73","display":"","agents":["40"],)"
              R"("all_agents":["41","40","41"],"calls":1}])");
    // The agent cache outlives the tables.
    memory_table(table_id::acds).set(users.get(acd, str("id")).to_int(), str("all_agents"), str(), db_write::none);
    agent_acd_cache_fill(a40);
    // Hunt groups: the first three stages, each member once; calls that ring.
    own_row(hunt, table_id::hunts);
    memory_table(table_id::hunts).set(users.get(hunt, str("id")).to_int(), str("st1_ext"), str("41 40"), db_write::none);
    memory_table(table_id::hunts).set(users.get(hunt, str("id")).to_int(), str("st3_ext"), str(" 40  "), db_write::none);
    memory_table(table_id::hunts).set(users.get(hunt, str("id")).to_int(), str("st4_ext"), str("60"), db_write::none);
    call_object(hunt);
    call_object(hunt);
    EXPECT_EQ(request(kinds[5], domain, ""),
              R"(200 application/json [{"name":"74","display":"","agents":["40","41"],"calls":2}])");
    // Conferences and attendants: their calls.
    memory_table(table_id::conferences).set(own_row(conference, table_id::conferences), str("type"), str("moderated"),
                                            db_write::none);
    call_object(conference);
    EXPECT_EQ(request(kinds[6], domain, ""),
              R"(200 application/json [{"name":"72","display":"","type":"moderated","calls":1}])");
    EXPECT_EQ(request(kinds[7], domain, ""), R"(200 application/json [{"name":"60","display":"","calls":0}])");
    EXPECT_EQ(request(kinds[8], domain, ""), R"(200 application/json [{"name":"70","display":""}])");
    // CO lines: the extension holding the line and whether a leg occupies it.
    kind_account(domain, "90", kinds[9], {{"trunk", "3"}, {"type", "co"}});
    kind_account(domain, "91", kinds[9], {{"trunk", "3"}, {"user", std::to_string(a40)}, {"leg", "17"}});
    EXPECT_EQ(request(kinds[9], domain, ""),
              R"(200 application/json [{"name":"90","trunk":"3","type":"co","user":"","display":"","calls":0},)"
              R"({"name":"91","trunk":"3","type":"","user":"40","display":"","calls":1}])");
}

TEST_F(call_object_lists, other_methods_and_callers_are_refused) {
    log_capture log(log_category::webserver, 4);
    bind_session(session_level_domain_admin, 0, domain);
    for (const list_kind& k : kinds) {
        for (const char* method : {"POST", "PUT", "DELETE"}) {
            clear_log();
            EXPECT_EQ(request(k, domain, "", method), "404  ") << k.kind << " " << method;
            if (*k.unsupported)
                EXPECT_NE(log.text().find(k.unsupported), std::string::npos) << k.kind;
            else
                EXPECT_EQ(log.text().find("Unsupported"), std::string::npos) << k.kind;
        }
    }
    bind_session(session_level_user, a40, domain);
    for (const list_kind& k : kinds) EXPECT_EQ(request(k, domain, ""), "403  ") << k.kind;
}

}  // namespace
