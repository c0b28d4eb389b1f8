// Stand-in for the server half's trunk table: the views come from a small
// table that only tests fill (dialog_lookups.h); the message sender is the
// SIP stack's own.
#include "media/dialog_lookups.h"

#include "core/named_mutex.h"
#include "sip/send_packet.h"

std::map<str, dialog_trunk>& dialog_trunk_table() {
    static auto* table = new std::map<str, dialog_trunk>;
    return *table;
}

bool find_dialog_trunk(const str& trunk, dialog_trunk& out, const char* caller) {
    srv_run_mutex.must_own(caller, 1);
    if (trunk.empty()) return false;
    auto it = dialog_trunk_table().find(trunk);
    if (it == dialog_trunk_table().end()) return false;
    out = it->second;
    return true;
}

int32_t get_service_access_fail_count(const str& trunk) {
    auto it = dialog_trunk_table().find(trunk);
    return it == dialog_trunk_table().end() ? 0 : it->second.access_failures;
}

void increase_service_access_fail_count(const str& trunk) {
    auto it = dialog_trunk_table().find(trunk);
    if (it != dialog_trunk_table().end()) ++it->second.access_failures;
}

void reset_service_access_fail_count(const str& trunk) {
    auto it = dialog_trunk_table().find(trunk);
    if (it != dialog_trunk_table().end()) it->second.access_failures = 0;
}

port_message_sender call_port_message_sender = send_packet;

void port_send_message(const sip_message& message) { call_port_message_sender(message); }
