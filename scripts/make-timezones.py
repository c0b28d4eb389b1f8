#!/usr/bin/env python3
"""Writes data/web/timezones.xml, the default time-zone file of the web files
(and the program's built-in fallback), from the host's tz database (Debian
package tzdata).

calvorn keeps one rule per zone: a standard offset from UTC and at most one
yearly daylight-saving period, each end given as a month with a day of month
or an n-th/last weekday and a time of day (start in standard time, stop in
daylight-saving time).  The current rules of a zone are the POSIX TZ string
at the end of its compiled file (/usr/share/zoneinfo/NAME, TZif version 2 or
later), which describes the years after the zone's last listed change.

The zones are those of zone.tab (one or more per country, described by the
country name from iso3166.tab and the zone's comment) plus "UTC".

A few rules place a change outside the hours of its day (Israel: the fourth
Thursday at 26:00, that is Friday at 2:00; Greenland: the last Sunday at
-1:00).  The system's rule evaluation handles times from 0:00 to 24:00 of a
start day and up to 24:00 standard time of a stop day; for such a change
the script writes the rule, among neighbouring weekdays and weeks of month
at the moved time or at an edge of the day, whose changes lie nearest to
the tz rule's over the years 2000-2099, and lists the zone with its largest
distance on standard error.  Zones whose tz data lists changes years ahead
instead of a rule (Morocco and Palestine around Ramadan) get only the rule
at the end of their file.

Usage (from the repository root):
    scripts/make-timezones.py -o data/web/timezones.xml [ZONEINFO_DIR]
Without -o the file goes to standard output.
"""

import datetime
import os
import re
import sys
from xml.sax.saxutils import escape

DAY = 86400
YEARS = range(2000, 2100)


class rule:
    """One end of a daylight-saving period."""

    def __init__(self, month=0, day=0, weekday=0, week=0, time=0):
        self.month = month      # 1-12
        self.day = day          # day of month; 0 for a weekday rule
        self.weekday = weekday  # 0 = Sunday ... 6 = Saturday (POSIX numbering)
        self.week = week        # 1-4, or 5 for the last
        self.time = time        # seconds after local midnight

    def date(self, year):
        """The day of this rule in the year, without its time."""
        if self.day >= 1:
            return datetime.date(year, self.month, self.day)
        first = datetime.date(year, self.month, 1)
        # Python: Monday = 0; POSIX: Sunday = 0.
        offset = (self.weekday - (first.weekday() + 1) % 7) % 7
        d = first + datetime.timedelta(days=offset + 7 * (self.week - 1))
        while d.month != self.month:
            d -= datetime.timedelta(days=7)
        return d

    def moment(self, year):
        """Days and seconds of the change after 1970-01-01 local."""
        return (self.date(year) - datetime.date(1970, 1, 1)).days * DAY + self.time


def parse_offset(text, pos):
    """[+-]hh[:mm[:ss]] at pos; returns (seconds, new pos)."""
    m = re.compile(r"([+-]?)(\d{1,3})(?::(\d{1,2}))?(?::(\d{1,2}))?").match(text, pos)
    if not m:
        raise ValueError("offset expected in %r at %d" % (text, pos))
    v = int(m.group(2)) * 3600 + int(m.group(3) or 0) * 60 + int(m.group(4) or 0)
    return (-v if m.group(1) == "-" else v), m.end()


def parse_name(text, pos):
    if pos < len(text) and text[pos] == "<":
        end = text.index(">", pos)
        return text[pos + 1:end], end + 1
    m = re.compile(r"[A-Za-z]{3,}").match(text, pos)
    if not m:
        raise ValueError("zone abbreviation expected in %r at %d" % (text, pos))
    return m.group(0), m.end()


def parse_rule(text):
    """Mm.w.d[/time], Jn[/time] or n[/time] (time defaults to 2:00)."""
    spec, _, time = text.partition("/")
    t = parse_offset(time, 0)[0] if time else 7200
    if spec.startswith("M"):
        m, w, d = (int(x) for x in spec[1:].split("."))
        return rule(m, 0, d, w, t)
    if spec.startswith("J"):
        # Day 1-365, 29 February never counted.
        d = datetime.date(2001, 1, 1) + datetime.timedelta(days=int(spec[1:]) - 1)
        return rule(d.month, d.day, 0, 0, t)
    # Day 0-365 counting 29 February: only fixed in non-leap years; taken as
    # the date it has in them.
    d = datetime.date(2001, 1, 1) + datetime.timedelta(days=min(int(spec), 364))
    return rule(d.month, d.day, 0, 0, t)


def parse_tz(text):
    """(gmt offset, dst offset, start rule, stop rule) of a POSIX TZ string;
    offsets in seconds east of UTC, the rules None without DST."""
    name, pos = parse_name(text, 0)
    std, pos = parse_offset(text, pos)
    gmt = -std
    if pos >= len(text):
        return gmt, 0, None, None
    _, pos = parse_name(text, pos)
    dst_total = gmt + 3600
    if pos < len(text) and text[pos] != ",":
        v, pos = parse_offset(text, pos)
        dst_total = -v
    rules = text[pos + 1:].split(",")
    if len(rules) != 2:
        raise ValueError("two rules expected in %r" % text)
    start, stop = parse_rule(rules[0]), parse_rule(rules[1])
    delta = dst_total - gmt
    if delta < 0:
        # "Daylight-saving" in winter (Ireland): the summer offset is taken
        # as standard time and the winter offset as daylight-saving time, so
        # the two rules swap.  POSIX gives each change in the time that is
        # in effect before it, as the file does, so the times stay.
        gmt, delta, start, stop = dst_total, -delta, stop, start
    return gmt, delta, start, stop


def fit(r, low, high):
    """The rule nearest to r whose time lies in [low, high]: r itself when its
    time does, else the candidate (a weekday and week of month near r's, at
    the time r's has when moved by whole days, or at an edge of the window)
    whose changes lie nearest to r's over the years 2000-2099.  Returns
    (rule, the largest distance in seconds in any year)."""
    if low <= r.time <= high:
        return r, 0
    shift = (r.time - low) // DAY
    moved_time = r.time - shift * DAY
    if r.day >= 1:
        d = datetime.date(2001, r.month, r.day) + datetime.timedelta(days=shift)
        moved = rule(d.month, d.day, 0, 0, moved_time)
        return moved, max(abs(moved.moment(y) - r.moment(y)) for y in YEARS)
    best = None
    months = sorted({r.month, (r.month % 12) + 1, ((r.month - 2) % 12) + 1})
    for time in sorted({moved_time, low, high}):
        for month in months:
            for week in (1, 2, 3, 4, 5):
                for weekday in range(7):
                    c = rule(month, 0, weekday, week, time)
                    errors = [abs(c.moment(y) - r.moment(y)) for y in YEARS]
                    # Ties keep the moved weekday, the week and the month.
                    key = (sum(errors), weekday != (r.weekday + shift) % 7, week != r.week, month != r.month)
                    if best is None or key < best[0]:
                        best = (key, c, max(errors))
    return best[1], best[2]


def hours_minutes(seconds):
    return "%d:%02d" % (seconds // 3600, seconds % 3600 // 60)


def zone_entry(name, description, tz):
    gmt, delta, start, stop = parse_tz(tz)
    lines = ['  <zone name="%s">' % escape(name, {'"': "&quot;"})]
    if description:
        lines.append("    <description>%s</description>" % escape(description))
    lines.append("    <gmt_offset>%d</gmt_offset>" % gmt)
    lines.append("    <dst_offset>%d</dst_offset>" % delta)
    misses = 0
    if delta:
        start, e1 = fit(start, 0, DAY)
        stop, e2 = fit(stop, delta, DAY + delta)
        misses = max(e1, e2)
        for word, r in (("start", start), ("stop", stop)):
            lines.append("    <dst_%s_month>%d</dst_%s_month>" % (word, r.month, word))
            if r.day >= 1:
                lines.append("    <dst_%s_day>%d</dst_%s_day>" % (word, r.day, word))
            else:
                lines.append("    <dst_%s_day_of_week>%d</dst_%s_day_of_week>" % (word, r.weekday + 1, word))
                week = "last" if r.week >= 5 else str(r.week)
                lines.append("    <dst_%s_week_of_month>%s</dst_%s_week_of_month>" % (word, week, word))
            lines.append("    <dst_%s_time>%s</dst_%s_time>" % (word, hours_minutes(r.time), word))
    lines.append("  </zone>")
    return "\n".join(lines), misses


def footer(path):
    """The POSIX TZ string at the end of a TZif file of version 2 or later."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"TZif") or data[4:5] not in (b"2", b"3", b"4"):
        raise ValueError("%s is not a TZif file of version 2 or later" % path)
    lines = data.rstrip(b"\n").rsplit(b"\n", 1)
    return lines[1].decode("ascii")


def table(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            rows.append(line.rstrip("\n").split("\t"))
    return rows


def main():
    args = sys.argv[1:]
    output = None
    if len(args) >= 2 and args[0] == "-o":
        output = args[1]
        args = args[2:]
    zoneinfo = args[0] if args else "/usr/share/zoneinfo"
    countries = {r[0]: r[1] for r in table(os.path.join(zoneinfo, "iso3166.tab"))}
    zones = {}
    for r in table(os.path.join(zoneinfo, "zone.tab")):
        country = countries.get(r[0], r[0])
        comment = r[3] if len(r) > 3 else ""
        zones[r[2]] = "%s (%s)" % (country, comment) if comment else country
    zones["UTC"] = "Coordinated Universal Time"

    entries = []
    for name in sorted(zones):
        entry, misses = zone_entry(name, zones[name], footer(os.path.join(zoneinfo, name)))
        entries.append(entry)
        if misses:
            print("%s: a change of the file rule lies up to %d:%02d hours from the tz rule's in 2000-2099"
                  % (name, misses // 3600, misses % 3600 // 60), file=sys.stderr)
    text = '<?xml version="1.0" encoding="utf-8"?>\n<timezones>\n%s\n</timezones>\n' % "\n".join(entries)
    if output:
        tmp = output + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(tmp, output)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
