// The web client's selection lists, message templates and the dial tests
// on the server program, over verified HTTPS with curl: extensions 201 and
// 202 (members of hunt group 600, ringing four seconds) and 203 of "pbx.example" on baresip
// phones that ring without answering, IVR node 500 whose calls leave over
// the domain's plan to a provider (sipp behind a gateway trunk), the administrator
// "chief" and user 301 of "other.example" with the administrator "boss".
#include <gtest/gtest.h>

#include <string>

#include "../peer_process.h"
#include "accounts/domain_creation.h"
#include "rest_over_https.h"

namespace {

int provider_port = 0;

void lists_rows(int32_t domain, int32_t, int32_t) {
    add_desk_extensions(domain, {"201", "202", "203"});
    set_extension_cells(domain, "201", {{"web_pass", "web-201"}});
    add_ivr_node(domain);
    const int32_t group = create_user(domain, 0, {str("600")}, str("hunts"), true, false).to_int();
    db_table& hunts = memory_table(table_id::hunts);
    const int32_t row = hunts.new_row(false);
    memory_table(table_id::users).set(group, str("id"), str(row, 0), db_write::notify);
    hunts.set(row, str("st1_ext"), str("201 202"), db_write::notify);
    hunts.set(row, str("st1_dur"), str("4"), db_write::notify);
    const std::string provider = "127.0.0.1:" + std::to_string(provider_port);
    add_plan_over_trunk(domain, add_trunk_row(domain, {{"name", "Provider"},
                                                       {"type", "gateway"},
                                                       {"outbound_proxy", provider},
                                                       {"aadr", provider}}));
    add_admin_row("chief", domain, "chief-pw");
    create_domain({str("other.example")});
    const int32_t other = find_domain_exact(str("other.example"));
    add_admin_row("boss", other, "boss-pw");
    set_extension_column(real_call_extension(other, "301", "secret301"), "web_pass", "web-301");
}

class account_lists_dial : public rest_over_https {
protected:
    // The From line of the first INVITE the phone of the extension got
    // after `skip` earlier ones.
    std::string invite_from(const char* extension, int skip = 0) const {
        const std::string traced = case_file_text(phone_log(extension));
        size_t at = traced.find(std::string("INVITE sip:") + extension);
        for (int n = 0; n < skip && at != std::string::npos; ++n)
            at = traced.find(std::string("INVITE sip:") + extension, at + 1);
        if (at == std::string::npos) return "no INVITE";
        const size_t from = traced.find("\nFrom: ", at);
        return from == std::string::npos ? "no From" : traced.substr(from + 1, traced.find('\n', from + 1) - from - 1);
    }
};

}  // namespace

TEST_F(account_lists_dial, lists_templates_and_dial_tests_over_https) {
    if (baresip_modules_dir().empty()) GTEST_FAIL() << "baresip is not installed";
    if (run_command("command -v sipp").empty()) GTEST_FAIL() << "sipp is not installed";
    provider_port = free_port_block(phone_ports_start(), 6, 6);
    ASSERT_NE(provider_port, 0);
    ASSERT_NO_FATAL_FAILURE(
        start_server("account_lists_dial", lists_rows, "<languages_audio>de fr</languages_audio>"));
    ASSERT_EQ(log_in("a", "201@pbx.example", "web-201").size(), 22u);
    ASSERT_EQ(log_in("chief", "chief@pbx.example", "chief-pw").size(), 22u);
    ASSERT_EQ(log_in("boss", "boss@other.example", "boss-pw").size(), 22u);
    ASSERT_EQ(log_in("d", "301@other.example", "web-301").size(), 22u);
    const std::string a = "/rest/domain/pbx.example/account/201/";

    const std::string languages = as("a", "GET", a + "list/list_languages,lang_audio,languages_audio,deflang,prefs.htm");
    EXPECT_NE(languages.find(R"("value":"","selected":"true"},)"), std::string::npos) << languages;
    EXPECT_NE(languages.find(R"("value":"de","selected":"false"},)"), std::string::npos) << languages;
    EXPECT_NE(languages.find(R"("value":"fr","selected":"false"}]})"), std::string::npos) << languages;
    EXPECT_NE(as("a", "GET", a + "list/list_identity").find(R"({"user":"201","userid":")"), std::string::npos);
    EXPECT_EQ(as("a", "GET", a + "list/list_unknown"), "{}");
    EXPECT_EQ(as("a", "GET", a + "msgtempl"), R"({"groups":[],"messages":[]})");
    EXPECT_EQ(as("a", "GET", a + "update_cdrs"), "{}");
    EXPECT_EQ(status("a", "DELETE", a + "list/list_identity"), "404 0");
    EXPECT_EQ(status("a", "GET", a + "list"), "404 0");
    EXPECT_EQ(status("a", "GET", "/rest/domain/pbx.example/account/202/list/list_identity"), "403 0");
    EXPECT_EQ(status("d", "GET", "/rest/domain/pbx.example/account/self/msgtempl"), "403 0");
    EXPECT_EQ(status("d", "GET", "/rest/domain/pbx.example/account/self/list/list_flags,x,y,z"), "403 0");

    peer_process phones[3];
    const char* const extensions[] = {"201", "202", "203"};
    for (int n = 0; n < 3; ++n)
        ASSERT_NO_FATAL_FAILURE(start_phone(phones[n], n, extensions[n], "manual", 90));

    // The hunt group rings both members on behalf of 203, then of an
    // outside number.
    EXPECT_EQ(status("boss", "GET", "/rest/hunt/600@pbx.example/dial/203"), "403 0");
    EXPECT_EQ(status("chief", "POST", "/rest/hunt/600@pbx.example/dial/203"), "404 0");
    EXPECT_EQ(as("chief", "GET", "/rest/hunt/600@pbx.example/dial/203"), "true");
    for (const char* member : {"201", "202"}) {
        ASSERT_TRUE(file_holds(phone_log(member), std::string("INVITE sip:") + member, 15)) << phone_logs();
        EXPECT_NE(invite_from(member).find("<sip:203@pbx.example>"), std::string::npos) << invite_from(member);
    }
    ASSERT_TRUE(file_holds(phone_log("201"), "CANCEL sip:201", 15)) << phone_logs();
    EXPECT_EQ(as("chief", "GET", "/rest/hunt/600@pbx.example/dial/5551234"), "true");
    ASSERT_TRUE(wait_seen([&] { return invite_from("202", 1) != "no INVITE"; }, 15).found) << phone_logs();
    EXPECT_NE(invite_from("202", 1).find("<sip:5551234@pbx.example>"), std::string::npos) << invite_from("202", 1);

    // The IVR node calls an outside number with its own identity; the
    // provider turns it down.
    const std::string busy = sipp_scenario(
        "provider", "  <recv request=\"INVITE\"><action><ereg regexp=\"sip:500@\" search_in=\"hdr\" "
                    "header=\"From:\" check_it=\"true\" assign_to=\"f\"/></action></recv>\n"
                    "  <Reference variables=\"f\"/>\n" +
                        send_response({.status = "486 Busy Here", .to_tag = "far"}) + "  <recv request=\"ACK\"/>\n");
    FILE* provider = start_sipp("provider", "provider", "sip:pbx.example", busy, "", provider_port);
    ASSERT_TRUE(wait_seen([&] { return real_call_udp_bound(provider_port); }, 10).found) << "sipp did not start";
    EXPECT_EQ(status("boss", "GET", "/rest/ivrnode/500@pbx.example/dial/5551234"), "403 0");
    EXPECT_EQ(as("chief", "GET", "/rest/ivrnode/500@pbx.example/dial/5551234"), "true");
    EXPECT_EQ(sipp_finished(provider), 0) << sipp_log("provider");
}
