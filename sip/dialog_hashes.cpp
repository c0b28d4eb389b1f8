#include "sip/dialog_hashes.h"

#include "core/quoted_text.h"
#include "crypto/digest.h"

void make_local_tag(sip_message& message) {
    str tag = md5_hex(message.request_uri.to_string() + " " + message.call_id()).left(10);
    message.to().set_tag(tag);
}

str branch_key(const sip_message& message) {
    str text = message.call_id() + " ";
    // The branch as the line pass recorded it, unquoted when quoted.
    std::string_view branch = message.top_via().branch;
    if (!branch.empty() && branch.front() == '"') {
        str unquoted = unquote(str(branch.data(), static_cast<int>(branch.size())));
        if (!unquoted.empty()) text += unquoted + " ";
    } else if (!branch.empty()) {
        text.append(branch.data(), static_cast<int>(branch.size()));
        text += ' ';
    }
    text += str(static_cast<unsigned>(message.cseq()), 0);
    text += message.cancel_of_invite ? str("INVITE") : message.method;
    return md5_hex(text);
}
