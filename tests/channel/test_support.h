// Helpers of the channel tests: recording handlers and item sequences, and
// the quiet state every test of the program starts from.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "channel/ctrl_messages.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/server_settings.h"
#include "channel/server_threads.h"
#include "channel/srv_commands.h"
#include "core/log.h"
#include "core/timer.h"
#include "tests/test_util.h"

// What a recording handler saw: the row's tag and the payload.
struct seen_item {
    int tag;
    std::string payload;
    bool operator==(const seen_item&) const = default;
};
inline std::vector<seen_item>& seen() {
    static std::vector<seen_item> s;
    return s;
}
template <int Tag>
void record(const str& payload) {
    seen().push_back({Tag, std::string(payload.view())});
}

inline str str_of(const std::string& s) { return str(s.data(), static_cast<int>(s.size())); }

// The (tag, payload) pairs of a run, in order.
inline std::vector<std::pair<int, std::string>> items_of(const str& run) {
    std::vector<std::pair<int, std::string>> out;
    msg_fields f(run);
    for (int i = 0; i < f.size(); ++i) out.emplace_back(f.tag_at(i), text_of(f.payload_at(i)));
    return out;
}

// Whether the global log holds a line with the text.
inline bool log_has(const char* text) {
    for (const log_entry& e : global_log().entries)
        if (e.text.view().find(text) != std::string_view::npos) return true;
    return false;
}

inline void enable_logging(log_category category, const char* level) {
    logging_active = true;
    set_log_length(1000);
    set_log_level(category, level);
}

// The channel's state outlives the test that left it when the whole program
// runs in one process: every test starts with nothing recorded, no handler
// installed but the channel's own, both queues and the timer queues empty,
// an empty server copy of the settings, no media load and no overload
// guard.
inline void quiet_channel() {
    seen().clear();
    for (int i = 0; i < srv_command_count; ++i)
        set_srv_command_handler(static_cast<srv_command>(srv_command_table[i].tag), srv_command_table[i].builtin);
    for (int i = 0; i < ctrl_message_count; ++i)
        set_ctrl_message_handler(static_cast<ctrl_message>(ctrl_message_table[i].type), nullptr);
    // A drain may post again: a few rounds, each bounded.
    for (int round = 0; round < 3; ++round) {
        pbxsrv_flush();
        out_flush();
        for (timeout_queue* q : {&sip_thread_queue, &http_thread_queue, &rtp_thread_queue})
            for (int n = 0; n < 1000 && q->size() > 0; ++n) q->next();
    }
    reset_server_settings_for_test();
    set_media_load(0);
    overload_guard_hooks_to_install() = overload_guard_hooks();
}

struct quiet_channel_listener : testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { quiet_channel(); }
};
inline const bool quiet_channel_listener_added = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new quiet_channel_listener);
    return true;
}();
