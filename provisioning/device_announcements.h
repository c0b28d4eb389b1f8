// The control half's handler of the devices that announce themselves to
// the server half (a SUBSCRIBE for "ua-profile", message 82).
//
// Control timer thread, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

// Message 82: items 4 MAC address, 69 source address text, 160 vendor, 79
// model, 161 version; handed to the list of new devices.
void ctrl_on_device_seen(const str& payload);
