#!/usr/bin/env bash
# Slug benchmark: how long the editor takes to save a long title whose slug is costly, and how long a
# static file waits meanwhile.
#
# The server runs on one core, so it has one event loop and every connection shares it. For each
# title, a reader fetches /static/pen.css over one keep-alive connection, one request after another,
# while the editor saves the title into post 1 (POST /editor/e/1, Basic credentials); the save's time
# and the slowest static fetch that overlapped it are reported. The titles: "ก1" (Thai and digits) and
# "กa" (Thai and Latin) repeated to 8, 32 and 128 KiB of UTF-8. Then the targets are checked: each
# 32 KiB save under 3 s, every static fetch under 200 ms, and each 128 KiB save under 6x the 32 KiB
# one (an 8 KiB save is too short to compare).
#
# With KESTRINO_BEFORE=/path/to/kestrino the 8 and 32 KiB titles are saved with that binary too (a
# fresh working directory), and both tables are printed.
#
# Loopback only; every request has a time limit, and the script stops the processes it started, by
# their pids. Installs what it needs through scripts/setup and builds Release in build-slug-bench.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build-slug-bench"
source "$here/site.sh"

units=("ก1" "กa")
labels=("Thai+digit" "Thai+Latin")  # the units as the tables name them

cores=$(nproc)
if ((cores < 2)); then
  echo "slug_save.sh: needs at least two cores" >&2
  exit 1
fi
server_cpus=0
client_cpus="1-$((cores - 1))"

before=$(before_binary)

work=$(mktemp -d /tmp/kestrino-slug-XXXXXX)
server_pid=""
cleanup() {
  set +e
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/setup" python3 sqlite3
echo "building Release in $build" >&2
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRINO_SANITIZE=OFF \
  -DKESTRINO_TESTS=OFF && cmake --build "$build" -j "$cores" --target kestrino; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi

# save UNIT KIB USER PASSWORD: saves UNIT repeated to KIB KiB as post 1's title while fetching the static
# file; prints "save_s=… static_n=… static_max_ms=…".
save() {
  taskset -c "$client_cpus" python3 - "$@" <<'EOF'
import base64, http.client, sys, threading, time, urllib.parse

unit, kib, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
http.client._MAXLINE = 1 << 20  # the redirect's Location holds the slug
title = unit * (kib * 1024 // len(unit.encode()))
body = urllib.parse.urlencode({"title": title, "editor": "Tekst."}).encode()
headers = {
    "Authorization": "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode(),
    "Content-Type": "application/x-www-form-urlencoded",
}

fetches = []  # (start, seconds)
failures = []
done = threading.Event()

def fetch():
    try:
        connection = http.client.HTTPConnection("127.0.0.1", 8018, timeout=300)
        while not done.is_set():
            start = time.monotonic()
            connection.request("GET", "/static/pen.css")
            response = connection.getresponse()
            response.read()
            if response.status != 200:
                raise RuntimeError(f"status {response.status}")
            fetches.append((start, time.monotonic() - start))
    except Exception as e:
        failures.append(f"static file: {e}")
        done.set()

reader = threading.Thread(target=fetch)
reader.start()
time.sleep(0.2)
connection = http.client.HTTPConnection("127.0.0.1", 8018, timeout=300)
began = time.monotonic()
connection.request("POST", "/editor/e/1", body, headers)
response = connection.getresponse()
response.read()
ended = time.monotonic()
done.set()
reader.join()
if failures:
    sys.exit(failures[0])
if response.status != 303:
    sys.exit(f"save: status {response.status}")
during = [seconds for start, seconds in fetches if start + seconds >= began and start <= ended]
print(f"save_s={ended - began:.3f} static_n={len(during)} static_max_ms={max(during) * 1000:.1f}")
EOF
}

# measure BINARY DIR KIB...: saves every title at each size with BINARY; the figures go to DIR/UNIT-KIB.
measure() {
  local binary=$1 dir=$2 password unit kib
  shift 2
  mkdir -p "$dir"
  password=$("$root/scripts/make-site" "$dir/site" | awk '$1 == "qorm" { print $2 }')
  make_bench_site "$dir/site"
  require_free_web_port
  (cd "$dir/site" && exec taskset -c "$server_cpus" "$binary" >"$dir/site.out" 2>"$dir/site.err") &
  server_pid=$!
  wait_for_port 8018
  echo "$binary: warming up" >&2
  save "ก1" 1 qorm "$password" >/dev/null
  for unit in "${units[@]}"; do
    for kib in "$@"; do
      echo "$binary: $unit to $kib KiB" >&2
      save "$unit" "$kib" qorm "$password" >"$dir/$unit-$kib"
    done
  done
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

# field FILE KEY: the value of KEY=... in FILE.
field() {
  tr ' ' '\n' <"$1" | awk -F= -v key="$2" '$1 == key { print $2 }'
}

# ratio A B: A / B.
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'
}

# target TEXT VALUE LIMIT UNIT: prints whether VALUE stays below LIMIT.
target() {
  awk -v t="$1" -v v="$2" -v l="$3" -v u="$4" 'BEGIN {
    printf "  target %-50s %9.3f %-2s (limit %g): %s\n", t, v, u, l, v + 0 < l + 0 ? "met" : "missed"
  }'
}

# report TITLE DIR KIB...: prints the table for the figures in DIR, headed by TITLE, and how each size's
# save compares with the one before.
report() {
  local title=$1 dir=$2 i kib file seconds previous times
  shift 2
  echo
  echo "$title"
  printf '%-10s %4s | %8s %17s | %8s %18s\n' title KiB "save s" "x the size before" "static n" \
    "slowest static ms"
  for i in "${!units[@]}"; do
    previous=""
    for kib in "$@"; do
      file="$dir/${units[$i]}-$kib"
      seconds=$(field "$file" save_s)
      times=""
      [ -z "$previous" ] || times=$(awk -v r="$(ratio "$seconds" "$previous")" 'BEGIN { printf "%.1fx", r }')
      printf '%-10s %4d | %8.3f %17s | %8d %18.1f\n' "${labels[$i]}" "$kib" "$seconds" "$times" \
        "$(field "$file" static_n)" "$(field "$file" static_max_ms)"
      previous=$seconds
    done
  done
}

# check DIR: checks the targets on the figures in DIR (sizes 8, 32 and 128 KiB).
check() {
  local dir=$1 i unit label kib
  echo "targets:"
  for i in "${!units[@]}"; do
    unit=${units[$i]}
    label=${labels[$i]}
    target "$label: 32 KiB save" "$(field "$dir/$unit-32" save_s)" 3 s
    target "$label: 128 KiB save / 32 KiB save" \
      "$(ratio "$(field "$dir/$unit-128" save_s)" "$(field "$dir/$unit-32" save_s)")" 6 x
    for kib in 8 32 128; do
      target "$label: slowest static during the $kib KiB save" "$(field "$dir/$unit-$kib" static_max_ms)" 200 ms
    done
  done
}

# The binary before may take minutes for 128 KiB (it is quadratic): it saves the smaller titles only.
measure "$build/kestrino" "$work/now" 8 32 128
[ -z "$before" ] || measure "$before" "$work/before" 8 32

report "this build ($build/kestrino)" "$work/now" 8 32 128
check "$work/now"
[ -z "$before" ] || report "KESTRINO_BEFORE ($before)" "$work/before" 8 32
