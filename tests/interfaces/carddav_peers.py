# The peers of the CardDAV link's test, both over HTTPS on 127.0.0.1 with
# the test authority's certificate (ports of the system's choice, written
# to OUTDIR/token_port and OUTDIR/dav_port):
#
# - an OAuth 2.0 token endpoint (RFC 6749 4.1.3 and 6) at "/o/oauth2/token":
#   the authorization-code grant issues "tok-N" with refresh token "ref-1",
#   the refresh grant (with refresh token "ref-1") issues "tok-N" and a
#   refresh token the client must not take, both with expires_in 3600;
# - a forwarder in front of radicale (RADICALE, an https URL): it admits
#   only "Authorization: Bearer <the token issued last>" (401 otherwise, or
#   while OUTDIR/deny exists) and passes the request on with the user set
#   ("X-Remote-User", radicale's http_x_remote_user).
#
# Every request is recorded as OUTDIR/N.json: which peer, method, path,
# headers, body and, for the token endpoint, the form fields decoded.
#
#   python3 carddav_peers.py OUTDIR CERT KEY ROOT RADICALE USER
import http.client
import http.server
import json
import os
import ssl
import sys
import threading
import urllib.parse

out_dir, cert, key, root, radicale, user = sys.argv[1:7]
lock = threading.Lock()
state = {'count': 0, 'issued': 0, 'token': None}


def write_atomic(name, text):
    path = os.path.join(out_dir, name)
    open(path + '.tmp', 'w').write(text)
    os.rename(path + '.tmp', path)


def record(entry):
    with lock:
        state['count'] += 1
        write_atomic('%d.json' % state['count'], json.dumps(entry))


class Token(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def answer(self, status, document):
        body = json.dumps(document).encode()
        self.send_response(status)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', '0'))).decode()
        fields = dict(urllib.parse.parse_qsl(body, keep_blank_values=True))
        record({'peer': 'token', 'path': self.path, 'headers': dict(self.headers), 'fields': fields})
        grant = fields.get('grant_type')
        if grant == 'refresh_token' and fields.get('refresh_token') != 'ref-1':
            return self.answer(400, {'error': 'invalid_grant'})
        if grant not in ('authorization_code', 'refresh_token'):
            return self.answer(400, {'error': 'unsupported_grant_type'})
        with lock:
            state['issued'] += 1
            state['token'] = 'tok-%d' % state['issued']
        refresh = 'ref-1' if grant == 'authorization_code' else 'ref-not-taken'
        self.answer(200, {'access_token': state['token'], 'refresh_token': refresh, 'expires_in': 3600,
                          'token_type': 'Bearer'})


class Forwarder(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def forward(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        record({'peer': 'dav', 'method': self.command, 'path': self.path, 'headers': dict(self.headers),
                'body': body.decode(errors='replace')})
        admitted = state['token'] and self.headers.get('Authorization') == 'Bearer ' + state['token']
        if not admitted or os.path.exists(os.path.join(out_dir, 'deny')):
            self.send_response(401)
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        target = urllib.parse.urlsplit(radicale)
        context = ssl.create_default_context(cafile=root)
        connection = http.client.HTTPSConnection(target.hostname, target.port, context=context, timeout=20)
        headers = {name: value for name, value in self.headers.items()
                   if name.lower() in ('content-type', 'depth')}
        headers['X-Remote-User'] = user
        connection.request(self.command, self.path, body=body, headers=headers)
        answer = connection.getresponse()
        data = answer.read()
        self.send_response(answer.status)
        self.send_header('Content-Type', answer.getheader('Content-Type', 'text/xml'))
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_PROPFIND = forward
    do_REPORT = forward


def serve(handler, port_name):
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    write_atomic(port_name, str(server.server_address[1]))
    return server


token = serve(Token, 'token_port')
dav = serve(Forwarder, 'dav_port')
threading.Thread(target=token.serve_forever, daemon=True).start()
dav.serve_forever()
