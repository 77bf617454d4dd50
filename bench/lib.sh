# What the benchmarks share; sourced by the scripts of bench/.

# Makes a private product tree at TREE: the shipped templates, an empty
# manager.cfg and, when STANDIN is given, the stand-in as the ssh client.
#   make_console_tree TREE [STANDIN]
make_console_tree() {
  local tree=$1 standin=${2:-}
  mkdir -p "$tree/etc" "$tree/bin" "$tree/var/db/manager" "$tree/share/htdocs/viverezid/templates"
  cp "$source_dir"/templates/*.tmpl "$tree/share/htdocs/viverezid/templates/"
  : >"$tree/etc/manager.cfg"
  if [[ -n $standin ]]; then ln -s "$standin" "$tree/bin/ruduz"; fi
}

# The environment a web server gives the console's CGI program.
export_cgi_environment() {  # SCRIPT_FILENAME
  export SCRIPT_FILENAME=$1 GATEWAY_INTERFACE=CGI/1.1
  export SERVER_NAME=console.example.test SERVER_PORT=8080 REMOTE_ADDR=127.0.0.1
}

# The browser-session id a login page hands out (its page sets the cookie);
# nothing when it has none.
session_id_of() {  # PAGE
  grep -o "var sessionId = '[A-Za-z0-9_]*'" <<<"$1" | head -1 | cut -d"'" -f2
}

# Numbers, one per line on standard input -> their median.
median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Builds the runner that times the programs (bench/runner.c) as FOLDER/runner.
# Every timing goes through it: it starts and waits for each program itself
# (posix_spawn, wait4) and times only that, so that no shell's fork and exec,
# command substitution or pause lies inside a measured span. Its output
# lines are "MEDIAN Q1 Q3 CPU_MEDIAN LABEL" in ms, one per command.
build_runner() {  # FOLDER
  command -v cc >/dev/null || { echo "a C compiler (cc) is needed" >&2; exit 1; }
  cc -O2 -Wall -Wextra -o "$1/runner" "$source_dir/bench/runner.c"
}

# The field (1 median, 2 first quartile, 3 third quartile, 4 processor
# median) of the runner's line labelled LABEL in the runner output OUTPUT.
runner_field() {  # OUTPUT LABEL FIELD
  awk -v l="$2" -v f="$3" '{ line = $0; for (i = 0; i < 4; i++) sub(/^[^ ]+ /, "", line) }
    line == l { print $f; found = 1 } END { if (!found) exit 1 }' <<<"$1"
}

# The samples file of the runner (-s: "INDEX WALL_MS CPU_MS" lines) -> the
# median wall time in ms of command INDEX.
samples_median() {  # FILE INDEX
  awk -v i="$2" '$1 == i { print $2 }' "$1" | median
}

# The connection id ("<pid>-<token>") of the pool that the server record
# RECORD_ID of the session database DATABASE remembers; nothing when none.
connection_of() {  # DATABASE RECORD_ID
  sqlite3 "$1" "SELECT a_session FROM sessions WHERE id = '$2'" 2>/dev/null |
    grep -o '"rhConnections":{"[0-9]*-[0-9a-f]*"' | cut -d'"' -f4 || true
}

# Ends the pool of connection id "<pid>-<token>" if it still runs: only
# when its token file holds that token, so that no other process that got
# the pid since is touched.
end_pool() {  # CONNECTION_ID
  local pid=${1%%-*} token=${1#*-}
  [[ -n $pid && -n $token && $1 == *-* ]] || return 0
  [[ $(cat "/tmp/ruduz_$pid.token" 2>/dev/null) == "$token" ]] && kill "$pid" 2>/dev/null || true
}

# The list page (10 rows, kItemsPerPage) that shows the row at POSITION,
# counted from 1.
page_of_position() {  # POSITION
  echo $((($1 - 1) / 10 + 1))
}

# The options the console gives the ssh client after its host name, for a
# benchmark that talks to the stand-in server directly.
standin_options=(-p 22 -x -4 -i /dev/null -o "KbdInteractiveAuthentication no"
  -o "PubkeyAuthentication yes" -o "RSAAuthentication yes" -o "RhostsAuthentication no"
  -o "PasswordAuthentication no" -o "RhostsRSAAuthentication no" -o "StrictHostKeyChecking no")
