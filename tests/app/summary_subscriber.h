// A phone's subscription to the "message-summary" of its mailbox, for the
// call tests of this folder (sipp scenarios); everything is inline.
#pragma once

#include <string>
#include <vector>

#include "../loopback_ports.h"
#include "../web/sipp_messages.h"
#include "extension_caller.h"

// A phone of the extension (41 or 42) that subscribes to its box's
// "message-summary" and takes every NOTIFY with 200 until it is stopped.
inline std::string summary_subscriber(const std::string& extension) {
    const std::string request = R"(
  <send><![CDATA[
SUBSCRIBE sip:41@pbx.example SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
From: <sip:41@pbx.example>;tag=mwi[call_number]
To: <sip:41@pbx.example>
Call-ID: [call_id]
CSeq: CSEQ SUBSCRIBE
Contact: <sip:41@[local_ip]:[local_port]>
Event: message-summary
Accept: application/simple-message-summary
Expires: 600
Max-Forwards: 70
AUTHContent-Length: 0

]]></send>
)";
    auto with = [&](const char* cseq, const char* auth) {
        std::string r = request;
        r.replace(r.find("CSEQ"), 4, cseq);
        r.replace(r.find("AUTH"), 4, auth);
        for (size_t at = r.find("41@"); at != std::string::npos; at = r.find("41@", at + 3))
            r.replace(at, 2, extension);
        return r;
    };
    return ext_scenario(with("1", "") + "  <recv response=\"401\" auth=\"true\"/>\n" +
                        with("2", "[authentication]\n") + "  <recv response=\"200\"/>\n  <label id=\"1\"/>\n" +
                        "  <recv request=\"NOTIFY\"/>\n" + sipp_ok() + "  <nop next=\"1\"/>\n");
}

// The sipp command of such a phone (its scenario in `scenario`) against
// the server on `server_port`, from `port`, keeping its messages in
// `message_file` for `seconds`.
inline std::vector<std::string> summary_subscriber_command(const std::string& extension, const std::string& scenario,
                                                           int port, int server_port, const std::string& message_file,
                                                           int seconds) {
    return {"sipp",
            "-mp",
            std::to_string(sipp_media_block()),
            "-sf",
            scenario,
            "-m",
            "1",
            "-t",
            "u1",
            "-au",
            extension,
            "-ap",
            "secret" + extension,
            "-auth_uri",
            extension + "@pbx.example",
            "-i",
            "127.0.0.1",
            "-p",
            std::to_string(port),
            "127.0.0.1:" + std::to_string(server_port),
            "-nostdin",
            "-timeout",
            std::to_string(seconds) + "s",
            "-recv_timeout",
            std::to_string((seconds - 10) * 1000),
            "-trace_msg",
            "-message_file",
            message_file};
}

// The body of the last NOTIFY in a sipp message log.
inline std::string last_notify(const std::string& log) {
    const size_t at = log.rfind("NOTIFY sip:");
    return at == std::string::npos ? std::string() : log.substr(at, log.find("SIP/2.0 200", at) - at);
}
