#!/usr/bin/env bash
# Web benchmark: the program's web site against nginx serving byte-identical files, in the same run.
# For the index (ten posts), a post page of about 5 KB and /static/pen.css, wrk runs 10 s at 64 and
# at 256 connections against each server; reported: requests/s, p99 latency, the server's CPU time per
# request (utime+stime from /proc), and the ratio ours/nginx. Then the resident memory of each server
# holding 10,000 idle keep-alive connections. Server and wrk run on separate cores. Loopback only;
# every load stops by itself, and the script stops the servers it started, by their pids.
#
# With KESTRINO_BEFORE=/path/to/kestrino that binary is measured too, in the same run (after ours, in
# a working directory of its own with the same posts, since both listen on port 8018), and the table
# gains its figures and its ratios to nginx.
#
# Installs what it needs (wrk, nginx-light, ...) through scripts/setup. Builds Release in build-web-bench.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build-web-bench"
source "$here/site.sh"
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

before=$(before_binary)

work=$(mktemp -d /tmp/kestrino-bench-XXXXXX)
server_pid=""  # the program being measured: ours, then the one before
nginx=""
cleanup() {
  set +e
  if [ -n "$server_pid" ]; then kill "$server_pid"; wait "$server_pid"; fi 2>/dev/null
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

stop_server() {
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

start_server "$build/kestrino" "$work/site"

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

# The server's pids: ours (and the one before) is one process; nginx is its master and workers.
server_pids() {
  if [ "$1" = nginx ]; then echo "$nginx" $(cat /proc/"$nginx"/task/*/children); else echo "$server_pid"; fi
}
cpu_ticks() {
  local total=0 p
  for p in $(server_pids "$1"); do
    total=$((total + $(sed 's/^.*) //' /proc/"$p"/stat | awk '{print $12 + $13}')))
  done
  echo "$total"
}
port_of() { if [ "$1" = nginx ]; then echo "$nginx_port"; else echo 8018; fi; }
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

warm_up() { taskset -c "$wrk_cpus" wrk -t "$wrk_threads" -c 64 -d 2s "http://127.0.0.1:$(port_of "$1")/" >/dev/null; }

# Prints "without_kb with_kb": the server's resident memory without and with the idle connections.
idle_memory() {
  python3 "$here/idle_clients.py" "$(port_of "$1")" "$idle_connections" /static/pen.css $(server_pids "$1")
}

# The figures by server, page and connection count ("ours /static/pen.css 64"): "requests/s p99 cpu";
# and the idle memory by server.
declare -A figures memory
for server in ours nginx; do warm_up "$server"; done
for page in "${pages[@]}"; do
  for conns in 64 256; do
    for server in ours nginx; do figures[$server $page $conns]=$(measure "$server" "$page" "$conns"); done
  done
done
for server in ours nginx; do memory[$server]=$(idle_memory "$server"); done

servers=(ours nginx)
if [ -n "$before" ]; then
  stop_server
  start_server "$before" "$work/site-before"
  for page in "${pages[@]}"; do
    saved="$www$page"
    if [ "$page" = / ]; then saved="$www/index.html"; fi
    if ! cmp -s <(curl -s "http://127.0.0.1:8018$page") "$saved"; then
      echo "run.sh: the program before answers $page differently from ours" >&2
    fi
  done
  warm_up before
  for page in "${pages[@]}"; do
    for conns in 64 256; do figures[before $page $conns]=$(measure before "$page" "$conns"); done
  done
  memory[before]=$(idle_memory before)
  servers=(ours before nginx)
fi

# The table: the page and connection count, then three groups (requests/s, p99, CPU per request),
# each with one column per server and the ratios of ours (and of the one before) to nginx.
group_format() {
  local width=$1 format="" server
  for server in "${servers[@]}"; do format+=" %${width}s"; done
  format+=" %6s"
  if [ -n "$before" ]; then format+=" %6s"; fi
  echo "$format"
}
format="%-22s %5s |$(group_format 10) |$(group_format 9) |$(group_format 9)\n"
# figure SERVER PAGE CONNS I: the I-th figure (0 requests/s, 1 p99, 2 cpu) of one wrk run.
figure() {
  local -a values
  read -r -a values <<<"${figures[$1 $2 $3]}"
  echo "${values[$4]}"
}
figure_names=("r/s" p99 cpu)
figure_units=("" ms us/req)
header=(page conns)
units=("" "")
for i in 0 1 2; do
  for server in "${servers[@]}"; do
    header+=("$server ${figure_names[i]}")
    units+=("${figure_units[i]}")
  done
  header+=(ratio)
  units+=("")
  if [ -n "$before" ]; then
    header+=(bratio)
    units+=("")
  fi
done

echo
echo "server cores $server_cpus, wrk cores $wrk_cpus ($wrk_threads threads), 10 s per run"
if [ -n "$before" ]; then
  echo "before: $before (measured after ours and nginx); ratio = ours/nginx, bratio = before/nginx"
fi
printf "$format" "${header[@]}"
printf "$format" "${units[@]}"
for page in "${pages[@]}"; do
  for conns in 64 256; do
    cells=("$page" "$conns")
    for i in 0 1 2; do
      for server in "${servers[@]}"; do cells+=("$(figure "$server" "$page" "$conns" "$i")"); done
      cells+=("$(ratio "$(figure ours "$page" "$conns" "$i")" "$(figure nginx "$page" "$conns" "$i")")")
      if [ -n "$before" ]; then
        cells+=("$(ratio "$(figure before "$page" "$conns" "$i")" "$(figure nginx "$page" "$conns" "$i")")")
      fi
    done
    printf "$format" "${cells[@]}"
  done
done

echo
echo "resident memory with $idle_connections idle keep-alive connections"
for server in "${servers[@]}"; do
  read -r without with <<<"${memory[$server]}"
  awk -v s="$server" -v b="$without" -v a="$with" -v n="$idle_connections" \
    'BEGIN { printf "%-6s VmRSS %d kB -> %d kB: %.0f bytes per connection\n", s, b, a, (a - b) * 1024 / n }'
done
