// Our G.729A decoder over a whole run of frames, as the comparisons with
// libbcg729 use it: a fresh decoder state per run.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "media/g729/g729_channel.h"

inline std::vector<int16_t> g729_decode_ours(const std::vector<uint8_t>& frames) {
    static g729_state record;  // large: kept off the stack
    g729_init(record);
    str pcm = g729_decode_payload(record, str(frames.data(), static_cast<int>(frames.size())));
    std::vector<int16_t> out(static_cast<size_t>(pcm.length()) / 2);
    memcpy(out.data(), pcm.c_str(), out.size() * 2);
    return out;
}
