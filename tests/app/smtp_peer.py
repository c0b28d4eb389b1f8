"""aiosmtpd as the mail server of the browser client's suites: a mailbox on
a claimed loopback port that keeps every mail it took and, when it asks for a
login, each login's outcome."""
import contextlib

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

import loopback_ports


class Mailbox:
    """The mails taken, each (recipients, text), and the logins' outcomes."""

    def __init__(self, login=None):
        self.login = login
        self.mails, self.logins = [], []

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and (auth_data.login, auth_data.password) == self.login
        self.logins.append(ok)
        return AuthResult(success=ok)

    async def handle_DATA(self, server, session, envelope):
        self.mails.append((envelope.rcpt_tos, envelope.content.decode("utf-8", "replace")))
        return "250 OK"


@contextlib.contextmanager
def mailbox(login=None):
    """A running Mailbox and its port, stopped at the end; with `login`
    (name and password, bytes) it takes mail only after that login."""
    box = Mailbox(login)
    port = loopback_ports.claimed_port()
    options = dict(authenticator=box.authenticate, auth_required=True, auth_require_tls=False) if login else {}
    smtp = Controller(box, hostname="127.0.0.1", port=port, **options)
    smtp.start()
    try:
        yield box, port
    finally:
        smtp.stop()
