// The control half's side of a trunk's re-registration.
#include "trunks/trunk_control.h"

#include "channel/ctrl_posters.h"
#include "sip/sip_client.h"

void reregister_trunk(const str& id) {
    sip_client_connection::disconnect(id);
    post_reregister_trunk(id);
}
