"""A SOAP client for the tests: posts envelopes and prints what came back.

    soap_client.py post URL [COOKIE] [CAFILE]
        reads one Body content per line from stdin, posts each in an envelope
        (Content-Type "text/xml; charset=utf-8", the session cookie when
        given, the CA file for HTTPS) and prints one answer line per request;
    soap_client.py parse
        reads a whole HTTP answer (curl -i) from stdin and prints its line.

An answer line is "STATUS REASON | ELEMENT NAME=TEXT ..." with the first
element of the envelope's Body and the texts of its innermost elements, in
document order, or
"STATUS REASON | empty" for an empty body; the XML is read by xml.etree.
"""
import ssl
import sys
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET

ENVELOPE = ('<?xml version="1.0" encoding="utf-8"?>'
            '<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">'
            '<soap:Body>%s</soap:Body></soap:Envelope>')


def local(tag):
    return tag.rsplit('}', 1)[-1]


def describe(status, reason, body):
    if not body.strip():
        return '%s %s | empty' % (status, reason)
    root = ET.fromstring(body)
    parts = [local(root.tag)]
    for part in root:
        if local(part.tag) != 'Body':
            continue
        for element in part:
            parts = [local(element.tag)]
            parts += ['%s=%s' % (local(c.tag), c.text or '') for c in element.iter() if c is not element and len(c) == 0]
            break
    return '%s %s | %s' % (status, reason, ' '.join(parts))


def post(url, cookie, cafile):
    context = ssl.create_default_context(cafile=cafile) if cafile else None
    for line in sys.stdin:
        request = urllib.request.Request(url, data=(ENVELOPE % line.strip()).encode(), method='POST')
        request.add_header('Content-Type', 'text/xml; charset=utf-8')
        request.add_header('SOAPAction', '""')
        if cookie:
            request.add_header('Cookie', 'session=' + cookie)
        try:
            with urllib.request.urlopen(request, timeout=30, context=context) as answer:
                print(describe(answer.status, answer.reason, answer.read().decode()), flush=True)
        except urllib.error.HTTPError as error:
            print(describe(error.code, error.reason, error.read().decode()), flush=True)


def parse():
    data = sys.stdin.buffer.read().decode('utf-8', 'replace')
    head, _, body = data.partition('\r\n\r\n')
    status_line = head.split('\r\n', 1)[0].split(' ', 2)
    if len(status_line) < 2:
        print('no answer')
        return
    reason = status_line[2] if len(status_line) > 2 else ''
    if 'application/xml' not in head.lower():
        print('%s %s | not SOAP' % (status_line[1], reason))
        return
    print(describe(status_line[1], reason, body))


if __name__ == '__main__':
    if sys.argv[1] == 'post':
        post(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else '', sys.argv[4] if len(sys.argv) > 4 else '')
    else:
        parse()
