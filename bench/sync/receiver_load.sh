#!/bin/sh
# Loads a lone receiver with wrk: 64 connections of small plain POSTs from 127.0.0.1 for 30 s
# (or $1 seconds). Reports the rate, the receiver's descriptors and threads before and after,
# and how fast it answers once the load is gone. Exits non-zero when the receiver died, leaked
# descriptors or threads, or did not answer at once.
# Usage: bench/sync/receiver_load.sh [seconds] [build folder]
set -eu
seconds=${1:-30}
build=${2:-build}
refuse_seconds() { echo "receiver_load.sh: seconds must be a whole number from 1 to 3600, not \"$seconds\"" >&2; exit 2; }
case $seconds in ''|*[!0-9]*) refuse_seconds ;; esac
[ "$seconds" -ge 1 ] 2>/dev/null && [ "$seconds" -le 3600 ] || refuse_seconds
serve="$build/bench/sync/sync_receiver_serve"
[ -x "$serve" ] || { echo "build $serve first" >&2; exit 2; }
command -v wrk >/dev/null || { echo "wrk is missing (scripts/install-deps)" >&2; exit 2; }

work=$(mktemp -d)
"$serve" 0 >"$work/info" &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/info" ] && break; sleep 0.1; done
port=$(sed 's/.*"port": \([0-9]*\).*/\1/' "$work/info")
url="http://127.0.0.1:$port/mirel-api/clipboard"

cat >"$work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"text":"load"}'
wrk.headers["Authorization"] = "Bearer load-token"
wrk.headers["Content-Type"] = "application/json"
LUA

count() { ls "/proc/$pid/$1" | wc -l; }
answer() { curl -s -o /dev/null -w '%{http_code} %{time_total}' -m 5 -H 'Authorization: Bearer load-token' \
    --data-binary '{"text":"after"}' "$url"; }

answer >/dev/null
fds_before=$(count fd); threads_before=$(count task)
wrk -t4 -c64 -d"${seconds}s" -s "$work/post.lua" "$url" | tee "$work/wrk"
sleep 1  # connections still draining finish (graceful close waits at most 0.2 s)
kill -0 $pid 2>/dev/null || { echo "FAIL: the receiver is gone"; exit 1; }
fds_after=$(count fd); threads_after=$(count task)
after=$(answer)
echo "descriptors: $fds_before before, $fds_after after; threads: $threads_before before, $threads_after after"
echo "answer after the load: $after (status, seconds)"
echo "load average (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
[ "$fds_after" -le "$fds_before" ] || { echo "FAIL: descriptors leaked"; status=1; }
[ "$threads_after" -le "$threads_before" ] || { echo "FAIL: threads leaked"; status=1; }
case "$after" in
  "200 "0.*) ;;
  *) echo "FAIL: no prompt answer after the load"; status=1 ;;
esac
exit $status
