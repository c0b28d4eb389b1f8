// What the call ports read of the server half's trunks: the options their
// dialogs use (a copy, media/dialog_lookups.h) and each trunk's count of
// outgoing INVITEs cancelled before they rang or were answered.  The
// loopback trunk "lo" (the system's calls to itself between domains)
// counts nothing.
//
// Server half, under srv_run_mutex (the dialog code checks it).
#pragma once

#include <cstdint>

#include "core/str.h"

struct dialog_trunk;

// The dialog options of the trunk of that id; false for none.
bool dialog_trunk_of(const str& id, dialog_trunk& out);
// The count (0 for "lo" and an unknown id), one more, back to 0.
int32_t get_service_access_fail_count_of(const str& id);
void increase_service_access_fail_count_of(const str& id);
void reset_service_access_fail_count_of(const str& id);

// The call ports' slots.
void install_trunk_port_services();
