// The control half's side of a trunk's re-registration.
#include "trunks/trunk_control.h"

#include "channel/ctrl_posters.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "sip/sip_client.h"

void reregister_trunk(const str& id) {
    sip_client_connection::disconnect(id);
    post_reregister_trunk(id);
}

// Only the trunk field of the payload is read, and no new registration is asked for from here.
void ctrl_on_trunk_flow_lost(const str& payload) { sip_client_connection::disconnect(msg_fields(payload).text(msg_tag::trunk)); }
