// The domain administrators' routing screens in headless Chromium
// (client_routing.py), with sipp as the provider on 127.0.0.2 (a
// registrar that checks the digest, and the far end of outside calls)
// and baresip as extensions 101 and 102: a trunk made and changed in the
// editor registers with the typed password, its state polled in the list,
// Register now, enable and disable; another domain's global trunk read
// only; a dial plan whose rules send 101's call out with the replaced
// number or refuse it, its CSV import and its refusals; inbound numbers
// added and assigned (a call to one rings 101); emergency locations; the
// screens in German; and
// the refusals of a user, of another domain's administrator and of a
// domain whose administrators may not write trunks.
#include <fstream>

#include "client_suite.h"

namespace {

// "boss" administers pbx.test with extensions 101 and 102 (baresip
// phones, passwords "secret101" and "secret102") and a hunt group whose
// only name is the number 4930777; "chief" administers other.test, whose
// trunk "Shared" is global and "Private" its own.
void routing_rows(int32_t domain, int32_t, int32_t) {
    add_desk_extensions(domain, {"101", "102"});
    set_extension_cells(domain, "101", {{"web_pass", "Web-Pass-101x"}});
    add_admin_row("boss", domain, "Boss-Pass-19x");
    int32_t row = 0;
    kind_account(domain, "4930777", "hunts", row);
    db_table& aliases = memory_table(table_id::user_alias);
    aliases.set(aliases.find2(str("domain"), str(domain, 0), str("name"), str("4930777")), str("type"), str("did"),
                db_write::notify);
    create_domain({str("other.test")});
    const int32_t other = find_domain_exact(str("other.test"));
    add_admin_row("chief", other, "Chief-Pass-23y");
    add_trunk_row(other, {{"name", "Shared"}, {"type", "gateway"}, {"global", "true"}, {"outbound_proxy", "192.0.2.9"}});
    add_trunk_row(other, {{"name", "Private"}, {"type", "gateway"}});
}

class client_routing : public client_phone_suite {
protected:
    void SetUp() override {
        client_phone_suite::SetUp();
        if (IsSkipped()) return;
        if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    }
};

}  // namespace

TEST_F(client_routing, trunks_dial_plans_numbers_locations) {
    ASSERT_NO_FATAL_FAILURE(start_server("client_routing", routing_rows));
    peer_process phone101;
    ASSERT_NO_FATAL_FAILURE(start_phone(phone101, 0, "101", "auto", phone_seconds, "", true, 0, 2));
    peer_process phone102;
    ASSERT_NO_FATAL_FAILURE(start_phone(phone102, 1, "102", "auto", phone_seconds, "", true, 0, 2));
    // Where the script finds 101's log and console.
    std::ofstream(server.dir + "/phones.json")
        << "{\"101\": {\"dir\": \"" << phone_dir("101") << "\", \"console\": " << console_port(0) << "}}";
    run_suite("client_routing.py");
}
