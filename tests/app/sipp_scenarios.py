"""Pieces of sipp scenarios that the tests and the benchmarks share (the
benchmarks put tests/app on their path): a G.711 body, the answers a
caller's INVITE waits for, and the in-dialog requests that end an answered
call.  Each piece is scenario XML text; a scenario may be a str.format
template, so the pieces hold no braces of their own but those a caller
passes in (such as "<sip:{caller}@{domain}>")."""


def pcmu_body(connection="[local_ip]", attributes=()):
    """An SDP body offering or answering PCMU on sipp's media port, its
    connection address `connection` ("[local_ip]", "[media_ip]"), with
    further attribute lines ("a=sendrecv")."""
    lines = ["v=0", "o=- 1 1 IN IP4 [local_ip]", "s=-", "c=IN IP4 " + connection, "t=0 0", "m=audio [media_port] RTP/AVP 0",
             "a=rtpmap:0 PCMU/8000", *attributes]
    return "\n".join(lines) + "\n"


# What an INVITE waits for: any provisional answer, then the 200 whose
# Record-Route the dialog keeps.
ANSWERED = """  <recv response="100" optional="true"/>
  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
"""


def in_dialog(method, cseq, from_header, retransmit=False, rport=False, max_forwards=False, routes_after_to=False):
    """A request within the answered call (ACK, BYE) to its remote target
    along its route: `from_header` the caller's From value; `rport` asks
    for the port in the Via; `max_forwards` adds Max-Forwards: 70;
    `routes_after_to` places the Route lines after To rather than before
    From.  Retransmitted every 500 ms until answered where `retransmit`."""
    routes, frm, to = "[routes]", "From: " + from_header, "[last_To:]"
    headers = [frm, to, routes] if routes_after_to else [routes, frm, to]
    lines = ["%s [next_url] SIP/2.0" % method,
             "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]" + (";rport" if rport else ""),
             *headers, "Call-ID: [call_id]", "CSeq: %d %s" % (cseq, method),
             *(["Max-Forwards: 70"] if max_forwards else []), "Content-Length: 0"]
    return '  <send%s><![CDATA[\n%s\n\n]]></send>\n' % (' retrans="500"' if retransmit else "", "\n".join(lines))
