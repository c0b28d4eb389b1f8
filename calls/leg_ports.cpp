// The port index of placed legs.
#include "calls/leg_ports.h"

#include "channel/item_tags.h"
#include "channel/message.h"
#include "db/schema.h"

void set_leg_port(const str& call_id, const str& port) {
    // An empty Call-ID could otherwise match a leg whose "cid" is empty.
    if (call_id.empty()) return;
    db_table& legs = memory_table(table_id::legs);
    int32_t leg = legs.find(str("cid"), call_id);
    if (leg > 0) legs.set(leg, str("id"), port, db_write::silent);
}

void ctrl_on_leg_port(const str& payload) {
    msg_fields f(payload);
    set_leg_port(f.text(msg_tag::leg_call_id), f.text(msg_tag::leg_port));
}

// Ask again for each use rather than keeping the result: it changes from Call-ID to index once
// set_leg_port has stored the port.
str leg_port_reference(int32_t leg) {
    db_table& legs = memory_table(table_id::legs);
    str port = legs.get(leg, str("id"));
    return port.empty() ? legs.get(leg, str("cid")) : port;
}
