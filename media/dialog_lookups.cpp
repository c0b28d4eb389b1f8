// The call ports' view of the trunks, through the trunks folder's slots.
#include "media/dialog_lookups.h"

#include "core/named_mutex.h"
#include "sip/send_packet.h"

// Passes the call ports' trunk questions through one process-wide record of function pointers, and
// their outgoing SIP messages through one replaceable sender pointer. The record is a
// function-local static, built on first use, so it exists whichever code asks for it first. An
// empty slot is tolerated and gives a neutral answer.
dialog_trunk_services& dialog_trunk_services_to_install() {
    static dialog_trunk_services services;
    return services;
}

bool find_dialog_trunk(const str& trunk, dialog_trunk& out, const char* caller) {
    srv_run_mutex.must_own(caller, 1);
    const dialog_trunk_services& s = dialog_trunk_services_to_install();
    // The lock check above runs even for an empty id. When a test before the slot call fails,
    // `out` stays untouched.
    return !trunk.empty() && s.find_trunk && s.find_trunk(trunk, out);
}

int32_t get_service_access_fail_count(const str& trunk) {
    const dialog_trunk_services& s = dialog_trunk_services_to_install();
    return s.get_service_access_fail_count ? s.get_service_access_fail_count(trunk) : 0;
}

void increase_service_access_fail_count(const str& trunk) {
    const dialog_trunk_services& s = dialog_trunk_services_to_install();
    if (s.increase_service_access_fail_count) s.increase_service_access_fail_count(trunk);
}

void reset_service_access_fail_count(const str& trunk) {
    const dialog_trunk_services& s = dialog_trunk_services_to_install();
    if (s.reset_service_access_fail_count) s.reset_service_access_fail_count(trunk);
}

port_message_sender call_port_message_sender = send_packet;

void port_send_message(sip_message&& message) { call_port_message_sender(std::move(message)); }
