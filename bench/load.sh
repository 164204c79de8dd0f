#!/usr/bin/env bash
# HTTP load benchmark over loopback: the server under test and, as the
# ceiling, nginx answering every POST with the typical answer as a constant.
# Each server runs alone, pinned to its cores (one by default; nginx then runs
# as many workers); wrk drives it from other cores.
#
#   bench/load.sh SERVER_BINARY
#
# The server binary must listen on the port named by PORT. Settings (env):
#   BENCH_WARMUP    seconds of warm-up per run, not measured      (3)
#   BENCH_DURATION  seconds measured per run                      (8)
#   BENCH_THREADS   wrk threads, each on its own core             (4)
#   BENCH_CONNECTIONS  open connections                           (64)
#   BENCH_SERVER_CPU   core for the server under test and nginx   (first allowed)
#   BENCH_SERVER_CORES cores for each server (from BENCH_SERVER_CPU on, in the
#                      order allowed)                            (1)
#   BENCH_WORKLOADS    the workloads to run, e.g. "W4" or "W1 W3" (W1 W2 W3 W4)
#   BENCH_ROUNDS    rounds of every workload on both servers      (1)
#   BENCH_KEEP=1    keep the logs (wrk output, server stderr) and print where
#
# Every server is started fresh for each workload, so its peak RSS (VmHWM)
# belongs to that workload alone. Total time: two runs (the server and nginx)
# of warm-up + duration per workload and round.
#
# With more than one round the two servers take turns within each round, the
# server under test first in odd rounds and nginx first in even ones, so that
# a machine that slows down or speeds up during the benchmark weighs on both.
# The table then holds the median of the rounds: each server's req/s and
# latencies, and the share, taken per round from that round's pair.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
introspection_query="$here/../tests/fixtures/introspection_query.graphql"
load_dir=$here/load

fail() {
  echo "load.sh: $*" >&2
  exit 1
}

(($# == 1)) || fail "usage: bench/load.sh SERVER_BINARY"
server_binary=$1
[[ -x "$server_binary" && -f "$server_binary" ]] ||
  fail "server binary not found or not executable: $server_binary (build it first, e.g. make bench)"
server_binary=$(cd "$(dirname "$server_binary")" && pwd)/$(basename "$server_binary")
server_label=$(basename "$server_binary")

warmup=${BENCH_WARMUP:-3}
duration=${BENCH_DURATION:-8}
threads=${BENCH_THREADS:-4}
connections=${BENCH_CONNECTIONS:-64}
rounds=${BENCH_ROUNDS:-1}
alias_count=100000

for tool in wrk taskset timeout awk; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
nginx_binary=$(command -v nginx || true)
[[ -n "$nginx_binary" ]] || [[ ! -x /usr/sbin/nginx ]] || nginx_binary=/usr/sbin/nginx
[[ -n "$nginx_binary" ]] || fail "nginx is missing (scripts/setup.sh installs nginx-light)"
[[ -r "$introspection_query" ]] || fail "missing $introspection_query"

# Cores: the server gets one, wrk the next ones (one per thread), all taken
# from the cores this process may use.
allowed_list=$(taskset -pc $$ | sed 's/.*: *//')
allowed=()
IFS=, read -r -a ranges <<<"$allowed_list"
for range in "${ranges[@]}"; do
  if [[ "$range" == *-* ]]; then
    for ((cpu = ${range%-*}; cpu <= ${range#*-}; cpu++)); do allowed+=("$cpu"); done
  else
    allowed+=("$range")
  fi
done
server_cores=${BENCH_SERVER_CORES:-1}
[[ "$server_cores" =~ ^[1-9][0-9]*$ ]] || fail "BENCH_SERVER_CORES must be a positive number"
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || fail "BENCH_ROUNDS must be a positive number"
first_server_cpu=${BENCH_SERVER_CPU:-${allowed[0]}}
server_cpus=()
for ((i = 0; i < ${#allowed[@]}; i++)); do
  if [[ "${allowed[i]}" == "$first_server_cpu" ]]; then
    server_cpus=("${allowed[@]:i:server_cores}")
    break
  fi
done
((${#server_cpus[@]} == server_cores)) ||
  fail "needs $server_cores usable cores from CPU $first_server_cpu on for the server, has: $allowed_list"
server_cpu=$(
  IFS=,
  echo "${server_cpus[*]}"
)
client_cpus=()
for cpu in "${allowed[@]}"; do
  [[ ",$server_cpu," == *",$cpu,"* ]] || client_cpus+=("$cpu")
done
((${#client_cpus[@]} > 0)) || fail "needs at least one usable core besides the server's, has: $allowed_list"
if ((${#client_cpus[@]} < threads)); then
  echo "load.sh: only ${#client_cpus[@]} cores left for wrk; using that many threads" >&2
  threads=${#client_cpus[@]}
fi
client_cpus=("${client_cpus[@]:0:threads}")
client_cpu_list=$(
  IFS=,
  echo "${client_cpus[*]}"
)
((connections >= threads)) || connections=$threads

work=$(mktemp -d "${TMPDIR:-/tmp}/orv-load.XXXXXX")
server_pid=
client_pid=

StopServer() {
  [[ -n "$server_pid" ]] || return 0
  kill "$server_pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}

CleanUp() {
  if [[ -n "$client_pid" ]]; then
    kill "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
  fi
  StopServer
  if [[ "${BENCH_KEEP:-}" == 1 ]]; then
    echo "logs kept in $work" >&2
  else
    rm -rf "$work"
  fi
}
trap CleanUp EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

PortAnswers() {
  timeout 1 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null
}

FreePort() {
  local port
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 40000))
    PortAnswers "$port" || {
      echo "$port"
      return 0
    }
  done
  fail "found no free loopback port"
}

# WaitForPort NAME PORT LOG: the started server must answer within 10 s.
WaitForPort() {
  for _ in $(seq 200); do
    if ! kill -0 "$server_pid" 2>/dev/null; then
      wait "$server_pid" 2>/dev/null || true
      server_pid=
      fail "$1 exited before answering on port $2; its stderr:
$(tail -n 20 "$3")"
    fi
    PortAnswers "$2" && return 0
    sleep 0.05
  done
  fail "$1 did not answer on port $2 within 10 s; its stderr:
$(tail -n 20 "$3")"
}

# StartServer PORT LOG: the server under test, stdout (its per-lookup debug
# dump) thrown away.
StartServer() {
  PORT=$1 taskset -c "$server_cpu" "$server_binary" >/dev/null 2>"$2" </dev/null &
  server_pid=$!
  WaitForPort "$server_label" "$1" "$2"
}

# StartNginx PORT LOG: one worker loop per server core (a single process
# without a master on one core; a master and workers sharing the port
# otherwise), the constant answer; keepalive_requests is raised so that, like
# the server under test, it never closes a busy connection.
StartNginx() {
  local root=$work/nginx-$1
  mkdir -p "$root"
  local answer
  answer=$(<"$load_dir/typical_response.json")
  local master=off reuseport=""
  if ((server_cores > 1)); then
    master=on
    reuseport=" reuseport"
  fi
  cat >"$root/nginx.conf" <<EOF
daemon off;
master_process $master;
worker_processes $server_cores;
pid $root/nginx.pid;
error_log $root/error.log warn;
events {
  worker_connections 4096;
}
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $root/body;
  proxy_temp_path $root/proxy;
  fastcgi_temp_path $root/fastcgi;
  uwsgi_temp_path $root/uwsgi;
  scgi_temp_path $root/scgi;
  default_type application/json;
  server {
    listen 127.0.0.1:$1$reuseport;
    location / {
      return 200 '$answer';
    }
  }
}
EOF
  taskset -c "$server_cpu" "$nginx_binary" -p "$root" -c "$root/nginx.conf" -e "$root/error.log" \
    >/dev/null 2>"$2" </dev/null &
  server_pid=$!
  WaitForPort nginx "$1" "$2"
}

# RunWrk PORT SECONDS OUTPUT ARGS...: one wrk run on the client cores.
RunWrk() {
  local port=$1 seconds=$2 output=$3
  shift 3
  # In the background so that a signal to this script is handled at once.
  timeout $((seconds + 20)) taskset -c "$client_cpu_list" wrk -t"$threads" -c"$connections" \
    -d"${seconds}s" --timeout 5s --latency -s "$load_dir/request.lua" \
    "http://127.0.0.1:$port/query" -- "$@" >"$output" 2>&1 </dev/null &
  client_pid=$!
  local status=0
  wait "$client_pid" || status=$?
  client_pid=
  ((status == 0)) || fail "wrk failed against port $port (status $status):
$(tail -n 20 "$output")"
}

Field() { # Field FILE KEY: value of KEY=... on the result line
  sed -n "s/^result.* $2=\\([^ ]*\\).*/\\1/p" "$1"
}

# CheckAnswer WORKLOAD SERVER PROBE_FILE: a short verdict on the first answer.
CheckAnswer() {
  local status body not_200 typical
  status=$(sed -n 's/^probe_status=//p' "$3")
  body=$(sed -n 's/^probe_body=//p' "$3")
  not_200=$(sed -n 's/^probe_not_200=//p' "$3")
  typical=$(<"$load_dir/typical_response.json")
  if [[ -z "$status" ]]; then
    echo "no answer"
    return
  fi
  if [[ "$status" != 200 ]]; then
    echo "HTTP $status"
    return
  fi
  if [[ "$not_200" != 0 ]]; then
    echo "$not_200 not 200"
    return
  fi
  if [[ "$2" == nginx ]]; then
    echo ok
    return
  fi
  local good=1
  case $1 in
    W1) [[ "$body" == "$typical" ]] || good=0 ;;
    W2) [[ "$body" == *'human was not found given id'* ]] || good=0 ;;
    W3) [[ "$body" == '{"data":{"__schema":{'* ]] || good=0 ;;
    W4) [[ "$body" =~ ^\{\"data\":\{\"v[0-9]+\":\{\"id\":\"some-id\",\"name\":\"pelvar\",\"friends\":\[\{\"name\":\"Brix\"\}\]\}\}\}$ ]] || good=0 ;;
  esac
  if ((good)); then
    echo ok
  else
    echo "unexpected body"
    echo "$1 first answer of $2: ${body:0:300}" >>"$work/answers"
  fi
}

read -r -a workloads <<<"${BENCH_WORKLOADS:-W1 W2 W3 W4}"
for workload in "${workloads[@]}"; do
  [[ "$workload" =~ ^W[1-4]$ ]] || fail "unknown workload in BENCH_WORKLOADS: $workload"
done
declare -A title=(
  [W1]="typical query"
  [W2]="miss (nobody)"
  [W3]="introspection"
  [W4]="${alias_count} texts"
)
# Shape WORKLOAD: the request shape, as arguments of request.lua, in $args.
Shape() {
  case $1 in
    W1) args=(body "$load_dir/typical.json") ;;
    W2) args=(body "$load_dir/miss.json") ;;
    W3) args=(query "$introspection_query" IntrospectionQuery) ;;
    W4) args=(aliases "$alias_count" "$threads") ;;
  esac
}
declare -A target=([W1]=75 [W2]=65 [W3]=25 [W4]=50)
rss_target_kib=$((50 * 1024))

# Cores busy over one second, from /proc/stat: unlike the load average, which
# lags by a minute, this does not count a benchmark that has just ended.
BusyCores() {
  local before after
  before=$(head -n 1 /proc/stat)
  sleep 1
  after=$(head -n 1 /proc/stat)
  awk -v a="$before" -v b="$after" -v n="${#allowed[@]}" 'BEGIN {
    split(a, x); split(b, y)
    for (i = 2; i <= 9; i++) total += y[i] - x[i]
    idle = (y[5] - x[5]) + (y[6] - x[6])
    printf "%.1f\n", (total > 0 ? n * (total - idle) / total : 0)
  }'
}
busy=$(BusyCores)
if awk -v b="$busy" 'BEGIN { exit !(b >= 1.5) }'; then
  echo "load.sh: the machine is busy ($busy cores in use): the figures will be noisy" >&2
fi

echo "== HTTP load: $server_label vs nginx ceiling; each server on CPUs $server_cpu," \
  "wrk -t$threads -c$connections on CPUs $client_cpu_list; ${warmup}s warm-up + ${duration}s each," \
  "$rounds round(s)"

# Median VALUES...: the middle value, or the mean of the two middle ones.
Median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { printf "%.3f\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Each key (server/workload) keeps one entry per round in the lists below.
declare -A rps p50 p99 rss errs verdict round_rps round_p50 round_p99 round_share
for ((round = 1; round <= rounds; round++)); do
  ((rounds == 1)) || echo "-- round $round of $rounds"
  order=("$server_label" nginx)
  ((round % 2)) || order=(nginx "$server_label")
  for workload in "${workloads[@]}"; do
    Shape "$workload"
    for who in "${order[@]}"; do
      key=$who/$workload
      port=$(FreePort)
      log=$work/$who-$workload.stderr
      if [[ "$who" == nginx ]]; then StartNginx "$port" "$log"; else StartServer "$port" "$log"; fi
      RunWrk "$port" "$warmup" "$work/$who-$workload.warmup" probe "${args[@]}"
      RunWrk "$port" "$duration" "$work/$who-$workload.wrk" "${args[@]}"
      if ! kill -0 "$server_pid" 2>/dev/null; then
        status=0
        wait "$server_pid" 2>/dev/null || status=$?
        server_pid=
        fail "$who died during $workload (exit status $status); its stderr:
$(tail -n 20 "$log")"
      fi
      peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$server_pid/status")
      StopServer
      out=$work/$who-$workload.wrk
      [[ -n "$(Field "$out" rps)" ]] || fail "no result from wrk for $key:
$(tail -n 20 "$out")"
      ((${rss[$key]:-0} >= peak)) || rss[$key]=$peak
      round_rps[$key]+=" $(Field "$out" rps)"
      round_p50[$key]+=" $(Field "$out" p50_us)"
      round_p99[$key]+=" $(Field "$out" p99_us)"
      errs[$key]=$((${errs[$key]:-0} + $(Field "$out" errors) + $(Field "$out" non2xx)))
      answer=$(CheckAnswer "$workload" "$who" "$work/$who-$workload.warmup")
      [[ "${verdict[$key]:-ok}" != ok ]] || verdict[$key]=$answer
      printf '   %-6s %-5s %10.0f req/s  %s\n' "$who" "$workload" "$(Field "$out" rps)" "$answer"
    done
    round_share[$workload]+=" $(awk -v a="${round_rps[$server_label/$workload]##* }" \
      -v b="${round_rps[nginx/$workload]##* }" 'BEGIN { print 100 * a / b }')"
  done
done
for who in "$server_label" nginx; do
  for workload in "${workloads[@]}"; do
    key=$who/$workload
    # shellcheck disable=SC2086 # the lists are numbers split on spaces
    {
      rps[$key]=$(Median ${round_rps[$key]})
      p50[$key]=$(Median ${round_p50[$key]})
      p99[$key]=$(Median ${round_p99[$key]})
    }
  done
done
if ((rounds > 1)); then
  # In the format of the rounds' lines, last, for scripts that read them.
  echo "-- medians of $rounds rounds"
  for workload in "${workloads[@]}"; do
    for who in "$server_label" nginx; do
      printf '   %-6s %-5s %10.0f req/s  %s\n' "$who" "$workload" "${rps[$who/$workload]}" \
        "${verdict[$who/$workload]}"
    done
  done
fi

echo
width=${#server_label}
((width >= 5)) || width=5
printf "%-${width}s %-2s %-13s %9s %7s %7s %6s %9s %-6s %7s %-12s %s\n" \
  server "" workload "req/s" "p50 ms" "p99 ms" errors "peak RSS" "<50MiB" share target answer
for who in "$server_label" nginx; do
  for workload in "${workloads[@]}"; do
    key=$who/$workload
    share="" goal="" rss_met=""
    if [[ "$who" != nginx ]]; then
      # shellcheck disable=SC2086 # the list is numbers split on spaces
      read -r share met < <(awk -v s="$(Median ${round_share[$workload]})" -v t="${target[$workload]}" \
        'BEGIN { printf "%.1f%% %s\n", s, (s >= t ? "met" : "MISSED") }')
      goal=">=${target[$workload]}% $met"
      if ((rss[$key] < rss_target_kib)); then rss_met=met; else rss_met=MISSED; fi
    fi
    printf "%-${width}s %-2s %-13s %9.0f %7.2f %7.2f %6d %5.1f MiB %-6s %7s %-12s %s\n" \
      "$who" "$workload" "${title[$workload]}" "${rps[$key]}" \
      "$(awk -v v="${p50[$key]}" 'BEGIN { print v / 1000 }')" \
      "$(awk -v v="${p99[$key]}" 'BEGIN { print v / 1000 }')" \
      "${errs[$key]}" "$(awk -v v="${rss[$key]}" 'BEGIN { print v / 1024 }')" \
      "$rss_met" "$share" "$goal" "${verdict[$key]}"
  done
done
[[ ! -s "$work/answers" ]] || cat "$work/answers"
echo "share: ${server_label}'s req/s as a share of nginx's with the same requests;" \
  "errors: socket errors and answers other than 2xx; answer: first answer as expected"
((rounds == 1)) || echo "medians of $rounds rounds (the share per round, from its pair); peak RSS: the highest;" \
  "errors: all rounds; answer: the first that was not as expected"
