// Stand-in for what a new message sets off besides message waiting and the
// call-backs: the voicemail e-mail.  Stand-in: log lines only (see the header).
#include "apps/voicemail_delivery_stand_ins.h"

#include "core/format.h"
#include "core/log.h"

void send_voicemail_email(int32_t message) {
    log_message(log_category::email, 8, "Voicemail e-mail of message %d not sent (no service)",
                format_arg_int(message));
}
