// Which address the media sockets of a call port bind: one rule for the
// server half, which binds them, and the control half, which announces
// them (the SDP's media address, a browser call's host candidates).  The
// two must name the same address, or the far end sends where no socket
// listens.
//
// The family's setting (port_bind4 for IPv4, port_bind6 for IPv6) is read
// at every use from the caller's half's copy of the settings, so a changed
// value holds for the sockets bound after the change and for what is
// announced after it, and a cleared one returns both to the any address.
// No state, no lock: the caller holds its half's mutex, as its reader asks.
#pragma once

#include "core/str.h"

// A half's reader of a setting by its index: srv_read_registry in the
// server half, ctrl_read_registry in the control half.
using media_setting_reader = str (*)(int index);

// The concrete address (4 bytes, or 16 with `ipv6`) that the family's
// media sockets bind, or the empty text for the family's any address: an
// empty setting, a text that is no address of the family, the all-zero
// address and 255.255.255.255 all mean the any address.
str media_bind_address(bool ipv6, media_setting_reader read);
