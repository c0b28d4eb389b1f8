// Stand-in for the server half's trunk table and registrar lookups: the
// views are read from tables that only tests fill (dialog_lookups.h); the
// message sender is the SIP stack's own.
#include "media/dialog_lookups.h"

#include "core/named_mutex.h"
#include "sip/send_packet.h"

std::map<str, dialog_trunk>& dialog_trunk_table() {
    static auto* table = new std::map<str, dialog_trunk>;
    return *table;
}

std::map<str, dialog_registration>& dialog_registration_table() {
    static auto* table = new std::map<str, dialog_registration>;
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

bool find_dialog_registration(const str& key, dialog_registration& out) {
    if (key.empty()) return false;
    auto it = dialog_registration_table().find(key);
    if (it == dialog_registration_table().end()) return false;
    out = it->second;
    return true;
}

str find_request_registration(const sip_message&) { return str(); }

port_message_sender call_port_message_sender = send_packet;

void port_send_message(const sip_message& message) { call_port_message_sender(message); }
