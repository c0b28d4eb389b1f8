// The conference mixer: one `confmix` per conference number while the
// conference has members.  Every 10 ms it takes one chunk of each member's
// decoded input, adds them and the announcement being played into one
// 32-bit sum, and hands every member the sum without its own input through
// the member port's conference sender slot; the member port codes and
// sends it like any other audio.  The full sum feeds the conference's
// recordings.  A noise gate per member keeps faint input out of the mix
// while others talk.
//
// Scale: the cost of a step grows linearly with the members (one sum, one
// subtraction per member).  The clock is one timer per conference on the
// RTP queue, 20 ms apart, mixing two 10 ms steps per tick; after a stall
// it ticks once at once and drops the missed time.
//
// Lifetime: a conference exists from the first port that joins its number
// until the last member leaves; then its recordings are closed and it is
// erased.  Members are ports by index; the sums go to `call_ports`.
//
// Threads: ticks and input on the RTP thread, membership and commands on
// the server timer thread; all of it under srv_run_mutex.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "core/str.h"
#include "core/timer.h"
#include "media/audio_source.h"
#include "media/call_port/call_port.h"

constexpr int confmix_ring_size = 8;
constexpr int confmix_chunk_bytes = 160;  // 10 ms of linear audio

struct confmix_member {
    int32_t write = 0;  // ring indexes, 0 to 7
    int32_t read = 0;
    std::array<str, confmix_ring_size> frames;
    str current;  // the chunk of the running 10 ms; empty when none
    int32_t input_level = 0;   // smoothed peak of the member's input
    int32_t output_level = 0;  // smoothed peak of what it hears
    int32_t gate = 1024;       // noise-gate threshold

    int32_t waiting() const;
    // True when the chunk passes the noise gate (a chunk that is not 160
    // bytes always does); moves the levels and the gate.
    bool gate_input(const str& chunk);
    // Follows what the member hears (160-byte chunks only).
    void track_output(const str& chunk);
};

class confmix {
public:
    confmix(int32_t number, uint32_t owner_domain);
    ~confmix();
    confmix(const confmix&) = delete;
    confmix& operator=(const confmix&) = delete;

    // Port i joins (0 to 1023; an existing member stays as it is) and gets
    // its conference sender slot; the first member starts the clock.
    void add_member(int32_t i);
    // Port i leaves and loses the slot; the last member stops the clock.
    void remove_member(int32_t i);
    // A chunk of decoded input of member i (160 bytes of linear audio).
    void add_input(int32_t i, const str& chunk);
    // Member i's waiting input is dropped and its levels go to 0 (the end
    // of a DTMF digit it sent).
    void reset_member(int32_t i);
    // Blank-separated audio sources to announce; queued behind one that
    // is playing.
    void play_announcement(const str& text);
    // Starts (or restarts) the recording of that name, or with an empty
    // path closes and removes it.
    void set_recording(const str& name, const str& path, int32_t format, int32_t max_seconds, bool append);
    void end_recordings();
    // One 10 ms mixing step.
    void mix_10ms();

    // Timer callback on the RTP queue: two steps and the next tick; a
    // conference gone meanwhile is not rescheduled.
    static void on_tick(int32_t number);

    int32_t id;
    timeout timer;
    uint64_t next_tick = 0;  // due time of the next tick; 0 before the first
    audio_source announcement;
    str announcement_list;  // blank-separated sources still to announce
    bool muted = false;     // only members with conference_talk are heard
    uint32_t domain;        // recordings are written for it
    std::map<int32_t, confmix_member> members;
    std::map<str, media_recording> recordings;

private:
    void start_clock();
    void stop_clock();
    void schedule_tick();
};

// The conferences by number.
extern std::map<int32_t, confmix>& confmixes;
int32_t confmix_count();

// Commands of the control half: 8 (play an announcement), 9 (mute), 86
// (start or stop a recording of the mix), 87 (end every recording).  A
// number without a conference does nothing.
void soap_play_conference_annoucement(const str& payload);
void soap_conf_mute(const str& payload);
void soap_set_conf_recording(const str& payload);
void soap_end_conf_recording(const str& payload);
