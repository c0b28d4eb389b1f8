// System notices: the messages the system sends to its administrators
// (start, restart, blacklisted addresses, failures), by e-mail and SMS as
// the notice's kind setting chooses.
//
// The notification code above installs the sender at start-up; a build or
// test without it only logs the notice (GENERAL level 2, "System notice %s:
// %s" with subject and body).
#pragma once

#include <cstdint>

#include "core/str.h"

// Sends a notice for the domain (-1 for all domains) to the recipients of the
// kind setting (by index).
void send_system_notice(int32_t domain, int setting, const str& subject, const str& body, const str& attachment);
// The notice that the service stops ("PBX Stop"), to the recipients of the
// restart notices.  An e-mail waits in the mail queue; when the process ends
// before the mail server takes it, the next start sends it.
void send_stop_notice();

void set_system_notice_sender(void (*sender)(int32_t domain, int setting, const str& subject, const str& body,
                                             const str& attachment));
bool system_notice_sender_installed();
