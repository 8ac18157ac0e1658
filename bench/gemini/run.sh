#!/usr/bin/env bash
# Gemini benchmark: kestrino against molly-brown and against a floor (bench_gemini floor: the least an
# OpenSSL server does per request), serving the same index document on loopback.
#
# Builds kestrino and bench_gemini (Release), prepares a temporary working directory (a self-signed
# ECDSA P-256 certificate for localhost, a database with ten posts, kestrino's index document saved
# as molly-brown's index.gmi and the floor's answer), then, in a private network namespace that has
# only loopback and one server after the other:
#   - load: 64 clients for 10 s, with full TLS 1.3 handshakes and with session resumption, the
#     server on 2 CPUs and the load generator on the others; CPU per request, requests/s, p50, p99;
#     the servers take turns for ROUNDS rounds (default 3) and the round of median CPU per request
#     counts;
#   - memory per stalled connection: 2,000 connections that finished the handshake and send nothing;
#   - memory after bursts (kestrino): VmRSS before, then 6 s after three bursts of 2,000 such
#     connections have been closed;
#   - allocations per request (kestrino, the floor): malloc-family calls and frees counted by an LD_PRELOAD
#     library (preload/count_allocations.cpp) over a few seconds of load;
#   - floods (kestrino): two clients stream records that OpenSSL takes and drops inside one read (TLS 1.2
#     renegotiation requests; then TLS 1.3 KeyUpdates) for 8 s, on the same server CPUs, while 4 other
#     clients make requests; their latency, target: the slowest under 1 s;
#   - memory kept of anonymous clients (kestrino): VmRSS added by 1,000 full TLS 1.2 handshakes without
#     tickets, each presenting a client certificate chain of about 67 KB; target: under 64 MiB.
# With KESTRINO_BEFORE=/path/to/kestrino that binary (e.g. built from an earlier commit) is measured
# as well, in the same run, wherever kestrino is. Prints the figures and writes them to bench/out/.
# Everything it starts it stops, by process id.
#
# Usage: [KESTRINO_BEFORE=...] bench/gemini/run.sh   (as root; the build directory is
# build-gemini-bench unless KESTRINO_BUILD_DIR names another)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${KESTRINO_BUILD_DIR:-$root/build-gemini-bench}
connections=64
duration=10
idle_connections=2000
bursts=3
flooders=2
flood_seconds=8
chain_handshakes=1000
chain_bytes=67000
rounds=${ROUNDS:-3}
ours_port=1965
molly_port=1966
floor_port=1967

# ---- Outside the namespace: tools and build; then run the rest inside a fresh network namespace ----

if [[ "${1:-}" != --in-namespace ]]; then
  "$root/scripts/setup" molly-brown iproute2 util-linux libbenchmark-dev
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRINO_SANITIZE=OFF \
    -DKESTRINO_BENCH=ON -DKESTRINO_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target kestrino bench_gemini
  g++ -O2 -shared -fPIC -o "$build/count_allocations.so" "$root/bench/gemini/preload/count_allocations.cpp"
  if [[ -n "${KESTRINO_BEFORE:-}" ]]; then
    [[ -x "$KESTRINO_BEFORE" ]] || { echo "run.sh: KESTRINO_BEFORE=$KESTRINO_BEFORE is not executable" >&2; exit 1; }
    export KESTRINO_BEFORE=$(realpath "$KESTRINO_BEFORE")
  fi
  exec unshare -n -- "$0" --in-namespace
fi

# ---- Inside the namespace -----------------------------------------------------------------------

ip link set lo up
# Over 100,000 connections in 10 s: give the clients the whole ephemeral port range (this namespace only).
sysctl -qw net.ipv4.ip_local_port_range="1024 65535"
ulimit -n 8192

# Cores: two for the server (one on a machine of two), the rest for the load generator.
cpus=$(nproc)
server_count=$((cpus > 2 ? 2 : 1))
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

# ---- Starting and stopping the servers ----------------------------------------------------------

kestrinos=(ours)  # the kestrino binaries measured: ours, and the one before when given
[[ -n "${KESTRINO_BEFORE:-}" ]] && kestrinos+=(before)
binary_of() {  # binary_of NAME: the kestrino binary called NAME
  if [[ $1 == before ]]; then echo "$KESTRINO_BEFORE"; else echo "$build/kestrino"; fi
}

server_pid=""
server_port=""
start_server() {  # start_server NAME [PRELOAD]: starts kestrino NAME, molly-brown or the floor; warms it up
  local name=$1 preload=${2:-}
  case $name in
    molly-brown)
      taskset -c "$server_cpus" molly-brown -c molly.conf &
      server_pid=$!
      server_port=$molly_port ;;
    floor)
      mkdir -p floor
      LD_PRELOAD=$preload taskset -c "$server_cpus" "$build/bench/bench_gemini" floor --port "$floor_port" \
        server.crt server.key docs/index.gmi 2>floor/stderr.log &
      server_pid=$!
      server_port=$floor_port ;;
    *)
      (cd "$name" && LD_PRELOAD=$preload exec taskset -c "$server_cpus" "$(binary_of "$name")" \
        >stdout.log 2>stderr.log) &
      server_pid=$!
      server_port=$ours_port ;;
  esac
  started+=("$server_pid")
  wait_for_port "$server_port"
  fetch_index "$server_port" "warm-$name.txt"
  if [[ $(head -c 3 "warm-$name.txt") != "20 " ]] || ! cmp -s <(tail -n +2 "warm-$name.txt") docs/index.gmi; then
    echo "run.sh: $name does not serve kestrino's index document" >&2
    exit 1
  fi
}

# ---- The document: kestrino's index, served by every server --------------------------------------

for name in "${kestrinos[@]}"; do
  mkdir "$name"
  cp server.crt server.key kestrino.db editors.htpasswd "$name/"
done
(cd ours && exec "$build/kestrino" >stdout.log 2>stderr.log) &
server_pid=$!
started+=("$server_pid")
wait_for_port "$ours_port"
fetch_index "$ours_port" reply.txt
stop "$server_pid"
if [[ $(head -c 3 reply.txt) != "20 " ]]; then
  echo "run.sh: kestrino answered the index with: $(head -n 1 reply.txt)" >&2
  exit 1
fi
mkdir docs
tail -n +2 reply.txt >docs/index.gmi

cat >molly.conf <<MOLLY
Port = $molly_port
Hostname = "localhost"
CertPath = "$work/server.crt"
KeyPath = "$work/server.key"
DocBase = "$work/docs"
AccessLog = "$work/molly-access.log"
ErrorLog = "$work/molly-error.log"
MOLLY

# ---- Each server under load ---------------------------------------------------------------------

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

# Other work on the machine comes and goes: the servers take turns, round after round, and each
# figure is that of the server's round of median CPU per request.
declare -A error_lines
for _ in $(seq "$rounds"); do
  for name in "${kestrinos[@]}" molly-brown floor; do
    start_server "$name"
    load_run "$name" "$server_pid" "$server_port" full
    load_run "$name" "$server_pid" "$server_port" resume
    [[ -f $name/stderr.log ]] && error_lines[$name]=$((${error_lines[$name]:-0} + $(wc -l <"$name/stderr.log")))
    stop "$server_pid"
  done
done

# ---- Memory: connections that finished the handshake and send nothing ----------------------------
# A fresh server answers one request (so the database is open and the TLS set-up warm); its VmRSS is
# the idle figure. Then the load generator opens the connections and holds them; VmRSS is read as soon
# as all are open, well within the 5 s that kestrino gives a connection to send its request line, and
# the load generator confirms on release that the server had closed none of them.

held="" established="" dropped="" open_ms=""
hold() {  # hold PID PORT: holds the connections, then lets them go; sets held (VmRSS while held), established, dropped, open_ms
  local pid=$1 port=$2 hold_pid ready released
  rm -f release hold.txt
  mkfifo release
  # The load generator holds the connections until its standard input, a pipe, is closed.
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
  established=$(field "$ready" established)
  dropped=$(field "$released" dropped)
  open_ms=$(field "$ready" open_ms)
}

memory=()
for name in "${kestrinos[@]}" molly-brown; do
  start_server "$name"
  idle=$(status_field "$server_pid" VmRSS)
  hold "$server_pid" "$server_port"
  memory+=("$name $idle $held $established $dropped $open_ms")
  stop "$server_pid"
done

# ---- Memory after bursts of such connections (kestrino) -----------------------------------------

after_bursts=()
for name in "${kestrinos[@]}"; do
  start_server "$name"
  load_run "$name" "$server_pid" "$server_port" warm-up
  idle=$(status_field "$server_pid" VmRSS)
  peak=0
  for _ in $(seq "$bursts"); do
    hold "$server_pid" "$server_port"
    ((held > peak)) && peak=$held
  done
  sleep 6
  after_bursts+=("$name $idle $peak $(status_field "$server_pid" VmRSS)")
  stop "$server_pid"
done

# ---- Allocations per request (kestrino and the floor) -------------------------------------------

allocations=()
counts() {  # counts NAME: the last "allocations=N frees=M" line that NAME wrote to standard error
  grep '^allocations=' "$1/stderr.log" | tail -n 1
}
for name in "${kestrinos[@]}" floor; do
  start_server "$name" "$build/count_allocations.so"
  taskset -c "$client_cpus" "$build/bench/bench_gemini" load --port "$server_port" --connections 4 \
    --duration 2 >/dev/null
  kill -USR2 "$server_pid"
  sleep 0.5
  first=$(counts "$name")
  line=$(taskset -c "$client_cpus" "$build/bench/bench_gemini" load --port "$server_port" \
    --connections 4 --duration 5)
  kill -USR2 "$server_pid"
  sleep 0.5
  last=$(counts "$name")
  allocations+=("$name $(field "$line" answered) $(field "$first" allocations) $(field "$first" frees) \
$(field "$last" allocations) $(field "$last" frees)")
  stop "$server_pid"
done

# ---- Floods: other clients' latency while two clients stream dropped records ---------------------
# The other clients start half a second into the flood and stop making requests half a second before
# it ends.

floods=()
for name in "${kestrinos[@]}"; do
  for kind in tls1.2 tls1.3; do
    flags=()
    [[ $kind == tls1.3 ]] && flags=(--tls13)
    start_server "$name"
    taskset -c "$client_cpus" "$build/bench/bench_gemini" flood --port "$server_port" \
      --connections "$flooders" --duration "$flood_seconds" "${flags[@]}" >flood.txt &
    flood_pid=$!
    started+=("$flood_pid")
    sleep 0.5
    line=$(taskset -c "$client_cpus" "$build/bench/bench_gemini" load --port "$server_port" --connections 4 \
      --duration $((flood_seconds - 1)) 2>/dev/null || true)
    reaped "$flood_pid"
    flood_line=$(<flood.txt)
    raw+=("$name flood $kind: $flood_line; others: $line")
    floods+=("$name $kind $(field "$flood_line" records_per_s) $(field "$flood_line" connections) \
$(field "$line" answered) $(field "$line" errors) $(field "$line" p50_ms) $(field "$line" p99_ms) $(field "$line" max_ms)")
    stop "$server_pid"
  done
done

# ---- Memory kept of anonymous clients with large certificate chains ------------------------------

chains=()
for name in "${kestrinos[@]}"; do
  start_server "$name"
  idle=$(status_field "$server_pid" VmRSS)
  line=$(taskset -c "$client_cpus" "$build/bench/bench_gemini" chain --port "$server_port" \
    --handshakes "$chain_handshakes" --chain-bytes "$chain_bytes" || true)
  sleep 1
  raw+=("$name chain: $line")
  chains+=("$name $idle $(status_field "$server_pid" VmRSS) $(field "$line" failed) $(field "$line" chain_bytes) \
$(field "$line" chain_certificates)")
  stop "$server_pid"
done

# ---- Report -------------------------------------------------------------------------------------

best() {  # best NAME MODE: of the result lines of NAME and MODE, the one of median CPU per request
  local lines
  lines=$(for r in "${results[@]}"; do
    read -r -a f <<<"$r"
    [[ ${f[0]} == "$1" && ${f[1]} == "$2" ]] && echo "$r"
  done | sort -g -k 9)
  sed -n "$((($(wc -l <<<"$lines") + 1) / 2))p" <<<"$lines"
}
lookup() {  # lookup NAME MODE COLUMN: a column (1-based, after name and mode) of the median result line
  local f
  read -r -a f <<<"$(best "$1" "$2")"
  echo "${f[$(($3 + 1))]}"
}
ratio() {  # ratio A B: A/B with two decimals
  awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'
}

{
  echo "Gemini benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$root" rev-parse --short HEAD)"
  if [[ -n "${KESTRINO_BEFORE:-}" ]]; then echo "before: $KESTRINO_BEFORE"; fi
  echo "machine: $cpus CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'));" \
    "load average at the start $load_at_start, at the end $(cut -d' ' -f1 /proc/loadavg)" \
    "(other work on the machine makes the figures noisy)"
  echo "server on CPUs $server_cpus, load generator on CPUs $client_cpus;" \
    "$connections clients for $duration s per run, median of $rounds rounds; TLS 1.3, ECDSA P-256 certificate; index document" \
    "of $(wc -c <docs/index.gmi) bytes"
  echo
  printf '%-12s %-7s %10s %7s %7s %9s %8s %9s %7s %8s\n' server mode cpu_us/req /molly /floor req/s \
    p99_ms answered errors resumed
  for run in "${kestrinos[@]/%/ full}" "${kestrinos[@]/%/ resume}" "molly-brown full" "molly-brown resume" \
    "floor full" "floor resume"; do
    read -r name mode answered errors resumed rps p50 p99 cpu <<<"$(best $run)"
    printf '%-12s %-7s %10s %7s %7s %9s %8s %9s %7s %8s\n' "$name" "$mode" "$cpu" \
      "$(ratio "$cpu" "$(lookup molly-brown "$mode" 7)")" "$(ratio "$cpu" "$(lookup floor "$mode" 7)")" \
      "$rps" "$p99" "$answered" "$errors" "$resumed"
  done
  cr=$(ratio "$(lookup ours full 7)" "$(lookup molly-brown full 7)")
  echo "target: ours/molly-brown CPU per full-handshake request <= 1.25: $cr" \
    "($(awk -v r="$cr" 'BEGIN { print (r <= 1.25 ? "met" : "MISSED") }'))"
  for name in "${kestrinos[@]}"; do echo "$name: error log lines over all load runs: ${error_lines[$name]:-0}"; done
  echo
  echo "Resident memory with $idle_connections connections that finished the TLS handshake and send nothing"
  echo "(VmRSS read right after the last handshake; 'dropped' = connections the server closed before release):"
  declare -A per_connection
  for m in "${memory[@]}"; do
    read -r name idle held established dropped open_ms <<<"$m"
    per_connection[$name]=$(awk -v i="$idle" -v h="$held" -v e="$established" \
      'BEGIN { printf "%.1f", (e > 0 ? (h - i) / e : 0) }')
    echo "  $name: idle $idle KiB, holding $held KiB, $established established in $open_ms ms," \
      "$dropped dropped: ${per_connection[$name]} KiB per connection"
  done
  echo "target: ours per connection <= molly-brown's: ${per_connection[ours]} vs ${per_connection[molly-brown]} KiB" \
    "($(awk -v o="${per_connection[ours]}" -v m="${per_connection[molly-brown]}" 'BEGIN { print (o <= m ? "met" : "MISSED") }'))"
  echo
  echo "Resident memory around $bursts bursts of $idle_connections such connections (after a warm-up load;" \
    "'after' read 6 s after the last burst was let go):"
  for b in "${after_bursts[@]}"; do
    read -r name idle peak after <<<"$b"
    awk -v n="$name" -v i="$idle" -v p="$peak" -v a="$after" 'BEGIN {
      d = (a - i) / 1024
      printf "  %s: before %.1f MiB, peak %.1f MiB, after %.1f MiB: %+.1f MiB (target within 64 MiB: %s)\n",
        n, i / 1024, p / 1024, a / 1024, d, (d <= 64 ? "met" : "MISSED") }'
  done
  echo
  echo "Allocations per request (full handshakes, 4 clients, counted by preload/count_allocations.cpp):"
  for a in "${allocations[@]}"; do
    read -r name answered a0 f0 a1 f1 <<<"$a"
    awk -v n="$name" -v r="$answered" -v a0="$a0" -v f0="$f0" -v a1="$a1" -v f1="$f1" 'BEGIN {
      printf "  %s: %.0f allocations and %.0f frees per request over %d requests\n",
        n, (a1 - a0) / r, (f1 - f0) / r, r }'
  done
  echo
  echo "Floods: $flooders clients stream records the server drops inside one read for $flood_seconds s" \
    "(server on CPUs $server_cpus); meanwhile 4 other clients make requests:"
  printf '  %-8s %-7s %10s %10s %9s %7s %8s %8s %8s %s\n' server flood records/s handshakes answered errors \
    p50_ms p99_ms max_ms "target: max < 1000 ms"
  for f in "${floods[@]}"; do
    read -r name kind rate connections answered errors p50 p99 max <<<"$f"
    printf '  %-8s %-7s %10s %10s %9s %7s %8s %8s %8s %s\n' "$name" "$kind" "$rate" "$connections" \
      "${answered:--}" "${errors:--}" "${p50:--}" "${p99:--}" "${max:--}" \
      "$(awk -v m="${max:-}" -v a="${answered:-0}" 'BEGIN { print (a > 0 && m != "" && m < 1000 ? "met" : "MISSED") }')"
  done
  echo "  (handshakes: the flooders' connections; each new one means the server's read limit ended the last)"
  echo
  echo "Memory kept of anonymous clients: VmRSS added by $chain_handshakes full TLS 1.2 handshakes without" \
    "tickets, each presenting a client certificate chain (read 1 s after the last):"
  for c in "${chains[@]}"; do
    read -r name idle after failed bytes certificates <<<"$c"
    awk -v n="$name" -v i="$idle" -v a="$after" -v f="$failed" -v b="$bytes" -v k="$certificates" 'BEGIN {
      d = (a - i) / 1024
      printf "  %s: chain of %d bytes in %d certificates, %s failed: before %.1f MiB, after %.1f MiB: %+.1f MiB" \
        " (target under 64 MiB: %s)\n", n, b, k, f, i / 1024, a / 1024, d, (d < 64 && f == 0 ? "met" : "MISSED") }'
  done
  echo
  echo "raw:"
  printf '  %s\n' "${raw[@]}"
} | tee "$out"
echo "written to $out"
