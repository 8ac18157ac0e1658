#!/usr/bin/env bash
# Gemini benchmark: kestrino against molly-brown, serving the same index document on loopback.
#
# Builds kestrino and bench_gemini (Release), prepares a temporary working directory (a self-signed
# ECDSA P-256 certificate for localhost, a database with ten posts, kestrino's index document saved
# as molly-brown's index.gmi), then, in a private network namespace that has only loopback and one
# after the other, runs 64 clients for 10 s against each server, with full TLS 1.3 handshakes and with
# session resumption, the server and the load generator pinned to separate cores. Last it measures
# kestrino's resident memory with 2,000 connections that finished the TLS handshake and send nothing.
# Prints the figures and writes them to bench/out/. Everything it starts it stops, by process id.
#
# Usage: bench/gemini/run.sh   (as root; the build directory is build-gemini-bench unless
# KESTRINO_BUILD_DIR names another)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${KESTRINO_BUILD_DIR:-$root/build-gemini-bench}
connections=64
duration=10
idle_connections=2000
ours_port=1965
molly_port=1966

# ---- Outside the namespace: tools and build; then run the rest inside a fresh network namespace ----

if [[ "${1:-}" != --in-namespace ]]; then
  "$root/scripts/setup" molly-brown iproute2 util-linux libbenchmark-dev
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRINO_SANITIZE=OFF \
    -DKESTRINO_BENCH=ON -DKESTRINO_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target kestrino bench_gemini
  exec unshare -n -- "$0" --in-namespace
fi

# ---- Inside the namespace -----------------------------------------------------------------------

ip link set lo up
# Over 100,000 connections in 10 s: give the clients the whole ephemeral port range (this namespace only).
sysctl -qw net.ipv4.ip_local_port_range="1024 65535"
ulimit -n 8192

# Cores: a quarter (at least one) for the server, the rest for the load generator.
cpus=$(nproc)
server_count=$((cpus / 4 > 0 ? cpus / 4 : 1))
server_cpus="0-$((server_count - 1))"
client_cpus="$server_count-$((cpus - 1))"
((cpus > 1)) || client_cpus=0

load_at_start=$(cut -d' ' -f1 /proc/loadavg)
work=$(mktemp -d /tmp/kestrino-gemini-bench.XXXXXX)
mkdir -p "$root/bench/out"
out="$root/bench/out/gemini-$(date +%Y%m%d-%H%M%S).txt"
started=()

reaped() {  # reaped PID: waits for a process this script started and forgets its id
  wait "$1" 2>/dev/null || true
  local kept=() pid
  for pid in "${started[@]}"; do [[ $pid == "$1" ]] || kept+=("$pid"); done
  started=("${kept[@]}")
}
stop() {  # stop PID: ends a process this script started
  kill "$1" 2>/dev/null || true
  reaped "$1"
}
cleanup() {
  for pid in "${started[@]}"; do stop "$pid"; done
  rm -rf "$work"
}
trap cleanup EXIT

wait_for_port() {  # wait_for_port PORT: until something listens there, 10 s at most
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "run.sh: nothing listens on port $1" >&2
  return 1
}

fetch_index() {  # fetch_index PORT FILE: the whole reply to "gemini://localhost/"
  printf 'gemini://localhost/\r\n' |
    timeout 10 openssl s_client -quiet -servername localhost -connect "127.0.0.1:$1" 2>/dev/null >"$2"
}

cpu_ticks() {  # cpu_ticks PID: utime + stime of the process, in clock ticks
  local stat
  stat=$(<"/proc/$1/stat")
  stat=${stat##*) }
  read -r -a fields <<<"$stat"
  echo $((fields[11] + fields[12]))
}

status_field() {  # status_field PID NAME: the number in a line of /proc/PID/status
  awk -v name="$2:" '$1 == name { print $2 }' "/proc/$1/status"
}

field() {  # field LINE KEY: the value of KEY=value in a line of the load generator
  sed -n "s/.*\b$2=\([^ ]*\).*/\1/p" <<<"$1"
}

# ---- The working directory: certificate, database, index document --------------------------------

"$root/scripts/make-site" "$work" >/dev/null
cd "$work"

{
  echo 'CREATE TABLE posts(id INTEGER NOT NULL PRIMARY KEY, date DATETIME, year INTEGER,'
  echo '  month INTEGER, day INTEGER, post_title TEXT, title_slug TEXT, markdown_content TEXT,'
  echo '  gemtext_content TEXT);'
  for i in $(seq 10); do
    printf "INSERT INTO posts(date, year, month, day, post_title, title_slug, gemtext_content) "
    printf "VALUES('2023-11-%02d 10:00:00 +0000 UTC m=+%d.000000001', 2023, 11, %d, " "$i" "$i" "$i"
    printf "'Članak broj %d', 'clanak-broj-%d', " "$i" "$i"
    printf "'Prvi pasus članka %d.\n\n## Podnaslov\n\n* jedna stavka\n* druga stavka\n\n=> /a/ Arhiva\n');\n" "$i"
  done
} | sqlite3 kestrino.db

# ---- One server under load ----------------------------------------------------------------------

results=()  # one line per run: name mode answered errors resumed rps p50 p99 cpu_us_per_request
raw=()

load_run() {  # load_run NAME PID PORT MODE: one timed load against a running server
  local name=$1 pid=$2 port=$3 mode=$4 before after line flags=()
  [[ $mode == resume ]] && flags=(--resume)
  before=$(cpu_ticks "$pid")
  line=$(taskset -c "$client_cpus" "$build/bench/bench_gemini" load --port "$port" \
    --connections "$connections" --duration "$duration" "${flags[@]}")
  after=$(cpu_ticks "$pid")
  raw+=("$name $mode: $line server_cpu_ticks=$((after - before)) server_threads=$(status_field "$pid" Threads)")
  local answered
  answered=$(field "$line" answered)
  results+=("$name $mode $answered $(field "$line" errors) $(field "$line" resumed) \
$(field "$line" rps) $(field "$line" p50_ms) $(field "$line" p99_ms) \
$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v n="$answered" \
    'BEGIN { printf "%.1f", (n > 0 ? t / hz * 1e6 / n : 0) }')")
}

# kestrino: its index document is the document both servers serve.
mkdir ours
cp server.crt server.key kestrino.db ours/
(cd ours && exec taskset -c "$server_cpus" "$build/kestrino" >stdout.log 2>stderr.log) &
ours_pid=$!
started+=("$ours_pid")
wait_for_port "$ours_port"
fetch_index "$ours_port" reply.txt
if [[ $(head -c 3 reply.txt) != "20 " ]]; then
  echo "run.sh: kestrino answered the index with: $(head -n 1 reply.txt)" >&2
  exit 1
fi
mkdir docs
tail -n +2 reply.txt >docs/index.gmi
load_run kestrino "$ours_pid" "$ours_port" full
load_run kestrino "$ours_pid" "$ours_port" resume
ours_errors=$(wc -l <ours/stderr.log)
stop "$ours_pid"

# molly-brown: the same certificate, key and index document.
cat >molly.conf <<EOF
Port = $molly_port
Hostname = "localhost"
CertPath = "$work/server.crt"
KeyPath = "$work/server.key"
DocBase = "$work/docs"
AccessLog = "$work/molly-access.log"
ErrorLog = "$work/molly-error.log"
EOF
taskset -c "$server_cpus" molly-brown -c molly.conf &
molly_pid=$!
started+=("$molly_pid")
wait_for_port "$molly_port"
fetch_index "$molly_port" molly-reply.txt
if ! cmp -s <(tail -n +2 molly-reply.txt) docs/index.gmi || [[ $(head -c 3 molly-reply.txt) != "20 " ]]; then
  echo "run.sh: molly-brown does not serve the same index document" >&2
  exit 1
fi
load_run molly-brown "$molly_pid" "$molly_port" full
load_run molly-brown "$molly_pid" "$molly_port" resume
stop "$molly_pid"

# ---- Memory: connections that finished the handshake and send nothing ----------------------------
# A fresh server answers one request (so the database is open and the TLS set-up warm); its VmRSS is
# the idle figure. Then the load generator opens the connections and holds them; VmRSS is read as soon
# as all are open, well within the 5 s that kestrino gives a connection to send its request line, and
# the load generator confirms on release that the server had closed none of them.

memory=()
hold_run() {  # hold_run NAME PID PORT
  local name=$1 pid=$2 port=$3 idle held hold_pid ready released
  fetch_index "$port" warm.txt
  idle=$(status_field "$pid" VmRSS)
  # The load generator holds the connections until its standard input, a pipe, is closed.
  rm -f release hold.txt
  mkfifo release
  taskset -c "$client_cpus" "$build/bench/bench_gemini" hold --port "$port" \
    --connections "$idle_connections" --hold 30 <release >hold.txt &
  hold_pid=$!
  started+=("$hold_pid")
  exec 5>release
  until grep -q '^ready' hold.txt || ! kill -0 "$hold_pid" 2>/dev/null; do sleep 0.02; done
  held=$(status_field "$pid" VmRSS)
  exec 5>&-
  reaped "$hold_pid"
  ready=$(grep '^ready' hold.txt || echo "ready none")
  released=$(grep '^released' hold.txt || echo "released none")
  memory+=("$name $idle $held $(field "$ready" established) $(field "$released" dropped) \
$(field "$ready" open_ms)")
}

(cd ours && exec taskset -c "$server_cpus" "$build/kestrino" >stdout.log 2>stderr.log) &
ours_pid=$!
started+=("$ours_pid")
wait_for_port "$ours_port"
hold_run kestrino "$ours_pid" "$ours_port"
stop "$ours_pid"

taskset -c "$server_cpus" molly-brown -c molly.conf &
molly_pid=$!
started+=("$molly_pid")
wait_for_port "$molly_port"
hold_run molly-brown "$molly_pid" "$molly_port"
stop "$molly_pid"

# ---- Report -------------------------------------------------------------------------------------

lookup() {  # lookup NAME MODE COLUMN: a column (1-based, after name and mode) of a result line
  for r in "${results[@]}"; do
    read -r -a f <<<"$r"
    [[ ${f[0]} == "$1" && ${f[1]} == "$2" ]] && echo "${f[$(($3 + 1))]}"
  done
}

{
  echo "Gemini benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$root" rev-parse --short HEAD)"
  echo "machine: $cpus CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'));" \
    "load average at the start $load_at_start, at the end $(cut -d' ' -f1 /proc/loadavg)" \
    "(other work on the machine makes the figures noisy)"
  echo "server on CPUs $server_cpus, load generator on CPUs $client_cpus;" \
    "$connections clients for $duration s per run; TLS 1.3, ECDSA P-256 certificate; index document" \
    "of $(wc -c <docs/index.gmi) bytes"
  echo
  printf '%-12s %-7s %12s %10s %8s %8s %9s %7s %9s\n' server mode cpu_us/req req/s p50_ms p99_ms \
    answered errors resumed
  for r in "${results[@]}"; do
    read -r name mode answered errors resumed rps p50 p99 cpu <<<"$r"
    printf '%-12s %-7s %12s %10s %8s %8s %9s %7s %9s\n' "$name" "$mode" "$cpu" "$rps" "$p50" "$p99" \
      "$answered" "$errors" "$resumed"
  done
  echo
  for mode in full resume; do
    awk -v mode="$mode" -v oc="$(lookup kestrino "$mode" 7)" -v mc="$(lookup molly-brown "$mode" 7)" \
      -v orps="$(lookup kestrino "$mode" 4)" -v mrps="$(lookup molly-brown "$mode" 4)" 'BEGIN {
        cr = (mc > 0 ? oc / mc : 0); rr = (mrps > 0 ? orps / mrps : 0)
        printf "ours/molly-brown, %-6s cpu per request %.2f", mode, cr
        if (mode == "full") printf " (target <= 0.50: %s)", (cr <= 0.5 ? "met" : "MISSED")
        printf ", requests/s %.2f", rr
        if (mode == "full") printf " (target >= 1.00: %s)", (rr >= 1 ? "met" : "MISSED")
        printf "\n" }'
  done
  echo "kestrino error log lines over both runs: $ours_errors"
  echo
  echo "Resident memory with $idle_connections connections that finished the TLS handshake and send nothing"
  echo "(VmRSS read right after the last handshake; 'dropped' = connections the server closed before release):"
  for m in "${memory[@]}"; do
    read -r name idle held established dropped open_ms <<<"$m"
    awk -v n="$name" -v i="$idle" -v h="$held" -v e="$established" -v d="$dropped" -v o="$open_ms" 'BEGIN {
      printf "  %-12s idle %d KiB, holding %d KiB, %d established in %d ms, %s dropped: %.1f KiB per connection\n",
        n, i, h, e, o, d, (e > 0 ? (h - i) / e : 0) }'
  done
  echo
  echo "raw:"
  printf '  %s\n' "${raw[@]}"
} | tee "$out"
echo "written to $out"
