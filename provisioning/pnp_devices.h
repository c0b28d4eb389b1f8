// The plug-and-play list of devices that announced themselves.
//
// Stand-in for the plug-and-play device list of provisioning.
// A device is only logged (PROV level 9); nothing is recorded yet.
#pragma once

#include "core/str.h"

// A device seen at the source address (text, IPv6 in brackets) with its MAC
// address (12 upper-case hex characters), vendor, model and version.
void pnp_device_seen(const str& address, const str& mac, const str& vendor, const str& model, const str& version);
