# A fake tunnel server for the tunnel client's tests.
#
#   python3 fake_tunnel_server.py PORT_FILE
#
# Listens on two ports of 127.0.0.1 and writes "TUNNEL_PORT WEB_PORT" to
# PORT_FILE once both listen.  The system's tunnel client connects to the
# first: its announcement (the request up to the empty line) and every frame
# it sends afterwards are logged to standard output.  Web clients (curl)
# connect to the second: each gets a relay id (its address as the tunnel
# server sees it), and what it sends is relayed to the tunnel client as an
# outer frame of type 4 holding inner frames 2 (peer), 3 (local) and 1
# (data); an empty inner data frame when it closes.  Replies (outer type 1:
# inner 3 the peer, inner 1 the data) go back to the web client whose
# address the peer names; empty data closes it.
import os, select, socket, struct, sys

def frame(t, payload):
    n = len(payload)
    return bytes([t, n >> 16 & 255, n >> 8 & 255, n & 255]) + payload

def address_bytes(addr):
    return socket.inet_aton(addr[0]) + struct.pack('>H', addr[1])

tunnel_listener = socket.socket()
tunnel_listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
tunnel_listener.bind(('127.0.0.1', 0))
tunnel_listener.listen(4)
web_listener = socket.socket()
web_listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
web_listener.bind(('127.0.0.1', 0))
web_listener.listen(16)
with open(sys.argv[1] + '.tmp', 'w') as f:
    f.write('%d %d' % (tunnel_listener.getsockname()[1], web_listener.getsockname()[1]))
os.rename(sys.argv[1] + '.tmp', sys.argv[1])

tunnel = None
buffer = b''
announced = False
webs = {}  # relay address bytes -> socket
local = address_bytes(web_listener.getsockname())

def log(text):
    print(text, flush=True)

while True:
    readers = [tunnel_listener, web_listener] + ([tunnel] if tunnel else []) + list(webs.values())
    ready, _, _ = select.select(readers, [], [], 60)
    if not ready:
        break
    for s in ready:
        if s is tunnel_listener:
            tunnel, _ = tunnel_listener.accept()
            buffer, announced = b'', False
            log('connected')
        elif s is web_listener:
            c, addr = web_listener.accept()
            webs[address_bytes(addr)] = c
        elif s is tunnel:
            data = tunnel.recv(65536)
            if not data:
                log('tunnel closed')
                tunnel = None
                continue
            buffer += data
            if not announced:
                end = buffer.find(b'\r\n\r\n')
                if end < 0:
                    continue
                log('announce ' + buffer[:end].decode().replace('\r\n', '|'))
                buffer, announced = buffer[end + 4:], True
            while len(buffer) >= 4:
                n = buffer[1] << 16 | buffer[2] << 8 | buffer[3]
                if len(buffer) < n + 4:
                    break
                t, payload, buffer = buffer[0], buffer[4:n + 4], buffer[n + 4:]
                log('frame %d %d' % (t, n))
                if t != 1:
                    continue
                inner, peer, reply = payload, None, b''
                while len(inner) >= 4:
                    m = inner[1] << 16 | inner[2] << 8 | inner[3]
                    if inner[0] == 3:
                        peer = inner[4:m + 4]
                    elif inner[0] == 1:
                        reply = inner[4:m + 4]
                    inner = inner[m + 4:]
                c = webs.get(peer)
                if c is None:
                    continue
                if reply:
                    c.sendall(reply)
                else:
                    c.close()
                    del webs[peer]
        else:
            peer = next(k for k, v in webs.items() if v is s)
            data = s.recv(65536)
            if tunnel:
                tunnel.sendall(frame(4, frame(2, peer) + frame(3, local) + frame(1, data)))
            if not data:
                s.close()
                del webs[peer]
