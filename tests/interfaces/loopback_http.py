# How the HTTP peers of these tests serve: on 127.0.0.1 at a port of the
# system's choice, over TLS when a certificate and its key are given, the
# port written to PORT_FILE through a rename so that the test never reads
# half of it.  Serves until killed.
import http.server
import os
import ssl


def serve(handler, port_file, cert=None, key=None):
    server = http.server.HTTPServer(('127.0.0.1', 0), handler)
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    temp = port_file + '.tmp'
    open(temp, 'w').write(str(server.server_address[1]))
    os.rename(temp, port_file)
    server.serve_forever()
