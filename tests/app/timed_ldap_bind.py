#!/usr/bin/env python3
"""Runs ldapwhoami with the arguments given and times its bind as the
server answers it.

Usage: timed_ldap_bind.py LDAPWHOAMI_ARGUMENTS...

Prints the last lines ldapwhoami printed (its debugging output among
them), then one line "took S": the seconds from its connecting to the
server (its debugging line "ldap_connect_to_host: Trying") to its end, -1
when it never got that far.  Its own start, which a busy machine makes
slow, is no part of the figure, as curl's is none of its time_total.
ldapwhoami is ended after 2 s.
"""
import subprocess
import sys
import time

proc = subprocess.Popen(["timeout", "2", "ldapwhoami", "-d", "1", *sys.argv[1:]], stdout=subprocess.PIPE,
                        stderr=subprocess.STDOUT, text=True, errors="replace")
began = None
lines = []
for line in proc.stdout:
    if began is None and line.startswith("ldap_connect_to_host: Trying"):
        began = time.monotonic()
    lines.append(line)
proc.wait()
ended = time.monotonic()
sys.stdout.write("".join(lines[-12:]))
print("took %.3f" % (ended - began if began is not None else -1))
