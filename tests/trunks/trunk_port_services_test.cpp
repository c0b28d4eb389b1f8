// The call ports' view of a trunk and its count of cancelled INVITEs, read
// through the dialog code's own calls once the trunks' slots are in.
#include "trunks/trunk_port_services.h"

#include <gtest/gtest.h>

#include "core/named_mutex.h"
#include "media/dialog_lookups.h"
#include "trunks/installs.h"
#include "trunks/server_trunks.h"

namespace {

// The dialog code reaches the trunks through slots that install_trunks() fills, so this has to
// happen before any of its calls. Each test fills the table itself, under the lock.
class trunk_port_services : public testing::Test {
protected:
    void SetUp() override {
        install_trunks();
        srv_run_mutex.lock("trunk_port_services", 1);
    }
    void TearDown() override {
        reset_server_trunks();
        srv_run_mutex.unlock("trunk_port_services", 1);
    }
};

}  // namespace

TEST_F(trunk_port_services, cancelled_invites_count_until_a_call_rings_and_lo_counts_nothing) {
    // The index operator creates the two trunks. No entry is made for 404, so it stands for an id
    // that isn't in the table.
    for (const char* id : {"3", "lo"}) server_trunks()[str(id)].id = str(id);
    // All three ids get the same three calls, so the differing counts below come from the id
    // alone: 3 for the ordinary trunk, 0 for lo and for the unknown one.
    for (int i = 0; i < 3; ++i)
        for (const char* id : {"3", "lo", "404"}) increase_service_access_fail_count(str(id));
    EXPECT_EQ(get_service_access_fail_count(str("3")), 3);
    EXPECT_EQ(get_service_access_fail_count(str("lo")), 0);
    EXPECT_EQ(get_service_access_fail_count(str("404")), 0);
    reset_service_access_fail_count(str("3"));
    EXPECT_EQ(get_service_access_fail_count(str("3")), 0);
}

// Fills the trunk in two stages, first the options and then the learned flow, and looks it up
// after each, so the view is seen with and without a flow.
TEST_F(trunk_port_services, the_view_copies_the_dialog_options_and_the_registration_flow) {
    trunk& t = server_trunks()[str("8")];
    t.id = str("8");
    t.type = str("options");
    t.prack = false;
    t.sdp_requirement = str("mlines");
    t.contact_header = str("<sip:x@192.0.2.1>");
    t.ice = true;
    dialog_trunk view;
    ASSERT_TRUE(find_dialog_trunk(str("8"), view, "test"));
    EXPECT_EQ(view.type, str("options"));
    EXPECT_FALSE(view.prack);
    EXPECT_EQ(view.sdp_option, str("mlines"));
    EXPECT_EQ(view.contact_hdr, str("<sip:x@192.0.2.1>"));
    EXPECT_TRUE(view.ice);
    EXPECT_EQ(view.registration_transport, 0) << "no flow learned yet";
    // The view was filled before this change, so it is looked up again to pick up the flow. The
    // transport appears there as a number: 0 without a flow and 3 for TLS.
    t.learned_proxy.transport = transport_kind::tls;
    t.learned_proxy.address = ip_adr::from_bytes(str("\x0a\x00\x00\x02", 4), 5061);
    t.learned_proxy.connection = str("tls:4");
    ASSERT_TRUE(find_dialog_trunk(str("8"), view, "test"));
    EXPECT_EQ(view.registration_transport, 3);
    EXPECT_EQ(view.registration_adr.port, 5061);
    // An unknown id and an empty one are both reported as not found by the return value, so
    // callers must check it before they use the view.
    EXPECT_FALSE(find_dialog_trunk(str("9"), view, "test"));
    EXPECT_FALSE(find_dialog_trunk(str(), view, "test"));
}
