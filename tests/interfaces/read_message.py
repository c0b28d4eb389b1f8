# Takes a received e-mail apart with Python's email package, for the mail
# client's interop tests:
#
#   python3 read_message.py MESSAGE OUTDIR
#
# Writes OUTDIR/headers.json (From, To, Subject decoded from RFC 2047,
# Message-ID, Date, the top Content-Type) and one file per leaf part,
# part-N.bin with its decoded content, plus parts.json listing each part's
# content type, file name and Content-ID.
import json
import os
import sys
from email import message_from_bytes, policy
from email.header import decode_header, make_header

message = message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.compat32)
out = sys.argv[2]


def decoded(name):
    value = message.get(name)
    return None if value is None else str(make_header(decode_header(value)))


headers = {name: decoded(name) for name in ('From', 'To', 'Subject', 'Message-ID', 'Date', 'Content-Type')}
json.dump(headers, open(os.path.join(out, 'headers.json'), 'w'))
parts = []
for part in message.walk():
    if part.is_multipart():
        continue
    name = os.path.join(out, 'part-%d.bin' % len(parts))
    open(name, 'wb').write(part.get_payload(decode=True) or b'')
    parts.append({'type': part.get_content_type(), 'file': part.get_filename(),
                  'charset': part.get_content_charset(), 'id': part.get('Content-ID')})
json.dump(parts, open(os.path.join(out, 'parts.json'), 'w'))
