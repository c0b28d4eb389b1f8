#!/usr/bin/env bash
# first-steps.sh [options] DIRECTORY: the first steps of a new installation,
# as the README tells them, in a new working directory.
#
#   1. starts the server (scripts/serve.sh, in the background) with SIP on
#      one port over UDP and TCP, the web ports given and no other listener;
#      reads the administrator's first password from "admin_password.txt";
#   2. logs in to the REST API over HTTPS, checking the certificate with
#      "root_ca.pem" (a session in a cookie jar; with --basic, HTTP Basic
#      credentials on every request instead);
#   3. creates the domain (POST /rest/system/domains);
#   4. creates two extensions with random SIP and web passwords
#      (POST /rest/domain/DOMAIN/addacc);
#   5. lists the domain's accounts (GET /rest/domain/DOMAIN/users).
#
# Every answer goes to standard output, one line per step ("domain: ...",
# "EXTENSION: ...", "users: ..."); the extensions and their passwords go to
# "extensions.txt" (mode 0600), one "NAME SIP-PASSWORD WEB-PASSWORD" line
# each.  The server keeps running (its pid in "server.pid", its output in
# "server.log"), so that phones can register: stop it with
# kill "$(cat DIRECTORY/server.pid)".  Exit status 0 when every step got the
# answer it expects, else 1 with the failed step on standard error.
#
# Options: --sip-port N (5060), --http-port N (8080), --https-port N (8443),
# --domain NAME (pbx.test), --extensions "A B" ("101 102"), --basic.
# CALVORN_BUILD_DIR names the build folder as for scripts/serve.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sip_port=5060 http_port=8080 https_port=8443 domain=pbx.test extensions="101 102" basic=
while [ $# -gt 1 ]; do
  case $1 in
    --sip-port) sip_port=$2; shift 2 ;;
    --http-port) http_port=$2; shift 2 ;;
    --https-port) https_port=$2; shift 2 ;;
    --domain) domain=$2; shift 2 ;;
    --extensions) extensions=$2; shift 2 ;;
    --basic) basic=1; shift ;;
    *) echo "first-steps.sh: unknown option $1" >&2; exit 1 ;;
  esac
done
[ $# -eq 1 ] || { echo "usage: first-steps.sh [options] DIRECTORY" >&2; exit 1; }
dir=$(realpath -m "$1")
[ ! -e "$dir/pbx.xml" ] || { echo "first-steps.sh: $dir is no new working directory" >&2; exit 1; }
mkdir -p "$dir"
fail() { echo "first-steps.sh: $*" >&2; exit 1; }

# 1. The settings of the first start: SIP on the one port, every other
#    listener but the web ports off.
{
  printf '<?xml version="1.0" encoding="utf-8"?>\r\n<pbx-config>'
  printf '<ip_sip_udp_port>%s</ip_sip_udp_port><ip_sip_tcp_port>%s</ip_sip_tcp_port>' "$sip_port" "$sip_port"
  for p in ip_sip_tls_port ip_snmp_port ip_tftp_port ip_ftp_port ip_ldap_port ip_ldaps_port ip_syslog_port \
    ip_ntp_port; do
    printf '<%s></%s>' $p $p
  done
  printf '<ip_dhcp_monitor>0</ip_dhcp_monitor></pbx-config>'
} >"$dir/pbx.xml"
chmod 600 "$dir/pbx.xml"
CALVORN_HTTP_PORT=$http_port CALVORN_HTTPS_PORT=$https_port \
  "$here/serve.sh" "$dir" </dev/null >"$dir/server.log" 2>&1 &
echo $! >"$dir/server.pid"

base=https://localhost:$https_port
curl=(curl -s --max-time 30 --cacert "$dir/root_ca.pem" --resolve "localhost:$https_port:127.0.0.1")
# The first start makes the default certificates: up to two minutes until
# the secure web port answers with a certificate that root_ca.pem checks.
for ((i = 0; i < 240; i++)); do
  kill -0 "$(cat "$dir/server.pid")" 2>/dev/null || fail "the server stopped; see $dir/server.log"
  if [ -s "$dir/root_ca.pem" ] && [ -s "$dir/admin_password.txt" ] &&
    "${curl[@]}" -o /dev/null "$base/rest/system/session"; then
    break
  fi
  sleep 0.5
done
[ "$i" -lt 240 ] || fail "the secure web port $https_port did not answer; see $dir/server.log"
admin=$(cat "$dir/admin_password.txt")

# 2. The login: a session cookie, or Basic credentials on every request.
if [ -n "$basic" ]; then
  auth=(-u "$admin")
else
  proof=$(printf '%s' "${admin#*:}" | md5sum | cut -d' ' -f1)
  session=$("${curl[@]}" -c "$dir/cookies" -H 'Content-Type: application/json' \
    -d "{\"name\":\"auth\",\"value\":\"${admin%%:*} $proof\"}" "$base/rest/system/session")
  [ ${#session} -gt 2 ] || fail "login refused: $session"
  auth=(-b "$dir/cookies")
fi
rest() { "${curl[@]}" "${auth[@]}" -H 'Content-Type: application/json' "$@"; }

# 3. The domain.
answer=$(rest -d "[\"$domain\"]" "$base/rest/system/domains")
echo "domain: $answer"
[ "$answer" = '"ok"' ] || fail "the domain was not created"

# 4. The extensions, each with its own random passwords.
# Sixteen letters and digits: hex digits alone (mostly digits, often in
# runs) now and then fall below the password policy's "medium" score.
password() { head -c 30 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16; }
umask 077
: >"$dir/extensions.txt"
for name in $extensions; do
  sip=$(password) web=$(password)
  answer=$(rest -d "{\"type\":\"extensions\",\"account_ext\":\"$name\",\"password\":\"$sip\",\"web_pass\":\"$web\"}" \
    "$base/rest/domain/$domain/addacc")
  echo "$name: $answer"
  [ "$answer" = '{}' ] || fail "extension $name was not created"
  echo "$name $sip $web" >>"$dir/extensions.txt"
done

# 5. The domain's accounts.
answer=$(rest "$base/rest/domain/$domain/users")
echo "users: $answer"
for name in $extensions; do
  case $answer in *"\"name\":\"$name\""*) ;; *) fail "extension $name is not listed" ;; esac
done
