# An SMTP server for the mail client's interop tests and benchmark, made of
# Debian's aiosmtpd.
#
#   python3 aiosmtpd_sink.py MODE PORTFILE OUTDIR [CERT KEY USER PASSWORD
#                            [MECHANISMS]]
#
# MODE: "plain" (no TLS), "starttls" (STARTTLS offered and required before
# AUTH and mail) or "tls" (TLS from the first byte).  Listens on 127.0.0.1
# on a port of the system's choice and writes it to PORTFILE once
# listening; a PORTFILE that already names a port makes it listen on that
# one (the same server started again).  With USER and PASSWORD, AUTH is required and only that pair is
# accepted; MECHANISMS ("PLAIN", "LOGIN" or "PLAIN,LOGIN") limits what is
# offered.  Each accepted message goes to OUTDIR as N.eml (the bytes as
# received) and N.json ({"from": ..., "to": [...], "auth": login}), written
# through a temporary file so that a reader never sees half a file.
import asyncio
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

mode, port_file, out_dir = sys.argv[1], sys.argv[2], sys.argv[3]
cert, key, user, password = (sys.argv[4:8] + [None] * 4)[:4]
mechanisms = sys.argv[8].split(',') if len(sys.argv) > 8 else ['PLAIN', 'LOGIN']


def write_atomic(name, data):
    temp = name + '.tmp'
    with open(temp, 'wb') as f:
        f.write(data)
    os.rename(temp, name)


class Sink:
    count = 0

    async def handle_DATA(self, server, session, envelope):
        Sink.count += 1
        base = os.path.join(out_dir, str(Sink.count))
        write_atomic(base + '.eml', envelope.original_content or envelope.content)
        login = session.auth_data
        meta = {'from': envelope.mail_from, 'to': envelope.rcpt_tos, 'peer': session.peer[1],
                'auth': login.decode() if isinstance(login, bytes) else login}
        write_atomic(base + '.json', json.dumps(meta).encode())
        return '250 OK queued'


def authenticate(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login == user.encode() \
        and auth_data.password == password.encode()
    return AuthResult(success=ok, handled=False, auth_data=auth_data.login if ok else None)


def context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    return ctx


def factory():
    options = dict(hostname='mail.test', data_size_limit=0, decode_data=False)
    if mode == 'starttls':
        options.update(tls_context=context(), require_starttls=True)
    if user:
        excluded = [m for m in ('PLAIN', 'LOGIN') if m not in mechanisms]
        options.update(authenticator=authenticate, auth_required=True,
                       auth_require_tls=(mode == 'starttls'), auth_exclude_mechanism=excluded)
    return SMTP(Sink(), **options)


async def main():
    loop = asyncio.get_running_loop()
    port = int(open(port_file).read()) if os.path.exists(port_file) else 0
    server = await loop.create_server(factory, '127.0.0.1', port, reuse_address=True,
                                      ssl=context() if mode == 'tls' else None)
    write_atomic(port_file, str(server.sockets[0].getsockname()[1]).encode())
    await server.serve_forever()


asyncio.run(main())
