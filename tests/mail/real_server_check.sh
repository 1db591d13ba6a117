#!/usr/bin/env bash
# Checks the test mail server of scripts/mail-server with openssl s_client
# alone: every port's TLS mode and certificate, each SASL mechanism (LOGIN,
# PLAIN, CRAM-MD5, DIGEST-MD5, SCRAM-SHA-256 computed here by hand, the last
# with the server's signature checked), delivery into the
# Maildir, a rejected password, and the two certificates a client must refuse.
# Usage: real_server_check.sh DIR   (the folder given to scripts/mail-server)
set -euo pipefail

dir=${1:?usage: $0 DIR}
[ -r "$dir/env" ] || { echo "no mail server settings in $dir/env" >&2; exit 1; }
set -a
# shellcheck disable=SC1091
. "$dir/env"
set +a

failures=0
# A session that ended must give a write error, not end this script.
trap '' PIPE
# openssl's messages go to a file of this run: DIR belongs to root when the
# server was started through sudo.
client_log=$(mktemp)
trap 'rm -f "$client_log"' EXIT
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
b64() { base64 -w0; }
md5_hex() { openssl md5 -r | cut -c1-32; }
hex() { od -An -v -tx1 | tr -d ' \n'; }
unhex() { printf '%b' "$(sed 's/../\\x&/g' <<< "${1:-$(cat)}")"; }
hmac_sha256() { openssl mac -digest SHA256 -macopt hexkey:"$1" HMAC | tr -d '\n'; }
xor_hex() {
  local a=$1 b=$2 i out=
  for ((i = 0; i < ${#a}; i += 2)); do out+=$(printf '%02x' $((16#${a:i:2} ^ 16#${b:i:2}))); done
  printf '%s' "$out"
}

# One TLS session in the background: "open PORT starttls|wrapper", then
# "say LINE" and "expect CODE" (sets $reply to the final reply line).
open_session() {
  local port=$1 mode=$2 args=()
  [ "$mode" = starttls ] && args=(-starttls smtp)
  coproc SESSION { exec openssl s_client -quiet -crlf -verify_return_error \
    -CAfile "$PLENWICK_MAIL_CA_FILE" -verify_ip "$PLENWICK_MAIL_HOST" \
    -connect "$PLENWICK_MAIL_HOST:$port" "${args[@]}" 2>"$client_log"; }
  # Bash forgets these when the session ends; keep them.
  session_out=${SESSION[0]:-} session_in=${SESSION[1]:-} session_pid=${SESSION_PID:-}
  [ -n "$session_in" ] || return 1
  [ "$mode" = wrapper ] && expect 220
  say "EHLO check.invalid"
  expect 250
}
say() { printf '%s\n' "$1" >&"$session_in"; }
expect() {
  local line
  while IFS= read -r -t 15 line <&"$session_out"; do
    line=${line%$'\r'}
    case $line in [0-9][0-9][0-9]-*) continue ;; esac
    reply=$line
    [ "${line:0:3}" = "$1" ] && return 0
    echo "expected $1, got: $line" >&2
    return 1
  done
  echo "expected $1, got nothing" >&2
  return 1
}
close_session() {
  [ -n "$session_in" ] || return 0
  say QUIT || true
  expect 221 || true
  exec {session_in}>&- {session_out}<&- 2>/dev/null || true
  wait "$session_pid" 2>/dev/null || true
}

log_in() {
  local mech=$1 password=$2 challenge nonce realm cnonce uri ha1 ha2 response
  local salt rounds salted client_key stored_key without_proof auth_message proof server_key
  case $mech in
    LOGIN)
      say "AUTH LOGIN" && expect 334 &&
      say "$(printf '%s' "$PLENWICK_MAIL_LOGIN" | b64)" && expect 334 &&
      say "$(printf '%s' "$password" | b64)" && expect 235 ;;
    PLAIN)
      say "AUTH PLAIN $(printf '\0%s\0%s' "$PLENWICK_MAIL_LOGIN" "$password" | b64)" && expect 235 ;;
    CRAM-MD5)
      say "AUTH CRAM-MD5" && expect 334 || return 1
      challenge=$(printf '%s' "${reply:4}" | base64 -d)
      response=$(printf '%s' "$challenge" | openssl dgst -md5 -hmac "$password" -r | cut -c1-32)
      say "$(printf '%s %s' "$PLENWICK_MAIL_LOGIN" "$response" | b64)" && expect 235 ;;
    DIGEST-MD5)
      say "AUTH DIGEST-MD5" && expect 334 || return 1
      challenge=$(printf '%s' "${reply:4}" | base64 -d)
      nonce=$(sed -n 's/.*nonce="\([^"]*\)".*/\1/p' <<< "$challenge")
      realm=$(sed -n 's/.*realm="\([^"]*\)".*/\1/p' <<< "$challenge")
      cnonce=$(printf '%x' "$(date +%s)")
      uri="smtp/$PLENWICK_MAIL_HOST"
      ha1=$({ printf '%s:%s:%s' "$PLENWICK_MAIL_LOGIN" "$realm" "$password" | openssl md5 -binary
              printf ':%s:%s' "$nonce" "$cnonce"; } | md5_hex)
      ha2=$(printf 'AUTHENTICATE:%s' "$uri" | md5_hex)
      response=$(printf '%s:%s:00000001:%s:auth:%s' "$ha1" "$nonce" "$cnonce" "$ha2" | md5_hex)
      say "$(printf 'charset=utf-8,username="%s",realm="%s",nonce="%s",nc=00000001,cnonce="%s",digest-uri="%s",response=%s,qop=auth' \
        "$PLENWICK_MAIL_LOGIN" "$realm" "$nonce" "$cnonce" "$uri" "$response" | b64)" && expect 334 &&
      say "" && expect 235 ;;
    SCRAM-SHA-256)
      cnonce=$(openssl rand -hex 12)
      say "AUTH SCRAM-SHA-256 $(printf 'n,,n=%s,r=%s' "$PLENWICK_MAIL_LOGIN" "$cnonce" | b64)" && expect 334 || return 1
      challenge=$(printf '%s' "${reply:4}" | base64 -d)
      nonce=$(sed -n 's/^r=\([^,]*\),.*/\1/p' <<< "$challenge")
      salt=$(sed -n 's/.*,s=\([^,]*\),.*/\1/p' <<< "$challenge")
      rounds=$(sed -n 's/.*,i=\([0-9]*\).*/\1/p' <<< "$challenge")
      [[ $nonce == "$cnonce"?* ]] || { echo "the server's nonce does not continue ours" >&2; return 1; }
      salted=$(openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:"$password" \
        -kdfopt hexsalt:"$(printf '%s' "$salt" | base64 -d | hex)" -kdfopt iter:"$rounds" PBKDF2 | tr -d ':')
      client_key=$(printf 'Client Key' | hmac_sha256 "$salted")
      stored_key=$(unhex "$client_key" | openssl dgst -sha256 -binary | hex)
      without_proof="c=biws,r=$nonce"
      auth_message="n=$PLENWICK_MAIL_LOGIN,r=$cnonce,$challenge,$without_proof"
      proof=$(xor_hex "$client_key" "$(printf '%s' "$auth_message" | hmac_sha256 "$stored_key")" | unhex | b64)
      server_key=$(printf 'Server Key' | hmac_sha256 "$salted")
      say "$(printf '%s,p=%s' "$without_proof" "$proof" | b64)" && expect 334 || return 1
      [ "$(printf '%s' "${reply:4}" | base64 -d)" = \
        "v=$(printf '%s' "$auth_message" | hmac_sha256 "$server_key" | unhex | b64)" ] ||
        { echo "the server's SCRAM signature is wrong" >&2; return 1; }
      say "" && expect 235 ;;
  esac
}

# Sends one message and prints its queue id.
send_message() {
  local subject=$1
  say "MAIL FROM:<$PLENWICK_MAIL_SENDER>" && expect 250 &&
  say "RCPT TO:<$PLENWICK_MAIL_RECIPIENT>" && expect 250 &&
  say "DATA" && expect 354 &&
  say "From: <$PLENWICK_MAIL_SENDER>" && say "To: <$PLENWICK_MAIL_RECIPIENT>" &&
  say "Subject: $subject" && say "" && say "check body" && say "." && expect 250 || return 1
  echo "${reply##* }"
}

delivered() {
  local subject=$1 tries
  for tries in $(seq 1 50); do
    grep -rlqx -- "Subject: $subject" "$PLENWICK_MAIL_MAILDIR/new" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

check_delivery() {
  local service=$1 port=$2 mode=$3 mech=$4 subject queue_id
  subject="check $service $mech $$"
  open_session "$port" "$mode" || { fail "$service: no TLS session"; close_session; return; }
  if ! log_in "$mech" "$PLENWICK_MAIL_PASSWORD"; then
    fail "$service: $mech login refused"; close_session; return
  fi
  queue_id=$(send_message "$subject") || { fail "$service: message refused"; close_session; return; }
  close_session
  delivered "$subject" || { fail "$service: message not in $PLENWICK_MAIL_MAILDIR"; return; }
  grep -q "$queue_id: client=.*sasl_method=$mech," "$PLENWICK_MAIL_LOG" ||
    fail "$service: the log does not show $mech for $queue_id"
  echo "ok: $service $mech"
}

check_wrong_password() {
  open_session "$PLENWICK_MAIL_STARTTLS_PORT" starttls || { fail "wrong password: no session"; return; }
  if say "AUTH PLAIN $(printf '\0%s\0wrong' "$PLENWICK_MAIL_LOGIN" | b64)" && expect 535; then
    echo "ok: wrong password refused with 535"
  else
    fail "wrong password not refused with 535"
  fi
  close_session
}

check_refused_certificate() {
  local service=$1 port=$2 mode=$3
  open_session "$port" "$mode" 2>/dev/null && { fail "$service: certificate accepted"; close_session; return; }
  close_session 2>/dev/null
  grep -q "verify error" "$client_log" || { fail "$service: $(tail -n 2 "$client_log")"; return; }
  echo "ok: $service certificate refused ($(grep -m1 -o 'verify error:.*' "$client_log"))"
}

check_delivery starttls "$PLENWICK_MAIL_STARTTLS_PORT" starttls LOGIN
check_delivery tls "$PLENWICK_MAIL_TLS_PORT" wrapper LOGIN
check_delivery starttls-plain "$PLENWICK_MAIL_STARTTLS_PLAIN_PORT" starttls PLAIN
check_delivery tls-plain "$PLENWICK_MAIL_TLS_PLAIN_PORT" wrapper PLAIN
check_delivery starttls-cram-md5 "$PLENWICK_MAIL_STARTTLS_CRAM_MD5_PORT" starttls CRAM-MD5
check_delivery tls-cram-md5 "$PLENWICK_MAIL_TLS_CRAM_MD5_PORT" wrapper CRAM-MD5
check_delivery starttls-digest-md5 "$PLENWICK_MAIL_STARTTLS_DIGEST_MD5_PORT" starttls DIGEST-MD5
check_delivery tls-digest-md5 "$PLENWICK_MAIL_TLS_DIGEST_MD5_PORT" wrapper DIGEST-MD5
check_delivery starttls-scram "$PLENWICK_MAIL_STARTTLS_SCRAM_PORT" starttls SCRAM-SHA-256
check_delivery tls-scram "$PLENWICK_MAIL_TLS_SCRAM_PORT" wrapper SCRAM-SHA-256
check_wrong_password
check_refused_certificate starttls-untrusted "$PLENWICK_MAIL_STARTTLS_UNTRUSTED_PORT" starttls
check_refused_certificate tls-untrusted "$PLENWICK_MAIL_TLS_UNTRUSTED_PORT" wrapper
check_refused_certificate starttls-other-name "$PLENWICK_MAIL_STARTTLS_OTHER_NAME_PORT" starttls
check_refused_certificate tls-other-name "$PLENWICK_MAIL_TLS_OTHER_NAME_PORT" wrapper

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed; server log: $PLENWICK_MAIL_LOG" >&2; exit 1; }
echo "mail server checks passed"
