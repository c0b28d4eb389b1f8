/*
 * Envelope entries are consumed by advancing `addresses_taken`, not by removing them, so lookups
 * see just the remainder while the list stays whole.
 */
#include "interfaces/email/email_message.h"

void email_message::clear() { *this = email_message(); }

str email_message::address_of(const str& kind) const {
    for (size_t i = static_cast<size_t>(addresses_taken); i < addresses.size(); ++i)
        if (addresses[i].name.to_lower() == kind) return addresses[i].value;
    return str();
}

bool email_message::take_address(str_pair& entry) {
    if (!has_address_left()) return false;
    entry = addresses[static_cast<size_t>(addresses_taken++)];
    return true;
}
