// How the network layer reads system settings, and its process-wide
// switches.
//
// The settings registry belongs to the system layer above; it installs its
// reader here at start-up (`set_net_setting_reader`).  Until then every
// setting reads as the empty text.  Settings are named by the constants of
// core/setting_list.h.
#pragma once

#include "core/setting_list.h"
#include "core/str.h"

// Installs the reader (null removes it).
void set_net_setting_reader(void (*reader)(int index, str& out));
bool net_setting_reader_installed();
// The text of a setting; empty without a reader.
str net_setting(int index);

// Whether a port given without an address opens on the IPv4 any address,
// the IPv6 any address, or both.  Set once at start-up from the command line
// and the IPv6 probe; both on until then.
extern bool net_ipv4_enabled;
extern bool net_ipv6_enabled;
