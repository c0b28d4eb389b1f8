// The plain-text e-mails about a whole domain: the nightly status for the
// hosting operator (accounts by kind and the extensions' registrations, as
// an attached text file) and the notification of an emergency call to the
// domain's "e911_emails" addresses.  Both go from the system's sender.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// The status text "Status of <domain>" of the day of 12 hours ago.
str domain_status_text(int32_t domain, str& subject, str& date);
void send_domain_status_email(int32_t domain, const str& recipients);
void send_domain_notification_email(int32_t domain, const str& subject, const str& body, const str& attachment);
