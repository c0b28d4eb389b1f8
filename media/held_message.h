// A SIP message a call port keeps between events (the last INVITE or
// request it received, the outline of the last one it sent), held on the
// heap only while there is one: a message is over 2 KB, each of the 1 024
// ports keeps four, and most ports hold none most of the time.  An empty holder reads as an empty
// message (no method, CSeq 0).
#pragma once

#include <memory>

#include "sip/sip_message.h"

class held_message {
public:
    held_message() = default;
    held_message(const held_message& other) { *this = other; }
    held_message& operator=(const held_message& other);
    // Keeps a copy of the message.
    held_message& operator=(const sip_message& message);
    // Keeps the outline of a request the port sends (request_outline): what
    // its answers are matched against and a local time-out answers.
    void hold_outline(const sip_message& request);
    // Drops the message.
    void clear() { message_.reset(); }

    const sip_message& operator*() const;
    const sip_message* operator->() const { return &**this; }

private:
    std::unique_ptr<sip_message> message_;
};
