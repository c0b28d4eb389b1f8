# A MongoDB server as far as the wire protocol goes, for the MongoDB client's
# tests: OP_MSG (operation code 2013) on 127.0.0.1, a port of the system's
# choice written to PORTFILE.  Every message received is written to
# OUTDIR/N.bin (the whole message) and OUTDIR/N.json (header fields and the
# body section decoded with pymongo's bson module, binary values in hex).
# OUTDIR/closed counts the connections that have ended.  The answer to
# message N is the Nth of ACTIONS (the last one repeats):
#   ok      {"ok": 1.0, "n": 1}
#   refuse  {"ok": 0.0, "errmsg": "x"}
#   split   the ok reply written in two parts, 0.3 s apart
#   zero    a header declaring length 0
#   close   no reply; the connection is closed
#   silent  no reply
#
#   python3 mongodb_peer.py PORTFILE OUTDIR ACTION...
import json
import os
import socket
import struct
import sys
import time

import bson

port_file, out_dir, actions = sys.argv[1], sys.argv[2], sys.argv[3:]
count = 0


def plain(value):
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, list):
        return [plain(v) for v in value]
    if isinstance(value, bytes):
        return value.hex()
    if isinstance(value, (str, int, float, bool)) or value is None:
        return value
    return str(value)


def reply(request_id, document):
    body = struct.pack('<iB', 0, 0) + bson.encode(document)
    return struct.pack('<iiii', 16 + len(body), 7000 + request_id, request_id, 2013) + body


def read_exactly(conn, n):
    data = b''
    while len(data) < n:
        part = conn.recv(n - len(data))
        if not part:
            return None
        data += part
    return data


def serve(conn):
    global count
    while True:
        header = read_exactly(conn, 16)
        if header is None:
            return
        length, request_id, response_to, opcode = struct.unpack('<iiii', header)
        rest = read_exactly(conn, length - 16)
        if rest is None:
            return
        count += 1
        message = header + rest
        record = {'length': length, 'request': request_id, 'response_to': response_to, 'opcode': opcode}
        if opcode == 2013:
            flags, kind = struct.unpack('<iB', rest[:5])
            record.update(flags=flags, kind=kind, body=plain(bson.decode(rest[5:])),
                          sections=len(rest) - 5 - struct.unpack('<i', rest[5:9])[0])
        with open(os.path.join(out_dir, '%d.bin' % count), 'wb') as f:
            f.write(message)
        with open(os.path.join(out_dir, '%d.json.tmp' % count), 'w') as f:
            json.dump(record, f)
        os.rename(os.path.join(out_dir, '%d.json.tmp' % count), os.path.join(out_dir, '%d.json' % count))
        action = actions[min(count, len(actions)) - 1]
        if action == 'ok':
            conn.sendall(reply(request_id, {'ok': 1.0, 'n': 1}))
        elif action == 'refuse':
            conn.sendall(reply(request_id, {'ok': 0.0, 'errmsg': 'x'}))
        elif action == 'split':
            answer = reply(request_id, {'ok': 1.0, 'n': 1})
            conn.sendall(answer[:10])
            time.sleep(0.3)
            conn.sendall(answer[10:])
        elif action == 'zero':
            conn.sendall(struct.pack('<iiii', 0, 1, request_id, 2013))
        elif action == 'close':
            return


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(('127.0.0.1', 0))
listener.listen(4)
with open(port_file + '.tmp', 'w') as f:
    f.write(str(listener.getsockname()[1]))
os.rename(port_file + '.tmp', port_file)
closed = 0
while True:
    conn, _ = listener.accept()
    serve(conn)
    conn.close()
    closed += 1
    with open(os.path.join(out_dir, 'closed.tmp'), 'w') as f:
        f.write(str(closed))
    os.rename(os.path.join(out_dir, 'closed.tmp'), os.path.join(out_dir, 'closed'))
