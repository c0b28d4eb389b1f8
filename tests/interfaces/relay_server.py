# A stand-in for the cloud e-mail relay in the mail client's tests: an
# HTTPS server on 127.0.0.1 (a port of the system's choice, written to
# PORTFILE) that answers every POST with STATUS and writes the request's
# path and body to OUTDIR/N.path and OUTDIR/N.body.
#
#   python3 relay_server.py PORTFILE OUTDIR CERT KEY STATUS
import http.server
import os
import sys

import loopback_http

port_file, out_dir, cert, key, status = sys.argv[1:6]
count = 0


class Relay(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        global count
        count += 1
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        base = os.path.join(out_dir, str(count))
        open(base + '.body.tmp', 'wb').write(body)
        open(base + '.path', 'w').write(self.path)
        os.rename(base + '.body.tmp', base + '.body')
        self.send_response(int(status))
        self.send_header('Content-Length', '0')
        self.end_headers()

    def log_message(self, *args):
        pass


loopback_http.serve(Relay, port_file, cert, key)
