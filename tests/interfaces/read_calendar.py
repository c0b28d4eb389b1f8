# Reads the "calendar.ics" attachment of a received invitation with Debian's
# python3-icalendar, for the conference invitation interop test:
#
#   python3 read_calendar.py MESSAGE OUTFILE
#
# Writes OUTFILE as JSON of texts: the attachment's content type, METHOD,
# the number of events, DTSTART and DTEND in UTC ("YYYYMMDDTHHMMSSZ"), the
# organizer addresses and the attendees as "address|ROLE", each list joined
# by ";", the SUMMARY and the DESCRIPTION.
import json
import sys
from email import message_from_bytes, policy

from icalendar import Calendar

message = message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.compat32)
facts = {'found': 'false'}
for part in message.walk():
    if part.is_multipart() or part.get_filename() != 'calendar.ics':
        continue
    calendar = Calendar.from_ical(part.get_payload(decode=True))
    events = [c for c in calendar.walk() if c.name == 'VEVENT']
    event = events[0]

    def utc(name):
        value = event.decoded(name)
        return value.strftime('%Y%m%dT%H%M%S') + ('Z' if value.utcoffset() is not None and
                                                   value.utcoffset().total_seconds() == 0 else '')

    attendees = event.get('ATTENDEE', [])
    if not isinstance(attendees, list):
        attendees = [attendees]
    organizers = event.get('ORGANIZER', [])
    if not isinstance(organizers, list):
        organizers = [organizers]
    facts = {
        'found': 'true',
        'content_type': part.get_content_type(),
        'method': str(calendar.get('METHOD')),
        'events': str(len(events)),
        'dtstart': utc('DTSTART'),
        'dtend': utc('DTEND'),
        'organizers': ';'.join(str(o) for o in organizers),
        'attendees': ';'.join('%s|%s' % (a, a.params.get('ROLE')) for a in attendees),
        'description': str(event.get('DESCRIPTION')),
        'summary': str(event.get('SUMMARY')),
    }
json.dump(facts, open(sys.argv[2], 'w'))
