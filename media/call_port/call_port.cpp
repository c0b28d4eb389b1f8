// The call port record and its small operations (call_port.h).
#include "media/call_port/call_port.h"

#include "channel/reports.h"

void sender_slot::reset() {
    event_done = true;
    source = -1;
    kind = sender_kind::none;
    read = 0;
    write = 0;
}

// Equal indexes mean an empty ring, so 16 waiting entries would read as 0. With read 14 and write
// 2 the difference is -12, and adding 16 gives 4.
int32_t sender_slot::backlog() const {
    int32_t n = write - read;
    return n < 0 ? n + sender_ring_size : n;
}

call_port::call_port() {
    for (sender_slot& s : senders) s.reset();
}

call_port::~call_port() { set_conference(0); }

// Wraps like a sender slot's backlog, but over 100 chunks: read 95 and write 5 give 10.
int32_t call_port::record_backlog() const {
    int32_t n = record_write - record_read;
    return n < 0 ? n + record_ring_size : n;
}

// Both values must match, because one port can hold a slot as peer and another as listener.
int call_port::find_sender(int32_t source, sender_kind kind) const {
    for (int i = 0; i < static_cast<int>(senders.size()); ++i)
        if (senders[static_cast<size_t>(i)].source == source && senders[static_cast<size_t>(i)].kind == kind) return i;
    return -1;
}

void call_port::remove_sender(int32_t source, sender_kind kind) {
    int i = find_sender(source, kind);
    if (i >= 0) senders[static_cast<size_t>(i)].reset();
}

// The slot stays registered, unlike after remove_sender, so new frames can still be queued.
void call_port::flush_sender(int32_t source, sender_kind kind) {
    int i = find_sender(source, kind);
    if (i < 0) return;
    senders[static_cast<size_t>(i)].read = 0;
    senders[static_cast<size_t>(i)].write = 0;
}

void call_port::queue_sender_event(int32_t source, sender_kind kind, int32_t timestamp, const str& text,
                                   int32_t event_code) {
    int i = find_sender(source, kind);
    if (i < 0) return;
    sender_slot& slot = senders[static_cast<size_t>(i)];
    str entry = text;
    // The code becomes the entry's last byte; only its low 8 bits survive.
    entry += static_cast<char>(event_code);
    slot.frames[0] = entry;
    slot.frame_codecs[0] = codec == codec_opus ? codec_te48000 : codec_te8000;
    slot.frame_timestamps[0] = timestamp;
    // Read 0 and write 1 leave a backlog of one, dropping audio still waiting.
    slot.read = 0;
    slot.write = 1;
}

void call_port::store_codec_match_port(int32_t port) {
    if (port >= 0 && port < call_port_count) codec_match_port = port;
}

// Zero or less leaves a timer already running untouched; it doesn't cancel it.
void call_port::set_max_duration(int32_t seconds) {
    if (seconds > 0) set_abs_timeout(seconds, str("Maximum call duration"));
}

void call_port::reset_session_report() {
    setup_start_time = 0;
    bye_time = 0;
    // -1 means not measured, since 0 ms could be a real delay.
    setup_delay_ms = -1;
    disconnect_delay_ms = -1;
    setup_fail_count = -1;
    setup_result.clear();
    disconnect_reason.clear();
}

void call_port::set_codec(int32_t codec_id) {
    codec = codec_id;
    report_codec(index, codec_rtpmap_name(codec_id));
}

bool call_port::log_wanted(log_category category, int level) const {
    // The domain log is asked only when the global log declines the line.
    return log_enabled(category, level) ||
           (domain > 0 && log_enabled_domain(category, level, static_cast<int32_t>(domain)));
}

void call_port::log_line(log_category category, int level, const str& text) const {
    log_domain_message_lazy(category, level, static_cast<int32_t>(domain), [&] { return text; });
}
