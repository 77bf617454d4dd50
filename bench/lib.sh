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

# Lines "start end" in seconds on standard input -> the median of end -
# start, in ms.
median_ms() {
  awk 'NF { printf "%.6f\n", ($2 - $1) * 1000 }' | median
}

# The options the console gives the ssh client after its host name, for a
# benchmark that talks to the stand-in server directly.
standin_options=(-p 22 -x -4 -i /dev/null -o "KbdInteractiveAuthentication no"
  -o "PubkeyAuthentication yes" -o "RSAAuthentication yes" -o "RhostsAuthentication no"
  -o "PasswordAuthentication no" -o "RhostsRSAAuthentication no" -o "StrictHostKeyChecking no")
