#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running calvorn
# need, skipping those already present, then the browser client's npm
# packages (client/package-lock.json, with `npm ci`) when client/node_modules
# does not hold them yet.  Safe to run again.  With --bench it also installs
# the peers that only the hand-run benchmark scripts use.
set -euo pipefail

packages=(
  # build
  g++ cmake make ninja-build lld ccache pkg-config
  # the browser client: node writes the data archive's staging folder and
  # runs the client's unit tests; npm (below) installs its pinned libraries
  # (Preact, htm, signals, the QR encoder) and axe-core, which the browser
  # tests inject
  nodejs
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev
  # reference database for the table tests and benchmarks
  libsqlite3-dev
  # local fuzzing (libFuzzer with clang) and sanitizer runtimes
  clang libclang-rt-14-dev
  # protocol and reference peers used by the tests
  python3 openssl socat jq
  # the WebSocket client of the upgrade's interop test (permessage-deflate)
  python3-websockets
  # a load client that reads answers strictly: the web server's answers to
  # "Connection: close" say so (also the load generator of
  # bench/http_static.py)
  wrk
  # the tz database: glibc's reference local times in the time-zone tests, and
  # the source of data/web/timezones.xml (scripts/make-timezones.py)
  tzdata
  # ss, which the listening-port tests compare with
  iproute2
  # iptables: the newcomer's road drops a browser call's media in its
  # network namespace to see the phone panel say so
  iptables
  # reference libraries for the crypto tests and benchmarks (libcrypto, crypt(3))
  libssl-dev libcrypt-dev
  # published cipher and signature test vectors (AES, RC4, ECDSA, RSA PKCS#1)
  python3-cryptography-vectors
  # reference libraries of the benchmarks (JSON, XML, regular expressions,
  # msgpack-c for the channel messages)
  nlohmann-json3-dev libtinyxml2-dev libpcre2-dev libmsgpack-dev
  # SIP: reference parsers of the tests and benchmarks, and the packet
  # dissector that checks printed messages
  libosip2-dev libsofia-sip-ua-dev tshark
  # the SIP peer of the transport tests (user agent client and server
  # scenarios over UDP and TCP)
  sip-tester
  # TLS and DTLS peers of the TLS tests (gnutls-cli, gnutls-serv)
  gnutls-bin
  # host services: the NTP client and the syslog sender that talk to the NTP
  # server and the device syslog receiver, unshare for the tests that need
  # port 123 in a network namespace of their own
  ntpsec-ntpdig bsdutils util-linux
  # fax: spandsp's modems, HDLC and T.38 terminal as the far end of the fax
  # tests and the peer of the V.29 benchmark; libtiff and fax2tiff read our
  # coded pages back; poppler's pdfinfo and pdfimages check the PDF output
  libspandsp-dev libtiff-dev libtiff-tools poppler-utils
  # voice codecs: libopus (the Opus codec itself), libbcg729 (reference G.729A
  # codec of the tests and benchmarks), and the speech and audio tools that
  # make the codec tests' input (espeak-ng, sox)
  libopus-dev libbcg729-dev espeak-ng sox
  # GSM 06.10 (libgsm) and its command-line coder (untoast) as the GSM
  # reference; ffmpeg as the G.711 reference coder
  libgsm1-dev libgsm-tools ffmpeg
  # libsrtp2: the SRTP and SRTCP peer of the SRTP tests (both directions)
  # and the reference of the SRTP benchmark
  libsrtp2-dev
  # DNS: dnsmasq as the name server of the resolver tests and benchmark, dig
  # as the reference client whose view the cache must agree with
  dnsmasq bind9-dnsutils
  # baresip: the phone at the far end of the codec and call tests
  baresip-core
  # zbarimg: reads the QR codes the browser client shows
  zbar-tools
  # linphone's console phone (linphonec, linphone-daemon): a second phone of
  # the call tests, with its own transfer and SRTP policies
  linphone-cli
  # sipvicious: the extension scanner (svwar) that the registrar and the
  # call authorisation must give nothing away to
  sipvicious
  # HTTP: curl as the reference client whose bodies the outbound HTTP
  # client's must equal, and the client of the web server's listeners
  curl
  # e-mail: aiosmtpd as the SMTP server (plain, STARTTLS, TLS) of the mail
  # client's tests and benchmark
  python3-aiosmtpd
  # packet captures: tcpdump reads the capture of a call that the REST
  # resource hands out
  tcpdump
  # iCalendar: reads the calendar of the conference invitations
  python3-icalendar
  # images: Pillow and pngcheck read the PNG and BMP files the image codec
  # writes
  python3-pil pngcheck
  # telephone numbers: libphonenumber's Python port, the second opinion on
  # global number forms and the source of the German area-code table
  # (scripts/make-german-area-codes.py)
  python3-phonenumbers
  # passwords: zxcvbn's list of the most common passwords, the source of
  # data/web/common-passwords.txt (scripts/make-common-passwords.py)
  python3-zxcvbn
  # call records: pymongo's BSON decoder reads the MongoDB insert command,
  # xmllint checks the SOAP CDR documents
  python3-bson libxml2-utils
  # SIP provider: Kamailio as the registrar that trunks register with (and
  # the registrar peer of bench/register_rate.py)
  kamailio
  # STIR/SHAKEN: secsipidx and python3-cryptography, the two verifiers of the
  # Identity headers of outgoing trunk calls
  secsipidx python3-cryptography
  # ACME: Debian's test certificate authority, which orders through the
  # ACME script run against (dnsmasq answers its name lookups)
  pebble
  # WebRTC: headless Chromium driven by Selenium as the browser that places
  # and takes calls with the built-in browser client
  chromium chromium-driver python3-selenium
  # certutil: puts an installation's root_ca.pem into the browser's
  # certificate store, as the README's first steps tell a newcomer to
  libnss3-tools
  # DHCP: scapy builds the DHCP requests that the DHCP monitor overhears
  python3-scapy
  # TFTP: the tftp-hpa and atftp clients that fetch and put files on the
  # TFTP server
  tftp-hpa atftp
  # LDAP: ldapsearch and ldapwhoami, the directory clients of the LDAP
  # server's tests (plain, LDAPS and StartTLS)
  ldap-utils
  # SNMP: snmpget, snmpgetnext, snmpwalk and snmpset, the managers that poll
  # the SNMP agent
  snmp
  # databases and mail: the MariaDB server that the MariaDB client queries,
  # the IMAP server (over TLS) of the inbox reader
  mariadb-server dovecot-imapd
  # ActiveSync: wbxml2xml and xml2wbxml, which read our WBXML requests and
  # write the answers of the ActiveSync test server
  libwbxml2-utils
  # CardDAV: the address-book server that the CardDAV link synchronises with
  radicale
  # scripts: the single-file Duktape source that the script engine is built
  # from, and its command-line engine "duk", the peer of the script-call
  # benchmark
  duktape-dev duktape
  # the web server (HTTP and HTTPS) that the scripts' http native reaches in
  # its test, also the peer of bench/http_static.py
  nginx
)
# Debian's npm, unless the installed nodejs brings its own (a nodejs built
# by NodeSource, as some machine images have, bundles npm and conflicts
# with Debian's package).
if ! command -v npm >/dev/null; then
  packages+=(npm)
fi
if [ "${1:-}" = "--bench" ]; then
  packages+=(
    # the transcoding peer of bench/rtpengine_transcoding.py
    rtpengine-daemon
    # the TFTP server peer of bench/tftp_serving.py
    tftpd-hpa
    # the presence server peer of bench/busy_lamp_fanout.py (presence and
    # presence_dialoginfo modules)
    kamailio-presence-modules
    # the directory server peer of bench/ldap_search.py
    slapd
    # the SNMP agent peer of bench/snmp_get.py
    snmpd
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  # tshark asks whether non-root users may capture; answer no beforehand so
  # the install never waits for input (env passes the frontend through sudo).
  echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The client's packages, exactly as the lock file pins them.  npm keeps a
# copy of the lock it installed in node_modules; an equal one means nothing
# is to do (npm ci would empty node_modules first, under a build or test
# that reads it).
client="$(dirname "$0")/../client"
if ! cmp -s "$client/package-lock.json" "$client/node_modules/.calvorn-installed-lock.json"; then
  (cd "$client" && npm ci --no-audit --no-fund)
  cp "$client/package-lock.json" "$client/node_modules/.calvorn-installed-lock.json"
fi
