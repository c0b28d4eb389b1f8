// A domain's call objects over verified HTTPS with curl against the server
// program: one paging table over the ten kinds of call-object list, the
// methods they refuse, who of another domain is refused; a user's service
// flags switched by hand, its star codes after the administrator changed
// one, and the audio files and dial-plan templates each domain sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "core/json.h"
#include "rest_over_https.h"

namespace {

constexpr const char* kinds[][2] = {
    {"srvflags", "srvflags"},       {"hoots", "paging"},           {"callingcards", "callingcards"},
    {"orbits", "orbits"},           {"acds", "acds"},              {"hunts", "hunts"},
    {"conferences", "conferences"}, {"attendants", "attendants"}, {"ivrnodes", "ivrnodes"},
    {"colines", "colines"},
};

int32_t lines_trunk = 0;

// Cells of the kind row of the account of "pbx.example" named so.
void set_kind_cells(int32_t domain, const char* name, table_id kind,
                    std::initializer_list<std::pair<const char*, const char*>> cells) {
    const int32_t row = memory_table(table_id::users).get(find_account(domain, str(name)), str("id")).to_int();
    for (const auto& [column, value] : cells) memory_table(kind).set(row, str(column), str(value), db_write::notify);
}

// Twelve accounts of every kind in "pbx.example" ("K1000", "K700", "K801"
// ... "K810" with K 1 to 10 for the kind; CO lines of the trunk "Lines"),
// "K805" disabled; the service flag "night" that 40 may switch;
// "other.example" with its administrator "boss2", extension 40 and nothing
// else; an audio file of each domain and a shared one.  For the calls: the
// desk extensions 42 and 43, orbit 4700 without a reminder, which 40 may
// watch (by default) and 41 may not; agent group 5700 with the agents 42 and 43; hunt
// group 6700 naming 43 in stages 1 and 3, whose night route is 42 while
// "night" is set.
void call_object_rows(int32_t domain, int32_t a40, int32_t a41) {
    int32_t row = 0;
    // CO lines belong to a trunk.
    lines_trunk = add_trunk_row(domain, {{"name", "Lines"}});
    for (int k = 0; k < 10; ++k) {
        const std::string p = std::to_string(k + 1);
        std::vector<std::string> names = {p + "1000", p + "700"};
        for (int n = 801; n <= 810; ++n) names.push_back(p + std::to_string(n));
        for (const std::string& name : names) {
            const int32_t account = kind_account(domain, name.c_str(), kinds[k][0], row);
            if (k == 9) memory_table(table_id::colines).set(row, str("trunk"), str(lines_trunk, 0), db_write::notify);
            if (name == p + "805")
                memory_table(table_id::users).set(account, str("disabled"), str("true"), db_write::notify);
        }
    }
    kind_account(domain, "night", "srvflags", row);
    db_table& flags = memory_table(table_id::srvflags);
    flags.set(row, str("allow_ext"), str("40"), db_write::none);
    flags.set(row, str("state"), str("false"), db_write::notify);
    set_extension_column(a40, "web_pass", "web-40");
    set_extension_column(a41, "web_pass", "web-41");
    add_admin_row("boss", domain, "boss-pw");
    create_domain({str("other.example")});
    const int32_t other = find_domain_exact(str("other.example"));
    add_admin_row("boss2", other, "boss2-pw");
    set_extension_column(real_call_extension(other, "40", "secret40"), "web_pass", "web-o40");
    db_table& audio = memory_table(table_id::audiofiles);
    for (const auto& [name, owner] : {std::pair{"mine.wav", domain}, std::pair{"theirs.wav", other},
                                      std::pair{"shared.wav", 0}}) {
        const int32_t file = audio.new_row(false);
        audio.set(file, str("name"), str(name), db_write::none);
        audio.set(file, str("domain"), owner == 0 ? str() : str(owner, 0), db_write::notify);
    }
    add_desk_extensions(domain, {"42", "43"});
    set_kind_cells(domain, "4700", table_id::orbits, {{"reminder", "false"}});
    set_kind_cells(domain, "5700", table_id::acds, {{"all_agents", "42 43"}});
    set_kind_cells(domain, "6700", table_id::hunts,
                   {{"st1_ext", "43"}, {"st3_ext", "43"}, {"flag", "night"}, {"night", "42"}});
    withhold_permission(domain, "41", "blf");
    withhold_permission(domain, "41", "pickup");
}

json_value parsed(const std::string& answer) { return json_value(str(answer.data(), static_cast<int>(answer.size()))); }

// The "name" members of a list answer, or the answer itself when it is no
// list.
std::string names(const std::string& answer) {
    if (answer.empty() || answer[0] != '[') return answer;
    const json_value list = parsed(answer);
    std::string out;
    for (const json_value& item : list.items())
        out += (out.empty() ? "" : " ") + std::string(item.get_string(str("name")).view());
    return "[" + out + "]";
}

// The calls a user's orbit list shows on orbit 4700.
json_value::item_list parked_on_4700(const std::string& answer) {
    const json_value list = parsed(answer);
    for (const json_value& orbit : list.items())
        if (orbit.get_string(str("name")) == "4700") return orbit.get_array(str("calls")).items();
    return {};
}

class call_object_views : public rest_over_https {
protected:
    // The answer of the administrator's list, polled (10 s at most) until
    // it holds the text; the last answer.
    std::string listed_once(const std::string& path, const std::string& text) {
        std::string answer;
        wait_seen([&] { return (answer = as("boss", "GET", path)).find(text) != std::string::npos; }, 10);
        return answer;
    }
    std::string logs() const { return "\nserver: " + server.call_lines(); }
};

}  // namespace

TEST_F(call_object_views, lists_flags_codes_and_files_of_a_domain) {
    ASSERT_NO_FATAL_FAILURE(start_server("call_object_views", call_object_rows));
    ASSERT_EQ(log_in("boss", "boss@pbx.example", "boss-pw").size(), 22u);
    ASSERT_EQ(log_in("boss2", "boss2@other.example", "boss2-pw").size(), 22u);
    ASSERT_EQ(log_in("u40", "40@pbx.example", "web-40").size(), 22u);
    ASSERT_EQ(log_in("u41", "41@pbx.example", "web-41").size(), 22u);
    ASSERT_EQ(log_in("o40", "40@other.example", "web-o40").size(), 22u);
    ASSERT_EQ(log_in_super("sys").size(), 22u);
    const std::string d = "/rest/domain/pbx.example/";

    // The paging table over the ten kinds.
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(kinds[k][1]);
        const std::string p = std::to_string(k + 1), path = d + kinds[k][1];
        auto listed = [&](std::initializer_list<const char*> suffixes) {
            std::string out;
            for (const char* s : suffixes) out += (out.empty() ? "" : " ") + p + s;
            return "[" + out + "]";
        };
        const std::string first_ten = listed({"1000", "700", "801", "802", "803", "804", "805", "806", "807", "808"});
        const bool flags = k == 0;  // "night" is a flag too
        const std::pair<std::string, std::string> cases[] = {
            {"?size=0", flags ? "13" : "12"},
            {"?page=2&size=10",
             flags ? listed({"809", "810"}).substr(0, listed({"809", "810"}).size() - 1) + " night]"
                   : listed({"809", "810"})},
            {"?page=3&size=10", "[]"},
            {"?page=0&size=10", first_ten},
            {"?size=x", "[]"},
            {"?size=-1&page=5", flags ? "13" : "12"},
            {"?account=" + p + "810", listed({"810"})},
            {"?account=" + p + "999", "[]"},
            {"?account=" + p + "805", "[]"},
        };
        for (const auto& [query, expected] : cases) {
            const std::string answer = as("boss", "GET", path + query);
            if (query.starts_with("?size=-1"))
                EXPECT_EQ(std::to_string(parsed(answer).items().size()), expected);
            else
                EXPECT_EQ(names(answer), expected) << query;
        }
        EXPECT_EQ(as("boss2", "GET", "/rest/domain/other.example/" + std::string(kinds[k][1])), "[]");
        for (const char* method : {"POST", "PUT", "DELETE"}) EXPECT_EQ(status("boss", method, path), "404 0") << method;
        EXPECT_EQ(status("boss2", "GET", path), "403 0");
        EXPECT_EQ(status("u40", "GET", path), "403 0");
    }
    // A CO line that nobody holds and no call occupies.
    EXPECT_EQ(as("boss", "GET", d + "colines?account=10700"),
              R"([{"name":"10700","trunk":")" + std::to_string(lines_trunk) +
                  R"(","type":"","user":"","display":"Lines","calls":0}])");

    // Live calls, with baresip phones.
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    const std::string orbit = d + "orbits?account=4700", mine_orbits = "/rest/user/40@pbx.example/orbits";
    {
        // 40 calls 41, which parks it on 4700 by a transfer to the park
        // code; 42 picks it up with the retrieve code.
        peer_process desk, caller, retriever;
        ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "41", "auto", 60, "", true));
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 1, "40", "manual", 60, "41"));
        ASSERT_TRUE(file_holds(phone_log("41"), "Call established", 10)) << case_file_text(phone_log("41")) << logs();
        EXPECT_EQ(as("boss", "GET", orbit), R"([{"name":"4700","display":"","calls":[]}])");
        phone_console console(console_port(0));
        console.send("/transfer sip:*854700@pbx.example\n");
        const std::string parked = listed_once(orbit, "sip:40@pbx.example");
        EXPECT_NE(parked.find(R"("calls":[")"), std::string::npos) << parked << logs();
        const json_value::item_list calls = parked_on_4700(as("u40", "GET", mine_orbits));
        ASSERT_EQ(calls.size(), 1u) << as("u40", "GET", mine_orbits) << logs();
        EXPECT_NE(calls[0].get_string(str("from")).find("sip:40@pbx.example"), -1);
        EXPECT_NE(calls[0].get_string(str("callerid")).find("sip:40@pbx.example"), -1);
        EXPECT_NE(calls[0].get_string(str("to")).find("sip:41@pbx.example"), -1);
        EXPECT_EQ(calls[0].get_string(str("owner")), "41");
        const int32_t age = calls[0].get_int(str("duration"));
        EXPECT_TRUE(wait_seen([&] {
                        const json_value::item_list now = parked_on_4700(as("u40", "GET", mine_orbits));
                        return now.size() == 1 && now[0].get_int(str("duration")) > age;
                    }, 5).found)
            << "the parked call's duration grows";
        EXPECT_EQ(as("u41", "GET", "/rest/user/41@pbx.example/orbits"), "[]") << "41 may not watch 4700";
        ASSERT_NO_FATAL_FAILURE(start_phone(retriever, 2, "42", "manual", 30, "*864700"));
        EXPECT_TRUE(file_holds(phone_log("42"), "Call established", 10)) << case_file_text(phone_log("42")) << logs();
        EXPECT_EQ(listed_once(orbit, R"("calls":[])"), R"([{"name":"4700","display":"","calls":[]}])") << logs();
        EXPECT_TRUE(parked_on_4700(as("u40", "GET", mine_orbits)).empty());
    }
    {
        // 42 logs out of its agent groups with *65.
        const std::string both = R"("agents":["42","43"],"all_agents":["42","43"])";
        EXPECT_NE(as("boss", "GET", d + "acds?account=5700").find(both), std::string::npos);
        peer_process agent;
        ASSERT_NO_FATAL_FAILURE(start_phone(agent, 3, "42", "manual", 15, "*65"));
        const std::string left = R"("agents":["43"],"all_agents":["42","43"])";
        EXPECT_NE(listed_once(d + "acds?account=5700", left).find(left), std::string::npos) << logs();
    }
    {
        // A call to hunt group 6700 rings 43, named once in its list.
        peer_process member, caller;
        ASSERT_NO_FATAL_FAILURE(start_phone(member, 0, "43", "manual", 30));
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 1, "40", "manual", 30, "6700"));
        EXPECT_TRUE(file_holds(phone_log("43"), "INVITE sip:43", 10)) << case_file_text(phone_log("43")) << logs();
        const std::string ringing = R"("agents":["43"],"calls":1})";
        EXPECT_NE(listed_once(d + "hunts?account=6700", ringing).find(ringing), std::string::npos) << logs();
        caller.stop();
        EXPECT_NE(listed_once(d + "hunts?account=6700", R"("calls":0})").find(R"("calls":0})"), std::string::npos);
    }

    // Service flags of a user: 40 may switch "night", 41 may not.
    const std::string mine = "/rest/user/40@pbx.example/srvflags";
    EXPECT_EQ(as("u40", "GET", mine + "?size=0"), "12");
    EXPECT_NE(as("u40", "GET", mine + "?account=night").find(R"("change":true,"state":false})"), std::string::npos);
    EXPECT_NE(as("u41", "GET", "/rest/user/41@pbx.example/srvflags?account=night").find(R"("change":false)"),
              std::string::npos);
    EXPECT_EQ(as("u40", "POST", mine + "?name=night", R"({"state":"true"})"), "true");
    EXPECT_EQ(as("u40", "POST", mine + "?name=night", R"({"state":"true"})"), "false");
    EXPECT_EQ(as("u40", "POST", mine + "?name=night", R"({"state":false})"), "false");
    EXPECT_EQ(as("u41", "POST", "/rest/user/41@pbx.example/srvflags?name=night", R"({"state":"false"})"), "false");
    EXPECT_NE(as("boss", "GET", d + "srvflags?account=night").find(R"("state":true})"), std::string::npos);
    EXPECT_EQ(status("o40", "POST", mine + "?name=night", R"({"state":"false"})"), "403 0");

    // With "night" set, a call to hunt group 6700 takes its night route to
    // 42.
    {
        peer_process night_desk, member, caller;
        ASSERT_NO_FATAL_FAILURE(start_phone(night_desk, 2, "42", "manual", 30));
        ASSERT_NO_FATAL_FAILURE(start_phone(member, 0, "43", "manual", 30));
        const int rung43 = phone_count("43", "INVITE sip:43");
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 1, "40", "manual", 30, "6700"));
        EXPECT_TRUE(file_holds(phone_log("42"), "INVITE sip:42", 10)) << case_file_text(phone_log("42")) << logs();
        EXPECT_EQ(phone_count("43", "INVITE sip:43"), rung43) << "the day route stays quiet";
    }
    EXPECT_EQ(status("o40", "GET", "/rest/user/40@pbx.example/orbits"), "403 0");
    EXPECT_EQ(as("u40", "GET", "/rest/user/40@pbx.example/orbits").substr(0, 1), "[");

    // Star codes: 62 members; a code the administrator changes.
    const std::string codes = as("u40", "GET", "/rest/user/40@pbx.example/starcodes");
    EXPECT_EQ(parsed(codes).members().size(), 62u) << codes;
    EXPECT_EQ(as("boss", "POST", d + "settings", R"({"code_park":"*99"})"), "{}");
    EXPECT_NE(as("u40", "GET", "/rest/user/40@pbx.example/starcodes").find(R"({"code_park":"*99",)"),
              std::string::npos);
    EXPECT_EQ(status("o40", "GET", "/rest/user/40@pbx.example/starcodes"), "403 0");

    // Audio files: the domain's own, then the shared ones, never another's.
    EXPECT_EQ(names(as("boss", "GET", d + "audiofiles")), "[mine.wav shared.wav]");
    EXPECT_EQ(names(as("boss2", "GET", "/rest/domain/other.example/audiofiles")), "[theirs.wav shared.wav]");
    EXPECT_EQ(parsed(as("sys", "GET", "/rest/system/audiofiles")).items().size(), 3u);
    EXPECT_EQ(status("boss2", "GET", d + "audiofiles"), "403 0");
    const std::string plans = as("boss", "GET", d + "pnp_dialplans");
    EXPECT_EQ(plans.substr(0, 1), "[") << plans;
}
