# A scripted SMTP server for the mail client's dialogue tests.
#
#   python3 scripted_smtp_server.py SCENARIO PORTFILE LOG [CERT KEY]
#
# Listens on 127.0.0.1 (a port of the system's choice, written to PORTFILE
# once listening) and runs the steps of SCENARIO (a JSON list) on every
# connection it accepts, one connection after the other.  Every line the
# client sends is appended to LOG as "C: <line>" (flushed at once), with a
# "--- connection N" line per connection.  Steps:
#   ["send", text]       writes the text
#   ["read"]             reads one line and logs it
#   ["read_data"]        reads the message up to the line ".", logged as
#                        "DATA <n> lines"; the text (one leading dot of
#                        each line removed, RFC 5321 4.5.2) goes to
#                        data-N.txt
#   ["read_raw"]         reads what arrives next and logs "RAW <n> bytes"
#   ["starttls"]         runs the TLS handshake as the server (CERT, KEY)
#   ["wait_file", name]  waits until the file exists (the test's go-ahead)
#   ["flood", n]         writes n bytes of "x" without a line break
#   ["close"]            closes the connection at once
# After the last step it reads until the client closes.  Every wait is
# bounded (30 s), so a test that fails cannot leave it hanging for long.
import json
import os
import socket
import ssl
import sys
import time

scenario = json.load(open(sys.argv[1]))
port_file, log_name = sys.argv[2], sys.argv[3]
cert = sys.argv[4] if len(sys.argv) > 4 else None
key = sys.argv[5] if len(sys.argv) > 5 else None

log = open(log_name, 'a')


def note(text):
    log.write(text + '\n')
    log.flush()


class Peer:
    def __init__(self, sock):
        self.sock = sock
        self.sock.settimeout(30)
        self.buffer = b''

    def line(self):
        while b'\n' not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.buffer += chunk
        at = self.buffer.index(b'\n') + 1
        text, self.buffer = self.buffer[:at], self.buffer[at:]
        return text


def run(conn, number):
    peer = Peer(conn)
    note('--- connection %d' % number)
    for step in scenario:
        kind = step[0]
        if kind == 'send':
            peer.sock.sendall(step[1].encode('latin-1'))
        elif kind == 'read':
            note('C: ' + peer.line().decode('latin-1').rstrip('\r\n'))
        elif kind == 'read_data':
            lines = []
            while True:
                l = peer.line()
                if l in (b'.\r\n', b'.\n'):
                    break
                lines.append(l[1:] if l.startswith(b'.') else l)
            with open('data-%d.txt' % number, 'wb') as f:
                f.write(b''.join(lines))
            note('DATA %d lines' % len(lines))
        elif kind == 'read_raw':
            data = peer.buffer or peer.sock.recv(65536)
            peer.buffer = b''
            note('RAW %d bytes' % len(data))
        elif kind == 'starttls':
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
            peer.sock = context.wrap_socket(peer.sock, server_side=True)
        elif kind == 'wait_file':
            for _ in range(3000):
                if os.path.exists(step[1]):
                    break
                time.sleep(0.01)
        elif kind == 'flood':
            peer.sock.sendall(b'x' * step[1])
        elif kind == 'close':
            peer.sock.close()
            note('--- closed %d' % number)
            return
    try:
        while peer.line():
            pass
    except (EOFError, OSError):
        pass
    peer.sock.close()
    note('--- closed %d' % number)


server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(('127.0.0.1', 0))
server.listen(8)
with open(port_file + '.tmp', 'w') as f:
    f.write(str(server.getsockname()[1]))
os.rename(port_file + '.tmp', port_file)
number = 0
while True:
    conn, _ = server.accept()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    number += 1
    try:
        run(conn, number)
    except (EOFError, OSError, ssl.SSLError) as error:
        note('--- ended %d: %s' % (number, type(error).__name__))
        conn.close()
