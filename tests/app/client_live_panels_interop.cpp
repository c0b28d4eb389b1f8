// The live panels in headless Chromium (client_live_panels.py) against the
// server program and baresip: the operator console of 120 (which may pick
// up every extension and see the domain's calls), the agent panel of 130
// and 131 (agents of group 800, a minimum staff of one) and of their
// manager 140 (who may listen to 110 and 130 and sees the domain's calls
// too), the wallboards and group figures, and the front desk of the
// administrator "boss" on the hotel room 150.  baresip 110 (rings until
// answered, 440 Hz), 111 (answers at once, 880 Hz), 112 (660 Hz) and 150
// (rings) register; 110 and 112 take typed commands.  160 has no right on
// anyone.  "b.test" has its own room 250 and administrator.  The browsers'
// microphones are a 550 Hz file.
#include <fstream>

#include "accounts/domain_creation.h"
#include "client_suite.h"

namespace {

int32_t group_of(int32_t domain, const char* name, const id_set& members, std::initializer_list<const char*> rights,
                 const id_set& scope) {
    const int32_t group = new_group(domain, str(name));
    for (const char* right : rights) add_group_permission(group, str(right));
    add_group_members(group, members);
    set_group_access(group, scope);
    return group;
}

void panel_rows(int32_t domain, int32_t, int32_t) {
    add_desk_extensions(domain, {"110", "111", "112", "120", "130", "131", "140", "150", "160"});
    const auto id = [&](const char* name) { return find_account(domain, str(name)); };
    set_extension_cells(domain, "110", {{"display_name", "Ann Desk"}});
    set_extension_cells(domain, "111", {{"display_name", "Ben Desk"}});
    set_extension_cells(domain, "112", {{"display_name", "Cy Caller"}});
    for (const char* user : {"120", "130", "131", "140", "160"})
        set_extension_cells(domain, user, {{"web_pass", std::string("Web-Pass-") + user + "x"}});
    set_extension_cells(domain, "150", {{"euse", "hotel"}});
    // 120 and 140 see the domain's calls; 140 manages 800 and may listen
    // to 110; 160 loses the default "pickup" and "blf" and so watches
    // nobody.
    id_set operators{id("120")};
    operators.insert(id("140"));
    new_public_group(domain, str("operators"), str("viewcalls"), operators);
    int32_t row = 0;
    const int32_t group = kind_account(domain, "800", "acds", row);
    db_table& acds = memory_table(table_id::acds);
    for (const auto& [column, value] : {std::pair{"all_agents", "130 131"}, {"minstaff", "1"}, {"display", "Sales"}})
        acds.set(row, str(column), str(value), db_write::notify);
    group_of(domain, "managers", id_set{id("140")}, {"acd"}, id_set{group});
    id_set listened{id("110")};
    listened.insert(id("130"));
    group_of(domain, "listeners", id_set{id("140")}, {"listen"}, listened);
    group_of(domain, "withheld", id_set{id("160")}, {"pickup", "blf"}, id_set{});
    kind_account(domain, "700", "orbits", row);
    memory_table(table_id::orbits).set(row, str("reminder"), str("false"), db_write::notify);
    db_table& domains = memory_table(table_id::domains);
    for (const auto& [column, value] : {std::pair{"orbits", "700"}, {"code_retrieve", "*86"}, {"code_pickup", "*87"}})
        domains.set(domain, str(column), str(value), db_write::notify);
    add_admin_row("boss", domain, "Boss-Pass-19x");
    create_domain({str("b.test")});
    const int32_t other = find_domain_exact(str("b.test"));
    set_extension_column(real_call_extension(other, "250", "secret250"), "euse", "hotel");
    add_admin_row("bert", other, "Bert-Pass-19x");
}

class client_live_panels : public client_phone_suite {};

}  // namespace

TEST_F(client_live_panels, operators_agents_and_the_front_desk_work_live) {
    ASSERT_NO_FATAL_FAILURE(start_server("client_live_panels", panel_rows));
    peer_process phone110, phone111, phone112, phone150;
    ASSERT_NO_FATAL_FAILURE(start_phone(phone110, 0, "110", "manual", phone_seconds, "", true, 440, 140));
    ASSERT_NO_FATAL_FAILURE(start_phone(phone111, 1, "111", "auto", phone_seconds, "", false, 880, 140));
    ASSERT_NO_FATAL_FAILURE(start_phone(phone112, 2, "112", "manual", phone_seconds, "", true, 660, 140));
    ASSERT_NO_FATAL_FAILURE(start_phone(phone150, 3, "150", "manual", phone_seconds, "", false, 440, 140));
    ASSERT_TRUE(write_tone_wav(server.dir + "/microphone.wav", 550, 140));
    std::ofstream(server.dir + "/phones.json")
        << "{\"110\": {\"dir\": \"" << phone_dir("110") << "\", \"console\": " << console_port(0) << "},"
        << " \"111\": {\"dir\": \"" << phone_dir("111") << "\", \"console\": 0},"
        << " \"112\": {\"dir\": \"" << phone_dir("112") << "\", \"console\": " << console_port(2) << "},"
        << " \"150\": {\"dir\": \"" << phone_dir("150") << "\", \"console\": 0}}";
    run_suite("client_live_panels.py");
}
