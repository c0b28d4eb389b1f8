// The audio a call port sends: its sender slots, the play list, music on
// hold, and the recordings and listeners fed from the same 10 ms
// (call_port.h).
//
// Audio here is 16-bit linear in host byte order at 8 kHz, 10 ms (80
// samples, 160 bytes) at a time.  Frames in the sender slots are coded and
// carry their codec id; id 0 (codec_internal) marks linear frames.
#include <algorithm>

#include "channel/profiling.h"
#include "channel/reports.h"
#include "core/split_join.h"
#include "media/call_port/call_port_table.h"
#include "media/rtp_sending.h"

namespace {

constexpr int chunk_bytes = 160;
// One cell of a sender ring stays unused, so that equal read and write positions can only mean an
// empty ring.
constexpr int ring_full = sender_ring_size - 1;

// memcpy avoids reading a 16-bit value through a char pointer that may not be aligned for it. The
// index is not checked, so callers bound it by half the byte length.
int16_t sample_at(const str& s, int i) {
    int16_t v;
    memcpy(&v, s.c_str() + 2 * i, 2);
    return v;
}
// The sum arrives in 32 bits and is limited here: 40000 is stored as 32767. The lower limit is
// -32767, not -32768, which keeps the range symmetric.
void store_sample(str& s, int i, int32_t v) {
    int16_t c = static_cast<int16_t>(std::clamp(v, -32767, 32767));
    memcpy(s.c_str_writable() + 2 * i, &c, 2);
}

str silence() { return str(static_cast<unsigned char>(0), chunk_bytes); }

// The first min(|d|, |s|) bytes of s over d; d keeps its length.
void set_signal(str& d, const str& s) {
    int n = std::min(d.length(), s.length());
    if (n > 0) memcpy(d.c_str_writable(), s.c_str(), static_cast<size_t>(n));
}

// Left and right interleaved; a right channel shorter than the left reads 0.
str stereo_signal(const str& left, const str& right) {
    // The left channel sets the length: 160 bytes on the left give 80 sample pairs, or 320 bytes,
    // and a longer right channel is cut.
    int n = left.length() / 2;
    str out(static_cast<unsigned char>(0), 4 * n);
    for (int i = 0; i < n; ++i) {
        store_sample(out, 2 * i, sample_at(left, i));
        store_sample(out, 2 * i + 1, i < right.length() / 2 ? sample_at(right, i) : 0);
    }
    return out;
}

int32_t slot_of(const call_port& p, int32_t source, sender_kind kind) { return p.find_sender(source, kind); }

// Plays 10 ms of the play list into the mix (step 4 of get_10ms).
void play_into(call_port& p, str& mix) {
    static const int32_t play = register_profile_counter("get_10ms", "play");
    static const int32_t play_loop = register_profile_counter("get_10ms", "play loop");
    static const int32_t read_file = register_profile_counter("get_10ms", "read file");
    profile_scope scope(play);
    // An empty name means that no file is open. If set_play_file could not open its first file,
    // the end is reported here once, so whoever waits for the end of the announcement still gets
    // it.
    if (p.play_source.name.empty()) {
        if (p.play_failed) {
            if (p.play_report_end) report_audio_eof(p.index, p.play_file);
            p.play_failed = false;
        }
        return;
    }
    // Holds the play list back without reading from it, so its beginning is not lost. Up to state
    // 199 the gate opens at once; above that, more than 50 packets must have been sent. Playing
    // starts on the call after the flag is set.
    if (!p.media_seen) {
        if (p.call_state <= 199 || p.tx_packets > 50) p.media_seen = true;
        return;
    }
    str chunk = p.play_source.read(chunk_bytes);
    if (chunk.length() == chunk_bytes) {
        call_port::add_signal(mix, chunk);
        return;
    }
    // A short read means the end of the file. Its tail of less than 10 ms is dropped, and the next
    // file is opened and read in the same call, so no silent chunk falls between two files.
    p.play_source.close();
    if (p.play_list.empty()) {
        // Comes before the loop test, so a looping list reports its end on every round.
        if (p.play_report_end) report_audio_eof(p.index, p.play_file);
        if (!p.play_loop) {
            // set_play_file ignores a text equal to play_file, so clearing it lets the same
            // announcement be started again.
            p.play_file.clear();
            p.play_list.clear();
            return;
        }
        profile_scope loop_scope(play_loop);
        for (const str& w : split_words(p.play_file, ' ')) p.play_list.push_back(w);
        // A text of blanks alone yields no words, and front() on an empty list is undefined.
        if (p.play_list.empty()) return;
    }
    profile_scope file_scope(read_file);
    str next = p.play_list.front();
    p.play_list.erase(p.play_list.begin());
    open_audio_source(p.play_source, next, p.play_option);
    chunk = p.play_source.read(chunk_bytes);
    if (chunk.length() == chunk_bytes) call_port::add_signal(mix, chunk);
}

// Feeds the recordings and the listeners with the outgoing mix and the
// received audio (step 6 of get_10ms).
void record_and_share(call_port& p, const str& mix) {
    static const int32_t rec = register_profile_counter("get_10ms", "rec");
    profile_scope scope(rec);
    // Listeners always get the mono mix, while format 2 asks for stereo. Each version is built
    // only if someone takes it.
    bool mono = !p.listeners.empty();
    bool stereo = false;
    for (const auto& [name, r] : p.recordings) (r.format == 2 ? stereo : mono) = true;
    // Taken once per tick, so that the mono and stereo versions carry the same received chunk. It
    // is empty when nothing is waiting.
    str received = p.get_recording();
    str c, s;
    if (mono) {
        c = silence();
        // Copying the mix over 160 bytes of silence gives the chunk its fixed length, whatever the
        // length of the mix.
        set_signal(c, mix);
        if (!received.empty()) call_port::add_signal(c, received);
    }
    if (stereo) {
        // The left channel is what the port sends and the right what it received; with nothing
        // received the right channel is silent.
        str left = silence();
        set_signal(left, mix);
        s = stereo_signal(left, received);
    }
    if (!p.record_paused)
        for (auto& [name, r] : p.recordings)
            if (!r.path.empty() && !r.writer.name.empty()) r.writer.feed(r.format == 2 ? s : c);
    if (!p.listeners.empty()) p.send_to_listeners(c);
    // After a stall of either end the clock has dropped the ticks it missed
    // and the far end's packets come at once: more received audio than the
    // ticks take.  The recordings keep all of it and lag the call no more
    // than record_lag_chunks; the listeners, who hear live, skip it.
    while (p.record_backlog() > record_lag_chunks) {
        // The chunk is taken before the pause is tested. While paused it is thrown away, and the
        // shrinking backlog is what ends the loop.
        str late = p.get_recording();
        if (p.record_paused) continue;
        for (auto& [name, r] : p.recordings)
            if (!r.path.empty() && !r.writer.name.empty())
                r.writer.feed(r.format == 2 ? stereo_signal(silence(), late) : late);
    }
}

}  // namespace

// The destination keeps its length and surplus source is ignored, so an empty source changes
// nothing. The sum is limited, not wrapped: 20000 + 20000 gives 32767.
void call_port::add_signal(str& destination, const str& source) {
    int n = std::min(destination.length(), source.length()) / 2;
    for (int i = 0; i < n; ++i)
        store_sample(destination, i, int32_t{sample_at(destination, i)} + sample_at(source, i));
}

// moh_gain is a fixed-point factor with 65536 as 1.0, so at 32768 a music sample of 1000 adds 500.
// At full gain without a ramp this is a plain add_signal, and at zero without a ramp nothing is
// added.
void call_port::mix_moh(str& destination, const str& music) {
    int n = std::min(destination.length(), music.length()) / 2;
    if (moh_gain >= 65536 && moh_gain_step == 0) {
        add_signal(destination, music);
        return;
    }
    if (moh_gain_step == 0 && moh_gain <= 0) return;
    for (int i = 0; i < n; ++i) {
        int64_t g = moh_gain;
        // The gain moves once per sample, so a fade is smooth within the 10 ms and continues in
        // the next call. From 65536 with step -1000 and target 0, the 66th step would give -464;
        // the gain is then set to 0 and the step cleared.
        if (moh_gain_step != 0) {
            moh_gain += moh_gain_step;
            if ((moh_gain_step < 0 && moh_gain < moh_gain_target) || (moh_gain_step > 0 && moh_gain > moh_gain_target)) {
                moh_gain = moh_gain_target;
                moh_gain_step = 0;
            }
        }
        int64_t scaled = int64_t{sample_at(music, i)} * g / 65536;
        store_sample(destination, i, static_cast<int32_t>(std::clamp<int64_t>(scaled + sample_at(destination, i), -32767, 32767)));
    }
}

// For frames that bring no timestamp of their own. An unknown source is ignored, and when the ring
// is full the new frame is dropped while those waiting are kept.
void call_port::add_audio(int32_t source, sender_kind kind, int32_t codec_id, const str& frame) {
    int32_t i = slot_of(*this, source, kind);
    if (i < 0) return;
    sender_slot& slot = senders[static_cast<size_t>(i)];
    if (slot.backlog() >= ring_full) return;
    size_t w = static_cast<size_t>(slot.write);
    // Adding the ring size keeps the index from going negative when write is 0. The cell before
    // write holds the last timestamp even after the ring has been emptied, so the count goes on in
    // steps of 80.
    size_t before = static_cast<size_t>((slot.write + sender_ring_size - 1) % sender_ring_size);
    slot.frames[w] = frame;
    slot.frame_codecs[w] = codec_id;
    slot.frame_timestamps[w] = static_cast<int32_t>(static_cast<uint32_t>(slot.frame_timestamps[before]) + 80u);
    slot.write = (slot.write + 1) % sender_ring_size;
}

// Inserts a frame by timestamp, so packets that arrive out of order are played in order. With 800
// and 960 waiting, a frame of 880 moves 960 up one cell and takes its place. The backlog n limits
// the walk to frames not yet read.
void call_port::add_audio_packet(int32_t source, sender_kind kind, int32_t codec_id, int32_t timestamp,
                                 const str& frame) {
    int32_t i = slot_of(*this, source, kind);
    if (i < 0) return;
    sender_slot& slot = senders[static_cast<size_t>(i)];
    int32_t n = slot.backlog();
    if (n >= ring_full) return;
    int32_t f = slot.write;
    while (n > 0) {
        int32_t prev = (f + sender_ring_size - 1) % sender_ring_size;
        int32_t t = slot.frame_timestamps[static_cast<size_t>(prev)];
        // The signed difference keeps the order right across the 32-bit wrap: 16 counts as later
        // than 0xFFFFFFF0, by 32. A frame with an equal timestamp is put in front of the one
        // already there.
        if (static_cast<int32_t>(static_cast<uint32_t>(t) - static_cast<uint32_t>(timestamp)) < 0) break;
        slot.frames[static_cast<size_t>(f)] = slot.frames[static_cast<size_t>(prev)];
        slot.frame_codecs[static_cast<size_t>(f)] = slot.frame_codecs[static_cast<size_t>(prev)];
        slot.frame_timestamps[static_cast<size_t>(f)] = t;
        f = prev;
        --n;
    }
    slot.frames[static_cast<size_t>(f)] = frame;
    slot.frame_codecs[static_cast<size_t>(f)] = codec_id;
    slot.frame_timestamps[static_cast<size_t>(f)] = timestamp;
    slot.write = (slot.write + 1) % sender_ring_size;
}

// Queues received audio for record_and_share. The ring gets its memory with the first chunk, and
// when it is full the new chunk is dropped.
void call_port::add_recording(const str& chunk) {
    if (record_backlog() >= record_ring_size - 1 || record_write < 0 || record_write >= record_ring_size) return;
    if (record_ring.empty()) record_ring.resize(record_ring_size);
    record_ring[static_cast<size_t>(record_write)] = chunk;
    record_write = (record_write + 1) % record_ring_size;
}

str call_port::get_recording() {
    // The comparison with the ring's actual size also covers a ring that was never allocated.
    if (record_backlog() == 0 || record_read < 0 || record_read >= static_cast<int32_t>(record_ring.size()))
        return str();
    str chunk = record_ring[static_cast<size_t>(record_read)];
    record_read = (record_read + 1) % record_ring_size;
    return chunk;
}

// The frames are marked codec_internal because they are already linear. They go into the slot that
// add_listener reserved in the listening port.
void call_port::send_to_listeners(const str& mix) {
    for (int32_t l : listeners)
        if (l >= 0 && l < call_port_count)
            call_ports[static_cast<size_t>(l)].add_audio(index, sender_kind::listener, codec_internal, mix);
}

// Feeds received audio straight to recordings and listeners, past the ring and without an outgoing
// mix. In stereo the left channel is silence of the chunk's length, built once and reused for
// further stereo recordings.
void call_port::record_received_chunk(const str& chunk) {
    if (chunk.empty()) return;
    if (!record_paused) {
        str stereo;
        for (auto& [name, r] : recordings) {
            if (r.path.empty() || r.writer.name.empty()) continue;
            if (r.format == 2 && stereo.empty()) stereo = stereo_signal(str(static_cast<unsigned char>(0), chunk.length()), chunk);
            r.writer.feed(r.format == 2 ? stereo : chunk);
        }
    }
    if (!listeners.empty()) send_to_listeners(chunk);
}

// Returns the next 10 ms in the requested codec by one of two routes. With a single sender and
// nothing that needs linear audio, a queued frame is handed on as it is; otherwise the sources are
// mixed in linear form and encoded. Either way at most one frame per sender is used up.
str call_port::get_10ms(int32_t codec_id) {
    static const int32_t counter = register_profile_counter("get_10ms");
    static const int32_t buffer = register_profile_counter("get_10ms", "buffer");
    static const int32_t moh = register_profile_counter("get_10ms", "moh");
    profile_scope scope(counter);
    // Becomes the slot index if exactly one of the two slots is taken, -1 if none is and -2 if
    // both are; only an index allows the short route.
    int single = -1;
    for (int i = 0; i < 2; ++i)
        if (senders[static_cast<size_t>(i)].source >= 0) single = single == -1 ? i : -2;
    if (single >= 0 && play_source.name.empty() && moh_source.name.empty() && recordings.empty() &&
        listeners.empty() && !encoder.has_backlog()) {
        sender_slot& s = senders[static_cast<size_t>(single)];
        if (s.backlog() == 0) {
            missing_frames += 1;
            return encode_audio(encoder, codec_id, silence());
        }
        // A matching codec saves a decode and an encode. On a mismatch the frame stays in the ring
        // and is decoded below.
        if (s.frame_codecs[static_cast<size_t>(s.read)] == codec_id) {
            str frame = s.frames[static_cast<size_t>(s.read)];
            s.read = (s.read + 1) % sender_ring_size;
            return frame;
        }
    }
    str mix;
    {
        profile_scope buffer_scope(buffer);
        // Samples left over in the encoder go out first, filled up with silence to 160 bytes. The
        // sender rings are not read in this call, so their frames wait for the next one.
        if (encoder.has_backlog()) {
            mix = encoder.take_backlog();
            if (mix.length() < chunk_bytes) mix += str(static_cast<unsigned char>(0), chunk_bytes - mix.length());
        } else if (!fax_modem.is_idle()) {
            mix = fax_modem.fax_audio_out(chunk_bytes / 2);
        } else {
            mix = silence();
            for (sender_slot& s : senders) {
                if (s.source < 0 || s.backlog() == 0) continue;
                size_t r = static_cast<size_t>(s.read);
                // Slots may hold different codecs, so each frame is decoded by its own codec id
                // before it is added.
                str decoded = decode_audio(encoder, s.frame_codecs[r], s.frames[r], false);
                s.read = (s.read + 1) % sender_ring_size;
                add_signal(mix, decoded);
            }
        }
    }
    play_into(*this, mix);
    if (!moh_source.name.empty()) {
        profile_scope moh_scope(moh);
        str music = read_play_samples(moh_source, chunk_bytes);
        if (music.length() == chunk_bytes) mix_moh(mix, music);
    }
    // Runs after the play list and the music are mixed in and before encoding, so recordings and
    // listeners hear both.
    if (!recordings.empty() || !listeners.empty()) record_and_share(*this, mix);
    return encode_audio(encoder, codec_id, mix);
}

// Repeating the current text has no effect, so an announcement in progress is not restarted. An
// empty text stops playing: the source is closed and the list stays empty.
void call_port::set_play_file(const str& text, bool option) {
    if (text == play_file) return;
    play_source.close();
    play_option = option;
    play_list.clear();
    for (const str& w : split_words(text, ' ')) play_list.push_back(w);
    if (!play_list.empty()) {
        str first = play_list.front();
        play_list.erase(play_list.begin());
        open_audio_source(play_source, first, play_option);
        // Remembered rather than reported here; play_into reports the end on its next run.
        play_failed = play_source.name.empty();
    }
    play_file = text;
    determine_pt_mode();
}

void call_port::set_moh_file(const str& file, const str& stream_text) {
    // Only the file is compared, so a new stream_text with an unchanged file does not restart the
    // music.
    if (file == moh_file) return;
    moh_file = file;
    if (!file.empty())
        moh_source.open(index, file, stream_text);
    else
        moh_source.stop();
    determine_pt_mode();
    start_sending(*this);
}

// An empty path ends the recording of that name; any other path starts it, or opens the writer
// again with the new values if the name is in use. The pass-through mode follows because
// recordings need linear audio.
void call_port::add_record_file(const str& name, const str& path, int32_t format, int32_t max_seconds, bool append) {
    if (path.empty()) {
        auto it = recordings.find(name);
        if (it != recordings.end()) {
            it->second.writer.close();
            recordings.erase(it);
        }
    } else {
        media_recording& r = recordings[name];
        r.format = format;
        r.max_seconds = max_seconds;
        r.path = path;
        r.append = append;
        r.writer.open(domain, path, static_cast<uint32_t>(format), max_seconds, append);
    }
    determine_pt_mode();
}

// Matches the writer's name, not the key, and closes each recording that writes there. erase
// returns the next iterator, as the erased one may no longer be used.
void call_port::close_recordings_of(const str& path) {
    bool closed = false;
    for (auto it = recordings.begin(); it != recordings.end();) {
        if (it->second.writer.name == path) {
            it->second.writer.close();
            it = recordings.erase(it);
            closed = true;
        } else {
            ++it;
        }
    }
    if (closed) determine_pt_mode();
}

// Only the writer learns the new name; the key and the stored path stay, so later calls still find
// the recording under its old key.
void call_port::rename_record_file(const str& name, const str& path) {
    auto it = recordings.find(name);
    if (it != recordings.end()) it->second.writer.set_new_name(path);
}

// A single peer is the only case with an unambiguous port to match; none or several give -1.
void call_port::set_codec_match_port() {
    if (peers.size() == 1)
        store_codec_match_port(*peers.begin());
    else
        codec_match_port = -1;
}
