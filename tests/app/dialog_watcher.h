// A watching phone's busy lamp for the call tests of this folder: a sipp
// phone that subscribes with "Event: dialog" to an account's dialogs and
// takes every NOTIFY, and the dialog-info bodies it took, read back from
// its message log by Python's XML parser in the dialog-info namespace.
// Everything is inline.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../loopback_ports.h"
#include "../run_command.h"
#include "case_directory.h"
#include "extension_caller.h"

// The SUBSCRIBE of `watcher` to the dialogs of `target` with the CSeq given
// and `extra` lines.
inline std::string dialog_subscribe(const std::string& watcher, const std::string& target, const char* cseq,
                                    const char* extra) {
    return R"(
  <send><![CDATA[
SUBSCRIBE sip:)" +
           target +
           R"(@pbx.example SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
From: <sip:)" +
           watcher +
           R"(@pbx.example>;tag=w[call_number]
To: <sip:)" +
           target +
           R"(@pbx.example>
Call-ID: [call_id]
CSeq: )" + cseq +
           R"( SUBSCRIBE
Contact: <sip:)" +
           watcher +
           R"(@[local_ip]:[local_port]>
Event: dialog
Accept: application/dialog-info+xml
Expires: 300
Max-Forwards: 70
)" + extra +
           R"(Content-Length: 0

]]></send>
)";
}

// The watcher: the subscription with digest, then every NOTIFY taken with
// 200 until none comes for five minutes (the case stops it long before).
inline std::string dialog_watcher(const std::string& watcher, const std::string& target) {
    std::string ok = sipp_ok();
    ok.replace(ok.find("<send>"), 6, "<send next=\"1\">");
    return dialog_subscribe(watcher, target, "1", "") + "  <recv response=\"401\" auth=\"true\"/>\n" +
           dialog_subscribe(watcher, target, "2", "[authentication]\n") +
           "  <recv response=\"200\"/>\n  <label id=\"1\"/>\n"
           "  <recv request=\"NOTIFY\" timeout=\"300000\" ontimeout=\"2\"/>\n" +
           ok + "  <label id=\"2\"/>\n";
}

// One line per dialog-info NOTIFY that sipp's message log holds:
// "<version> <entity> <dialogs>", the dialogs "none" or, comma-joined,
// "<state>/<direction>/<user of the remote target>" ("-" for none).  A
// retransmission (a CSeq seen before) is skipped.
inline const char* const notify_summary_py = R"(import re, sys
import xml.etree.ElementTree as ET
ns = {'d': 'urn:ietf:params:xml:ns:dialog-info'}
text = open(sys.argv[1], encoding='latin-1').read().replace('\r\n', '\n')
seen = set()
for block in re.split(r'\n-{20,}[^\n]*\n', '\n' + text):
    if 'message received' not in block: continue
    message = block.split('\n\n', 1)[1] if '\n\n' in block else ''
    if not message.startswith('NOTIFY ') or '\n\n' not in message: continue
    head, body = message.split('\n\n', 1)
    cseq = re.search(r'(?im)^CSeq:\s*(\d+)', head)
    if cseq is None or cseq.group(1) in seen: continue
    seen.add(cseq.group(1))
    body = body.strip()
    if not body: continue
    root = ET.fromstring(body)
    dialogs = []
    for d in root.findall('d:dialog', ns):
        target = d.find('d:remote/d:target', ns)
        user = '-'
        if target is not None:
            m = re.match(r'sips?:([^@;>]*)@', target.get('uri', ''))
            user = m.group(1) if m else target.get('uri')
        dialogs.append('%s/%s/%s' % (d.findtext('d:state', '-', ns), d.get('direction', '-'), user))
    print(root.get('version'), root.get('entity'), ','.join(dialogs) or 'none')
)";

struct notify_line {
    int version = 0;
    std::string entity, dialogs;
};

// The command line of a watcher of `target`'s dialogs for the account
// `user` (password "secret<user>") on its SIP port, its scenario written to
// dir/name.xml and its errors and messages logged to dir/name_*.log.
inline std::vector<std::string> dialog_watcher_argv(const std::string& dir, const std::string& name, int port,
                                                    const std::string& user, const std::string& target,
                                                    const std::string& server_address) {
    const std::string at = dir + "/" + name;
    std::ofstream(at + ".xml") << ext_scenario(dialog_watcher(user, target));
    std::vector<std::string> argv{"sipp", "-sf", at + ".xml", "-p", std::to_string(port), "-au", user};
    argv.insert(argv.end(), {"-mp", std::to_string(sipp_media_block())});
    for (const char* word : {"-m", "1", "-t", "u1", "-i", "127.0.0.1", "-nostdin", "-timeout", "300s"})
        argv.push_back(word);
    argv.insert(argv.end(), {"-ap", "secret" + user, "-auth_uri", target + "@pbx.example", "-trace_err"});
    argv.insert(argv.end(), {"-error_file", at + "_errors.log", "-trace_msg", "-message_file", at + "_messages.log"});
    argv.push_back(server_address);
    return argv;
}

// The NOTIFYs the watcher of that name has taken so far.
inline std::vector<notify_line> dialog_notifies(const std::string& dir, const std::string& name) {
    std::ofstream(dir + "/notify_summary.py") << notify_summary_py;
    std::istringstream out(run_command(std::string(debian_python3) + " " + dir + "/notify_summary.py " + dir + "/" +
                                       name + "_messages.log 2>&1"));
    std::vector<notify_line> lines;
    notify_line l;
    while (out >> l.version >> l.entity >> l.dialogs) lines.push_back(l);
    return lines;
}

// Waits (30 s at most) until the watcher has taken `count` NOTIFYs.
inline void wait_dialog_notifies(const std::string& dir, const std::string& name, size_t count) {
    for (int n = 0; n < 300 && dialog_notifies(dir, name).size() < count; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// The end of the watcher's message log and its errors.
inline std::string dialog_watcher_log(const std::string& dir, const std::string& name) {
    std::string text = case_file_text(dir + "/" + name + "_messages.log");
    return "\n" + name + ": " + text.substr(text.size() > 12000 ? text.size() - 12000 : 0) + "\n" + name +
           " errors: " + case_file_text(dir + "/" + name + "_errors.log");
}

// The version of every NOTIFY, and the summary of the states one after the
// other with a repeat folded.
inline std::string versions_of(const std::vector<notify_line>& lines) {
    std::string out;
    for (const notify_line& l : lines) out += std::to_string(l.version) + " ";
    return out;
}
inline std::string seen_of(const std::vector<notify_line>& lines) {
    std::string seen;
    for (const notify_line& l : lines) seen += std::to_string(l.version) + " " + l.entity + " " + l.dialogs + "\n";
    return seen;
}
inline std::vector<std::string> folded_states(const std::vector<notify_line>& lines, const std::string& entity) {
    std::vector<std::string> states;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            EXPECT_GT(lines[i].version, lines[i - 1].version) << seen_of(lines);
        }
        EXPECT_EQ(lines[i].entity, entity) << seen_of(lines);
        if (states.empty() || states.back() != lines[i].dialogs) states.push_back(lines[i].dialogs);
    }
    return states;
}
