// The message a call port keeps (held_message.h).
#include "media/held_message.h"

// Copying goes through the message itself: the first store allocates, later ones overwrite the
// same object, and assigning from an empty holder releases it.
held_message& held_message::operator=(const held_message& other) {
    if (this == &other) return *this;
    if (other.message_)
        *this = *other.message_;
    else
        clear();
    return *this;
}

held_message& held_message::operator=(const sip_message& message) {
    if (message_)
        *message_ = message;
    else
        message_ = std::make_unique<sip_message>(message);
    return *this;
}

void held_message::hold_outline(const sip_message& request) {
    if (message_)
        *message_ = request.request_outline();
    else
        message_ = std::make_unique<sip_message>(request.request_outline());
}

const sip_message& held_message::operator*() const {
    // Allocated once and never deleted, so a reference to the empty message stays valid until the
    // process ends.
    static const sip_message& none = *new sip_message;
    return message_ ? *message_ : none;
}
