# A web service for the action-URL tests: plain HTTP on 127.0.0.1 (a port of
# the system's choice, written to PORTFILE).  Every request is written to
# OUTDIR/N.json (method, path, header lines in order, body, its bytes in
# hex) and answered with 200 and the body "ok", or, while OUTDIR/answer
# exists, with the status on its first line and the rest of it as the body.  With SECRET, an
# "x-dnsme-hmac" header is checked against HMAC-SHA1 of "x-dnsme-requestDate"
# under that key and the result written as "hmac_ok".
#
#   python3 action_url_server.py PORTFILE OUTDIR [SECRET]
import hashlib
import hmac
import http.server
import json
import os
import sys

import loopback_http

port_file, out_dir = sys.argv[1:3]
secret = sys.argv[3] if len(sys.argv) > 3 else ''
count = 0


class Service(http.server.BaseHTTPRequestHandler):
    def handle_any(self):
        global count
        count += 1
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        record = {'method': self.command, 'path': self.path, 'headers': [[k, v] for k, v in self.headers.items()],
                  'body': body.decode('latin-1'), 'body_hex': body.hex()}
        if 'x-dnsme-hmac' in self.headers:
            date = self.headers['x-dnsme-requestDate'].encode()
            expected = hmac.new(secret.encode(), date, hashlib.sha1).hexdigest()
            record['hmac_ok'] = hmac.compare_digest(expected, self.headers['x-dnsme-hmac'])
        base = os.path.join(out_dir, str(count))
        with open(base + '.tmp', 'w') as f:
            json.dump(record, f)
        os.rename(base + '.tmp', base + '.json')
        status, answer = 200, b'ok'
        answer_file = os.path.join(out_dir, 'answer')
        if os.path.exists(answer_file):
            first, _, answer = open(answer_file, 'rb').read().partition(b'\n')
            status = int(first)
        self.send_response(status)
        self.send_header('Content-Length', str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    do_GET = do_POST = do_PUT = do_DELETE = handle_any

    def log_message(self, *args):
        pass


loopback_http.serve(Service, port_file)
