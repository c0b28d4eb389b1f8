// System notices: the messages the system sends to the recipients named by a
// notice setting (start, restart, failures).
//
// Stand-in for the notification e-mails, which install their sender at start-up.
// Without an installed sender the notice is only logged (GENERAL level 2,
// "System notice %s: %s" with subject and body).
#pragma once

#include <cstdint>

#include "core/str.h"

// Sends a notice for the domain (-1 for the system) to the recipients of the
// setting (by index).
void send_system_notice(int32_t domain, int setting, const str& subject, const str& body, const str& attachment);

void set_system_notice_sender(void (*sender)(int32_t domain, int setting, const str& subject, const str& body,
                                             const str& attachment));
bool system_notice_sender_installed();
