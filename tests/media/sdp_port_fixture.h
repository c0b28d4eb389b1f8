// The fixture of the SDP exchange tests: the table of call ports built once,
// srv_run_mutex held for each test, settings at their defaults, and ports
// taken for a dialog as the SIP stack takes them; what the ports send is
// kept in `sent`.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_test_support.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "dialog_trunk_table.h"
#include "sip/sdp.h"

struct sdp_port_test : ::testing::Test {
    static std::vector<sip_message>& sent() {
        static auto* messages = new std::vector<sip_message>;
        return *messages;
    }
    static void record_sent(sip_message&& m) { sent().push_back(std::move(m)); }

    static void SetUpTestSuite() {
        register_codecs();
        if (call_ports.empty()) create_call_ports();
    }
    void SetUp() override {
        // The tests raise log levels to read lines; the other tests of the
        // executable get them back as they were.
        media_level = get_log_level(log_category::media);
        sip_level = get_log_level(log_category::sip);
        srv_run_mutex.lock("sdp_port_test", 1);
        release_all();
        server_setting("packet_size", "20");
        server_setting("always_send_ptime", "false");
        server_setting("search_audio", "false");
        server_setting("support_update", "true");
        server_setting("sdp_savp", "false");
        server_setting("sdp_taglen", "80");
        dialog_trunk_table().clear();
        call_port_message_sender = record_sent;
        sent().clear();
        take_reports();
    }
    void TearDown() override {
        release_all();
        srv_run_mutex.unlock("sdp_port_test", 1);
        set_log_level(log_category::media, str(media_level, 0));
        set_log_level(log_category::sip, str(sip_level, 0));
    }
    int32_t media_level = 0;
    int32_t sip_level = 0;
    static void release_all() {
        for (int32_t i = 0; i < call_port_count; ++i)
            if (!call_ports[static_cast<size_t>(i)].is_free()) erase_call_port(i);
    }
    // A port prepared for a new dialog with that Call-ID.
    static call_port& new_port(const char* call_id) {
        int32_t i = allocate_call_port(str(call_id), str("local-tag"));
        call_port& p = call_ports[static_cast<size_t>(i)];
        p.prepare_dialog(str(call_id));
        return p;
    }
    // Two ports connected as each other's peers.
    static void connect(call_port& a, call_port& b) {
        a.peers.insert(b.index);
        b.peers.insert(a.index);
    }
};

// An SDP from text whose lines end in LF (the reader takes either).
inline sdp_session sdp_of(const std::string& text) { return sdp_session(str(text.c_str())); }

// The lines of one m-line, one per text line.
inline std::string lines_of(const sdp_media& m) {
    std::string out;
    for (const str& l : m.lines) {
        out.append(l.view());
        out += '\n';
    }
    return out;
}

inline std::string formats_of(const sdp_media& m) {
    std::string out;
    for (const str& f : m.formats) {
        if (!out.empty()) out += ' ';
        out.append(f.view());
    }
    return out;
}
