#!/usr/bin/env python3
"""Outbound trunk call set-ups per second with the media anchored: calvorn
against Kamailio (stateful proxy) with rtpengine (the Debian packages) doing
the same relay, with the same sipp scenarios for both.

One call: the caller (sipp, extension 1000) dials 004930123456 with a G.711
offer, is challenged (401) and sends the INVITE again with credentials.
calvorn sends it out through its gateway trunk "provider" (the domain's
dial plan sends every number there), relaying the media through its call
ports; the peer authenticates the caller the same way, hands the media to
rtpengine (userspace forwarding) and relays the INVITE to the provider.
The provider, a second Kamailio that neither benchmark measures, forwards
it statelessly to the provider's UAS (a second sipp), which rings, answers
with G.711, echoes the caller's PCMU for the hold time and takes the
caller's BYE.  Both measured servers (calvorn's threads running, as in
service; Kamailio's processes and rtpengine) run on one core through
taskset, the provider and the two sipp instances on another; the server
not measured waits stopped, and the servers take turns at every offered
rate, the order alternating from step to step (call_setup_rate.py's ramp).

CPU per call is the measured server's CPU time over the step, media
included, divided by the calls completed; the knee is the highest passing
rate.  calvorn has 1024 call ports and a trunk call takes two, so with
30 s calls at most 512 are up at once, which bounds its rate near 16
calls/s before the CPU does; shorter --hold values measure the set-up
work itself.

    python3 bench/trunk_call_rate.py [--build DIR] [--seconds S] [--hold S]
        [--rates R1,R2,...] [--server-core N] [--sipp-core N]
        [--servers calvorn,kamailio] [--keep]

Not run by the tests: it needs kamailio and rtpengine (scripts/install-deps.sh
--bench), the release build (targets calvorn and calvorn_bench_accounts) and
two idle cores.
"""
import os
import subprocess
import sys

from call_setup_rate import Callee, CalvornCalls, KamailioRtpengine, prepare, ramp
from kamailio_config import kamailio_cfg, kamailio_command
from register_rate import answers_register, free_udp_port
from server_process import leave_work

NUMBER = "004930123456"

# The provider: every request forwarded statelessly to its UAS, staying on
# the dialog's route.  sipp's UAS sends every message of a call to the
# address the INVITE came from, the provider, whatever the top Via says; a
# provider that did not record-route could not return those answers to a
# BYE that reached the UAS without it, and the BYE's sender would repeat it
# until its transaction times out (32 s).
PROVIDER_CFG = kamailio_cfg(["sl", "pv", "rr", "siputils"], """request_route {{
    if (has_totag()) loose_route();
    else record_route();
    $du = "sip:127.0.0.1:{uas}";
    forward();
    exit;
}}
""")


class CalvornTrunk(CalvornCalls):
    """calvorn with the provider's gateway trunk and the plan that uses it."""

    def __init__(self, work, core, provider):
        super().__init__(work, core)
        self.accounts_extra = ["0", "127.0.0.1:%d" % provider]


class KamailioTrunk(KamailioRtpengine):
    """Kamailio and rtpengine relaying the authenticated call to the provider."""

    def __init__(self, work, core, provider):
        super().__init__(work, core)
        self.provider = provider

    def target(self):
        return '    $du = "sip:127.0.0.1:%d";' % self.provider


class Provider:
    """The provider's Kamailio on the sipp core, forwarding to the UAS."""

    def __init__(self, work, core, uas):
        self.port = free_udp_port()
        d = os.path.join(work, "provider")
        os.makedirs(d)
        cfg = os.path.join(d, "kamailio.cfg")
        with open(cfg, "w") as f:
            f.write(PROVIDER_CFG.format(port=self.port, uas=uas))
        self.proc = subprocess.Popen(["taskset", "-c", str(core)] + kamailio_command(cfg, d),
                                     stdout=open(os.path.join(d, "kamailio.out"), "w"), stderr=subprocess.STDOUT,
                                     start_new_session=True)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def main():
    args, work = prepare("trunk-call-rate-", NUMBER)
    uas = Callee(None, work, args.sipp_core, "provider")
    provider = Provider(work, args.sipp_core, uas.port)
    kinds = {"calvorn": CalvornTrunk, "kamailio": KamailioTrunk}
    servers = [kinds[n](work, args.server_core, provider.port) for n in args.servers.split(",")]
    try:
        for s in servers:
            s.start(os.path.abspath(args.build))
            if not answers_register(s.port):
                sys.exit("%s does not answer REGISTER; see %s" % (s.name, work))
            s.pause()
        print("load average before: %.2f %.2f %.2f" % os.getloadavg(), flush=True)
        failed = ramp(servers, args, work, NUMBER)
        print("load average after: %.2f %.2f %.2f" % os.getloadavg(), flush=True)
    finally:
        for s in servers:
            s.stop()
        provider.stop()
        uas.stop()
    leave_work(work, args.keep or failed)


if __name__ == "__main__":
    main()
