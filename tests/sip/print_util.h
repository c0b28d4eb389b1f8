// Helpers of the printer tests: the items of a printed message and the SIP
// text that the control half makes of them (placeholders left as they are).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/server_settings.h"
#include "sip/sip_message.h"

inline std::vector<std::pair<int, std::string>> printed_items(const str& run) {
    std::vector<std::pair<int, std::string>> out;
    msg_fields f(run);
    for (int i = 0; i < f.size(); ++i) out.emplace_back(f.tag_at(i), std::string(f.payload_at(i).view()));
    return out;
}

// The final text as the control half joins the items: the lines in order,
// then the length line and the body.
inline str join_items(const str& run) {
    str out, length_name, body;
    for (const auto& [tag, payload] : printed_items(run)) {
        str p(payload.data(), static_cast<int>(payload.size()));
        if (tag == msg_tag::start_line || tag == msg_tag::filled_line || tag == msg_tag::plain_line) out += p;
        if (tag == msg_tag::length_name) length_name = p;
        if (tag == msg_tag::body) body = p;
    }
    out += str("%s: %d\r\n\r\n", format_arg_str(length_name), format_arg_int(body.length()));
    out += body;
    return out;
}

// Sets the server half's copy of a setting as command 60 does.
inline void set_server_setting(const char* name, const char* value) {
    soap_setting(msg_item(msg_tag::name, str(name)) + msg_item(msg_tag::value, str(value)));
}
