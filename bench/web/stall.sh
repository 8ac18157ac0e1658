#!/usr/bin/env bash
# Web stall benchmark: how long readers wait, and what the server keeps, while other clients try to
# stall it.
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
#         every 10 ms, before and throughout, and the growth to its peak is reported;
#   (g2)  600 clients send wrong editor passwords to /editor/n/, each waiting for its reply before
#         it sends the next; meanwhile an editor's right password (an account not used before, so
#         not yet remembered) is timed a few times, from another loopback address, 127.0.0.2.
# Then, without the readers:
#   (h)   saves through the editor of a post whose title is "ก1" repeated to 8 KiB (twice), then
#         to 32 KiB (twice), each timed; during the first 32 KiB save eight readers of
#         /static/pen.css (one or more on every loop of the server) measure the static file's
#         latency;
#   (d)   a server that has not yet touched its store: another process holds kestrino.db under
#         BEGIN EXCLUSIVE for 7 s, so that the server's first open fails, while 32 clients ask for
#         / in a loop (until a second after the lock ends); 15 s later (spare threads end after
#         10 s unused) the server's VmRSS is compared with the one before;
#   (e)   a server on a store of about 9 MB (2,300 posts): 200 clients ask for / in a loop from the
#         start of a 4 s lock until 3 s after its end; VmRSS 15 s later as in (d);
#   (f)   a server that runs no spare thread: its thread count before and during 8 s of eight
#         clients reading a post page in a loop, with no lock held;
#   (g1)  then, on the same server: 900 connections each send one wrong editor password for
#         /editor/n/ and, once all are sent and a second more has passed for the server to read
#         them, are reset; 3 s later, the sockets the server still holds (its listening ones
#         aside) are counted and an editor's right password is timed as in (g2).
# (g2) too has a server of its own, and each of these two is stopped once the right password has
# been answered, without waiting for the checks that the guessers left queued.
# Then the targets are checked: static p99 under (a), (b), (c) and (g2) at most 2x its idle p99
# plus 1 ms; / p99 under (b) and (g2) at most 5x its idle p99; RSS growth under (c) below 64 MiB;
# idle RSS after (d) and after (e) within 64 MiB of the start; at most 2 threads added under (f);
# under (g1) fewer than 100 sockets held and the right password answered in under 2 s; under (g2)
# the right password answered in under 3 s each time; in (h) each 32 KiB save under 3 s, the
# quickest of them under 6x the quickest 8 KiB one, and the static file's slowest reply meanwhile
# under 200 ms.
#
# With KESTRINO_BEFORE=/path/to/kestrino the whole measurement runs for that binary too (same site
# content, fresh working directories), and both tables are printed.
#
# Server and clients run on separate cores, except in (f). Loopback only; every client stops by itself, and the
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
first_open_lock=7   # (d)
first_open_clients=32
storm_lock=4        # (e)
storm_clients=200
storm_posts=2300
idle_wait=15        # how long (d) and (e) wait before they take the idle RSS
page=/p/10/dugi-clanak  # (f)
page_clients=8
page_seconds=8
resetters=900       # (g1)
guessers=600        # (g2)
title_repeats=8192  # (h): "ก1" is 4 bytes of UTF-8, so 32 KiB; the short title has a quarter
static_readers=8

cores=$(nproc)
if ((cores < 4)); then
  echo "stall.sh: needs at least four cores" >&2
  exit 1
fi
half=$((cores / 2))
server_cpus="0-$((half - 1))"
probe_cpus="$half-$((half + (cores - half) / 2 - 1))"
load_cpus="$((half + (cores - half) / 2))-$((cores - 1))"
# (g1) holds 900 connections at once, in the server and in the client.
ulimit -n "$(ulimit -Hn)"
if (($(ulimit -n) < 2 * resetters)); then
  echo "stall.sh: the open-files limit $(ulimit -n) is too low for $resetters connections" >&2
  exit 1
fi

before=$(before_binary)

work=$(mktemp -d /tmp/kestrino-stall-XXXXXX)
server_pid=""
loader=""
locker=""
timer=""
prober=""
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
  stop "$timer"
  stop "$prober"
  stop "$server_pid"
  rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/setup" python3 sqlite3 iproute2
if ! ip -4 addr show dev lo | grep -q '127\.0\.0\.1/8'; then
  echo "stall.sh: the loopback device needs 127.0.0.1/8 (the editor's requests come from 127.0.0.2)" >&2
  exit 1
fi
# progress TEXT: says on standard error what the script is doing, with the seconds since it began.
progress() { echo "[${SECONDS} s] $*" >&2; }

progress "building Release in $build"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRINO_SANITIZE=OFF \
  -DKESTRINO_TESTS=OFF -DKESTRINO_BENCH=ON &&
  cmake --build "$build" -j "$cores" --target kestrino bench_web; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi
bench="$build/bench/bench_web"

# The editor accounts, the same for both binaries: the password guessers aim at qorm; each timing
# of a right password uses an account of its own, since the server remembers a password once it
# has passed.
declare -A password
for user in qorm ed1 ed2 ed3 ed4; do
  password[$user]=$(openssl rand -hex 12)
done
# Writes the accounts into DIR/editors.htpasswd, bcrypt cost 10 as make-site makes them.
write_accounts() {
  local user
  mkdir -p "$1"
  for user in qorm ed1 ed2 ed3 ed4; do
    htpasswd -nbB -C 10 "$user" "${password[$user]}" | sed -n 1p
  done >"$1/editors.htpasswd"
}

probe() { taskset -c "$probe_cpus" "$bench" probe --port 8018 --duration "$1" /static/pen.css /; }
# start_load FILE TAIL CLIENTS MODE [ARGUMENT...]: starts bench_web in load mode MODE with CLIENTS
# clients on the load cores for the readers' time plus the lead plus TAIL seconds, its report going
# to FILE.
start_load() {
  local file=$1 tail=$2 count=$3 mode=$4
  shift 4
  taskset -c "$load_cpus" "$bench" "$mode" --port 8018 --clients "$count" \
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
  alive "$dir"
}

# alive DIR: ends the script when the server has ended (its standard error is in DIR).
alive() {
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "stall.sh: the server ended:" >&2
    cat "$1"/*.err >&2
    exit 1
  fi
}

# status_field KEY: the server's /proc status field KEY (VmRSS in kB, Threads).
status_field() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$server_pid/status"; }

# wait_threads COUNT: waits (up to 40 s) until the server runs at most COUNT threads, that is until
# the spare threads of earlier hand-offs have ended.
wait_threads() {
  for _ in $(seq 1 40); do
    (($(status_field Threads) <= $1)) && return 0
    sleep 1
  done
}

# How many sockets the server holds besides its listening ones.
held_sockets() {
  local listening
  listening=$(cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk '$4 == "0A" { print $10 }' | sort -u)
  { find "/proc/$server_pid/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null || true; } |
    tr -dc '0-9\n' | sort | comm -23 - <(echo "$listening") | wc -l
}

# editor_request USER [CURL ARGUMENT...] URL-PATH: one request with USER's right password, from
# 127.0.0.2; prints its status and its seconds (status 000 when no reply came within 60 s).
editor_request() {
  local user=$1
  shift
  local path=${*: -1}
  curl -s -o /dev/null -m 60 --interface 127.0.0.2 -u "$user:${password[$user]}" \
    -w '%{http_code} %{time_total}\n' "${@:1:$#-1}" "http://127.0.0.1:8018$path" || true
}

# save_title FORM POST: saves post POST through the editor with the URL-encoded form in the file
# FORM, as ed1; prints the reply's status and seconds as editor_request does.
save_title() {
  editor_request ed1 -H 'Content-Type: application/x-www-form-urlencoded' -H 'Expect:' \
    --data-binary "@$1" "/editor/e/$2"
}

# time_editors FILE SECONDS USER...: times a request of each USER in turn, a second apart, as long
# as SECONDS have not passed; one line each in FILE.
time_editors() {
  local file=$1 end=$(($(date +%s) + $2)) user
  shift 2
  for user; do
    (($(date +%s) < end)) || break
    editor_request "$user" /editor/e/1 >>"$file"
    sleep 1
  done
}

# lock_store FILE SECONDS OUT: another process holds the store FILE under BEGIN EXCLUSIVE for
# SECONDS; sets locker and returns once the lock is held. Its output goes to OUT.
lock_store() {
  taskset -c "$load_cpus" python3 -c '
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)
db.execute("BEGIN EXCLUSIVE")
print("locked", flush=True)
time.sleep(float(sys.argv[2]))
db.execute("ROLLBACK")' "$1" "$2" >"$3" &
  locker=$!
  for _ in $(seq 1 150); do
    grep -q locked "$3" && return 0
    sleep 0.1
  done
  echo "stall.sh: could not lock $1" >&2
  exit 1
}
finish_lock() {
  if ! wait "$locker"; then
    echo "stall.sh: the process holding the lock failed" >&2
    exit 1
  fi
  locker=""
}

# locked_readers SITE SECONDS MORE CLIENTS OUT: holds SITE's store locked for SECONDS while CLIENTS
# clients ask for / for SECONDS + MORE; then waits until the server is idle and writes its VmRSS to
# OUT.idle (the clients' report goes to OUT.load).
locked_readers() {
  local site=$1 seconds=$2 more=$3 clients=$4 out=$5
  lock_store "$site/kestrino.db" "$seconds" "$site.lock"
  taskset -c "$load_cpus" "$bench" get --port 8018 --clients "$clients" \
    --duration "$((seconds + more))" --path / --watch-pid "$server_pid" >"$out.load"
  finish_lock
  sleep "$idle_wait"
  alive "$(dirname "$out")"
  status_field VmRSS >"$out.idle"
}

# The situations with the readers but (g2), then (h), on one server in DIR/site.
measure_readers() {
  local binary=$1 dir=$2 location post repeats
  write_accounts "$dir/site"
  start_server "$binary" "$dir/site"

  progress "$binary: warming up, then idle"
  probe 2 >/dev/null
  probe "$seconds" >"$dir/idle.probe"
  settle "$dir"

  progress "$binary: (a) database locked"
  # The lock is held until every reader request started in time has waited out the busy timeout.
  lock_store "$dir/site/kestrino.db" "$(awk -v s="$seconds" -v l="$lead" 'BEGIN { print s + l + 7 }')" \
    "$dir/lock.out"
  start_load "$dir/a.load" 6 "$clients" get --path /
  sleep "$lead"
  probe "$seconds" >"$dir/a.probe"
  finish_load
  finish_lock
  settle "$dir"

  progress "$binary: (b) wrong editor passwords"
  start_load "$dir/b.load" 1 "$clients" guess --user qorm
  sleep "$lead"
  probe "$seconds" >"$dir/b.probe"
  finish_load
  settle "$dir"

  progress "$binary: (c) stalled request bodies"
  start_load "$dir/c.load" 1 "$clients" bodies --bytes "$body_bytes" --watch-pid "$server_pid"
  sleep "$lead"
  probe "$seconds" >"$dir/c.probe"
  finish_load
  settle "$dir"

  progress "$binary: (h) saving titles of 8 and 32 KiB"
  location=$(curl -s -o /dev/null -m 60 -u "ed1:${password[ed1]}" -w '%{redirect_url}' \
    http://127.0.0.1:8018/editor/n/ || true)
  post=${location##*/editor/e/}
  if [[ ! $post =~ ^[0-9]+$ ]]; then
    echo "stall.sh: /editor/n/ did not lead to a post's editor (location: $location)" >&2
    exit 1
  fi
  for repeats in "$((title_repeats / 4))" "$title_repeats"; do
    python3 -c '
import sys, urllib.parse
print(urllib.parse.urlencode({"title": "ก1" * int(sys.argv[1]), "editor": "Tekst."}), end="")' \
      "$repeats" >"$dir/h$repeats.form"
  done
  for _ in 1 2; do save_title "$dir/h$((title_repeats / 4)).form" "$post" >>"$dir/h.short"; done
  # Connections go to the server's loops in turn, so these readers have one on every loop.
  local readers=()
  for _ in $(seq 1 "$static_readers"); do readers+=(/static/pen.css); done
  taskset -c "$probe_cpus" "$bench" probe --port 8018 --duration "$seconds" "${readers[@]}" \
    >"$dir/h.probe" &
  prober=$!
  sleep "$lead"
  save_title "$dir/h$title_repeats.form" "$post" >"$dir/h.save"
  wait "$prober"
  prober=""
  save_title "$dir/h$title_repeats.form" "$post" >>"$dir/h.save"
  alive "$dir"

  stop "$server_pid"
  server_pid=""
}

# (d): a server in DIR/first whose first store call meets a locked store.
measure_first_open() {
  local binary=$1 dir=$2
  make_bench_site "$dir/first"
  run_server "$binary" "$dir/first"
  progress "$binary: (d) first open of a locked store"
  # Warms up without a store call: the first one must meet the lock.
  taskset -c "$probe_cpus" "$bench" probe --port 8018 --duration 2 /static/pen.css >/dev/null
  locked_readers "$dir/first" "$first_open_lock" 1 "$first_open_clients" "$dir/d"
  stop "$server_pid"
  server_pid=""
}

# (e): a lock storm on a store of about 9 MB, in DIR/storm.
measure_storm() {
  local binary=$1 dir=$2
  "$root/scripts/make-site" "$dir/storm" >/dev/null
  python3 -c '
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute(sys.argv[2])
body = "\n".join(f"## Odjeljak {j}\nOvo je **probni** tekst koji opisuje nešto o čemu vrijedi pisati.\n"
                 f"=> https://example.org/{j} Poveznica {j}" for j in range(20))
db.executemany("INSERT INTO posts VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?)",
               ((i, f"{2000 + i // 300}-{1 + i // 25 % 12:02}-{1 + i % 25:02} 10:00:00", 2000 + i // 300,
                 1 + i // 25 % 12, 1 + i % 25, f"Članak broj {i}", f"clanak-broj-{i}", f"{i}\n{body}")
                for i in range(1, int(sys.argv[3]) + 1)))
db.commit()' "$dir/storm/kestrino.db" "$posts_table" "$storm_posts"
  stat -c %s "$dir/storm/kestrino.db" >"$dir/e.size"
  run_server "$binary" "$dir/storm"
  progress "$binary: (e) lock storm on a store of $(($(cat "$dir/e.size") >> 20)) MiB"
  taskset -c "$probe_cpus" "$bench" probe --port 8018 --duration 2 /static/pen.css / >/dev/null
  locked_readers "$dir/storm" "$storm_lock" 3 "$storm_clients" "$dir/e"
  stop "$server_pid"
  server_pid=""
}

# (f), then (g1), on a server in DIR/g1; it is stopped once the right password has been answered,
# as is the one of (g2) in DIR/g2: the checks that the guessers left queued are not waited for.
measure_guesses() {
  local binary=$1 dir=$2 threads
  write_accounts "$dir/g1"
  start_server "$binary" "$dir/g1"
  progress "$binary: (f) reading a post page, nothing locked"
  # Nothing has blocked yet, so the server runs no spare thread.
  taskset -c "$probe_cpus" "$bench" probe --port 8018 --duration 1 /static/pen.css >/dev/null
  threads=$(status_field Threads)
  # Opens the store with one reader, then waits for what spare threads that made to end: they
  # would take up hand-offs unseen. The clients share every core with the server, as on a busy
  # machine: a statement that the scheduler delays has not blocked.
  taskset -c "$probe_cpus" "$bench" probe --port 8018 --duration 1 "$page" >/dev/null
  wait_threads "$threads"
  taskset -c "0-$((cores - 1))" "$bench" get --port 8018 --clients "$page_clients" \
    --duration "$page_seconds" --path "$page" --watch-pid "$server_pid" >"$dir/f.load"
  alive "$dir"

  progress "$binary: (g1) wrong passwords, each connection reset once sent"
  taskset -c "$load_cpus" "$bench" resets --port 8018 --clients "$resetters" --duration 30 \
    --user qorm >"$dir/g1.load"
  sleep 3
  held_sockets >"$dir/g1.sockets"
  editor_request ed1 /editor/e/1 >"$dir/g1.right"
  alive "$dir"
  stop "$server_pid"
  server_pid=""

  write_accounts "$dir/g2"
  start_server "$binary" "$dir/g2"
  progress "$binary: (g2) wrong passwords, each client waiting for its reply"
  probe 1 >/dev/null
  start_load "$dir/g2.load" 1 "$guessers" guess --user qorm
  sleep "$lead"
  : >"$dir/g2.right"
  time_editors "$dir/g2.right" "$seconds" ed2 ed3 ed4 &
  timer=$!
  probe "$seconds" >"$dir/g2.probe"
  finish_load
  wait "$timer"
  timer=""
  alive "$dir"
  stop "$server_pid"
  server_pid=""
}

# Runs every situation against BINARY; the figures go to DIR.
measure() {
  mkdir -p "$2"
  measure_readers "$1" "$2"
  measure_first_open "$1" "$2"
  measure_storm "$1" "$2"
  measure_guesses "$1" "$2"
}

# field FILE KEY [PATH]: the value of KEY=... on the line of FILE for PATH (or on its first line).
field() {
  awk -v key="$2" -v path="${3:-}" '
    path == "" || $1 == "path=" path {
      for (i = 1; i <= NF; i++) if (index($i, key "=") == 1) { print substr($i, length(key) + 2); exit }
    }' "$1"
}

# target TEXT VALUE LIMIT UNIT STRICT: prints whether VALUE stays within LIMIT (below it, when STRICT
# is "strict"; else at most LIMIT). A VALUE that is not a number (a request that failed) misses.
target() {
  awk -v t="$1" -v v="$2" -v l="$3" -v u="$4" -v strict="$5" 'BEGIN {
    if (v !~ /^-?[0-9]+(\.[0-9]*)?$/) {
      printf "  %-50s %10s %-3s (limit %.3f): missed\n", t, v, u, l
      exit
    }
    met = strict == "strict" ? v + 0 < l + 0 : v + 0 <= l + 0
    printf "  %-50s %10.3f %-3s (limit %.3f): %s\n", t, v, u, l, met ? "met" : "missed"
  }'
}

# slowest FILE STATUS: the most seconds of the timed requests in FILE ("status seconds" lines), or
# "failed" when one of them had another status than STATUS, or there were none.
slowest() {
  awk -v want="$2" '
    $1 != want { bad = 1 }
    $2 + 0 > max { max = $2 + 0 }
    END { if (bad || NR == 0) print "failed"; else print max }' "$1"
}

# quickest FILE STATUS: as slowest, the fewest seconds.
quickest() {
  awk -v want="$2" '
    $1 != want { bad = 1 }
    NR == 1 || $2 + 0 < min { min = $2 + 0 }
    END { if (bad || NR == 0) print "failed"; else print min }' "$1"
}

# timings FILE: the timed requests of FILE as "200 in 1.234 s, ...".
timings() {
  awk '{ printf "%s%s in %.3f s", (NR > 1 ? ", " : ""), ($1 == "000" ? "no reply" : $1), $2 }
    END { if (NR == 0) printf "none" }' "$1"
}

# over_readers FILE KEY sum|max: the sum or the largest of KEY over the readers' lines of FILE.
over_readers() {
  awk -v key="$2" -v how="$3" '{
      for (i = 1; i <= NF; i++) if (index($i, key "=") == 1) v = substr($i, length(key) + 2) + 0
      n += v
      if (v > m) m = v
    }
    END { print how == "sum" ? n : m }' "$1"
}

# mib KB: KB in MiB, one decimal.
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# Prints the tables and the targets for the figures in DIR, headed by TITLE.
report() {
  local title=$1 dir=$2 s name rss idle_static idle_index static_limit index_limit
  echo
  echo "$title"
  printf '%-24s | %8s %10s %10s | %8s %10s %10s | %s\n' situation "static n" "p50 ms" "p99 ms" "/ n" \
    "p50 ms" "p99 ms" "RSS growth"
  for s in idle a b c g2; do
    case $s in
      idle) name=idle ;;
      a) name="(a) database locked" ;;
      b) name="(b) wrong passwords" ;;
      c) name="(c) stalled bodies" ;;
      g2) name="(g2) $guessers guessers" ;;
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
  for s in idle a b c g2; do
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
      g2)
        printf '; %d password guessers: %s failed %s' "$guessers" "$(field "$dir/g2.load" statuses)" \
          "$(field "$dir/g2.load" failed)"
        ;;
    esac
    echo
  done

  echo "memory (VmRSS) before the stall, its highest while the clients ran, and ${idle_wait} s after they stopped:"
  printf '  %-58s %8.1f -> %8.1f -> %8.1f MiB; replies %s failed %s\n' \
    "(d) first open of a store locked ${first_open_lock} s, $first_open_clients clients of /" \
    "$(mib "$(field "$dir/d.load" rss_before_kb)")" "$(mib "$(field "$dir/d.load" rss_peak_kb)")" \
    "$(mib "$(cat "$dir/d.idle")")" "$(field "$dir/d.load" statuses)" "$(field "$dir/d.load" failed)"
  printf '  %-58s %8.1f -> %8.1f -> %8.1f MiB; replies %s failed %s\n' \
    "(e) $(awk -v b="$(cat "$dir/e.size")" 'BEGIN { printf "%.1f", b / 1048576 }') MiB store locked ${storm_lock} s, $storm_clients clients of /" \
    "$(mib "$(field "$dir/e.load" rss_before_kb)")" "$(mib "$(field "$dir/e.load" rss_peak_kb)")" \
    "$(mib "$(cat "$dir/e.idle")")" "$(field "$dir/e.load" statuses)" "$(field "$dir/e.load" failed)"

  printf '(f) threads, %d clients reading %s for %d s, nothing locked: %s before, %s at most; replies %s failed %s\n' \
    "$page_clients" "$page" "$page_seconds" "$(field "$dir/f.load" threads_before)" \
    "$(field "$dir/f.load" threads_peak)" "$(field "$dir/f.load" statuses)" "$(field "$dir/f.load" failed)"
  printf '(g1) %d guesses, reset a second after all were sent (%s reset, %s failed): %s sockets held 3 s later; right password: %s\n' \
    "$resetters" "$(field "$dir/g1.load" reset)" "$(field "$dir/g1.load" failed)" "$(cat "$dir/g1.sockets")" \
    "$(timings "$dir/g1.right")"
  printf '(g2) right password while %d guessers wait: %s\n' "$guessers" "$(timings "$dir/g2.right")"
  printf '(h) saves of a title of "ก1" x %d: %s; x %d: %s; /static/pen.css during the first of these (%d readers): %s requests, %s failed, slowest %s ms\n' \
    "$((title_repeats / 4))" "$(timings "$dir/h.short")" "$title_repeats" "$(timings "$dir/h.save")" "$static_readers" \
    "$(over_readers "$dir/h.probe" requests sum)" "$(over_readers "$dir/h.probe" failed sum)" \
    "$(over_readers "$dir/h.probe" max_ms max)"

  echo "targets:"
  idle_static=$(field "$dir/idle.probe" p99_ms /static/pen.css)
  idle_index=$(field "$dir/idle.probe" p99_ms /)
  static_limit=$(awk -v p="$idle_static" 'BEGIN { print 2 * p + 1 }')
  index_limit=$(awk -v p="$idle_index" 'BEGIN { print 5 * p }')
  for s in a b c g2; do
    target "static p99 under ($s) <= 2 x idle p99 + 1 ms" "$(field "$dir/$s.probe" p99_ms /static/pen.css)" \
      "$static_limit" ms within
  done
  for s in b g2; do
    target "/ p99 under ($s) <= 5 x idle p99" "$(field "$dir/$s.probe" p99_ms /)" "$index_limit" ms within
  done
  target "RSS growth under (c) < 64 MiB" \
    "$(awk -v b="$(field "$dir/c.load" rss_before_kb)" -v p="$(field "$dir/c.load" rss_peak_kb)" \
      'BEGIN { print (p - b) / 1024 }')" 64 MiB strict
  for s in d e; do
    target "idle RSS after ($s) - RSS before <= 64 MiB" \
      "$(awk -v b="$(field "$dir/$s.load" rss_before_kb)" -v i="$(cat "$dir/$s.idle")" \
        'BEGIN { print (i - b) / 1024 }')" 64 MiB within
  done
  target "threads added under (f) <= 2" \
    "$(($(field "$dir/f.load" threads_peak) - $(field "$dir/f.load" threads_before)))" 2 "" within
  target "sockets held 3 s after (g1) < 100" "$(cat "$dir/g1.sockets")" 100 "" strict
  target "right password after (g1) < 2 s" "$(slowest "$dir/g1.right" 200)" 2 s strict
  target "right password under (g2), slowest < 3 s" "$(slowest "$dir/g2.right" 200)" 3 s strict
  target "saves of the 32 KiB title in (h) < 3 s" "$(slowest "$dir/h.save" 303)" 3 s strict
  target "quickest 32 KiB save / quickest 8 KiB save < 6" \
    "$(awk -v l="$(quickest "$dir/h.save" 303)" -v s="$(quickest "$dir/h.short" 303)" \
      'BEGIN { if (l == "failed" || s == "failed" || s + 0 == 0) print "failed"; else print l / s }')" 6 "" strict
  target "static slowest during the save in (h) < 200 ms" "$(over_readers "$dir/h.probe" max_ms max)" \
    200 ms strict
}

if [ -n "$before" ]; then measure "$before" "$work/before"; fi
measure "$build/kestrino" "$work/current"

echo
echo "server cores $server_cpus, readers on cores $probe_cpus, other clients on cores $load_cpus;" \
  "readers ${seconds} s per situation, one keep-alive connection each, one request at a time;" \
  "the whole run took ${SECONDS} s"
if [ -n "$before" ]; then report "before: $before" "$work/before"; fi
report "current: $build/kestrino" "$work/current"
