#include "sip/dialog_hashes.h"

#include "core/quoted_text.h"
#include "crypto/digest.h"

void make_local_tag(sip_message& message) {
    str tag = md5_hex(message.request_uri.to_string() + " " + message.call_id()).left(10);
    message.to().set_tag(tag);
}

str branch_key(const sip_message& message) {
    str text = message.call_id() + " ";
    if (!message.via().empty()) {
        str branch = get_param_value(message.via().front(), str("branch"), ';');
        if (!branch.empty()) text += branch + " ";
    }
    text += str(static_cast<unsigned>(message.cseq()), 0);
    text += message.cancel_of_invite ? str("INVITE") : message.method;
    return md5_hex(text);
}
