// The reset of the whole server half.
#include "trunks/server_reset.h"

#include <set>

#include "media/call_port/call_port_table.h"
#include "media/conference_mixer.h"
#include "sip/inbound_registrations.h"
#include "sip/pending_packets.h"
#include "sip/registrar.h"
#include "trunks/server_trunks.h"

void soap_reset(const str&) {
    reset_registrar();
    // Several Call-IDs may name one port; the set makes each port hang up once. Collecting first
    // also keeps the loop independent of whatever the hangup does to the map.
    std::set<int32_t> ports;
    for (const auto& [call_id, index] : call_port_map) ports.insert(index);
    for (int32_t index : ports) {
        // An index outside the table is skipped; the size is read anew for each port.
        if (index < 0 || index >= static_cast<int32_t>(call_ports.size())) continue;
        call_ports[static_cast<size_t>(index)].hangup(str("bye"));
        erase_call_port(index);
    }
    call_port_map.clear();
    reset_registrar();
    reset_device_subscriptions();
    confmixes.clear();
    clear_pending_packets();
    reset_server_trunks();
}
