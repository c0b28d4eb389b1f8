#!/usr/bin/env python3
"""DHCP datagrams built with scapy, sent to the DHCP monitor on loopback.
Usage: dhcp_request.py PORT KIND...; each KIND sends one datagram in order:
"discover", "no-address" (a REQUEST without option 50 or client address),
"no-cookie" (a REQUEST whose magic cookie is zeroed), each from its own MAC,
and "request" (MAC 00:15:65:12:34:56, options 53 = 3, 50, 12, 60, 51)."""
import socket
import sys

from scapy.layers.dhcp import BOOTP, DHCP

PORT = int(sys.argv[1])


def bootp(mac):
    return BOOTP(op=1, htype=1, hlen=6, xid=0x12345678, chaddr=bytes.fromhex(mac) + b"\0" * 10)


def datagram(kind):
    if kind == "discover":
        return bytes(bootp("001565000001") / DHCP(options=[("message-type", "discover"),
                                                          ("hostname", b"SIP-T46S"), "end"]))
    if kind == "no-address":
        return bytes(bootp("001565000002") / DHCP(options=[("message-type", "request"),
                                                          ("lease_time", 3600), "end"]))
    if kind == "no-cookie":
        raw = bytearray(bytes(bootp("001565000003") / DHCP(options=[
            ("message-type", "request"), ("requested_addr", "192.168.1.51"), "end"])))
        raw[236:240] = b"\0\0\0\0"
        return bytes(raw)
    return bytes(bootp("001565123456") / DHCP(options=[
        ("message-type", "request"), ("requested_addr", "192.168.1.50"), ("hostname", b"SIP-T46S"),
        ("vendor_class_id", b"yealink-t46s"), ("lease_time", 3600), "end"]))


sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for kind in sys.argv[2:]:
    sock.sendto(datagram(kind), ("127.0.0.1", PORT))
print("sent", len(sys.argv) - 2)
