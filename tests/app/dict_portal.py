#!/usr/bin/env python3
"""A translation portal for the tests: HTTPS on 127.0.0.1:PORT with the
certificate CERT and key KEY, answering POST /dict.  Every connection adds
a line "connection" to DIR/log, every request a line with its path and
its JSON body.  The answer to "get-latest" follows DIR/mode, read at each
request: "array" (two entries for "reg_index#title"), "nolang" (one entry
without a language) or "fail" (status 500); "add-translation" is answered
"{}".
Usage: dict_portal.py PORT CERT KEY DIR"""
import http.server
import json
import os
import socketserver
import ssl
import sys

PORT, CERT, KEY, DIR = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
ANSWERS = {
    "array": (200, [{"file": "reg_index.htm", "entry": "title", "lang": "en", "content": "Portal Title"},
                    {"file": "reg_index", "entry": "title", "lang": "de", "content": "Portal Titel"}]),
    "nolang": (200, [{"file": "reg_index", "entry": "title", "content": "Nowhere"}]),
    "fail": (500, {"error": "down"}),
}


def log(line):
    with open(os.path.join(DIR, "log"), "a") as f:
        f.write(line + "\n")


class Portal(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        log("connection")
        super().setup()

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        log(self.path + " " + self.headers.get("Content-Type", "") + " " + body.decode())
        status, answer = 200, {}
        if json.loads(body).get("action") == "get-latest":
            with open(os.path.join(DIR, "mode")) as f:
                status, answer = ANSWERS[f.read().strip()]
        data = json.dumps(answer).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server = Server(("127.0.0.1", PORT), Portal)
server.socket = context.wrap_socket(server.socket, server_side=True)
log("listening")
server.serve_forever()
