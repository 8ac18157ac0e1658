# The web benchmarks' shared pieces; sourced by run.sh and stall.sh, which set `root` (the repository)
# and have python3, sqlite3 and curl installed.

# The program's table of posts.
posts_table="CREATE TABLE IF NOT EXISTS posts(id INTEGER NOT NULL PRIMARY KEY, date DATETIME, year INTEGER,
  month INTEGER, day INTEGER, post_title TEXT, title_slug TEXT, markdown_content TEXT, gemtext_content TEXT)"

# Makes DIR a working directory with a certificate (so the Gemini side starts too), editor accounts
# unless DIR holds some (the passwords that make-site prints are not kept), and ten posts, the
# newest about 3.5 KB of Gemtext, which makes its page about 5 KB.
make_bench_site() {
  local dir=$1 long_body i
  "$root/scripts/make-site" "$dir" >/dev/null
  long_body=$(python3 -c '
lines = []
for i in range(20):
    lines.append(f"## Odjeljak {i}")
    lines.append("Ovo je **probni** tekst koji opisuje nešto o čemu vrijedi pisati, red za redom.")
    lines.append(f"=> https://example.org/{i} Poveznica {i}")
    lines.append("* stavka popisa")
print("\n".join(lines))')
  {
    echo "$posts_table;"
    for i in $(seq 1 9); do
      echo "INSERT INTO posts VALUES ($i, '2023-11-0$i 10:00:00', 2023, 11, $i, 'Članak broj $i',
        'clanak-broj-$i', NULL, 'Kratki tekst članka $i.');"
    done
    echo "INSERT INTO posts VALUES (10, '2023-11-27 21:05:03', 2023, 11, 27, 'Dugi članak', 'dugi-clanak',
      NULL, '${long_body//\'/\'\'}');"
  } | sqlite3 "$dir/kestrino.db"
}

# Waits (up to 5 s) until a web server answers on 127.0.0.1:PORT; ends the script when none does.
wait_for_port() {
  for _ in $(seq 1 250); do
    curl -s -o /dev/null "http://127.0.0.1:$1/static/pen.css" && return 0
    sleep 0.02
  done
  echo "$(basename "$0"): nothing answers on port $1" >&2
  exit 1
}

# Ends the script when something already answers on the program's web port.
require_free_web_port() {
  if curl -s -o /dev/null http://127.0.0.1:8018/; then
    echo "$(basename "$0"): something else already answers on port 8018" >&2
    exit 1
  fi
}

# The binary KESTRINO_BEFORE names, as an absolute path, or nothing when it is unset; ends the script
# when it names no executable file.
before_binary() {
  [ -n "${KESTRINO_BEFORE:-}" ] || return 0
  if [ ! -x "$KESTRINO_BEFORE" ]; then
    echo "$(basename "$0"): KESTRINO_BEFORE=$KESTRINO_BEFORE is not an executable file" >&2
    exit 1
  fi
  realpath "$KESTRINO_BEFORE"
}

# Starts BINARY on the cores server_cpus names, in DIR, a site made here, its output going to DIR.out
# and DIR.err, and sets server_pid; ends the script when it does not come up.
start_server() {
  make_bench_site "$2"
  run_server "$1" "$2"
}

# As start_server, in DIR as it is: a working directory already made.
run_server() {
  local binary=$1 dir=$2
  require_free_web_port
  (cd "$dir" && exec taskset -c "$server_cpus" "$binary" >"$dir.out" 2>"$dir.err") &
  server_pid=$!
  wait_for_port 8018
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "$(basename "$0"): $binary ended:" >&2
    cat "$dir.err" >&2
    exit 1
  fi
}
