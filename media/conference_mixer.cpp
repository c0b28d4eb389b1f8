/*
 * Decoded audio enters through `feed_conference`, which cuts it into 160-byte chunks, and waits in
 * a small ring per member. The conference timer calls `on_tick`, which mixes two steps and
 * schedules the next tick; each step takes at most one chunk from every ring, sums them and passes
 * the results to the ports and recordings. `set_conference` ties a port to this: it creates the
 * conference when needed, moves the port between conferences and erases one that has become empty.
 * The commands at the end only look up a conference by number and change its announcement, mute
 * flag or recordings.
 */
#include "media/conference_mixer.h"

#include <algorithm>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/profiling.h"
#include "channel/server_settings.h"
#include "core/clock.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"

// The map is allocated once and never deleted, so no conference or timer in it is torn down by
// static destruction at exit.
std::map<int32_t, confmix>& confmixes = *new std::map<int32_t, confmix>;

namespace {

constexpr int confmix_samples = confmix_chunk_bytes / 2;
constexpr int64_t confmix_tick_ns = 20 * 1000000;  // two steps of 10 ms
// Six chunks are 60 ms, which bounds the delay a member's queue can add. The limit must stay below
// the ring size of 8, because equal indexes mean an empty ring.
constexpr int32_t confmix_max_waiting = 6;

using confmix_sums = std::array<int32_t, confmix_samples>;

bool confmix_valid_index(int32_t i) { return i >= 0 && i < call_port_count; }

// The pointer refers to the string's own bytes, so it is valid only while the chunk lives
// unchanged.
const int16_t* confmix_samples_of(const str& chunk) { return reinterpret_cast<const int16_t*>(chunk.view().data()); }

// The largest sample of a 160-byte chunk, or 0 when all are negative.
int32_t peak_sample(const str& chunk) {
    const int16_t* s = confmix_samples_of(chunk);
    int32_t peak = 0;
    for (int i = 0; i < confmix_samples; i++) peak = std::max<int32_t>(peak, s[i]);
    return peak;
}

void confmix_accumulate(confmix_sums& sums, const str& chunk) {
    const int16_t* s = confmix_samples_of(chunk);
    for (int i = 0; i < confmix_samples; i++) sums[i] += s[i];
}

int16_t confmix_clamp_sample(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

str confmix_clamp(const confmix_sums& sums) {
    int16_t out[confmix_samples];
    for (int i = 0; i < confmix_samples; i++) out[i] = confmix_clamp_sample(sums[i]);
    return str(out, confmix_chunk_bytes);
}

// Each sum minus the member's own sample.
str confmix_subtract(const confmix_sums& sums, const str& own) {
    // The member's sample is taken from the unclamped sum, and only the result is clamped. With a
    // sum of 50000 and an own sample of 30000 the member hears 20000; clamping first would leave
    // 2767.
    const int16_t* s = confmix_samples_of(own);
    int16_t out[confmix_samples];
    for (int i = 0; i < confmix_samples; i++) out[i] = confmix_clamp_sample(sums[i] - s[i]);
    return str(out, confmix_chunk_bytes);
}

call_port* confmix_port(int32_t i) {
    return confmix_valid_index(i) && static_cast<size_t>(i) < call_ports.size() ? &call_ports[static_cast<size_t>(i)]
                                                                                 : nullptr;
}

// The first blank-separated word of a text, and the words after it.
str confmix_first_word(const str& text, str& rest) {
    // For "a b c" this returns "a" and sets `rest` to "b c". A source name therefore cannot
    // contain a blank.
    str t = text.trim_left(' ');
    int blank = t.find_char(' ');
    if (blank < 0) {
        rest.clear();
        return t;
    }
    rest = t.mid(blank).trim(' ');
    return t.left(blank);
}

// Map entries do not move when others are added or erased, so the pointer holds until this
// conference itself is erased.
confmix* confmix_of(int32_t number) {
    auto it = confmixes.find(number);
    return it == confmixes.end() ? nullptr : &it->second;
}

}  // namespace

int32_t confmix_member::waiting() const {
    // The write index may have wrapped past the end while read has not: write 1 and read 7 give
    // -6, corrected to 2 waiting chunks.
    int32_t n = write - read;
    return n < 0 ? n + confmix_ring_size : n;
}

bool confmix_member::gate_input(const str& chunk) {
    if (chunk.length() != confmix_chunk_bytes) return true;
    int32_t p = peak_sample(chunk);
    // The level rises by an eighth of the difference and falls by only 1/128, so short pauses in
    // speech do not close the gate. From 0, a peak of 8000 gives 1000; a silent chunk after it
    // gives 992.
    input_level = p > input_level ? (7 * input_level + p) / 8 : (127 * input_level + p) / 128;
    if (input_level >= gate) {
        // Input far above the threshold raises it slowly, from 1024 to 1028 in the first step, so
        // the gate adapts to a loud member.
        if (input_level > 4 * gate) gate = gate * 256 / 255;
        return true;
    }
    // Input below the threshold is still passed when it is more than half as loud as what the
    // member hears, or when the member hears little. Only faint input under a clearly louder mix
    // is blocked.
    if (p > output_level / 2 || input_level > output_level / 2 || output_level < 1024) return true;
    // The threshold sinks only on blocked chunks and never below its starting value of 1024.
    if (gate > 1024) gate = gate * 2047 / 2048;
    return false;
}

void confmix_member::track_output(const str& chunk) {
    if (chunk.length() != confmix_chunk_bytes) return;
    int32_t p = peak_sample(chunk);
    // This level moves faster than the input level, a quarter of the way up and 1/64 down.
    // `gate_input` compares the next input with it.
    output_level = p > output_level ? (3 * output_level + p) / 4 : (63 * output_level + p) / 64;
}

confmix::confmix(int32_t number, uint32_t owner_domain) : id(number), domain(owner_domain) {}

confmix::~confmix() { stop_clock(); }

void confmix::add_member(int32_t i) {
    if (!confmix_valid_index(i)) return;
    // Read before the insertion, since only the first member may start the clock; starting it
    // again would shift the due time of a running conference.
    bool was_empty = members.empty();
    // A port already in the conference keeps its one conference slot: a
    // second slot would deliver the mix twice.
    bool added = members.try_emplace(i).second;
    if (call_port* port = confmix_port(i); port != nullptr && added) port->add_sender(i, sender_kind::conference);
    if (was_empty) start_clock();
}

void confmix::remove_member(int32_t i) {
    if (!confmix_valid_index(i)) return;
    if (call_port* port = confmix_port(i)) port->remove_sender(i, sender_kind::conference);
    members.erase(i);
    if (members.empty()) stop_clock();
}

void confmix::add_input(int32_t i, const str& chunk) {
    auto it = members.find(i);
    if (it == members.end() || chunk.empty()) return;
    confmix_member& m = it->second;
    // The gate sees the chunk before the queue limit is checked, so the levels follow the input
    // even when the ring is full and the new chunk is dropped.
    if (!m.gate_input(chunk)) return;
    if (m.waiting() >= confmix_max_waiting) return;
    m.frames[static_cast<size_t>(m.write)] = chunk;
    m.write = (m.write + 1) % confmix_ring_size;
}

void confmix::reset_member(int32_t i) {
    auto it = members.find(i);
    if (it == members.end()) return;
    confmix_member& m = it->second;
    // With the output level at 0 the gate passes all input until that level has climbed back to
    // 1024. The threshold itself is kept.
    m.read = m.write;
    m.input_level = 0;
    m.output_level = 0;
}

void confmix::play_announcement(const str& text) {
    // A non-empty name means a source is open, so the whole text joins the list and `mix_10ms`
    // opens its words one at a time.
    if (!announcement.name.empty()) {
        if (!announcement_list.empty()) announcement_list += ' ';
        announcement_list += text;
        return;
    }
    str rest;
    str first = confmix_first_word(text, rest);
    if (first.empty()) return;
    open_audio_source(announcement, first, false);
    announcement_list = rest;
}

void confmix::set_recording(const str& name, const str& path, int32_t format, int32_t max_seconds, bool append) {
    if (path.empty()) {
        auto it = recordings.find(name);
        if (it == recordings.end()) return;
        it->second.writer.close();
        recordings.erase(it);
        return;
    }
    media_recording& r = recordings[name];
    r.path = path;
    r.format = format;
    r.max_seconds = max_seconds;
    r.append = append;
    r.writer.open(domain, path, static_cast<uint32_t>(format), max_seconds, append);
}

void confmix::end_recordings() {
    for (auto& [name, r] : recordings) r.writer.close();
    recordings.clear();
}

void confmix::mix_10ms() {
    static const int32_t counter = register_profile_counter("confmix::mix_10ms");
    profile_scope scope(counter);
    confmix_sums sums{};
    for (auto& [i, m] : members) {
        if (m.waiting() == 0) {
            // An empty `current` marks the member as silent in this step, so the second loop gives
            // it the full mix.
            m.current.clear();
            continue;
        }
        m.current = m.frames[static_cast<size_t>(m.read)];
        m.frames[static_cast<size_t>(m.read)].clear();
        m.read = (m.read + 1) % confmix_ring_size;
        if (m.current.length() == confmix_chunk_bytes) confmix_accumulate(sums, m.current);
    }
    if (!announcement.name.empty()) {
        str piece = announcement.read(confmix_chunk_bytes);
        if (piece.length() == confmix_chunk_bytes) {
            confmix_accumulate(sums, piece);
        } else {
            // A short piece ends the source and is not mixed. The next source is opened now but
            // first read in the following step.
            announcement.close();
            if (!announcement_list.empty()) {
                str rest;
                str next = confmix_first_word(announcement_list, rest);
                announcement_list = rest;
                if (!next.empty()) open_audio_source(announcement, next, false);
            }
        }
    }
    // The whole mix is made once and shared by every member that gave no
    // input this step (silent or gated members, most of a large
    // conference) and by the recordings.
    str everyone;
    // This needs a second pass, because no member's mix is known until every input and the
    // announcement are in the sums.
    for (auto& [i, m] : members) {
        str heard;
        if (m.current.empty()) {
            if (everyone.empty()) everyone = confmix_clamp(sums);
            heard = everyone;
        } else {
            heard = confmix_subtract(sums, m.current);
        }
        m.track_output(heard);
        if (call_port* port = confmix_port(i)) port->add_audio(i, sender_kind::conference, codec_internal, heard);
    }
    for (auto& [name, r] : recordings) {
        if (r.path.empty() || r.writer.name.empty()) continue;
        if (everyone.empty()) everyone = confmix_clamp(sums);
        r.writer.feed(everyone);
    }
}

void confmix::start_clock() {
    next_tick = clock_ns();
    schedule_tick();
}

void confmix::stop_clock() { timer.clear(); }

void confmix::schedule_tick() {
    uint64_t now = clock_ns();
    if (next_tick != 0) {
        // The next tick counts from the due time, not from the present, so late callbacks do not
        // add up: a tick due at 100 ms that runs at 103 ms is followed by one at 120 ms. One that
        // runs at 150 ms is followed at 150 ms.
        next_tick += confmix_tick_ns;
        if (next_tick < now) next_tick = now;
    } else {
        next_tick = now + confmix_tick_ns / 2;
    }
    // The callback carries the number, not a pointer, and `on_tick` looks it up again, since the
    // conference may be erased before the timer runs.
    timer.callback_at(rtp_thread_queue, next_tick, callback_argument(on_tick, id));
}

void confmix::on_tick(int32_t number) {
    confmix* c = confmix_of(number);
    if (c == nullptr) return;
    c->mix_10ms();
    c->mix_10ms();
    c->schedule_tick();
}

int32_t confmix_count() { return static_cast<int32_t>(confmixes.size()); }

void call_port::set_conference(uint32_t conference) {
    if (conference == conference_id) return;
    int32_t old = static_cast<int32_t>(conference_id);
    if (confmix* c = old != 0 ? confmix_of(old) : nullptr) {
        c->remove_member(index);
        // Recordings are closed before the entry is erased, and `c` must not be used after the
        // erase.
        if (c->members.empty()) {
            c->end_recordings();
            confmixes.erase(old);
        }
    }
    conference_id = conference;
    if (conference != 0) {
        int32_t number = static_cast<int32_t>(conference);
        // The entry is built in place because a `confmix` cannot be copied. An existing conference
        // keeps the domain of the port that created it.
        auto it = confmixes.try_emplace(number, number, domain).first;
        it->second.add_member(index);
    }
    set_rtp_timeout(std::max<int32_t>(srv_read_registry(setting_timeout_conference).to_int(), 10));
}

void call_port::feed_conference(int32_t payload_type, const str& payload, const str& decoded) {
    if (conference_id == 0 || conference_muted || decoded.empty()) return;
    confmix* c = confmix_of(static_cast<int32_t>(conference_id));
    if (c == nullptr || (c->muted && !conference_talk)) return;
    if (std::find(rfc4733_payload_types.begin(), rfc4733_payload_types.end(), payload_type) !=
        rfc4733_payload_types.end()) {
        // The top bit of the second byte is the end mark of an RFC 4733 event. Event packets are
        // never mixed, whether or not it is set.
        if ((payload.at(1) & 0x80) != 0) c->reset_member(index);
        return;
    }
    // Only whole chunks are queued: 320 bytes give two, and a remainder shorter than 160 bytes is
    // not carried over to the next packet.
    for (int at = 0; at + confmix_chunk_bytes <= decoded.length(); at += confmix_chunk_bytes)
        c->add_input(index, decoded.substr(at, confmix_chunk_bytes));
}

void soap_play_conference_annoucement(const str& payload) {
    srv_run_mutex.must_own("soap_play_conference_annoucement", 1);
    msg_fields f(payload);
    if (confmix* c = confmix_of(f.to_int(msg_tag::conference))) c->play_announcement(f.text(msg_tag::name));
}

void soap_conf_mute(const str& payload) {
    srv_run_mutex.must_own("soap_conf_mute", 1);
    msg_fields f(payload);
    if (confmix* c = confmix_of(f.to_int(msg_tag::conference))) c->muted = f.flag(msg_tag::mute);
}

void soap_set_conf_recording(const str& payload) {
    srv_run_mutex.must_own("soap_set_conf_recording", 1);
    msg_fields f(payload);
    confmix* c = confmix_of(f.to_int(msg_tag::mix_number));
    if (c == nullptr) return;
    str path = f.text(msg_tag::path);
    // An empty path asks for the recording to be stopped, where the format is not used, so none is
    // looked up.
    int32_t format = path.empty() ? 0 : static_cast<int32_t>(record_format_of(f.text(msg_tag::record_format)));
    c->set_recording(f.text(msg_tag::record_name), path, format, f.to_int(msg_tag::duration),
                     f.flag(msg_tag::append));
}

void soap_end_conf_recording(const str& payload) {
    srv_run_mutex.must_own("soap_end_conf_recording", 1);
    if (confmix* c = confmix_of(msg_fields(payload).to_int(msg_tag::mix_number))) c->end_recordings();
}
