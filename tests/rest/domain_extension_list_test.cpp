// The extension table of a domain on the world of rest_fixture.h: the
// paging table (count, pages, bad sizes, one account, text order), one
// extension's object member by member, the weak-credential flags under a
// policy, and the refusals.
#include "rest/domain_extension_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "accounts/mac_account_index.h"
#include "rest/client_visibility.h"
#include "rest/kept_cache.h"
#include "rest/kept_lists.h"
#include "rest/kept_pieces.h"
#include "rest/name_order.h"
#include "rest_fixture.h"
#include "system/registry.h"

namespace {

class domain_extension_list : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        for (const char* name : {"2", "10", "100"}) extension(domain, name);
    }
    void TearDown() override {
        setting(setting_password_policy, "");
        scheduler_clock = CLOCK_MONOTONIC;
        rest_world::TearDown();
    }
    std::string request(const char* query, const char* method = "GET") {
        rest_domain_extensions(*c, domain, str(method), str(query));
        return queued_answer();
    }
    // The "name" members of a list answer, or the answer itself when it is
    // no list.
    std::string names(const char* query) {
        const std::string answer = request(query);
        if (answer.rfind("200 application/json [", 0) != 0) return answer;
        std::string out;
        const std::string member = "\"name\":\"";
        for (size_t at = answer.find(member); at != std::string::npos; at = answer.find(member, at)) {
            at += member.size();
            out += (out.empty() ? "" : " ") + answer.substr(at, answer.find('"', at) - at);
        }
        return "[" + out + "]";
    }
};

TEST_F(domain_extension_list, pages_count_and_single_accounts) {
    bind_session(session_level_domain_admin, 0, domain);
    memory_table(table_id::users).set(find_account(domain, str("2")), str("disabled"), str("true"), db_write::none);
    const std::pair<const char*, const char*> cases[] = {
        {"size=0", "200 application/json 5"},
        {"size=0&account=40", "200 application/json 5"},
        {"", "[10 100 2 40 41]"},
        {"page=2", "[]"},
        {"page=0&size=2", "[10 100]"},
        {"page=2&size=2", "[2 40]"},
        {"page=4&size=2", "[]"},
        {"size=x", "[]"},
        {"size=-1&page=2", "[10 100 2 40 41]"},
        {"account=40&page=3&size=0x", "[40]"},
        {"account=99", "[]"},
        {"account=2", "[]"},   // disabled: listed in pages, not found by name
        {"account=60", "[]"},  // the attendant is no extension
    };
    for (const auto& [query, answer] : cases) EXPECT_EQ(names(query), answer) << query;
}

TEST_F(domain_extension_list, an_extension_shows_its_names_state_and_weak_credentials) {
    use_hand_clock();
    bind_session(session_level_domain_admin, 0, domain);
    setting(setting_password_policy, "medium");
    const std::string id = std::to_string(a40), d = std::to_string(domain);
    for (const auto& [column, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"first_name", "Ada"}, {"display_name", "Ada L"}, {"tz", "Europe/Berlin"}, {"euse", "hotel"},
             {"checked_in", "true"}, {"access_level", "2"}, {"cfa", "41"}, {"lastcall", "x"}, {"vm_indicator", "1"},
             {"password", "1234"}, {"web_pass", "Xq7#mZ2$pL9!wR4&"}, {"mb_pin", ""}, {"position", "desk 3"}})
        set_ext(a40, column, value);
    set_ext(a40, "pnp_open", std::string(u64_to_hex(clock_ns() + 90ull * 1000000000ull).view()).c_str());
    memory_table(table_id::users).set(a40, str("department"), str("Sales"), db_write::none);
    const int32_t plan = row(table_id::dial_plan, {{"name", "Night"}, {"domain", d}});
    memory_table(table_id::users).set(a40, str("dial_plan"), str(plan, 0), db_write::none);
    row(table_id::cells, {{"user", id}, {"number", "+15550100"}});
    row(table_id::images, {{"domain", d}, {"user", id}, {"category", "picture"}, {"resolution", "150x150"}});
    const int32_t mac = row(table_id::macs, {{"adr", "0004f2000001"}, {"domain", d}, {"user", id}});
    update_mac_account_index(mac, str(), str(a40, 0));
    row(table_id::registrations, {{"domain", d}, {"fuser", id}, {"tuser", id}});
    row(table_id::registrations, {{"domain", d}, {"fuser", id}, {"tuser", id}, {"event", "dialog"}});
    EXPECT_EQ(request("account=40"),
              "200 application/json [{\"id\":" + id +
                  R"(,"name":"40","first_name":"Ada","display_name":"Ada L","mb_enable":"","name_use":"","fax":"",)"
                  R"("email_address":"","tz":"Europe/Berlin","pcap":"","alias":["40"],"cells":["+15550100"],)"
                  R"("macs":["0004f2000001"],"credit":"","acdani":"","ani":"","epid":"","dial_plan":")" +
                  std::to_string(plan) +
                  R"(","icon":true,"disabled":"","pnp":90,"position":"desk 3","department":"Sales","building":"",)"
                  R"("euse":"hotel","checkedin":"true","accesslevel":"2","dialplan":"Night","regs":1,"dnd":false,)"
                  R"("cfa":"41","last":"x","vm":"1","secure_sip_pass":false}])");
    // A weak PIN is flagged; without a policy nothing is.
    set_ext(a40, "mb_pin", "1111");
    EXPECT_NE(request("account=40").find(R"("secure_sip_pass":false,"secure_pin":false})"), std::string::npos);
    setting(setting_password_policy, "");
    EXPECT_EQ(request("account=40").find("secure_"), std::string::npos);
    // The domain's default plan, and a plain extension, show neither.
    memory_table(table_id::domains).set(domain, str("default_dialplan"), str(plan, 0), db_write::none);
    set_ext(a40, "euse", "");
    const std::string plain = request("account=40");
    for (const char* member : {"\"dialplan\"", "\"checkedin\"", "\"accesslevel\""})
        EXPECT_EQ(plain.find(member), std::string::npos) << member;
}

// The pages are joined from pieces kept per extension (rest/kept_pieces.h)
// and the name order is kept (rest/name_order.h): after each change a page
// is what a page made afresh is, made of the pieces the change touched
// (every piece when something all of them read changed), sorted again only
// when a name changed or the extensions are others; an open plug-and-play
// window, which counts down, is made on every request.
TEST_F(domain_extension_list, kept_pages_follow_every_change) {
    bind_session(session_level_domain_admin, 0, domain);
    constexpr int every = -1;
    struct change {
        const char* what;
        int pieces;  // made for the whole list; `every`: one per extension
        int sorts;
        void (*apply)(const domain_extension_list& t);
    } changes[] = {
        {"an extension's first name", 1, 0, [](const domain_extension_list& t) { set_ext(t.a40, "first_name", "Ada"); }},
        {"a call's dialog state in the account's row", 0, 0,
         [](const domain_extension_list& t) {
             memory_table(table_id::users).set(t.a41, str("dialog_state"), str("busy"), db_write::none);
         }},
        {"a registration", 1, 0,
         [](const domain_extension_list& t) {
             row(table_id::registrations, {{"domain", std::to_string(t.domain)}, {"tuser", std::to_string(t.a40)}});
         }},
        {"a registration removed", 1, 0,
         [](const domain_extension_list& t) {
             memory_table(table_id::registrations).delete_where(str("tuser"), str(t.a40, 0));
         }},
        {"a cell phone", every, 0,
         [](const domain_extension_list& t) {
             row(table_id::cells, {{"user", std::to_string(t.a41)}, {"number", "+15550101"}});
         }},
        {"a strong web password", 1, 0,
         [](const domain_extension_list& t) { set_ext(t.a41, "web_pass", "Xq7#mZ2$pL9!wR4&"); }},
        {"the password policy", every, 0, [](const domain_extension_list&) { setting(setting_password_policy, ""); }},
        {"an alias renamed", every, 1,
         [](const domain_extension_list& t) {
             db_table& aliases = memory_table(table_id::user_alias);
             aliases.set(aliases.find2(str("domain"), str(t.domain, 0), str("name"), str("2")), str("name"),
                         str("20"), db_write::none);
         }},
        {"a new extension", every, 1, [](const domain_extension_list& t) { extension(t.domain, "30"); }},
        {"an extension disabled", 1, 0,
         [](const domain_extension_list& t) {
             memory_table(table_id::users).set(t.a41, str("disabled"), str("true"), db_write::none);
         }},
    };
    std::string before = request(""), page = request("page=2&size=2");
    for (const change& ch : changes) {
        SCOPED_TRACE(ch.what);
        const int64_t made = pieces_made(), sorted = name_orders_sorted();
        EXPECT_EQ(request(""), before) << "no change, the kept bytes";
        EXPECT_EQ(pieces_made(), made);
        EXPECT_EQ(name_orders_sorted(), sorted);
        ch.apply(*this);
        const std::string kept = request("");
        const int64_t extensions = memory_table(table_id::users)
                                       .select2(str("domain"), str(domain, 0), str("type"), str("extensions"))
                                       .size();
        EXPECT_EQ(pieces_made(), made + (ch.pieces == every ? extensions : ch.pieces));
        EXPECT_EQ(name_orders_sorted(), sorted + ch.sorts);
        const std::string kept_page = request("page=2&size=2");
        forget_piece_lists();
        forget_name_orders();
        EXPECT_EQ(request(""), kept) << "a list made afresh";
        EXPECT_EQ(request("page=2&size=2"), kept_page) << "a page made afresh";
        before = kept;
        page = kept_page;
    }
    use_hand_clock();
    set_ext(a40, "pnp_open", std::string(u64_to_hex(clock_ns() + 90ull * 1000000000ull).view()).c_str());
    EXPECT_NE(request("account=40").find("\"pnp\":90,"), std::string::npos);
    const int64_t made = pieces_made();
    advance_clock_s(30);
    EXPECT_NE(request("account=40").find("\"pnp\":60,"), std::string::npos);
    EXPECT_EQ(pieces_made(), made + 1);
    advance_clock_s(61);
    EXPECT_NE(request("account=40").find("\"pnp\":0,"), std::string::npos);
    const std::string closed = request("account=40");
    EXPECT_EQ(request("account=40"), closed);
    EXPECT_EQ(pieces_made(), made + 2) << "a closed window is kept";
}

// Everything REST keeps shares one budget (rest/kept_cache.h): the style
// sheet kept whole, the extension lists kept piece by piece and their name
// orders.  Within 1 MiB each answer leaves what is kept within it, the
// least recently used going first whatever its kind, and the list just
// answered stays even when it alone is more; the default budget keeps
// every one.
TEST_F(domain_extension_list, one_budget_bounds_the_sheet_the_lists_and_their_orders) {
    forget_kept_lists();
    forget_piece_lists();
    forget_name_orders();
    bind_session(session_level_system_admin, 0, 0);
    constexpr int extensions = 300;
    std::vector<int32_t> domains;
    for (int d = 0; d < 5; ++d) {
        const std::string name = "d" + std::to_string(d) + ".example";
        create_domain({str(name.c_str())});
        domains.push_back(find_domain_exact(str(name.c_str())));
        for (int e = 0; e < extensions; ++e) extension(domains.back(), std::to_string(100 + e).c_str());
    }
    auto list = [&](int32_t in) {
        rest_domain_extensions(*c, in, str("GET"), str());
        return queued_answer().substr(0, 23);
    };
    auto css = [&] {
        rest_system_css(*c, str("GET"));
        return queued_answer().substr(0, 12);
    };
    // Asking `in` again makes `pieces` pieces and `sorts` orders.
    auto asked_again = [&](int32_t in, int64_t pieces, int64_t sorts) {
        const int64_t made = pieces_made(), sorted = name_orders_sorted();
        list(in);
        EXPECT_EQ(pieces_made() - made, pieces);
        EXPECT_EQ(name_orders_sorted() - sorted, sorts);
    };
    constexpr int64_t mib = int64_t{1} << 20;
    setting(setting_rest_cache_size, "1");
    EXPECT_EQ(css(), "200 text/css");
    EXPECT_EQ(kept_list_count(), 1);
    for (int32_t in : domains) {
        EXPECT_EQ(list(in), "200 application/json [{");
        EXPECT_LE(kept_bytes(), mib);
    }
    EXPECT_GT(kept_bytes(), mib / 2);
    EXPECT_EQ(kept_list_count(), 0) << "the sheet, used first, went first";
    asked_again(domains.back(), 0, 0);
    asked_again(domains.front(), extensions, 1);
    EXPECT_LE(kept_bytes(), mib);
    EXPECT_EQ(css(), "200 text/css");
    EXPECT_EQ(kept_list_count(), 1) << "the sheet, just answered, stays";
    // Nothing but the list just answered.
    setting(setting_rest_cache_size, "0");
    asked_again(domains[1], extensions, 1);
    asked_again(domains[1], 0, 0);
    EXPECT_EQ(kept_list_count(), 0);
    asked_again(domains[2], extensions, 1);
    asked_again(domains[1], extensions, 1);
    // The default budget: every one stays.
    setting(setting_rest_cache_size, "48");
    for (int32_t in : domains) list(in);
    EXPECT_GT(kept_bytes(), mib);
    for (int32_t in : domains) asked_again(in, 0, 0);
}

TEST_F(domain_extension_list, only_the_domains_administrators_read_it) {
    log_capture log(log_category::webserver, 4);
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(request("", "POST"), "404  ");
    EXPECT_NE(log.text().find("REST: Unsupported call for domain admins"), std::string::npos);
    bind_session(session_level_domain_admin, 0, other);
    EXPECT_EQ(request(""), "403  ");
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(request(""), "403  ");
}

}  // namespace
