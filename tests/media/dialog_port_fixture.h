// A call port in a dialog for the dialog tests: the ports built once, the
// server lock held, every SIP message the ports send kept in `sent`, and
// helpers that parse received messages.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_test_support.h"
#include "core/named_mutex.h"
#include "dialog_trunk_table.h"
#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "sip/registrar.h"
#include "sip/sip_message.h"
#include "tests/test_util.h"

namespace dialog_test {

inline std::vector<sip_message>& sent() {
    static auto* messages = new std::vector<sip_message>;
    return *messages;
}
inline void record_sent(sip_message&& m) { sent().push_back(std::move(m)); }

// A received message from text lines joined by CR LF.
inline sip_message parse(const std::string& text) {
    std::string wire;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        wire += text.substr(at, nl - at);
        wire += "\r\n";
        at = nl + 1;
    }
    return sip_message::parse_text(str(wire.c_str()));
}

inline std::string header(const sip_message& m, const char* name) {
    return std::string(m.get_header(str(name), str()).view());
}

struct port_fixture : ::testing::Test {
    int32_t index = -1;
    call_port* port = nullptr;

    static void SetUpTestSuite() {
        register_codecs();
        if (call_ports.empty()) create_call_ports();
    }
    void SetUp() override {
        srv_run_mutex.lock("dialog_port_fixture", 1);
        for (int32_t i = 0; i < call_port_count; ++i)
            if (!call_ports[static_cast<size_t>(i)].is_free()) erase_call_port(i);
        call_port_map.clear();
        dialog_trunk_table().clear();
        reset_registrar();
        call_port_message_sender = record_sent;
        index = allocate_call_port(str("dlg-1@test"), str("ourtag"));
        ASSERT_GE(index, 0);
        port = &call_ports[static_cast<size_t>(index)];
        port->prepare_dialog(str("dlg-1@test"));
        port->local_party = name_addr(str("\"Alice\" <sip:alice@pbx.test>;tag=ourtag"));
        port->remote_party = name_addr(str("<sip:bob@far.test>"));
        sent().clear();
        take_reports();
    }
    void TearDown() override {
        for (int32_t i = 0; i < call_port_count; ++i)
            if (!call_ports[static_cast<size_t>(i)].is_free()) erase_call_port(i);
        sent().clear();
        srv_run_mutex.unlock("dialog_port_fixture", 1);
    }

    // The route set of a dialog we start: one target.
    void start_route(const char* target) { port->set_initial_route({name_addr(str(target))}, str(), str()); }
};

}  // namespace dialog_test
