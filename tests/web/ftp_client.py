"""The FTP peer of ftp_server_interop_test.cpp.

  ftp_client.py ftplib PORT NAME   -- ftplib in passive mode: RETR of NAME,
                                      the file on standard output
  ftp_client.py raw PORT           -- a raw session: what the server answers
                                      to RETR without PASV, NOOP, RETR
                                      without a name, and to a RETR whose
                                      data connection comes from 127.0.0.2

Every answer line is printed as "< line"; data received as "data:" and its
length.
"""
import ftplib
import re
import socket
import sys

HOST = "127.0.0.1"


def with_ftplib(port, name):
    ftp = ftplib.FTP()
    ftp.connect(HOST, port, timeout=30)
    ftp.set_pasv(True)
    ftp.login("phone", "secret")
    chunks = []
    ftp.retrbinary("RETR " + name, chunks.append)
    sys.stdout.buffer.write(b"".join(chunks))


class Session:
    def __init__(self, port):
        self.sock = socket.create_connection((HOST, port), timeout=10)
        self.buffer = b""
        self.line()  # the greeting

    def line(self):
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                return ""
            self.buffer += chunk
        text, self.buffer = self.buffer.split(b"\n", 1)
        text = text.decode().rstrip("\r")
        print("< " + text)
        return text

    def command(self, text, answers=1):
        self.sock.sendall(text.encode() + b"\r\n")
        return [self.line() for _ in range(answers)]


def raw(port):
    s = Session(port)
    s.command("USER phone")
    s.command("PASS secret")
    s.command("RETR 001565123456.cfg")  # no PASV: 226 alone
    s.command("NOOP")
    s.command("RETR")
    reply = s.command("PASV")[0]
    numbers = [int(n) for n in re.search(r"\((.*)\)", reply).group(1).split(",")]
    data_port = numbers[4] * 256 + numbers[5]
    stranger = socket.socket()
    stranger.bind(("127.0.0.2", 0))
    stranger.settimeout(3)
    stranger.connect((HOST, data_port))
    s.command("RETR 001565123456.cfg")
    try:
        got = stranger.recv(65536)
    except socket.timeout:
        got = b""
    print("data: %d" % len(got))
    s.command("QUIT")


if __name__ == "__main__":
    if sys.argv[1] == "ftplib":
        with_ftplib(int(sys.argv[2]), sys.argv[3])
    else:
        raw(int(sys.argv[2]))
