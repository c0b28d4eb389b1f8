// What a sipp caller hears: its offer names a port six above its media
// port, where a Python recorder of the test keeps the PCMU payload the
// server sends (sipp plays its captures through a raw socket, so it binds
// no port there), and the prompts heard are told apart by their tones.
#pragma once

#include <string>
#include <vector>

#include "call_server.h"

// Writes the PCMU payload of every RTP packet that reaches 127.0.0.1 at
// the port to the file, for the seconds given.
inline const char* const pcmu_recorder_py = R"(import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', int(sys.argv[1])))
s.settimeout(0.2)
out = open(sys.argv[2], 'wb')
end = time.time() + float(sys.argv[3])
while time.time() < end:
    try:
        d = s.recv(2048)
    except socket.timeout:
        continue
    if len(d) > 12 and (d[1] & 0x7f) == 0:
        out.write(d[12 + 4 * (d[0] & 0x0f):])
        out.flush()
)";

// The port the recorder listens on, above sipp's media port `media_port`.
inline int ear_port(int media_port) { return media_port + 6; }

// The scenario with its offers naming the recorder's port.
inline std::string offer_to_ear(std::string scenario) {
    const std::string offer = "m=audio [media_port] ";
    for (size_t at = scenario.find(offer); at != std::string::npos; at = scenario.find(offer, at + 1))
        scenario.replace(at, offer.size(), "m=audio [media_port+6] ");
    return scenario;
}

// The tones (of `tones`) in the order heard in the recording `raw` (µ-law):
// each run of at least two 50 ms windows where one of them has ten times
// the power of every other, repeats of one tone counted once; "1000 440".
// The script is written to `dir`.
inline std::string tones_heard_in(const std::string& dir, const std::string& raw, const std::vector<int>& tones) {
    std::string list;
    for (int hz : tones) list += (list.empty() ? "" : ", ") + std::to_string(hz);
    const std::string script =
        std::string(tone_power_py) +
        "def linear(u):\n"
        "    u = ~u & 0xff\n"
        "    t = (((u & 0x0f) << 3) + 0x84) << ((u & 0x70) >> 4)\n"
        "    return 0x84 - t if u & 0x80 else t - 0x84\n"
        "s = [linear(b) for b in open('" +
        raw +
        "', 'rb').read()]\n"
        "tones = [" +
        list +
        "]\nwindows = []\n"
        "for at in range(0, len(s) - 399, 400):\n"
        "    p = [power(s[at:at + 400], hz) for hz in tones]\n"
        "    best = max(range(len(tones)), key=lambda i: p[i])\n"
        "    alone = p[best] > 1e10 and all(p[best] > 10 * q for i, q in enumerate(p) if i != best)\n"
        "    windows.append(tones[best] if alone else 0)\n"
        "out, i = [], 0\n"
        "while i < len(windows):\n"
        "    j = i\n"
        "    while j < len(windows) and windows[j] == windows[i]: j += 1\n"
        "    if windows[i] and j - i >= 2 and (not out or out[-1] != windows[i]): out.append(windows[i])\n"
        "    i = j\n"
        "print(' '.join(map(str, out)))\n";
    return python_line(dir, "heard.py", script);
}
