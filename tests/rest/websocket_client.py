#!/usr/bin/env python3
"""WebSocket clients for the interop tests, with Python websockets
(permessage-deflate on).  Usage: websocket_client.py PORT MODE COOKIE...;
mode "send" takes one cookie and the messages to send after it, mode
"listen" one cookie, a number of seconds and the messages to send, mode
"await" one cookie, a number of seconds and the message to wait for; the
mode "answer" (one cookie) plays a registered browser client taking the
first call, the mode "talk" (a cookie, the number, a Call-ID and a file)
a browser client calling until the file exists.
Prints one line per check; every wait is bounded."""
import asyncio
import json
import os
import socket
import sys
import time

try:
    import websockets
except ImportError:  # the raw client of the keep-alive check needs none
    websockets = None

PORT = int(sys.argv[1])
MODE = sys.argv[2]
COOKIES = sys.argv[3:]
URI = "ws://127.0.0.1:%d/websocket" % PORT
KEEPALIVE = '{"action":"wskeepalive"}'
ANSWER = '{"wskeepalive":"true"}'


async def connect(cookie, uri=URI):
    headers = {"Host": "pbx.example"}
    if cookie:
        headers["Cookie"] = "session=" + cookie
    try:
        return await websockets.connect(uri, additional_headers=headers, ping_interval=None, open_timeout=20)
    except TypeError:
        return await websockets.connect(uri, extra_headers=headers, ping_interval=None, open_timeout=20)


def extension_header(ws):
    response = getattr(ws, "response", None)
    headers = response.headers if response is not None else ws.response_headers
    return ",".join(headers.get_all("Sec-WebSocket-Extensions"))


async def recv(ws):
    return await asyncio.wait_for(ws.recv(), 20)


async def quiet(ws):
    """'none' when no further message comes within a second."""
    try:
        return await asyncio.wait_for(ws.recv(), 1)
    except asyncio.TimeoutError:
        return "none"


async def session_checks(cookie):
    ws = await connect(cookie)
    print("extensions", extension_header(ws))
    await ws.send(KEEPALIVE)
    print("keepalive", await recv(ws))
    # The second message refers back into the first through the window.
    await ws.send(KEEPALIVE)
    print("second", await recv(ws))
    # Three fragments of one message: one answer, and nothing after it.
    await ws.send(['{"action":', '"wskeepalive"', '}'])
    print("fragments", await recv(ws), await quiet(ws))
    pong = await ws.ping(b"abc")
    await asyncio.wait_for(pong, 20)
    print("pong abc")
    await asyncio.wait_for(ws.close(), 20)
    print("close", ws.close_code)


async def two_extensions(a1, a2, b1, b2):
    clients = [await connect(c) for c in (a1, a2, b1, b2)]
    sender = clients[0]
    await sender.send('{"action":"chat","src":"40","dest":"41","message":"hi"}')
    print("chat", await recv(clients[2]), await recv(clients[3]))
    await sender.send('{"action":"ringtones"}')
    print("ringtones", await recv(clients[0]), await recv(clients[1]))
    await sender.send('{"action":"remove-token"}')
    await sender.send('{"action":"no-such-action"}')
    await sender.send(KEEPALIVE)
    print("after", await recv(sender))
    for ws in clients:
        await asyncio.wait_for(ws.close(), 20)


async def send_commands(cookie, messages):
    """Sends the commands, then a keep-alive whose answer shows that the
    server has handled them (they answer nothing themselves)."""
    ws = await connect(cookie)
    for message in messages:
        await ws.send(message)
    await ws.send(KEEPALIVE)
    while await recv(ws) != ANSWER:
        pass
    await asyncio.wait_for(ws.close(), 20)
    print("sent", len(messages))


async def listen(cookie, seconds, messages):
    """Sends the messages, prints "listening" once the server has handled
    them, then every message received (one a line) for the seconds given."""
    ws = await connect(cookie)
    for message in messages:
        await ws.send(message)
    await ws.send(KEEPALIVE)
    while True:
        message = await recv(ws)
        if message == ANSWER:
            break
        print(message, flush=True)
    print("listening", flush=True)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            print(await asyncio.wait_for(ws.recv(), end - time.monotonic()), flush=True)
        except asyncio.TimeoutError:
            break
    await asyncio.wait_for(ws.close(), 20)


async def await_message(cookie, seconds, wanted):
    """Prints "listening" once the server answered a keep-alive, then "got"
    and the message when it arrives within the seconds, else "none"."""
    ws = await connect(cookie)
    await ws.send(KEEPALIVE)
    while await recv(ws) != ANSWER:
        pass
    print("listening", flush=True)
    result = "none"
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            message = await asyncio.wait_for(ws.recv(), end - time.monotonic())
        except asyncio.TimeoutError:
            break
        if message == wanted:
            result = "got " + message
            break
    print(result, flush=True)
    await asyncio.wait_for(ws.close(), 20)


BROWSER_SDP = ("v=0\r\no=- 7 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
               "m=audio 40000 RTP/AVP 0\r\nc=IN IP4 127.0.0.1\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n"
               "m=video 40002 RTP/AVP 96\r\nc=IN IP4 127.0.0.1\r\na=rtpmap:96 VP8/90000\r\na=sendrecv\r\n")


async def until(ws, member):
    """The first message (as JSON) holding the member; earlier ones other
    than ICE candidates printed."""
    while True:
        text = await recv(ws)
        message = json.loads(text)
        if member in message:
            return message
        if "candidate" not in message:
            print("other", text, flush=True)


def command(action, **members):
    return json.dumps(dict(action=action, **members))


async def answer(cookie):
    """Registers, takes the first call with 180 and 200 and waits for its
    BYE."""
    ws = await connect(cookie)
    await ws.send(command("sip-register"))
    await ws.send(KEEPALIVE)
    await until(ws, "wskeepalive")
    print("registered", flush=True)
    invite = await until(ws, "invitesdp")
    sdp = invite["invitesdp"]
    print("invite", invite["from-user"], "fingerprint" if "a=fingerprint:" in sdp else "-",
          "ice" if "a=ice-ufrag:" in sdp else "-", "setup" if "a=setup:" in sdp else "-", flush=True)
    call = dict(callid=invite["callid"], cseq=invite["cseq"])
    await ws.send(command("sip-ringing", **call))
    await ws.send(command("sdp-200ok", sdp=dict(type="answer", sdp=BROWSER_SDP), **call))
    bye = await until(ws, "bye")
    await ws.send(command("bye-response", callid=bye["callid"], cseq=bye["cseq"]))
    print("bye", bye["callid"] == invite["callid"], flush=True)
    await asyncio.wait_for(ws.close(), 20)


async def answer_of(ws):
    """The final answer message to the client's INVITE (printed as "answer
    CODE"; early ones are passed over) and the text of the candidate message that follows it ("none" when
    nothing comes within a second)."""
    answer = await until(ws, "code")
    while answer["code"] < 200:
        answer = await until(ws, "code")
    print("answer", answer["code"], flush=True)
    candidate = await quiet(ws)
    print("candidate", json.loads(candidate)["candidate"].strip() if candidate != "none" else "none", flush=True)
    return answer


async def hold(cookie, to):
    """Calls, acknowledges the answer, holds the call (sendonly, the SDP
    left to the server's copy), acknowledges again and hangs up."""
    ws = await connect(cookie)
    call = dict(callid="wrtc-hold-1")
    await ws.send(command("sdp-packet", to=to, sdp=dict(type="offer", sdp=BROWSER_SDP), **call))
    await answer_of(ws)
    await ws.send(command("sip-ack", **call))
    await ws.send(command("wrtc-hold", holdcmd="sendonly", sdp=dict(), **call))
    await answer_of(ws)
    await ws.send(command("sip-ack", **call))
    await ws.send(command("sip-bye", **call))
    await ws.send(KEEPALIVE)
    await until(ws, "wskeepalive")
    print("hung up", flush=True)
    await asyncio.wait_for(ws.close(), 20)


async def talk(cookie, to, callid, done):
    """Calls, acknowledges the answer and hangs up once the file `done`
    exists (60 s at most), so that the test sees the call's media port
    while the call holds it."""
    ws = await connect(cookie)
    call = dict(callid=callid)
    await ws.send(command("sdp-packet", to=to, sdp=dict(type="offer", sdp=BROWSER_SDP), **call))
    await answer_of(ws)
    await ws.send(command("sip-ack", **call))
    end = time.monotonic() + 60
    while not os.path.exists(done) and time.monotonic() < end:
        await asyncio.sleep(0.1)
    await ws.send(command("sip-bye", **call))
    await ws.send(KEEPALIVE)
    await until(ws, "wskeepalive")
    print("hung up", flush=True)
    await asyncio.wait_for(ws.close(), 20)


async def web_call(domain, trunk, line):
    """An anonymous visitor of the click-to-call page calls the trunk and
    hangs up once answered."""
    ws = await connect(None, "ws://127.0.0.1:%d/usr_callbutton.htm" % PORT)
    call = dict(callid="wrtc-web-1", domain=domain, trunk=trunk, line=line)
    await ws.send(command("web-sdp-packet", sdp=dict(type="offer", sdp=BROWSER_SDP), **call))
    await answer_of(ws)
    await ws.send(command("web-endcall", **call))
    await ws.send(KEEPALIVE)
    await until(ws, "wskeepalive")
    print("hung up", flush=True)
    await asyncio.wait_for(ws.close(), 20)


def never_pong(cookie):
    s = socket.create_connection(("127.0.0.1", PORT), timeout=25)
    s.sendall(("GET /websocket HTTP/1.1\r\nHost: pbx.example\r\nCookie: session=%s\r\n"
               "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n" % cookie).encode())
    start = time.monotonic()
    received = b""
    while time.monotonic() - start < 25:
        try:
            chunk = s.recv(4096)
        except socket.timeout:
            break
        if not chunk:
            break
        received += chunk
    elapsed = time.monotonic() - start
    print("upgraded", received.startswith(b"HTTP/1.1 101"), "ping", b"\x89\x00" in received)
    print("closed within 20 s", elapsed < 20)


if MODE == "session":
    asyncio.run(session_checks(COOKIES[0]))
elif MODE == "send":
    asyncio.run(send_commands(COOKIES[0], COOKIES[1:]))
elif MODE == "listen":
    asyncio.run(listen(COOKIES[0], float(COOKIES[1]), COOKIES[2:]))
elif MODE == "await":
    asyncio.run(await_message(COOKIES[0], float(COOKIES[1]), COOKIES[2]))
elif MODE == "extensions":
    asyncio.run(two_extensions(*COOKIES))
elif MODE == "answer":
    asyncio.run(answer(COOKIES[0]))
elif MODE == "hold":
    asyncio.run(hold(COOKIES[0], COOKIES[1]))
elif MODE == "talk":
    asyncio.run(talk(*COOKIES))
elif MODE == "webcall":
    asyncio.run(web_call(*COOKIES))
else:
    never_pong(COOKIES[0])
