// Stand-ins for what a new or changed message sets off: the recount of
// message waiting and the call-backs.  Stand-in: log
// lines only (see the header).
#include "apps/voicemail_delivery_stand_ins.h"

#include "core/format.h"
#include "core/log.h"

void update_mwi(int32_t account) {
    log_message(log_category::app, 8, "Message waiting of account %d not sent (no service)", format_arg_int(account));
}

void start_voicemail_callbacks(int32_t account) {
    log_message(log_category::app, 8, "Voicemail call-backs of account %d not started (no service)",
                format_arg_int(account));
}
