#!/usr/bin/env bash
# Web stall benchmark: how long readers wait while other clients try to stall the server.
#
# Two readers (bench_web probe), one for /static/pen.css and one for /, run side by side; each keeps
# one keep-alive connection and sends its next request only when the reply to the last one has been
# read, for a fixed time per situation. Each request's latency is measured on its own; p50 and p99
# are reported for these situations:
#   idle  nothing else runs;
#   (a)   another process holds kestrino.db under BEGIN EXCLUSIVE throughout, while 16 clients ask
#         for / in a loop (each waits out the server's 5 s busy timeout and gets an error page);
#   (b)   16 clients send wrong editor passwords to /editor/n/ in a loop (a bcrypt check each);
#   (c)   16 clients each send POST / announcing 64 MiB - 1 of body, send 60 MiB of it as fast as
#         the server takes it, then hold the connection open, silent; the server's VmRSS is sampled
#         every 10 ms, before and throughout, and the growth to its peak is reported.
# Then the targets are checked: static p99 under (a), (b) and (c) at most 2x its idle p99 plus 1 ms;
# / p99 under (b) at most 5x its idle p99; RSS growth under (c) below 64 MiB.
#
# With KESTRINO_BEFORE=/path/to/kestrino the whole measurement runs for that binary too (same site
# content, a fresh working directory), and both tables are printed.
#
# Server and clients run on separate cores. Loopback only; every client stops by itself, and the
# script stops the processes it started, by their pids. Installs what it needs through scripts/setup
# and builds Release (with the benchmark clients) in build-stall-bench.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build-stall-bench"
source "$here/site.sh"

seconds=8    # the readers' time in each situation
lead=0.5     # how long the stalling clients run before the readers start
clients=16
body_bytes=$((60 << 20))

cores=$(nproc)
if ((cores < 4)); then
  echo "stall.sh: needs at least four cores" >&2
  exit 1
fi
half=$((cores / 2))
server_cpus="0-$((half - 1))"
probe_cpus="$half-$((half + (cores - half) / 2 - 1))"
load_cpus="$((half + (cores - half) / 2))-$((cores - 1))"

before=$(before_binary)

work=$(mktemp -d /tmp/kestrino-stall-XXXXXX)
server_pid=""
loader=""
locker=""
# Stops the process PID that this script started (its exit status is not looked at).
stop() {
  if [ -n "$1" ]; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
cleanup() {
  set +e
  stop "$loader"
  stop "$locker"
  stop "$server_pid"
  rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/setup" python3 sqlite3
echo "building Release in $build" >&2
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRINO_SANITIZE=OFF \
  -DKESTRINO_TESTS=OFF -DKESTRINO_BENCH=ON &&
  cmake --build "$build" -j "$cores" --target kestrino bench_web; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi
bench="$build/bench/bench_web"

probe() { taskset -c "$probe_cpus" "$bench" probe --port 8018 --duration "$1" /static/pen.css /; }
# start_load FILE TAIL MODE [ARGUMENT...]: starts bench_web in load mode MODE on the load cores for
# the readers' time plus the lead plus TAIL seconds, its report going to FILE.
start_load() {
  local file=$1 tail=$2 mode=$3
  shift 3
  taskset -c "$load_cpus" "$bench" "$mode" --port 8018 --clients "$clients" \
    --duration "$(awk -v s="$seconds" -v l="$lead" -v t="$tail" 'BEGIN { printf "%d", s + l + t + 0.999 }')" \
    "$@" >"$file" &
  loader=$!
}
finish_load() {
  wait "$loader"
  loader=""
}

# settle DIR: waits until the server answers both readers' pages again (30 tries each), then a second
# more; ends the script when the server has ended (its standard error is in DIR).
settle() {
  local dir=$1 page
  for page in /static/pen.css /; do
    for _ in $(seq 1 30); do
      [ "$(curl -s -o /dev/null -m 10 -w '%{http_code}' "http://127.0.0.1:8018$page")" = 200 ] && break
      sleep 1
    done
  done
  sleep 1
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "stall.sh: the server ended:" >&2
    cat "$dir/site.err" >&2
    exit 1
  fi
}

# Runs every situation against BINARY; the figures go to DIR.
measure() {
  local binary=$1 dir=$2
  mkdir -p "$dir"
  start_server "$binary" "$dir/site"

  echo "$binary: warming up, then idle" >&2
  probe 2 >/dev/null
  probe "$seconds" >"$dir/idle.probe"
  settle "$dir"

  echo "$binary: (a) database locked" >&2
  # The lock is held until every reader request started in time has waited out the busy timeout.
  taskset -c "$load_cpus" python3 -c '
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)
db.execute("BEGIN EXCLUSIVE")
print("locked", flush=True)
time.sleep(float(sys.argv[2]))
db.execute("ROLLBACK")' "$dir/site/kestrino.db" "$(awk -v s="$seconds" -v l="$lead" 'BEGIN { print s + l + 7 }')" \
    >"$dir/lock.out" &
  locker=$!
  for _ in $(seq 1 150); do
    grep -q locked "$dir/lock.out" && break
    sleep 0.1
  done
  if ! grep -q locked "$dir/lock.out"; then
    echo "stall.sh: could not lock $dir/site/kestrino.db" >&2
    exit 1
  fi
  start_load "$dir/a.load" 6 index
  sleep "$lead"
  probe "$seconds" >"$dir/a.probe"
  finish_load
  if ! wait "$locker"; then
    echo "stall.sh: the process holding the lock failed" >&2
    exit 1
  fi
  locker=""
  settle "$dir"

  echo "$binary: (b) wrong editor passwords" >&2
  start_load "$dir/b.load" 1 guess --user "$(head -n 1 "$dir/site/editors.htpasswd" | cut -d: -f1)"
  sleep "$lead"
  probe "$seconds" >"$dir/b.probe"
  finish_load
  settle "$dir"

  echo "$binary: (c) stalled request bodies" >&2
  start_load "$dir/c.load" 1 bodies --bytes "$body_bytes" --rss-pid "$server_pid"
  sleep "$lead"
  probe "$seconds" >"$dir/c.probe"
  finish_load

  stop "$server_pid"
  server_pid=""
}

# field FILE KEY [PATH]: the value of KEY=... on the line of FILE for PATH (or on its first line).
field() {
  awk -v key="$2" -v path="${3:-}" '
    path == "" || $1 == "path=" path {
      for (i = 1; i <= NF; i++) if (index($i, key "=") == 1) { print substr($i, length(key) + 2); exit }
    }' "$1"
}

# target TEXT VALUE LIMIT UNIT STRICT: prints whether VALUE stays within LIMIT (below it, when STRICT
# is "strict"; else at most LIMIT).
target() {
  awk -v t="$1" -v v="$2" -v l="$3" -v u="$4" -v strict="$5" 'BEGIN {
    met = strict == "strict" ? v + 0 < l + 0 : v + 0 <= l + 0
    printf "  %-44s %10.3f %-3s (limit %.3f): %s\n", t, v, u, l, met ? "met" : "missed"
  }'
}

# Prints the table and the targets for the figures in DIR, headed by TITLE.
report() {
  local title=$1 dir=$2 s name rss idle_static idle_index static_limit
  echo
  echo "$title"
  printf '%-24s | %8s %10s %10s | %8s %10s %10s | %s\n' situation "static n" "p50 ms" "p99 ms" "/ n" \
    "p50 ms" "p99 ms" "RSS growth"
  for s in idle a b c; do
    case $s in
      idle) name=idle ;;
      a) name="(a) database locked" ;;
      b) name="(b) wrong passwords" ;;
      c) name="(c) stalled bodies" ;;
    esac
    rss=""
    if [ "$s" = c ]; then
      rss=$(awk -v b="$(field "$dir/c.load" rss_before_kb)" -v p="$(field "$dir/c.load" rss_peak_kb)" \
        'BEGIN { printf "%.1f MiB (%.1f -> %.1f MiB)", (p - b) / 1024, b / 1024, p / 1024 }')
    fi
    printf '%-24s | %8s %10s %10s | %8s %10s %10s | %s\n' "$name" \
      "$(field "$dir/$s.probe" requests /static/pen.css)" "$(field "$dir/$s.probe" p50_ms /static/pen.css)" \
      "$(field "$dir/$s.probe" p99_ms /static/pen.css)" "$(field "$dir/$s.probe" requests /)" \
      "$(field "$dir/$s.probe" p50_ms /)" "$(field "$dir/$s.probe" p99_ms /)" "$rss"
  done

  echo "replies (status:count; failed = no reply):"
  for s in idle a b c; do
    printf '  %-4s static %s failed %s; / %s failed %s' "$s" \
      "$(field "$dir/$s.probe" statuses /static/pen.css)" "$(field "$dir/$s.probe" failed /static/pen.css)" \
      "$(field "$dir/$s.probe" statuses /)" "$(field "$dir/$s.probe" failed /)"
    case $s in
      a)
        printf '; %d clients asking for /: %s failed %s' "$clients" "$(field "$dir/a.load" statuses)" \
          "$(field "$dir/a.load" failed)"
        ;;
      b)
        printf '; %d password guessers: %s failed %s' "$clients" "$(field "$dir/b.load" statuses)" \
          "$(field "$dir/b.load" failed)"
        ;;
      c)
        printf '; %d body senders: %s MiB written, %s sent all' "$clients" \
          "$(field "$dir/c.load" body_mib)" "$(field "$dir/c.load" bodies_finished)"
        if [ "$(field "$dir/c.load" last_sent_s)" != none ]; then
          printf ' (the last at %s s)' "$(field "$dir/c.load" last_sent_s)"
        fi
        printf ', %s closed by the server, replies %s' "$(field "$dir/c.load" closed_by_server)" \
          "$(field "$dir/c.load" statuses)"
        ;;
    esac
    echo
  done

  echo "targets:"
  idle_static=$(field "$dir/idle.probe" p99_ms /static/pen.css)
  idle_index=$(field "$dir/idle.probe" p99_ms /)
  static_limit=$(awk -v p="$idle_static" 'BEGIN { print 2 * p + 1 }')
  for s in a b c; do
    target "static p99 under ($s) <= 2 x idle p99 + 1 ms" "$(field "$dir/$s.probe" p99_ms /static/pen.css)" \
      "$static_limit" ms within
  done
  target "/ p99 under (b) <= 5 x idle p99" "$(field "$dir/b.probe" p99_ms /)" \
    "$(awk -v p="$idle_index" 'BEGIN { print 5 * p }')" ms within
  target "RSS growth under (c) < 64 MiB" \
    "$(awk -v b="$(field "$dir/c.load" rss_before_kb)" -v p="$(field "$dir/c.load" rss_peak_kb)" \
      'BEGIN { print (p - b) / 1024 }')" 64 MiB strict
}

if [ -n "$before" ]; then measure "$before" "$work/before"; fi
measure "$build/kestrino" "$work/current"

echo
echo "server cores $server_cpus, readers on cores $probe_cpus, other clients on cores $load_cpus;" \
  "readers ${seconds} s per situation, one keep-alive connection each, one request at a time"
if [ -n "$before" ]; then report "before: $before" "$work/before"; fi
report "current: $build/kestrino" "$work/current"
