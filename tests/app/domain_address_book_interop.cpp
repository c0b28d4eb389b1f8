// The domain's shared address book of the server program, over HTTPS with
// curl: the administrator of "pbx.example" fills, pages, searches, edits
// and empties it; a speed dial posted again moves; an extension with
// "adrbook" may use the book, one without it or of "other.example" may
// not; and a call from a provider (sipp over a gateway trunk) whose number
// is in the book shows the entry's name to the called baresip phone.
#include <gtest/gtest.h>

#include <string>

#include "extension_caller.h"
#include "accounts/domain_creation.h"
#include "rest_over_https.h"

namespace {

int provider_port = 0;  // the provider's sipp: SIP, then its media

// "boss" administers "pbx.example"; 40 holds "adrbook" (41 does not: the
// group claims it), 40 has a personal entry; "other.example" has its
// administrator "other" and an entry of its own; calls from the provider
// go to 40.
void book_rows(int32_t domain, int32_t a40, int32_t a41) {
    add_admin_row("boss", domain, "boss-pw");
    set_extension_column(a40, "web_pass", "web-40");
    set_extension_column(a41, "web_pass", "web-41");
    auto add = [](table_id t, std::initializer_list<std::pair<const char*, std::string>> cells) {
        db_table& table = memory_table(t);
        int32_t row = table.new_row(false);
        for (const auto& [column, value] : cells) table.set(row, str(column), str(value.c_str()), db_write::none);
        table.write_row(row, true);
        return row;
    };
    int32_t group = add(table_id::groups, {{"domain", std::to_string(domain)}, {"scope", "public"}});
    add(table_id::group_permissions, {{"ref", std::to_string(group)}, {"name", "adrbook"}});
    add(table_id::group_members, {{"ref", std::to_string(group)}, {"user", std::to_string(a40)}});
    add(table_id::adrbook, {{"domain", std::to_string(domain)}, {"user", std::to_string(a40)}, {"first", "Mine"}});
    create_domain({str("other.example")});
    int32_t other = find_domain_exact(str("other.example"));
    add_admin_row("other", other, "other-pw");
    add(table_id::adrbook, {{"domain", std::to_string(other)}, {"first", "Theirs"}});
    add_gateway_trunk(domain, "carrier", provider_port, "40");
    memory_table(table_id::users).set(a40, str("ani"), str("+15550140"), db_write::notify);
    memory_table(table_id::users).set(a41, str("ani"), str("Main:+1-555-0141 x:y:+15550199"), db_write::notify);
    int32_t o40 = real_call_extension(other, "40", "secret-o40");
    memory_table(table_id::users).set(o40, str("ani"), str("+15550177"), db_write::notify);
}

class domain_address_book : public rest_over_https {
protected:
    void SetUp() override {
        provider_port = free_port_block(phone_ports_start(), 6, 6);
        ASSERT_NE(provider_port, 0) << "no free local ports";
        ASSERT_NO_FATAL_FAILURE(
            start_server("domain_address_book", book_rows, "<log_event_webserver>5</log_event_webserver>"));
        ASSERT_EQ(log_in("boss", "boss@pbx.example", "boss-pw").size(), 22u);
        ASSERT_EQ(log_in("other", "other@other.example", "other-pw").size(), 22u);
        ASSERT_EQ(log_in("u40", "40@pbx.example", "web-40").size(), 22u);
        ASSERT_EQ(log_in("u41", "41@pbx.example", "web-41").size(), 22u);
    }
    static std::string firsts(const std::string& answer) {
        std::string out;
        for (size_t at = answer.find("\"first\":\""); at != std::string::npos; at = answer.find("\"first\":\"", at + 1))
            out += (out.empty() ? "" : " ") + answer.substr(at + 9, answer.find('"', at + 9) - at - 9);
        return out;
    }
    static std::string id_of(const std::string& answer, const std::string& first) {
        size_t at = answer.rfind("{\"id\":", answer.find("\"first\":\"" + first + "\""));
        return at == std::string::npos ? "" : answer.substr(at + 6, answer.find(',', at) - at - 6);
    }
    const std::string book = "/rest/domain/pbx.example/adrbook";
};

}  // namespace

TEST_F(domain_address_book, administrators_fill_page_edit_and_empty_the_book) {
    for (int i = 1; i <= 12; ++i) {
        std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        EXPECT_EQ(as("boss", "POST", book,
                     R"({"first":"n)" + n + R"(","last":"Doe","number":"+1 555 01)" + n + R"(","category":")" +
                         (i % 2 ? "odd" : "even") + "\"}"),
                  "true");
    }
    EXPECT_EQ(firsts(as("boss", "GET", book + "?page=1&length=0")), "n01 n02 n03 n04 n05 n06 n07 n08 n09 n10");
    EXPECT_EQ(firsts(as("boss", "GET", book + "?page=2&length=5")), "n06 n07 n08 n09 n10");
    EXPECT_EQ(firsts(as("boss", "GET", book + "?search=5550111")), "n11");
    EXPECT_EQ(as("boss", "GET", book + "?categories=1"), R"(["even","odd"])");

    // An update, and a speed dial taken from the entry that held it.
    std::string page = as("boss", "GET", book + "?length=20");
    const std::string n01 = id_of(page, "n01"), n02 = id_of(page, "n02");
    ASSERT_FALSE(n01.empty() || n02.empty()) << page;
    as("boss", "PUT", book, R"({"adrbook":")" + n01 + R"(","first":"Ann","last":"Lee","number":"+15550100","speed":"*7"})");
    as("boss", "POST", book, R"({"adrbook":")" + n02 + R"(","first":"n02","speed":"*7"})");
    const std::string edit = "/rest/domain/pbx.example/edit_adrbook/";
    std::string ann = as("boss", "GET", edit + n01);
    EXPECT_NE(ann.find(R"("first":"Ann")"), std::string::npos) << ann;
    EXPECT_NE(ann.find(R"("speed":"")"), std::string::npos) << ann;
    EXPECT_NE(as("boss", "GET", edit + n02).find(R"("speed":"*7")"), std::string::npos);
    EXPECT_EQ(server.log_count_within("Setting speed dial number: *7 is ambiguous, erasing old entry", 5), 1);

    // Every column; the number as typed and normalised; "dnc" as a string.
    EXPECT_EQ(ann.substr(0, 10), R"({"agent":")") << ann;
    EXPECT_EQ(as("boss", "POST", edit + n02, R"({"number":"+1 (555) 0102","dnc":"true"})"), "true");
    std::string n02_row = as("boss", "GET", edit + n02);
    for (const char* cell : {R"("display_number":"+1 (555) 0102")", R"("number":"+15550102")", R"("dnc":"false")"})
        EXPECT_NE(n02_row.find(cell), std::string::npos) << cell << " " << n02_row;
    std::string theirs = as("other", "GET", "/rest/domain/other.example/adrbook");
    const std::string their_id = id_of(theirs, "Theirs");
    ASSERT_FALSE(their_id.empty()) << theirs;
    EXPECT_EQ(status("boss", "GET", edit + their_id), "404 0");
    EXPECT_EQ(status("boss", "GET", edit + "99999"), "404 0");
    EXPECT_GE(server.log_count_within("REST: Unsupported call for domain edit adrbook", 5), 1);

    // Extensions: 40 with "adrbook", 41 without, the other domain's
    // administrator; 40 cannot reach a personal entry through the book.
    EXPECT_EQ(firsts(as("u40", "GET", book + "?length=1")), "Ann");
    EXPECT_EQ(status("u40", "GET", edit + n01), "403 0");
    EXPECT_EQ(status("u41", "GET", book), "403 0");
    EXPECT_EQ(status("other", "GET", book), "403 0");
    EXPECT_EQ(status("other", "DELETE", book), "403 0");
    std::string rows = as("boss", "GET", "/rest/domain/pbx.example/edit_adrbook/1");
    const std::string mine = rows.find(R"("first":"Mine")") != std::string::npos ? "1" : "";
    ASSERT_EQ(mine, "1") << rows;
    // A save that names no entry of the book stores nothing and says so.
    EXPECT_EQ(as("u40", "POST", book, R"({"adrbook":"1","first":"Changed"})"), "false");
    EXPECT_EQ(as("boss", "POST", book, R"({"adrbook":")" + their_id + R"(","first":"Changed"})"), "false");
    EXPECT_NE(as("boss", "GET", edit + "1").find(R"("first":"Mine")"), std::string::npos);

    // A provider's call from Ann's number names her on 40's phone.
    peer_process phone;
    ASSERT_NO_FATAL_FAILURE(start_phone(phone, 0, "40", "auto", 60));
    FILE* provider = start_sipp("provider", "caller", "40@pbx.example",
                                ext_scenario(provider_caller_scenario("40", "40", 1000)), "", provider_port);
    EXPECT_EQ(sipp_finished(provider), 0) << sipp_log("provider");
    EXPECT_TRUE(file_holds(phone_log("40"), "\"Ann Lee\"", 10)) << case_file_text(phone_log("40"));
    phone.stop();

    // Emptying leaves the personal book and the other domain's.
    EXPECT_EQ(as("boss", "DELETE", book), "true");
    EXPECT_EQ(as("boss", "GET", book), "[]");
    EXPECT_NE(as("boss", "GET", edit + "1").find(R"("first":"Mine")"), std::string::npos);
    EXPECT_EQ(firsts(as("other", "GET", "/rest/domain/other.example/adrbook")), "Theirs");
}

// Caller IDs that user 41 may choose by the domain's policy, through its
// settings; and the billing resource without a billing script.
TEST_F(domain_address_book, caller_ids_by_policy_and_billing_without_a_script) {
    ASSERT_EQ(log_in_super("sys").size(), 22u);
    const std::string settings = "/rest/domain/pbx.example/account/41/user_settings";
    auto policy = [&](const std::string& name) {
        EXPECT_EQ(as("sys", "POST", "/rest/domain/pbx.example/settings", R"({"anipolicy":")" + name + "\"}"), "{}");
    };
    auto stored = [&](const char* name) { return as("u41", "GET", settings + "?name=" + name); };
    struct {
        const char* policy;
        const char* value;
        bool taken;
    } cases[] = {
        {"own", "+15550199", false},     // an entry with two colons
        {"own", "+15550140", false},     // another extension's
        {"own", "+1 555-0141", true},    // the own "text:number", typed otherwise
        {"domain", "+15550177", false},  // an extension of another domain
        {"domain", "+15550140", true},   // another extension of the domain
        {"nanpa", "+1555010200", false},
        {"nanpa", "+445550102000", false},
        {"nanpa", "+15550102000", true},
        {"", "+15550140", false},
    };
    for (const auto& t : cases) {
        policy(t.policy);
        const std::string before = stored("ani");
        EXPECT_EQ(as("u41", "POST", settings,
                     R"({"table":"users","settings":[{"name":"ani","value":")" + std::string(t.value) +
                         R"("},{"name":"department","value":")" + t.policy + t.value + "\"}]}"),
                  "{}");
        const std::string after = stored("ani");
        EXPECT_EQ(after != before, t.taken) << t.policy << " " << t.value << ": " << before << " -> " << after;
        EXPECT_NE(stored("department").find(std::string(t.policy) + t.value), std::string::npos) << t.value;
    }

    // Billing: the domain's administrator reads that no bill is made (no
    // content) and is told that no script answers a change; another
    // domain's administrator and an extension are refused.
    const std::string billing = "/rest/domain/pbx.example/billing";
    EXPECT_EQ(status("boss", "GET", billing), "204 0");
    EXPECT_EQ(status("boss", "POST", billing, "{}"), "501 0");
    EXPECT_EQ(status("other", "GET", billing), "403 0");
    EXPECT_EQ(status("u40", "POST", billing, "{}"), "403 0");
}
