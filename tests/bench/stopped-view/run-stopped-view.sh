#!/bin/bash
# Stops the web view program ("helper") or WebKit's web process ("web") of a standalone
# program with SIGSTOP for a while and prints what the program does meanwhile: its memory
# (VmRSS) growth, its CPU against its idle level, its socket writes in 10 s of the stop
# (strace), and how soon after SIGCONT the page's records arrive again. The page sends one
# record every 100 ms. Usage, on a display of its own:
#   tests/support/run-with-xvfb.sh tests/bench/stopped-view/run-stopped-view.sh \
#       <standalone program> helper|web [stop seconds, default 100]
set -u
bin=$1; which=$2; secs=${3:-100}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d); mkdir -p "$dir/app/WebApp" "$dir/home/Desktop" "$dir/tmp"
cp "$bin" "$dir/app/prog"; cp "$(dirname "$bin")/kestrune-webview" "$dir/app/"; cp "$here/index.html" "$dir/app/WebApp/"
log=$dir/tmp/kestrune_plugin_log.txt
HOME=$dir/home TMPDIR=$dir/tmp TEMP=$dir/tmp "$dir/app/prog" > "$dir/out.log" 2>&1 &
pid=$!
target=""
trap '[ -n "$target" ] && kill -CONT $target 2>/dev/null; kill -9 $pid 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT
tick=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
descendants() { for child in $(ps -o pid= --ppid "$1"); do echo "$child"; descendants "$child"; done; }
now() { date +%s.%N; }
# CPU per cent of one core over an interval: <ticks before> <ticks after> <seconds>
percent() { echo "scale=1; 100 * ($2 - $1) / $tick / $3" | bc; }
polls_with_records() { local n; n=$(grep -c "pollWebViewMessages got" "$log" 2>/dev/null); echo "${n:-0}"; }

for i in $(seq 1 900); do [ "$(polls_with_records)" -gt 0 ] && break; sleep 0.1; done
[ "$(polls_with_records)" -gt 0 ] || { echo "the page's records never arrived"; exit 1; }
sleep 5

# The web view program leaves the process that starts it: it is the one with this run's HOME.
helper=""
for p in $(pgrep -x kestrune-webvie); do
    tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qx "HOME=$dir/home" && helper=$p
done
web=""
for p in $(descendants "$helper"); do
    case "$(cat /proc/$p/comm 2>/dev/null)" in WebKitWebProces*) web=$p ;; esac
done
case $which in helper) target=$helper ;; web) target=$web ;; *) echo "helper or web"; exit 2 ;; esac
[ -n "$target" ] || { echo "no $which process found"; exit 1; }

c0=$(cpu_ticks $pid); sleep 20; c1=$(cpu_ticks $pid)
echo "idle CPU before the stop: $(percent $c0 $c1 20) %"

rss0=$(rss_kb $pid)
kill -STOP "$target"
c0=$(cpu_ticks $pid); t0=$(now)
echo "stopped $which ($target); RSS ${rss0} kB"
for i in $(seq 1 "$secs"); do
    sleep 1
    if [ "$i" -eq 30 ]; then
        timeout 10 strace -f -qq -c -e trace=sendto,sendmsg,write,poll,ppoll -p $pid -o "$dir/strace.txt" 2>/dev/null
        echo "system calls of the program in 10 s of the stop:"
        awk '$NF ~ /^(sendto|sendmsg|write|poll|ppoll)$/ {print "  " $NF ": " $4 " calls, " (NF == 6 ? $5 : 0) " failed"}' "$dir/strace.txt"
    fi
    [ $((i % 20)) -eq 0 ] && echo "  t=${i}s RSS $(rss_kb $pid) kB"
done
c1=$(cpu_ticks $pid); t1=$(now)
rss1=$(rss_kb $pid)
echo "CPU during the stop: $(percent $c0 $c1 "$(echo "$t1 - $t0" | bc)") % (10 s of it under strace)"
echo "RSS growth over the stop: $((rss1 - rss0)) kB"

# Timed by the shell itself: kill and read are builtins and EPOCHREALTIME is a variable, so
# no process is started between SIGCONT and the look that finds the line (a process per look
# costs tens of ms on a busy machine). The clock starts just before SIGCONT, and the log is
# followed from where it ended then, looked at every 2 ms.
exec 3<"$log"
while IFS= read -r line <&3; do :; done
mkfifo "$dir/never"; exec 4<>"$dir/never"
partial=""; arrived=""
tcont=${EPOCHREALTIME/[.,]/}; kill -CONT "$target"; target=""
while [ -z "$arrived" ] && [ $(( ${EPOCHREALTIME/[.,]/} - tcont )) -lt 10000000 ]; do
    while IFS= read -r line <&3; do
        line=$partial$line; partial=""
        case $line in "pollWebViewMessages got"*) arrived=${EPOCHREALTIME/[.,]/}; break ;; esac
    done
    # A line being written is read in parts: the start is kept for the rest.
    [ -z "$arrived" ] && { partial=$partial$line; read -r -t 0.002 -u 4 _; }
done
if [ -n "$arrived" ]; then
    us=$(( arrived - tcont ))
    printf 'records again %d.%03d s after SIGCONT\n' $(( us / 1000000 )) $(( us % 1000000 / 1000 ))
else
    echo "no records within 10 s of SIGCONT"
fi
sleep 5
echo "RSS 5 s after SIGCONT: $(rss_kb $pid) kB"
grep -h "Web view channel\|evaluations wait" "$log" | head -5
