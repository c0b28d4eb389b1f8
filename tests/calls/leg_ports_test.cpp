// The port of a placed leg, reported by the server half's encoder of
// message 83 and kept in the leg's "id".
#include "calls/leg_ports.h"

#include <gtest/gtest.h>

#include "channel/ctrl_messages.h"
#include "channel/queues.h"
#include "channel/reports.h"
#include "db/schema.h"

namespace {

TEST(leg_ports, the_reported_port_reaches_the_leg_of_that_call_id_only) {
    init_tables();
    set_ctrl_message_handler(ctrl_message::ctrl_on_leg_port, ctrl_on_leg_port);
    db_table& legs = memory_table(table_id::legs);
    int32_t placed = legs.new_row(false);
    legs.set(placed, str("cid"), str("0a1b2c3d@pbx"), db_write::none);
    int32_t other = legs.new_row(false);
    legs.set(other, str("cid"), str("99999999@pbx"), db_write::none);
    legs.set(other, str("id"), str("7"), db_write::none);

    report_leg_port(str("0a1b2c3d@pbx"), str("412"));
    report_leg_port(str("ffffffff@pbx"), str("413"));  // a leg that has gone
    report_leg_port(str(), str("414"));
    out_flush();
    calvorn_soap();
    EXPECT_EQ(legs.get(placed, str("id")), str("412"));
    EXPECT_EQ(legs.get(other, str("id")), str("7"));
    EXPECT_EQ(legs.find(str("id"), str("413")), 0);
    EXPECT_EQ(legs.find(str("id"), str("414")), 0);
}

}  // namespace
