// The codec registry: codec ids, rtpmap names, codec tokens, the fixed RTP
// payload types, the enabled codec list, and `payload_map`, the two-way
// table between payload types and codec ids.
//
// A codec id is a small integer.  Id 0, `codec_internal`, is linear 16-bit
// audio in host byte order and has no rtpmap name.  `register_codecs` gives
// the fixed codecs of the list below the ids 1 to 15 in list order; every
// further rtpmap name met in a remote SDP gets the next id and stays
// registered for the life of the process.  Learned names are bounded:
// at most `max_learned_codecs` of them, each at most
// `max_rtpmap_name_length` bytes; past that `rtpmap_codec` answers -1 (logged
// once) and the caller skips that rtpmap line.  Learned ids have no coder
// of their own (audio_coding.h codes them as µ-law).
//
// One process-wide registry.  It has no lock: it is filled at start-up
// (single-threaded) and afterwards written only by SIP processing and the
// setting messages on the server timer thread under srv_run_mutex; the RTP
// thread reads it under the same lock.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/str.h"

// The fixed codecs in id order: X(id name, rtpmap name, fixed payload type
// (-1 for none), the codec token that names it besides its payload type
// and rtpmap name (nullptr for none)).
#define CALVORN_FIXED_CODECS(X)                             \
    X(codec_te8000, "telephone-event/8000", 101, nullptr)   \
    X(codec_te16000, "telephone-event/16000", 102, nullptr) \
    X(codec_te24000, "telephone-event/24000", 103, nullptr) \
    X(codec_te48000, "telephone-event/48000", 104, nullptr) \
    X(codec_pcmu, "PCMU/8000", 0, "ulaw")                   \
    X(codec_pcma, "PCMA/8000", 8, "alaw")                   \
    X(codec_gsm, "GSM/8000", 3, "gsm")                      \
    X(codec_g726_32, "G726-32/8000", 96, "g726-32")         \
    X(codec_g722, "G722/8000", 9, "g722")                   \
    X(codec_g729, "G729/8000", 18, "g729")                  \
    X(codec_opus, "opus/48000", 97, "opus")                 \
    X(codec_cn, "CN/8000", 13, "cn")                        \
    X(codec_l16, "L16/8000", -1, "l16")                     \
    X(codec_l16l, "L16L/8000", -1, "l16l")                  \
    X(codec_l16b, "L16B/8000", -1, "l16b")

enum fixed_codec_id : int32_t {
    codec_internal = 0,
#define CALVORN_CODEC_ID(id, rtpmap, payload_type, token) id,
    CALVORN_FIXED_CODECS(CALVORN_CODEC_ID)
#undef CALVORN_CODEC_ID
        fixed_codec_end  // one past the last fixed id
};
static_assert(fixed_codec_end == 16, "the fixed codecs take the ids 1 to 15");

constexpr int max_learned_codecs = 256;
constexpr int max_rtpmap_name_length = 64;

// Payload type <-> codec id.  Every entry is written by
// `add_payload_mapping`, which writes both directions; a later mapping of
// the same payload type or codec overwrites that direction only.  A
// dialog maps a handful of types and the receive and send paths look one
// up per packet: each direction is a short array of (key, value) pairs,
// one per key, searched in a line or two rather than along tree nodes.
struct payload_map {
    std::vector<std::pair<int32_t, int32_t>> pt_to_codec;
    std::vector<std::pair<int32_t, int32_t>> codec_to_pt;
    std::vector<int32_t> codecs;  // the enabled codec list in the global instance

    // -1 when absent.
    int32_t codec_of(int32_t payload_type) const;
    int32_t payload_type_of(int32_t codec) const;
    void clear();
};

void add_payload_mapping(payload_map& map, int32_t payload_type, int32_t codec);

// Registers the fixed codecs and payload types.  Once, at start-up, before
// any SIP traffic; a second call changes nothing.
void register_codecs();

// The id of an rtpmap name ("PCMU/8000", "opus/48000/2"), registering a new
// name; -1 when a new name would pass the bounds.  Names compare without
// case and without a channel count; "g729a/8000" is "g729/8000".
int32_t rtpmap_codec(const str& name);
// The id of a codec token ("0", "ulaw", "opus", "G729A"): a number gives the
// codec of that fixed payload type (-1 when there is none); a name gives
// the first registered rtpmap name whose part before '/' it equals, else
// the fixed token of the list; 0 when nothing matches.
int32_t codec_by_name(const str& token);
// The rtpmap name as first registered (case and channel count kept);
// empty for id 0 and unregistered ids.
str codec_rtpmap_name(int32_t codec);
int32_t static_payload_type(int32_t codec);
int32_t codec_for_payload_type(int32_t payload_type);

// Rebuilds the enabled list from the setting codec_preference (server
// half's copy): its tokens in order, then telephone-event/8000 when a
// codec other than Opus was taken and telephone-event/48000 when Opus was.
void build_codec_list();
// The enabled codecs in preference order.
const std::vector<int32_t>& enabled_codecs();

bool is_telephone_event(int32_t codec);
// Ids that carry audio through a coder: 0, 5 to 11 and 13 to 15.
bool is_voice_codec(int32_t codec);
