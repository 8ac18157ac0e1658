#!/usr/bin/env bash
# Web benchmark: the program's web site against nginx serving byte-identical files, in the same run.
# For the index (ten posts), a post page of about 5 KB and /static/pen.css, wrk runs 10 s at 64 and
# at 256 connections against each server; reported: requests/s, p99 latency, the server's CPU time per
# request (utime+stime from /proc), and the ratio ours/nginx. Then the resident memory of each server
# holding 10,000 idle keep-alive connections. Server and wrk run on separate cores. Loopback only;
# every load stops by itself, and the script stops the servers it started, by their pids.
#
# Installs what it needs (wrk, nginx-light, ...) through scripts/setup. Builds Release in build-web-bench.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build-web-bench"
# A free loopback port for nginx.
nginx_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
idle_connections=10000

cores=$(nproc)
if ((cores < 2)); then
  echo "run.sh: needs at least two cores" >&2
  exit 1
fi
half=$((cores / 2))
server_cpus="0-$((half - 1))"
wrk_cpus="$half-$((cores - 1))"
wrk_threads=$((cores - half))
clk_tck=$(getconf CLK_TCK)
# 10,000 idle connections need as many descriptors in the server and in the client.
ulimit -n "$(ulimit -Hn)"
if (($(ulimit -n) < idle_connections + 1000)); then
  echo "run.sh: the open-files limit $(ulimit -n) is too low for $idle_connections connections" >&2
  exit 1
fi

work=$(mktemp -d /tmp/kestrino-bench-XXXXXX)
ours=""
nginx=""
cleanup() {
  set +e
  if [ -n "$ours" ]; then kill "$ours"; wait "$ours"; fi 2>/dev/null
  if [ -n "$nginx" ]; then kill "$nginx"; wait "$nginx"; fi 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/setup" wrk nginx-light python3
echo "building Release in $build"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRINO_SANITIZE=OFF -DKESTRINO_TESTS=OFF &&
  cmake --build "$build" -j "$cores" --target kestrino; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi

# The site: a certificate (so the Gemini side starts too) and ten posts, the newest about 3.5 KB of
# Gemtext, which makes its page about 5 KB.
"$root/scripts/make-site" "$work/site" >/dev/null
cd "$work/site"
long_body=$(python3 -c '
lines = []
for i in range(20):
    lines.append(f"## Odjeljak {i}")
    lines.append("Ovo je **probni** tekst koji opisuje nešto o čemu vrijedi pisati, red za redom.")
    lines.append(f"=> https://example.org/{i} Poveznica {i}")
    lines.append("* stavka popisa")
print("\n".join(lines))')
{
  echo "CREATE TABLE posts(id INTEGER NOT NULL PRIMARY KEY, date DATETIME, year INTEGER, month INTEGER,
    day INTEGER, post_title TEXT, title_slug TEXT, markdown_content TEXT, gemtext_content TEXT);"
  for i in $(seq 1 9); do
    echo "INSERT INTO posts VALUES ($i, '2023-11-0$i 10:00:00', 2023, 11, $i, 'Članak broj $i',
      'clanak-broj-$i', NULL, 'Kratki tekst članka $i.');"
  done
  echo "INSERT INTO posts VALUES (10, '2023-11-27 21:05:03', 2023, 11, 27, 'Dugi članak', 'dugi-clanak',
    NULL, '${long_body//\'/\'\'}');"
} | sqlite3 kestrino.db

wait_for_port() {
  for _ in $(seq 1 250); do
    curl -s -o /dev/null "http://127.0.0.1:$1/static/pen.css" && return 0
    sleep 0.02
  done
  echo "run.sh: nothing answers on port $1" >&2
  exit 1
}

if curl -s -o /dev/null http://127.0.0.1:8018/; then
  echo "run.sh: something else already answers on port 8018" >&2
  exit 1
fi
(cd "$work/site" && exec taskset -c "$server_cpus" "$build/kestrino" >"$work/kestrino.out" 2>"$work/kestrino.err") &
ours=$!
wait_for_port 8018
if ! kill -0 "$ours" 2>/dev/null; then
  echo "run.sh: the program ended:" >&2
  cat "$work/kestrino.err" >&2
  exit 1
fi

# nginx serves the program's own responses, saved to files.
www="$work/nginx/www"
mkdir -p "$www/p/10" "$www/static"
curl -s -o "$www/index.html" http://127.0.0.1:8018/
curl -s -o "$www/p/10/dugi-clanak" http://127.0.0.1:8018/p/10/dugi-clanak
curl -s -o "$www/static/pen.css" http://127.0.0.1:8018/static/pen.css
cat >"$work/nginx/nginx.conf" <<CONF
user root;
worker_processes $half;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
worker_rlimit_nofile $(ulimit -n);
events { worker_connections 20000; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 100000000;
  keepalive_timeout 300s;
  types { text/css css; }
  server {
    listen 127.0.0.1:$nginx_port;
    root $www;
    location = / { default_type "text/html; charset=utf-8"; try_files /index.html =404; }
    location /p/ { default_type "text/html; charset=utf-8"; }
    location /static/ { charset utf-8; charset_types text/css; }
  }
}
CONF
taskset -c "$server_cpus" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
nginx=$!
wait_for_port "$nginx_port"

pages=(/ /p/10/dugi-clanak /static/pen.css)
for page in "${pages[@]}"; do
  if ! cmp -s <(curl -s "http://127.0.0.1:8018$page") <(curl -s "http://127.0.0.1:$nginx_port$page"); then
    echo "run.sh: the two servers answer $page differently" >&2
    exit 1
  fi
done

# The server's pids: ours is one process; nginx is its master and workers.
server_pids() {
  if [ "$1" = ours ]; then echo "$ours"; else echo "$nginx" $(cat /proc/"$nginx"/task/*/children); fi
}
cpu_ticks() {
  local total=0 p
  for p in $(server_pids "$1"); do
    total=$((total + $(sed 's/^.*) //' /proc/"$p"/stat | awk '{print $12 + $13}')))
  done
  echo "$total"
}
port_of() { if [ "$1" = ours ]; then echo 8018; else echo "$nginx_port"; fi; }
to_ms() { awk -v v="$1" 'BEGIN { n = v + 0; if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n += 0; else if (v ~ /s$/) n *= 1000; printf "%.3f", n }'; }

# Prints "requests/s p99(ms) cpu(us/request)" for one wrk run.
measure() {
  local server=$1 page=$2 conns=$3 before after out
  before=$(cpu_ticks "$server")
  out=$(taskset -c "$wrk_cpus" wrk -t "$wrk_threads" -c "$conns" -d 10s --latency "http://127.0.0.1:$(port_of "$server")$page")
  after=$(cpu_ticks "$server")
  if grep -qE 'Non-2xx|Socket errors' <<<"$out"; then
    echo "run.sh: errors against $server $page:" >&2
    echo "$out" >&2
  fi
  local rps p99 requests
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(to_ms "$(awk '$1 == "99%" {print $2}' <<<"$out")")
  requests=$(awk '/requests in/ {print $1}' <<<"$out")
  echo "$rps $p99 $(awk -v t=$((after - before)) -v hz="$clk_tck" -v n="$requests" 'BEGIN { printf "%.2f", t / hz * 1e6 / n }')"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

for server in ours nginx; do
  taskset -c "$wrk_cpus" wrk -t "$wrk_threads" -c 64 -d 2s "http://127.0.0.1:$(port_of $server)/" >/dev/null
done

echo
echo "server cores $server_cpus, wrk cores $wrk_cpus ($wrk_threads threads), 10 s per run"
printf '%-22s %5s | %10s %10s %6s | %9s %9s %6s | %9s %9s %6s\n' page conns \
  "ours r/s" "nginx r/s" ratio "ours p99" "nginx p99" ratio "ours cpu" "nginx cpu" ratio
printf '%-22s %5s | %10s %10s %6s | %9s %9s %6s | %9s %9s %6s\n' "" "" "" "" "" ms ms "" us/req us/req ""
for page in "${pages[@]}"; do
  for conns in 64 256; do
    read -r o_rps o_p99 o_cpu <<<"$(measure ours "$page" "$conns")"
    read -r n_rps n_p99 n_cpu <<<"$(measure nginx "$page" "$conns")"
    printf '%-22s %5s | %10s %10s %6s | %9s %9s %6s | %9s %9s %6s\n' "$page" "$conns" \
      "$o_rps" "$n_rps" "$(ratio "$o_rps" "$n_rps")" "$o_p99" "$n_p99" "$(ratio "$o_p99" "$n_p99")" \
      "$o_cpu" "$n_cpu" "$(ratio "$o_cpu" "$n_cpu")"
  done
done

echo
echo "resident memory with $idle_connections idle keep-alive connections"
for server in ours nginx; do
  read -r before after <<<"$(python3 "$here/idle_clients.py" "$(port_of $server)" "$idle_connections" \
    /static/pen.css $(server_pids "$server"))"
  awk -v s="$server" -v b="$before" -v a="$after" -v n="$idle_connections" \
    'BEGIN { printf "%-6s VmRSS %d kB -> %d kB: %.0f bytes per connection\n", s, b, a, (a - b) * 1024 / n }'
done
