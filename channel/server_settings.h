// The server half's copy of the system settings.
//
// The server half never reads the control half's registry: it keeps its own
// copy of the 434 values, filled and kept current by command 60 (one setting
// name and value per command; the name "finished" ends the initial transfer),
// and every piece of server-half code reads a setting with
// `srv_read_registry`.  The copy is touched only by the server half, under
// srv_run_mutex, so it needs no lock of its own.
#pragma once

#include <cstdint>

#include "core/setting_list.h"
#include "core/str.h"

// Command 60: item 85 the setting's name (any case), item 159 its value.
// Unknown names are dropped.  Holding srv_run_mutex.
void soap_setting(const str& payload);

// A copy of the server half's value of the setting; empty outside 0 to 426
// and until the control half has sent it.  The caller holds srv_run_mutex
// and not ctrl_run_mutex.
void srv_read_registry(str& out, int index);
str srv_read_registry(int index);

// True once the initial transfer ended with "finished".
bool server_settings_complete();
// Forgets every value, the completion and the hooks, as a new process has
// them; for tests, which run many cases in one process.
void reset_server_settings_for_test();

// The side effects of a changed value, installed at start-up by the
// subsystems that own them; a hook that is not installed does nothing.
struct server_settings_hooks {
    void (*build_codec_list)() = nullptr;        // codec_preference
    void (*setup_multicast_ports)() = nullptr;   // mcast_addresses, mcast_ttl
    void (*ip_replacement_changed)() = nullptr;  // ip_replacement_list: parse it again on next use
};
server_settings_hooks& server_settings_hooks_to_install();

// Control half: posts command 60 with the setting's name and value.
void post_setting(const str& name, const str& value);
// Control half: posts command 77 with the domain id (item 43, decimal text)
// and the domain's SIP log filter (item 159).
void post_sip_filter(int32_t domain, const str& value);
