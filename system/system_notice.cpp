// System notices, handed to the installed sender; see system_notice.h.
#include "system/system_notice.h"

#include "core/format.h"
#include "core/log.h"
#include "core/setting_list.h"

namespace {
void (*notice_sender)(int32_t, int, const str&, const str&, const str&) = nullptr;
}  // namespace

// A later call replaces the sender, and null takes it out again, so that notices go back to the
// log.
void set_system_notice_sender(void (*sender)(int32_t, int, const str&, const str&, const str&)) {
    notice_sender = sender;
}

bool system_notice_sender_installed() { return notice_sender != nullptr; }

// With a sender installed nothing is logged here, and the sender returns no result to act on. The
// log line of the other path leaves out the domain, the setting and the attachment.
void send_system_notice(int32_t domain, int setting, const str& subject, const str& body, const str& attachment) {
    if (notice_sender) {
        notice_sender(domain, setting, subject, body, attachment);
        return;
    }
    log_message(log_category::general, 2, "System notice %s: %s", format_arg_str(subject), format_arg_str(body));
}

void send_stop_notice() {
    send_system_notice(-1, setting_email_restart_system, str("PBX Stop"), str("PBX service is stopped"), str());
}
