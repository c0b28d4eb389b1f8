# The receiver of a paging stream for the paging tests: RTP over UDP on
# 127.0.0.1 (a port of the system's choice, written to PORTFILE).  Once
# the first packet has come, it collects for SECONDS, then writes
# OUTDIR/stream.json ({"packets": N, "payload_types": [...]}) and the
# G.711 u-law payloads decoded to OUTDIR/rec/0-dec.wav (8 kHz, 16 bits),
# where the tests' tone analysis of phone recordings reads them.  It gives
# up 60 s after its start.
#
#   python3 rtp_stream_sink.py PORTFILE OUTDIR SECONDS
import json
import os
import socket
import struct
import sys
import time
import wave

port_file, out_dir, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])


def ulaw_sample(byte):
    byte = ~byte & 0xFF
    magnitude = (((byte & 0x0F) << 3) + 0x84) << ((byte >> 4) & 0x07)
    return 0x84 - magnitude if byte & 0x80 else magnitude - 0x84


sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(('127.0.0.1', 0))
with open(port_file + '.tmp', 'w') as f:
    f.write(str(sock.getsockname()[1]))
os.rename(port_file + '.tmp', port_file)

packets, payload_types, samples = 0, set(), []
give_up = time.monotonic() + 60
end = None
while time.monotonic() < (end or give_up):
    sock.settimeout(max(0.01, (end or give_up) - time.monotonic()))
    try:
        data = sock.recv(2048)
    except socket.timeout:
        continue
    if len(data) < 12 or data[0] >> 6 != 2:
        continue
    if end is None:
        end = time.monotonic() + seconds
    packets += 1
    payload_type = data[1] & 0x7F
    payload_types.add(payload_type)
    header = 12 + 4 * (data[0] & 0x0F)
    if payload_type == 0:
        samples.extend(ulaw_sample(b) for b in data[header:])

os.makedirs(os.path.join(out_dir, 'rec'), exist_ok=True)
with wave.open(os.path.join(out_dir, 'rec', '0-dec.wav'), 'wb') as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(8000)
    w.writeframes(struct.pack('<%dh' % len(samples), *samples))
with open(os.path.join(out_dir, 'stream.json.tmp'), 'w') as f:
    json.dump({'packets': packets, 'payload_types': sorted(payload_types)}, f)
os.rename(os.path.join(out_dir, 'stream.json.tmp'), os.path.join(out_dir, 'stream.json'))
