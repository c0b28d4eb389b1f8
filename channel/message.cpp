// Item encoding and decoding of internal messages.
#include "channel/message.h"

#include <cstring>

#include "core/decimal.h"
#include "core/format.h"
#include "core/log.h"

namespace {
// One item from raw payload bytes, built in a single allocation.
str make_item(int tag, const char* payload, int n) {
    if (n > msg_max_payload) {
        log_message(log_category::general, 1, "Channel item %d of %d bytes is too long, left out",
                    format_arg_int(tag & 0xff), format_arg_int(n));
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
}  // namespace

str msg_item(int tag, const str& payload) { return make_item(tag, payload.c_str(), payload.length()); }

str msg_item_int(int tag, int32_t value) {
    char buf[16];
    char* end = buf + sizeof buf;
    uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
    char* p = decimal_digits_before(end, magnitude);
    if (value < 0) *--p = '-';
    return make_item(tag, p, static_cast<int>(end - p));
}

str msg_item_uint(int tag, uint32_t value) {
    char buf[16];
    char* end = buf + sizeof buf;
    char* p = decimal_digits_before(end, value);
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

namespace {
void log_too_long(int tag, int64_t n) {
    log_message(log_category::general, 1, "Channel item %d of %d bytes is too long, left out",
                format_arg_int(tag & 0xff), format_arg_int64(n));
}

void put_header(char* p, int tag, int n) {
    p[0] = static_cast<char>(tag & 0xff);
    p[1] = static_cast<char>((n >> 16) & 0xff);
    p[2] = static_cast<char>((n >> 8) & 0xff);
    p[3] = static_cast<char>(n & 0xff);
}

}  // namespace

int64_t msg_item_at(std::string_view run, int64_t offset, int& tag, int32_t& start, int32_t& length) {
    int64_t len = static_cast<int64_t>(run.size());
    if (offset < 0 || offset >= len) return -1;
    const auto* b = reinterpret_cast<const uint8_t*>(run.data());
    tag = b[offset];
    // Header bytes past the end read as 0.
    int n = 0;
    for (int k = 1; k < msg_header_size; ++k) n = (n << 8) | (offset + k < len ? b[offset + k] : 0);
    int64_t s = offset + msg_header_size;
    if (s > len) s = len;
    int64_t avail = len - s;
    start = static_cast<int32_t>(s);
    length = static_cast<int32_t>(n < avail ? n : avail);
    return offset + msg_header_size + n;
}

msg_writer::msg_writer(int capacity) {
    if (capacity > 0) {
        out_.reserve(capacity);
        reserved_ = capacity;
        base_ = out_.c_str_writable();
    }
}

void msg_writer::commit() {
    int len = out_.length();
    if (used_ > len) out_.writable(used_ - len);
}

char* msg_writer::grow(int n) {
    if (static_cast<int64_t>(used_) + n > reserved_) {
        int64_t want = static_cast<int64_t>(reserved_) * 2;
        if (want < static_cast<int64_t>(used_) + n) want = static_cast<int64_t>(used_) + n;
        if (want < 256) want = 256;
        if (want > INT32_MAX / 2) want = static_cast<int64_t>(used_) + n;
        commit();  // the reallocation keeps only the committed bytes
        out_.reserve(static_cast<int>(want));
        reserved_ = static_cast<int>(want);
        base_ = out_.c_str_writable();
    }
    char* p = base_ + used_;
    used_ += n;
    return p;
}

void msg_writer::item(int tag, const char* payload, int n) {
    if (n > msg_max_payload) {
        log_too_long(tag, n);
        return;
    }
    char* p = grow(msg_header_size + n);
    put_header(p, tag, n);
    if (n > 0) memcpy(p + msg_header_size, payload, static_cast<size_t>(n));
}

void msg_writer::text(int tag, const str& payload) { item(tag, payload.view().data(), payload.length()); }

void msg_writer::text(int tag, const char* payload) {
    size_t n = payload ? strlen(payload) : 0;
    item(tag, payload, n > static_cast<size_t>(msg_max_payload) ? msg_max_payload + 1 : static_cast<int>(n));
}

void msg_writer::text_pieces(int tag, std::initializer_list<std::string_view> pieces) {
    int64_t n = 0;
    for (std::string_view piece : pieces) n += static_cast<int64_t>(piece.size());
    if (n > msg_max_payload) {
        log_too_long(tag, n);
        return;
    }
    char* p = grow(msg_header_size + static_cast<int>(n));
    put_header(p, tag, static_cast<int>(n));
    p += msg_header_size;
    for (std::string_view piece : pieces) {
        if (piece.empty()) continue;
        memcpy(p, piece.data(), piece.size());
        p += piece.size();
    }
}

void msg_writer::number(int tag, int32_t value) {
    char buf[16];
    char* end = buf + sizeof buf;
    uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
    char* p = decimal_digits_before(end, magnitude);
    if (value < 0) *--p = '-';
    item(tag, p, static_cast<int>(end - p));
}

void msg_writer::unsigned_number(int tag, uint32_t value) {
    char buf[16];
    char* end = buf + sizeof buf;
    char* p = decimal_digits_before(end, value);
    item(tag, p, static_cast<int>(end - p));
}

void msg_writer::flag(int tag, bool value) { value ? item(tag, "true", 4) : item(tag, "false", 5); }

void msg_writer::open(int tag) {
    if (depth_ >= msg_max_depth) {
        ++skipped_;
        log_message(log_category::general, 1, "Channel list %d nested too deeply", format_arg_int(tag & 0xff));
        return;
    }
    int at = used_;
    char* p = grow(msg_header_size);
    put_header(p, tag, 0);
    open_at_[depth_++] = at;
}

void msg_writer::close() {
    if (skipped_ > 0) {
        --skipped_;
        return;
    }
    if (depth_ == 0) return;
    int at = open_at_[--depth_];
    int n = used_ - at - msg_header_size;
    char* p = base_ + at;
    if (n > msg_max_payload) {
        log_too_long(static_cast<uint8_t>(p[0]), n);
        used_ = at;  // the list and its items are dropped
        return;
    }
    put_header(p, static_cast<uint8_t>(p[0]), n);
}

str msg_writer::take() {
    while (depth_ > 0 || skipped_ > 0) close();
    commit();
    // A list dropped by close() may leave committed bytes beyond used_.
    str out = out_.length() > used_ ? out_.left(used_) : std::move(out_);
    out_.clear();
    base_ = nullptr;
    used_ = 0;
    reserved_ = 0;
    return out;
}

msg_fields::msg_fields(const str& run) : run_(run) { parse(0, run_.length()); }

msg_fields msg_fields::nested(int tag) const {
    msg_fields f;
    int i = find(tag);
    if (i < 0) return f;
    // The nested fields share this run and read their part of it.
    f.run_ = run_;
    f.parse(at(i).start, static_cast<int64_t>(at(i).start) + at(i).length);
    return f;
}

void msg_fields::parse(int64_t begin, int64_t end) {
    // The part of the run that holds the items; offsets stay relative to
    // the whole run.
    std::string_view v = run_.view().substr(0, static_cast<size_t>(end));
    int64_t at = begin;
    int tag = 0;
    int32_t start = 0, length = 0;
    for (;;) {
        int64_t next = msg_item_at(v, at, tag, start, length);
        if (next < 0) break;
        if (count_ >= msg_max_items) {
            clipped_ = true;
            break;
        }
        item it{tag, start, length};
        if (count_ < inline_items)
            first_[count_] = it;
        else
            more_.push_back(it);
        ++count_;
        at = next;
    }
}

int msg_fields::find(int tag) const {
    for (int i = count_ - 1; i >= 0; --i)
        if (at(i).tag == tag) return i;
    return -1;
}

str msg_fields::text(int tag) const {
    int i = find(tag);
    return i < 0 ? str() : payload_at(i);
}

std::string_view msg_fields::view(int tag) const {
    int i = find(tag);
    if (i < 0) return std::string_view();
    return run_.view().substr(static_cast<size_t>(at(i).start), static_cast<size_t>(at(i).length));
}

int32_t msg_fields::to_int(int tag) const { return view_to_int(view(tag)); }
uint32_t msg_fields::to_unsigned(int tag) const { return view_to_unsigned(view(tag)); }

bool msg_fields::flag_nocase(int tag) const {
    std::string_view v = view(tag);
    if (v.size() != 4) return false;
    const char* t = "true";
    for (size_t i = 0; i < 4; ++i)
        if ((v[i] | 0x20) != t[i]) return false;
    return true;
}

std::vector<str> msg_fields::all(int tag) const {
    std::vector<str> out;
    for (int i = 0; i < count_; ++i)
        if (at(i).tag == tag) out.push_back(payload_at(i));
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
