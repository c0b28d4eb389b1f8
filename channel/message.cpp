// Item encoding and decoding of internal messages.
#include "channel/message.h"

#include <cstring>

#include "core/format.h"
#include "core/log.h"

namespace {
// One item from raw payload bytes, built in a single allocation.
str make_item(int tag, const char* payload, int n) {
    if (n > msg_max_payload) {
        if (log_enabled(log_category::general, 1))
            log_add_message_global(log_category::general, 1, 0,
                                   str("Channel item %d of %d bytes is too long, left out", format_arg_int(tag & 0xff),
                                       format_arg_int(n)),
                                   str());
        return str();
    }
    str out;
    out.writable(msg_header_size + n);
    char* p = out.c_str_writable();
    p[0] = static_cast<char>(tag & 0xff);
    p[1] = static_cast<char>((n >> 16) & 0xff);
    p[2] = static_cast<char>((n >> 8) & 0xff);
    p[3] = static_cast<char>(n & 0xff);
    if (n > 0) memcpy(p + msg_header_size, payload, static_cast<size_t>(n));
    return out;
}

// Decimal digits of v into the end of buf; returns the first digit.
char* decimal(char* end, uint64_t v) {
    do {
        *--end = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return end;
}
}  // namespace

str msg_item(int tag, const str& payload) { return make_item(tag, payload.c_str(), payload.length()); }

str msg_item_int(int tag, int32_t value) {
    char buf[16];
    char* end = buf + sizeof buf;
    uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
    char* p = decimal(end, magnitude);
    if (value < 0) *--p = '-';
    return make_item(tag, p, static_cast<int>(end - p));
}

str msg_item_uint(int tag, uint32_t value) {
    char buf[16];
    char* end = buf + sizeof buf;
    char* p = decimal(end, value);
    return make_item(tag, p, static_cast<int>(end - p));
}

str msg_item_bool(int tag, bool value) { return value ? make_item(tag, "true", 4) : make_item(tag, "false", 5); }

str msg_item_text(int tag, const char* text) {
    if (!text) return make_item(tag, nullptr, 0);
    size_t n = strlen(text);
    return make_item(tag, text, n > static_cast<size_t>(msg_max_payload) ? msg_max_payload + 1 : static_cast<int>(n));
}

bool msg_next_item(str& message, int& tag, str& payload) {
    int len = message.length();
    if (len == 0) return false;
    tag = message.at(0);
    // at() reads 0 past the end, so a short header gives length 0.
    int n = (message.at(1) << 16) | (message.at(2) << 8) | message.at(3);
    payload = message.substr(msg_header_size, n);
    int64_t next = static_cast<int64_t>(msg_header_size) + n;
    if (next >= len)
        message.clear();
    else
        message = message.mid(static_cast<int>(next));
    return true;
}

msg_fields::msg_fields(const str& run) {
    str rest(run);
    int tag = 0;
    str payload;
    while (msg_next_item(rest, tag, payload)) {
        if (static_cast<int>(items_.size()) >= msg_max_items) {
            clipped_ = true;
            break;
        }
        items_.push_back(item{tag, payload});
    }
}

int msg_fields::find(int tag) const {
    for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i)
        if (items_[static_cast<size_t>(i)].tag == tag) return i;
    return -1;
}

const str& msg_fields::text(int tag) const {
    int i = find(tag);
    return i < 0 ? empty_str : items_[static_cast<size_t>(i)].payload;
}

std::vector<str> msg_fields::all(int tag) const {
    std::vector<str> out;
    for (const item& it : items_)
        if (it.tag == tag) out.push_back(it.payload);
    return out;
}

str strip_colon_prefix(const str& text) {
    str second = text.field(1, ':');
    return second.empty() ? text : second;
}

const char* const soap_api_namespace = "urn:calvorn:soap";

str soap_envelope(const str& body) {
    str out(
        "<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:sns=\"%s\"><env:Body>%s"
        "</env:Body></env:Envelope>\r\n",
        format_arg_cstr(soap_api_namespace), format_arg_str(body));
    return out;
}
