// The dialogs of an extension built from call and leg rows: the
// do-not-disturb dialog, a call an attendant offers (pickable, in front,
// from the leg with the higher id), the extension's own calls (ringing,
// held, resumed) and the pickup group that shows ringing calls with the
// pickup code alone.
#include "presence/account_dialogs.h"

#include <gtest/gtest.h>

#include "apps/extension/do_not_disturb.h"
#include "core/format.h"
#include "presence_fixture.h"

using namespace presence;

namespace {

// The tests set up calls as bare table rows. `call_object` adds the call, `leg` ties a leg to it
// through "ref" and to extension 41 through "ext", and `built` then runs the builder over whatever
// rows exist. The rows must therefore be complete before `built` is called.
struct account_dialogs : presence_fixture {
    int32_t ext = 0;

    void SetUp() override {
        presence_fixture::SetUp();
        set_domain("code_pickup", "*87");
        ext = extension("41");
    }
    // Returns the row number, which the legs store as their "ref" and which an offered call's
    // dialog shows as its id. The tag f40 in "from" comes back as the remote tag.
    int32_t call_object(const char* type, const char* is) {
        db_table& cobjs = memory_table(table_id::cobjs);
        int32_t cobj = cobjs.new_row(false);
        cobjs.set(cobj, str("type"), str(type), db_write::none);
        cobjs.set(cobj, str("is"), str(is), db_write::none);
        cobjs.set(cobj, str("from"), str("\"Forty\" <sip:40@pbx.example>;tag=f40"), db_write::none);
        cobjs.set(cobj, str("to"), str("<sip:41@pbx.example>;tag=t41"), db_write::none);
        return cobj;
    }
    // The cid is made from the row number, so no two legs in the table share one and a test can
    // tell from a dialog's cid which leg it was built from. The leg belongs to `ext` whatever
    // account a test looks from.
    int32_t leg(int32_t cobj, const char* inbound, const char* state, const char* prevstate = "") {
        db_table& legs = memory_table(table_id::legs);
        int32_t row = legs.new_row(false);
        legs.set(row, str("ref"), str(cobj, 0), db_write::none);
        legs.set(row, str("ext"), str(ext, 0), db_write::none);
        legs.set(row, str("cid"), str("cid-%d", format_arg_int(row)), db_write::none);
        legs.set(row, str("inbound"), str(inbound), db_write::none);
        legs.set(row, str("state"), str(state), db_write::none);
        legs.set(row, str("prevstate"), str(prevstate), db_write::none);
        return row;
    }
    // Starts from an empty list on each call, so the sizes checked count the dialogs of this one
    // pass.
    dialog_list built() {
        dialog_list list;
        build_account_dialogs(domain, ext, list);
        return list;
    }
};

TEST_F(account_dialogs, do_not_disturb_alone_is_one_dialog) {
    set_extension_dnd(ext, str("true"), str(), str("eot"));
    dialog_list list = built();
    ASSERT_EQ(list.dialogs.size(), 1u);
    EXPECT_EQ(list.dialogs[0].id, "dnd");
    EXPECT_EQ(list.dialogs[0].state, dialog_phase::confirmed);
    EXPECT_EQ(list.dialogs[0].remote.display, "Do Not Disturb");
}

TEST_F(account_dialogs, an_offered_call_is_pickable_in_front_from_its_last_leg) {
    // The own call is created first and still expected second, which shows that the offered call
    // is put in front and not merely listed in row order.
    int32_t own = call_object("extcall", "");
    int32_t own_leg = leg(own, "true", "connected", "holding");
    int32_t offered = call_object("attendant", "ringing");
    leg(offered, "false", "alerting");
    int32_t second = leg(offered, "false", "alerting");
    dialog_list list = built();
    ASSERT_EQ(list.dialogs.size(), 2u);
    const dialog_state& ringing = list.dialogs[0];
    EXPECT_EQ(ringing.id, str(offered, 0));
    EXPECT_EQ(ringing.cid, str("cid-%d", format_arg_int(second)));
    EXPECT_EQ(ringing.state, dialog_phase::early);
    EXPECT_EQ(ringing.dir, "recipient");
    EXPECT_EQ(ringing.user, ext);
    EXPECT_EQ(ringing.remote.target, "sip:*8741@pbx.example");
    EXPECT_EQ(ringing.remote.tag, "f40");
    const dialog_state& mine = list.dialogs[1];
    EXPECT_EQ(mine.cid, str("cid-%d", format_arg_int(own_leg)));
    EXPECT_EQ(mine.state, dialog_phase::confirmed);
    EXPECT_TRUE(mine.rendering);
    // The leg is "connected" with "holding" as its previous state, and that pair marks a call
    // taken back from hold.
    EXPECT_TRUE(mine.resume);
    EXPECT_EQ(mine.user, 0);
}

// In the "terminated" row the phase only selects the branch that expects an empty list; its
// `rendering` value is not compared.
TEST_F(account_dialogs, own_calls_ring_then_hold) {
    struct case_row {
        const char* state;
        dialog_phase phase;
        bool rendering;
    } cases[] = {
        {"ringback", dialog_phase::early, true},
        {"holding", dialog_phase::confirmed, false},
        {"onhold", dialog_phase::confirmed, true},
        {"terminated", dialog_phase::terminated, true},
    };
    for (const case_row& c : cases) {
        // Legs of the previous case would still name the extension and could add dialogs of their
        // own, so they go first. The old call objects stay, without legs.
        memory_table(table_id::legs).delete_rows(memory_table(table_id::legs).all_rows());
        leg(call_object("extcall", ""), "true", c.state);
        dialog_list list = built();
        if (c.phase == dialog_phase::terminated) {
            EXPECT_TRUE(list.dialogs.empty()) << c.state;
            continue;
        }
        ASSERT_EQ(list.dialogs.size(), 1u) << c.state;
        EXPECT_EQ(list.dialogs[0].state, c.phase) << c.state;
        EXPECT_EQ(list.dialogs[0].rendering, c.rendering) << c.state;
        EXPECT_EQ(list.dialogs[0].dir, "initiator");
        EXPECT_TRUE(list.dialogs[0].remote.target.empty());
    }
}

TEST_F(account_dialogs, a_pickup_group_shows_ringing_calls_with_the_code_alone) {
    // The watcher has no legs, so the one dialog expected has to come from member 41. The test
    // creates no account for the other listed name, "nobody", and expects no dialog from it.
    int32_t watcher = extension("43");
    set_domain("pickups", "41 nobody");
    int32_t offered = call_object("attendant", "ringing");
    leg(offered, "false", "alerting");
    dialog_list list;
    pickup_group_dialogs(domain, watcher, list);
    ASSERT_EQ(list.dialogs.size(), 1u);
    EXPECT_EQ(list.dialogs[0].state, dialog_phase::early);
    EXPECT_EQ(list.dialogs[0].remote.target, "sip:*87@pbx.example");
    EXPECT_EQ(dialog_states()[ext].version, 1);  // stored for the member, nobody told
}

}  // namespace
