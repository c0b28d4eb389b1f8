#!/usr/bin/env python3
"""Keep-alive HTTPS connections of signed-in clients behind one address.

Usage: web_office.py PORT SOURCE COUNT SECONDS SESSION READY_FILE STOP_FILE

Opens COUNT connections from the address SOURCE to the HTTPS port of
127.0.0.1, one after the other, each with a GET of /rest/system/domains
with the cookie "session=SESSION", and writes READY_FILE once all are open.
Then, for SECONDS at most or until STOP_FILE exists (the time that the
figures below count), it sends that GET on every connection in turn, a round
at most once a second, each answer due within ten seconds.  A refused or
failed request, an answer other than 200, or a connection that the server
closed counts as a failure; the connection is opened again.  At the end it
prints one line: "connections N requests R failures F worst_ms W rounds K
longest_round_ms L" (L: the longest time a round took, that is the longest
a connection went unasked, the second's wait between rounds aside), then
the first failures, one a line.
"""
import http.client
import os
import ssl
import sys
import time


def main():
    port, source, count, seconds, session, ready, stop = sys.argv[1:8]
    port, count, seconds = int(port), int(count), float(seconds)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    headers = {"Cookie": "session=" + session, "Host": "pbx.example"}
    connections = []
    failures = []
    requests = 0
    worst = 0.0

    def opened():
        return http.client.HTTPSConnection("127.0.0.1", port, timeout=10, context=context,
                                           source_address=(source, 0))

    def ask(n):
        nonlocal requests, worst
        began = time.monotonic()
        try:
            connections[n].request("GET", "/rest/system/domains", headers=headers)
            answer = connections[n].getresponse()
            answer.read()
            took = time.monotonic() - began
            if answer.status != 200:
                raise OSError("status %d" % answer.status)
            if answer.will_close:
                raise OSError("the server closes the connection")
        except (OSError, http.client.HTTPException) as e:
            failures.append("%.1f s: connection %d: %s" % (time.monotonic() - start, n, e or type(e).__name__))
            connections[n].close()
            connections[n] = opened()
            return
        requests += 1
        worst = max(worst, took)

    start = time.monotonic()
    for n in range(count):
        connections.append(opened())
        ask(n)
    with open(ready, "w") as f:
        f.write("ready\n")
    start = time.monotonic()
    requests, worst = 0, 0.0
    rounds, longest_round = 0, 0.0
    while time.monotonic() - start < seconds and not os.path.exists(stop):
        round_start = time.monotonic()
        for n in range(count):
            ask(n)
        rounds += 1
        longest_round = max(longest_round, time.monotonic() - round_start)
        time.sleep(max(0.0, 1.0 - (time.monotonic() - round_start)))
    print("connections %d requests %d failures %d worst_ms %d rounds %d longest_round_ms %d" %
          (count, requests, len(failures), worst * 1000, rounds, longest_round * 1000), flush=True)
    for line in failures[:10]:
        print(line)


if __name__ == "__main__":
    main()
