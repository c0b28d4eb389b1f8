// A scripted control half for calls through the server half in a test:
// every caller is accepted (command 64), every incoming call rings a second
// leg (command 78) at one fixed target, the second leg's answers are relayed
// to the caller (command 65: 180 as ringing, 200 answers and connects the two
// ports with command 10, a failure is passed on), and when either leg's
// dialog ends the other is hung up.  Digits the ports report are collected
// in order.  A transfer (message 21) is accepted (command 39, 202), a third
// leg rings the Refer-To target and each of its answers is passed to the
// transferring port as progress (command 40).  With `answer_items` set,
// callers are answered here instead (command 65, 200, with those items: a
// play list, a conference) and no second leg rings.  The handlers run on the
// thread that drains the control queue, which here is the test's own.
#pragma once

#include <string>
#include <vector>

#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/rtp_thread.h"
#include "channel/srv_commands.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "media/installs.h"
#include "system/registry.h"
#include "tests/media_serving_priority.h"

// A pass of the RTP thread's loop, as that thread runs it, and more while
// a timer of its queue is due: the media of the calls moves between the
// passes of the main loop (see serve_also).  A pass runs one timer, and the
// calls' send clocks, mixers and reports each have one, so a single pass
// per main loop pass would let the media fall behind.
inline void serve_call_media() {
    static rtp_loop_state state;
    srv_run_mutex.lock("serve_call_media", 1);
    rtp_loop_pass(state);
    uint64_t now = 0;
    int32_t id = 0;
    for (int i = 0; i < 64 && rtp_thread_queue.delay(now, id) == 0; ++i) rtp_loop_pass(state);
    srv_run_mutex.unlock("serve_call_media", 1);
}

struct scripted_control {
    // Where the second leg goes, and what happened so far.
    std::string target;
    std::string second_leg;  // the second leg's port reference, new per call
    int authorised = 0;
    int incoming = 0;
    int caller_port = -1;
    int callee_port = -1;
    int hangups = 0;
    int last_callee_status = 0;
    std::string digits;         // every digit reported, in order
    std::string transfer_leg;   // the third leg's port reference, new per transfer
    int refers = 0;
    int transfer_port = -1;
    std::string transfer_statuses;  // the third leg's answers, "180 200 "
    str answer_items;               // items of the answer given here; empty: ring a second leg
    std::vector<int> answered;      // the callers answered here
    int files_written = 0;          // reports of files the media file thread wrote

    scripted_control() = default;
    scripted_control(const scripted_control&) = delete;
    scripted_control& operator=(const scripted_control&) = delete;
    // The messages are no longer taken once the script is gone (a later
    // case installs its own handlers for those it wants).
    ~scripted_control() {
        if (current() != this) return;
        for (ctrl_message m : {ctrl_message::ctrl_on_authorise_call, ctrl_message::ctrl_on_incoming_call,
                               ctrl_message::ctrl_on_call_response, ctrl_message::ctrl_on_hangup,
                               ctrl_message::ctrl_on_dtmf, ctrl_message::ctrl_on_refer,
                               ctrl_message::ctrl_on_file_written})
            set_ctrl_message_handler(m, nullptr);
        current() = nullptr;
    }

    static scripted_control*& current() {
        static scripted_control* c = nullptr;
        return c;
    }

    // Installs the media folder, builds the port table and pushes the
    // settings the dialogs read, then takes the messages of the calls.
    void start(const std::string& second_leg_target) {
        static int calls = 0;
        target = second_leg_target;
        second_leg = "second-leg-" + std::to_string(++calls) + "@test";
        current() = this;
        install_media();
        if (call_ports.empty()) create_call_ports();
        register_codecs();
        for (int setting : {setting_codec_preference, setting_max_ring_duration, setting_port_begin, setting_port_end,
                            setting_packet_size, setting_time_before_dtmf, setting_dtmf_gain}) {
            str value;
            ctrl_read_registry(setting, value);
            srv_soap_dispatch(msg_item(60, msg_item(85, setting_name(setting)) + msg_item(159, value)));
        }
        // The test's thread serves the RTP loop between its other work, so
        // the loop's load figure says nothing here: no call is dropped for it.
        srv_soap_dispatch(msg_item(60, msg_item(85, setting_name(setting_performance_limit)) + msg_item(159, str("100"))));
        srv_soap_dispatch(msg_item(60, msg_item(85, str("finished"))));
        set_ctrl_message_handler(ctrl_message::ctrl_on_authorise_call, [](const str& p) { current()->on_authorise(p); });
        set_ctrl_message_handler(ctrl_message::ctrl_on_incoming_call, [](const str& p) { current()->on_incoming(p); });
        set_ctrl_message_handler(ctrl_message::ctrl_on_call_response, [](const str& p) { current()->on_response(p); });
        set_ctrl_message_handler(ctrl_message::ctrl_on_hangup, [](const str& p) { current()->on_hangup(p); });
        set_ctrl_message_handler(ctrl_message::ctrl_on_dtmf, [](const str& p) { current()->on_dtmf(p); });
        set_ctrl_message_handler(ctrl_message::ctrl_on_refer, [](const str& p) { current()->on_refer(p); });
        set_ctrl_message_handler(ctrl_message::ctrl_on_file_written, [](const str&) { ++current()->files_written; });
    }

    static str port_text(int port) { return str(std::to_string(port).c_str()); }

    static void set_state(int port, const char* code, const char* reason) {
        pbxsrv_post(msg_item(65, msg_item(msg_tag::port, port_text(port)) + msg_item(msg_tag::state_code, str(code)) +
                                     msg_item(msg_tag::state_reason, str(reason))));
    }

    void on_authorise(const str& payload) {
        ++authorised;
        msg_fields f(payload);
        pbxsrv_post(msg_item(64, msg_item(msg_tag::port, f.text(msg_tag::port)) +
                                     msg_item(msg_tag::networks, str("127.0.0.0/8")) +
                                     msg_item(msg_tag::accepted, str("true"))));
        pbxsrv_flush();
    }

    void on_incoming(const str& payload) {
        ++incoming;
        msg_fields f(payload);
        caller_port = f.to_int(msg_tag::port);
        pbxsrv_post(msg_item(63, msg_item(msg_tag::port, port_text(caller_port))));
        if (!answer_items.empty()) {
            answered.push_back(caller_port);
            pbxsrv_post(msg_item(65, msg_item(msg_tag::port, port_text(caller_port)) +
                                         msg_item(msg_tag::state_code, str("200")) +
                                         msg_item(msg_tag::state_reason, str("Ok")) + answer_items));
            pbxsrv_flush();
            return;
        }
        std::string to = "<" + target + ">";
        pbxsrv_post(msg_item(78, msg_item(msg_tag::port, str(second_leg.c_str())) +
                                     msg_item(msg_tag::from, str("<sip:100@127.0.0.1>")) +
                                     msg_item(msg_tag::to, str(to.c_str())) +
                                     msg_item(msg_tag::called, str(to.c_str()))));
        pbxsrv_flush();
    }

    void on_response(const str& payload) {
        msg_fields f(payload);
        int port = f.to_int(msg_tag::port);
        if (port == caller_port || f.text(msg_tag::method) != "INVITE") return;
        if (callee_port >= 0 && port != callee_port) {
            // Once the second leg has answered, another leg's answers are
            // the progress of a transfer; those of a port the script did not
            // make (a call to a recording server) are left alone.
            if (refers == 0) return;
            transfer_port = port;
            transfer_statuses += std::to_string(f.to_int(msg_tag::status)) + " ";
            post_refer_notify(port_text(caller_port), f.text(msg_tag::body));
            pbxsrv_flush();
            return;
        }
        callee_port = port;
        int status = f.to_int(msg_tag::status);
        last_callee_status = status;
        if (status == 180 || status == 183) {
            set_state(caller_port, "180", "Ringing");
        } else if (status >= 200 && status < 300) {
            set_state(caller_port, "200", "Ok");
            pbxsrv_post(msg_item(10, msg_item(msg_tag::port, port_text(caller_port)) +
                                         msg_item(msg_tag::port, port_text(callee_port))));
        } else if (status >= 300) {
            std::string code = std::to_string(status);
            std::string reason(f.text(msg_tag::reason).view());
            set_state(caller_port, code.c_str(), reason.c_str());
        }
        pbxsrv_flush();
    }

    // The first end of either leg hangs up the other (the second leg by its
    // reference, which names it before its first answer); later reports of
    // the same call are only counted, reports of other ports ignored.
    void on_hangup(const str& payload) {
        msg_fields f(payload);
        int port = f.to_int(msg_tag::port);
        if (port >= 0 && port == transfer_port) return;
        // The end of a port the script did not make is not the call's.
        if (callee_port >= 0 && port != caller_port && port != callee_port) return;
        if (++hangups > 1 || !answer_items.empty()) return;
        if (port == caller_port) {
            pbxsrv_post(msg_item(65, msg_item(msg_tag::port, str(second_leg.c_str())) +
                                         msg_item(msg_tag::state_code, str("487")) +
                                         msg_item(msg_tag::state_reason, str("Request Terminated"))));
        } else {
            set_state(caller_port, "487", "Request Terminated");
        }
        pbxsrv_flush();
    }

    void on_dtmf(const str& payload) { digits += std::string(msg_fields(payload).text(msg_tag::digit).view()); }

    // The transfer is accepted and its target rung from a third leg.
    void on_refer(const str& payload) {
        ++refers;
        msg_fields f(payload);
        post_refer_response(f.text(msg_tag::port), f.to_unsigned(msg_tag::cseq), 202, str("Accepted"));
        transfer_leg = "transfer-leg-" + std::to_string(refers) + "-" + second_leg;
        pbxsrv_post(msg_item(78, msg_item(msg_tag::port, str(transfer_leg.c_str())) +
                                     msg_item(msg_tag::from, str("<sip:100@127.0.0.1>")) +
                                     msg_item(msg_tag::to, f.text(msg_tag::refer_to)) +
                                     msg_item(msg_tag::called, f.text(msg_tag::refer_to))));
        pbxsrv_flush();
    }

    // True when the port is free (or was never taken).
    static bool port_free(int port) {
        if (port < 0) return true;
        srv_run_mutex.lock("scripted_control", 1);
        bool free = call_ports[static_cast<size_t>(port)].is_free();
        srv_run_mutex.unlock("scripted_control", 1);
        return free;
    }
};
