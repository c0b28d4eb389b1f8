// A domain's extensions, registrations and phones over verified HTTPS with
// curl against the server program: the extension table's paging table over
// 25 extensions, contacts added by hand and the ones refused, the domain's
// registration summary without a choice, the phones by MAC address with a
// renewed provisioning password, check-sync and the resynchronisation, and
// who of another domain is refused; then baresip phones of 40 and 41 that
// register with digest: their bindings and registration counts, 41's
// do-not-disturb by star code, the check-sync NOTIFYs a phone receives (the
// domain's to both, and not the one named by another account), and 41's
// history once its phone has unregistered.
#include <gtest/gtest.h>

#include <string>

#include "accounts/domain_creation.h"
#include "accounts/account_lookup.h"
#include "core/json.h"
#include "rest_over_https.h"

namespace {

// 23 more extensions in "pbx.example" (25 with 40 and 41; "2", "10" and
// "100" among them, 101 keeps no phones), its administrator "boss", a
// phone of each domain, and "other.example" with its administrator
// "boss2"; 40's web password is "web-40".
void phone_rows(int32_t domain, int32_t a40, int32_t) {
    for (const char* name : {"2", "10", "100"}) real_call_extension(domain, name, "secret-x");
    for (int n = 101; n <= 120; ++n) real_call_extension(domain, std::to_string(n).c_str(), "secret-x");
    set_extension_column(find_account(domain, str("101")), "euse", "noreg");
    set_extension_column(a40, "web_pass", "web-40");
    set_extension_column(find_account(domain, str("41")), "web_pass", "web-41");
    mkdir("audio_en", 0755);
    write_tone_wav("audio_en/code_dnde.wav", 600, 1);
    add_admin_row("boss", domain, "boss-pw");
    create_domain({str("other.example")});
    const int32_t other = find_domain_exact(str("other.example"));
    add_admin_row("boss2", other, "boss2-pw");
    db_table& macs = memory_table(table_id::macs);
    for (const auto& [mac, d] : {std::pair{"0004f2000001", domain}, std::pair{"0004f2000009", other}}) {
        const int32_t row = macs.new_row(false);
        macs.set(row, str("adr"), str(mac), db_write::none);
        macs.set(row, str("domain"), str(d, 0), db_write::notify);
    }
}

json_value parsed(const std::string& answer) { return json_value(str(answer.data(), static_cast<int>(answer.size()))); }

size_t items(const std::string& answer) { return parsed(answer).items().size(); }

// The binding of a list of registrations whose contact names the port.
json_value binding_at(const std::string& answer, int port) {
    const json_value list = parsed(answer);
    for (const json_value& item : list.items())
        if (std::string(item.get_string(str("contact")).view()).find(":" + std::to_string(port)) != std::string::npos)
            return item;
    return json_value();
}

class domain_phones : public rest_over_https {};

}  // namespace

TEST_F(domain_phones, extensions_registrations_and_phones_of_a_domain) {
    ASSERT_NO_FATAL_FAILURE(start_server("domain_phones", phone_rows));
    ASSERT_EQ(log_in("boss", "boss@pbx.example", "boss-pw").size(), 22u);
    ASSERT_EQ(log_in("boss2", "boss2@other.example", "boss2-pw").size(), 22u);
    ASSERT_EQ(log_in("u40", "40@pbx.example", "web-40").size(), 22u);
    ASSERT_EQ(log_in_super("sys").size(), 22u);
    const std::string d = "/rest/domain/pbx.example/";

    // The extension table.
    const std::string list = d + "extensions";
    EXPECT_EQ(as("boss", "GET", list + "?size=0"), "25");
    EXPECT_EQ(as("boss", "GET", list + "?size=0&account=40"), "25");
    EXPECT_EQ(items(as("boss", "GET", list)), 25u);
    EXPECT_EQ(as("boss", "GET", list + "?page=2"), "[]");
    EXPECT_EQ(as("boss", "GET", list + "?size=x"), "[]");
    EXPECT_EQ(items(as("boss", "GET", list + "?size=-3")), 25u);
    const std::string first = as("boss", "GET", list + "?page=0&size=3");
    const size_t at10 = first.find("\"name\":\"10\""), at100 = first.find("\"name\":\"100\""),
                 at101 = first.find("\"name\":\"101\"");
    EXPECT_TRUE(at10 < at100 && at100 < at101 && at101 != std::string::npos) << first;
    EXPECT_EQ(items(as("boss", "GET", list + "?page=9&size=3")), 1u);
    EXPECT_EQ(as("boss", "GET", list + "?page=10&size=3"), "[]");
    EXPECT_EQ(items(as("boss", "GET", list + "?account=40&page=3&size=5")), 1u);
    EXPECT_EQ(status("boss2", "GET", list), "403 0");
    EXPECT_EQ(status("u40", "GET", list), "403 0");

    // Contacts by hand.
    const std::string mine = "/rest/user/40@pbx.example/registration";
    EXPECT_EQ(as("u40", "POST", mine, R"({"adr":"sip:desk@127.0.0.1:5099"})"), "true");
    EXPECT_EQ(as("u40", "POST", mine, R"({"adr":"sip:desk@127.0.0.1:5098","event":"Dialog"})"), "true");
    EXPECT_EQ(as("u40", "POST", mine, R"({"adr":"file:/x"})"), "false");
    EXPECT_EQ(as("u40", "POST", mine, "{\"adr\":\"sip:a@b\\r\\nVia: x\"}"), "false");
    const std::string contacts = as("u40", "GET", mine);
    EXPECT_NE(contacts.find(R"("event":"REGISTER","to":"40","adr":"","contact":"sip:desk@127.0.0.1:5099","user-agent":"","duration":""})"),
              std::string::npos) << contacts;
    EXPECT_NE(contacts.find(R"("event":"dialog")"), std::string::npos) << contacts;
    EXPECT_EQ(items(contacts), 2u) << contacts;
    EXPECT_EQ(status("boss", "POST", "/rest/user/101@pbx.example/registration", R"({"adr":"sip:x@127.0.0.1"})"),
              "404 0");
    EXPECT_EQ(status("boss2", "GET", mine), "403 0");

    // The summary of no chosen extension.
    EXPECT_EQ(as("boss", "GET", d + "reghist?duration=60"), R"({"registered":true,"extensions":{}})");
    EXPECT_EQ(status("boss2", "GET", "/rest/user/40@pbx.example/reghist?format=raw"), "403 0");

    // Phones: a new password, shown to the system administrator only; the
    // other domain's phone stays.
    EXPECT_EQ(as("boss", "POST", d + "macs", R"({"mac":"0004f2000001","password":true,"vendor":"Snom"})"), "true");
    EXPECT_EQ(as("boss", "POST", d + "macs", R"({"mac":"0004f2000009","password":false})"), "false");
    const std::string listed = as("boss", "GET", d + "macs?adr=0004f2000001");
    EXPECT_EQ(listed.find("password"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"("vendor":"Snom")"), std::string::npos) << listed;
    const std::string single = as("sys", "GET", d + "macs?adr=0004f2000001");
    const json_value phone(str(single.data(), static_cast<int>(single.size())));
    EXPECT_EQ(phone.get_string(str("password")).length(), 16) << single;
    EXPECT_EQ(status("sys", "GET", d + "macs?adr=0004f2000009").substr(0, 3), "200");
    EXPECT_EQ(status("sys", "GET", d + "macs?adr=0004f20000ff"), "404 0");

    // Check-sync and the resynchronisation.
    EXPECT_EQ(as("u40", "GET", "/rest/user/40@pbx.example/check-sync?reboot=1"), "true");
    EXPECT_EQ(as("boss", "GET", d + "check-sync"), "true");
    EXPECT_EQ(as("boss", "POST", d + "syncrpc"), "true");
    EXPECT_EQ(as("u40", "POST", "/rest/user/40@pbx.example/syncrpc"), "true");
    EXPECT_EQ(as("sys", "POST", "/rest/system/syncrpc"), "true");
    EXPECT_EQ(status("boss", "GET", d + "syncrpc"), "404 0");
    EXPECT_EQ(status("boss2", "POST", d + "syncrpc"), "403 0");
    EXPECT_EQ(status("boss", "POST", "/rest/system/syncrpc"), "403 0");

    // Real phones.
    ASSERT_EQ(log_in("u41", "41@pbx.example", "web-41").size(), 22u);
    peer_process phone40, phone41, dialer41;
    ASSERT_NO_FATAL_FAILURE(start_phone(phone40, 0, "40", "manual", 90));
    ASSERT_NO_FATAL_FAILURE(start_phone(phone41, 1, "41", "manual", 20));
    // 40's phone and its contact by hand.
    for (const auto& [name, regs] : {std::pair{"40", R"("regs":2,)"}, std::pair{"41", R"("regs":1,)"}}) {
        const std::string row = as("boss", "GET", list + "?account=" + name);
        EXPECT_NE(row.find(regs), std::string::npos) << row;
    }
    const json_value bound40 = binding_at(as("u40", "GET", mine), phone_block);
    EXPECT_EQ(bound40.get_string(str("event")), "REGISTER");
    EXPECT_GT(bound40.get_string(str("duration")).to_int(), 0);
    const json_value bound41 = binding_at(as("u41", "GET", "/rest/user/41@pbx.example/registration"), phone_block + 12);
    ASSERT_GT(bound41.get_int(str("id")), 0);

    // The domain form reaches the phone of every enabled extension.
    EXPECT_EQ(as("boss", "GET", d + "check-sync"), "true");
    EXPECT_TRUE(wait_seen([&] { return phone_count("40", "Event: check-sync\r") >= 1 &&
                                       phone_count("41", "Event: check-sync\r") >= 1; }, 10).found)
        << case_file_text(phone_log("40")) << case_file_text(phone_log("41"));

    // Do-not-disturb by star code.
    const std::string dnd_code(memory_table(table_id::domains).get(find_domain_exact(str("pbx.example")),
                                                                   str("code_dnde")).view());
    ASSERT_NO_FATAL_FAILURE(start_phone(dialer41, 2, "41", "manual", 15, dnd_code));
    EXPECT_TRUE(wait_seen([&] { return as("boss", "GET", list + "?account=41").find(R"("dnd":true)") !=
                                       std::string::npos; }, 20).found)
        << as("boss", "GET", list + "?account=41") << server.call_lines();

    // Check-sync: the plain form and the restart form reach 40's phone; a
    // registration of 41 named by 40 gets nothing.
    const std::string phone40_log = phone_log("40");
    EXPECT_EQ(as("u40", "GET", "/rest/user/40@pbx.example/check-sync"), "true");
    EXPECT_TRUE(wait_seen([&] { return phone_count("40", "Event: check-sync\r") >= 2; }, 10).found)
        << case_file_text(phone40_log);
    EXPECT_EQ(as("u40", "GET", "/rest/user/40@pbx.example/check-sync?reboot=true"), "true");
    EXPECT_TRUE(file_holds(phone40_log, "Event: check-sync;reboot=true", 10)) << case_file_text(phone40_log);
    const int notices41 = phone_count("41", "NOTIFY sip:");
    EXPECT_EQ(as("u40", "GET", "/rest/user/40@pbx.example/check-sync?id=" + std::to_string(bound41.get_int(str("id")))),
              "true");
    EXPECT_EQ(as("u40", "GET", "/rest/user/40@pbx.example/check-sync"), "true");
    EXPECT_TRUE(wait_seen([&] { return phone_count("40", "Event: check-sync\r") >= 3; }, 10).found);
    EXPECT_EQ(phone_count("41", "NOTIFY sip:"), notices41) << case_file_text(phone_log("41"));

    // 41's phone quits and unregisters: its history shows both changes.
    for (int n = 0; n < 300 && phone41.running(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(wait_seen([&] { return as("u41", "GET", "/rest/user/41@pbx.example/reghist?format=raw")
                                           .find(R"("registered":false)") != std::string::npos; }, 10).found);
    const json_value raw = parsed(as("u41", "GET", "/rest/user/41@pbx.example/reghist?format=raw"));
    ASSERT_GE(raw.items().size(), 2u);
    EXPECT_TRUE(raw.items()[raw.items().size() - 2].get_bool(str("registered")));
    EXPECT_NE(raw.items()[raw.items().size() - 2].get_string(str("ua")).find("baresip"), -1);
    const json_value summary = parsed(as("u41", "GET", "/rest/user/41@pbx.example/reghist?format=summary&duration=3600"));
    EXPECT_FALSE(summary.get_bool(str("registered")));
    EXPECT_GT(summary.get_int(str("total")), 0);
    EXPECT_EQ(status("boss2", "GET", "/rest/user/41@pbx.example/reghist?format=raw"), "403 0");
}
