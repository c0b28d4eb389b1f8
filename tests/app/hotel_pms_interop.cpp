// The hotel PMS link of the server program against the python3 PMS
// (tests/interfaces/pms_peer.py).  Extension 201 is a checked-in room of a
// domain linked to the PMS: its sipp phone dials the room-status and
// do-not-disturb star codes, and the PMS receives the postings in the
// domain's variant (for the link records it also checks the room out over
// the link); its baresip phone calls an outside number over a trunk whose
// far end is a sipp that answers and hangs up, and the PMS receives the
// call's charge.  The cases skip without sipp, sox, baresip or python3.
#include <gtest/gtest.h>

#include <string>

#include "../interfaces/pms_peer_control.h"
#include "../web/sipp_messages.h"
#include "accounts/account_lookup.h"
#include "core/encoding.h"
#include "phone_set.h"
#include "starcode_phone.h"

namespace {

// The variant and the PMS's port that the rows link the domain to.
const char* pms_variant = "gcpabx";
int pms_port = 0;

void link_domain(int32_t domain) {
    db_table& domains = memory_table(table_id::domains);
    domains.set(domain, str("uhll_adr"), str(("127.0.0.1:" + std::to_string(pms_port)).c_str()), db_write::notify);
    domains.set(domain, str("uhll_type"), str(pms_variant), db_write::notify);
    domains.set(domain, str("uhll_dmm"), str("ABC"), db_write::notify);
}

void pms_room_rows(int32_t domain, int32_t a, int32_t b) {
    starcode_rows(domain, a, b);
    set_extension_column(find_account(domain, str("201")), "checked_in", "true");
    link_domain(domain);
}

// The trunk's far end.
int carrier_port = 0;

// Room 201 in a domain of country 1, area 212, whose calls go out over a
// gateway trunk to the carrier's sipp.
void pms_call_rows(int32_t domain, int32_t, int32_t) {
    set_extension_column(real_call_extension(domain, "201", "secret201"), "checked_in", "true");
    db_table& domains = memory_table(table_id::domains);
    domains.set(domain, str("country_code"), str("1"), db_write::notify);
    domains.set(domain, str("area_code"), str("212"), db_write::notify);
    const std::string carrier = "127.0.0.1:" + std::to_string(carrier_port);
    add_plan_over_trunk(
        domain,
        add_trunk_row(domain,
                      {{"name", "carrier"}, {"type", "gateway"}, {"outbound_proxy", carrier}, {"aadr", carrier}}));
    link_domain(domain);
}

std::string frame_text(const std::string& hex) {
    str bytes = hex_decode(str(hex.c_str()));
    return bytes.empty() ? hex : std::string(bytes.view());
}

class hotel_room : public starcode_phone {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(claim_peers());
        if (run_command("command -v python3").empty()) GTEST_SKIP() << "python3 is not installed";
        ASSERT_TRUE(pms.start(variant()));
        pms_variant = variant();
        pms_port = pms.port;
        ASSERT_NO_FATAL_FAILURE(start_server("", pms_room_rows));
        // The server links the domain at start.
        ASSERT_EQ(pms.ask("accept"), "accepted") << server.lines_with("PMS");
    }
    virtual const char* variant() const { return "gcpabx"; }
    std::string next_frame() { return frame_text(pms.ask("frames 1")); }

    pms_peer_control pms;
};

class hotel_room_uhll : public hotel_room {
protected:
    const char* variant() const override { return "uhll"; }
};

class hotel_call : public phone_set {
protected:
    void SetUp() override {
        for (const char* tool : {"sipp", "baresip", "python3", "sox"})
            if (run_command(std::string("command -v ") + tool).empty()) GTEST_SKIP() << tool << " is not installed";
        if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip's modules are not installed";
        ASSERT_TRUE(pms.start(variant()));
        pms_variant = variant();
        pms_port = pms.port;
        carrier_port = free_port_block(phone_ports_start(), 8, 8);
        ASSERT_NE(carrier_port, 0);
        ASSERT_TRUE(server.start(std::string("hotel_call_") + variant(), real_call_server_port(6), pms_call_rows))
            << case_file_text(server.dir + "/server.log");
        ASSERT_EQ(pms.ask("accept"), "accepted") << server.lines_with("PMS");
    }
    virtual const char* variant() const { return "gcpabx"; }
    // Room 201 calls the number; the carrier answers and hangs up after a
    // second and a half.  The frame the PMS receives next, as text.
    std::string call_out(const std::string& number) {
        std::ofstream(server.dir + "/carrier.xml")
            << sipp_answering_phone("carrier", "  <pause milliseconds=\"1500\"/>\n");
        FILE* carrier = popen(
            ("sipp -sf " + server.dir + "/carrier.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(carrier_port) +
             " -mp " + std::to_string(carrier_port + 2) + " 127.0.0.1:" + std::to_string(server.port) +
             " -nostdin -timeout 40s -recv_timeout 30000 -trace_err -error_file " + server.dir +
             "/carrier_errors.log >/dev/null 2>&1; echo $?")
                .c_str(),
            "r");
        for (int n = 0; n < 100 && !udp_port_bound(carrier_port); ++n) usleep(50000);
        peer_process phone;
        start_phone(phone, 0, "201", "manual", 20, number);
        EXPECT_EQ(sipp_finished(carrier), 0)
            << "the carrier answered and hung up" << case_file_text(server.dir + "/carrier_errors.log")
            << server.call_lines() << phone_logs();
        EXPECT_TRUE(call_ended(1)) << server.call_lines();
        return frame_text(pms.ask("frames 1"));
    }

    pms_peer_control pms;
};

class hotel_call_uhll : public hotel_call {
protected:
    const char* variant() const override { return "uhll"; }
};

}  // namespace

// The charge of the room's outside call reaches the PMS as PS: date, the
// number in local form, duration, the local class, "C", the room, the
// charge and the time.
TEST_F(hotel_call, a_rooms_outside_call_is_posted_as_a_charge_record) {
    ASSERT_EQ(frame_text(pms.ask("frames 1")).substr(0, 5), "LS|DA");
    const std::string posted = call_out("+12125550100");
    const std::string start = "PS|DA";
    ASSERT_EQ(posted.substr(0, start.size()), start) << posted << server.lines_with("PMS");
    EXPECT_NE(posted.find("|DD2125550100|DU0000"), std::string::npos) << posted;
    EXPECT_NE(posted.find("|PCL|PTC|RN201|TA"), std::string::npos) << posted;
    EXPECT_NE(posted.find("|TI"), std::string::npos) << posted;
    EXPECT_EQ(pms.ask("count"), "0");
}

// In UHLL the charge is type 67 with sequence 9999: the number, the room,
// date, time and duration (no charge field without a charge).
TEST_F(hotel_call_uhll, a_rooms_outside_call_is_posted_as_a_charge_message) {
    const std::string posted = call_out("+12125550100");
    ASSERT_GE(posted.size(), 15u) << posted << server.lines_with("PMS");
    EXPECT_EQ(posted.substr(0, 7), "67ABC00") << posted;
    EXPECT_EQ(posted.substr(11, 4), "9999") << posted;
    const std::string fields = posted.substr(15);
    EXPECT_EQ(fields.substr(0, 28), "0250102125550100174003201196") << fields;
    EXPECT_NE(fields.find("198005"), std::string::npos) << fields;
}

// "*578" in a checked-in room posts RS6; after the PMS checks the room
// out, "*571" posts RS3; the DND codes post DN Y and N.
TEST_F(hotel_room, the_room_status_and_dnd_codes_post_link_records) {
    ASSERT_EQ(next_frame().substr(0, 5), "LS|DA");
    dial("*578");
    EXPECT_EQ(next_frame(), "RE|RN201|RS6|") << server.lines_with("PMS");
    ASSERT_EQ(pms.ask("msg " + std::string(hex_encode(str("GO|RN201|"), false).view())), "ok");
    for (int n = 0; n < 100 && setting("checked_in") != "false"; ++n) usleep(50000);
    ASSERT_EQ(setting("checked_in"), "false") << server.lines_with("PMS");
    dial("*571");
    EXPECT_EQ(next_frame(), "RE|RN201|RS3|");
    dial("*78");
    EXPECT_EQ(next_frame(), "RE|DNY|RN201|");
    dial("*79");
    EXPECT_EQ(next_frame(), "RE|DNN|RN201|");
    EXPECT_EQ(pms.ask("count"), "0");
}

// In UHLL the same codes post types 17 and 19 with sequence 9999.
TEST_F(hotel_room_uhll, the_room_status_and_dnd_codes_post_uhll_messages) {
    dial("*578");
    std::string status = next_frame();
    EXPECT_EQ(status.substr(0, 7), "17ABC00") << status << server.lines_with("PMS");
    EXPECT_EQ(status.substr(11),
              "9999174003201144001"
              "8")
        << status;
    dial("*78");
    std::string dnd = next_frame();
    EXPECT_EQ(dnd.substr(0, 7), "19ABC00") << dnd;
    EXPECT_EQ(dnd.substr(11),
              "9999174003201175003201144001"
              "1")
        << dnd;
}
