"""The parts every Kamailio peer of the benchmarks shares: the head of its
configuration (one process, UDP only on 127.0.0.1, its log on stderr) and
the command line that runs it in the foreground.  Used by register_rate.py,
call_setup_rate.py, paging_rate.py, trunk_call_rate.py,
trunk_identification_rate.py and busy_lamp_fanout.py."""

MODULES = "/usr/lib/x86_64-linux-gnu/kamailio/modules/"

# The digest subscribers of the registrar peers: db_text with stored HA1,
# contacts kept in memory.
AUTH_DB_MODULES = ["usrloc", "registrar", "db_text", "auth", "auth_db"]
AUTH_DB_PARAMS = """modparam("usrloc", "db_mode", 0)
modparam("auth_db", "db_url", "text://{db}")
modparam("auth_db", "calculate_ha1", no)
modparam("auth_db", "load_credentials", "")
"""


# The first lines of a request route (format syntax): a request that has
# gone through too many hops is refused.
MAX_FORWARDS_CHECK = """    if (!mf_process_maxfwd_header("10")) {{
        sl_send_reply("483", "Too Many Hops");
        exit;
    }}
"""


def proxy_route_head(on_bye=""):
    """The head of a stateful proxy's request route (format syntax, needs
    the rr module): the hop check, requests in a dialog along its recorded
    route (`on_bye`, a statement, runs before a BYE is relayed), an ACK or
    CANCEL of a known transaction relayed, any other request in a dialog
    answered 404."""
    bye = '            if (is_method("BYE")) %s\n' % on_bye if on_bye else ""
    return MAX_FORWARDS_CHECK + """    if (has_totag()) {{
        if (loose_route()) {{
""" + bye + """            t_relay();
            exit;
        }}
        if (is_method("ACK")) {{
            if (t_check_trans()) t_relay();
            exit;
        }}
        sl_send_reply("404", "Not here");
        exit;
    }}
    if (is_method("CANCEL")) {{
        if (t_check_trans()) t_relay();
        exit;
    }}
"""


def kamailio_cfg(modules, rest, settings="", alias=""):
    """A configuration for str.format (the listening port as {port}): the
    shared head with `settings` (lines) before the listening address and
    `alias` (a domain taken as the server's own, format syntax) after it,
    the modules loaded in the given order, then `rest` (module parameters
    and routes, in format syntax)."""
    return ("#!KAMAILIO\ndebug=1\nlog_stderror=yes\nchildren=1\nauto_aliases=no\ndisable_tcp=yes\n" + settings +
            "listen=udp:127.0.0.1:{port}\n" + ('alias="%s"\n' % alias if alias else "") + 'mpath="%s"\n' % MODULES +
            "".join('loadmodule "%s.so"\n' % m for m in modules) + rest)


# calvorn's SIP UDP receive buffer, given to every Kamailio peer.
SIP_UDP_RECEIVE_BUFFER = 4 << 20


def kamailio_command(cfg, directory, shared_mb=64):
    """Kamailio in the foreground with its configuration file, its runtime
    files in `directory` and `shared_mb` MB shared, 8 MB private memory.
    Its UDP receive buffers may grow to the 4 MiB that calvorn asks for
    each SIP UDP socket (`sip_udp_receive_buffer`, net/listening_ports.h):
    at its default of 256 KiB Kamailio drops bursts well below its core's
    capacity, and its knee would be the buffer's, not its own."""
    return ["kamailio", "-f", cfg, "-DD", "-E", "-Y", directory, "-w", directory, "-m", str(shared_mb), "-M", "8",
            "-b", str(SIP_UDP_RECEIVE_BUFFER)]
