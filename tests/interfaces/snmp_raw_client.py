#!/usr/bin/env python3
"""Hand-built SNMP datagrams against the SNMP agent on loopback.

Usage: snmp_raw_client.py PORT BIND_ADDRESS HEX [HEX ...]

Sends each datagram (given in hexadecimal) from one UDP socket bound to
BIND_ADDRESS and prints one line per datagram: the answer in lower-case
hexadecimal, or "none" when nothing came back within one second.
"""
import socket
import sys

PORT = int(sys.argv[1])
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind((sys.argv[2], 0))
sock.settimeout(1.0)
for text in sys.argv[3:]:
    sock.sendto(bytes.fromhex(text), ("127.0.0.1", PORT))
    try:
        print(sock.recv(65536).hex())
    except socket.timeout:
        print("none")
