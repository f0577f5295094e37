#!/bin/bash
# Floods a standalone program with page records and prints its memory, its poll rate and
# how fast it quits on SIGINT. Usage, on a display of its own:
#   tests/support/run-with-xvfb.sh tests/bench/flood/run-flood.sh <standalone program> <seconds>
bin=$1; secs=$2
dir=$(mktemp -d); mkdir -p $dir/app/WebApp $dir/home/Desktop $dir/tmp
cp "$bin" $dir/app/prog; cp "$(dirname "$0")/index.html" $dir/app/WebApp/
HOME=$dir/home TMPDIR=$dir/tmp TEMP=$dir/tmp $dir/app/prog > $dir/out.log 2>&1 &
pid=$!
start=$(date +%s)
maxrss=0
for i in $(seq 1 $secs); do
  sleep 1
  rss=$(ps -o rss= -p $pid 2>/dev/null | tr -d ' ')
  [ -n "$rss" ] && [ "$rss" -gt "$maxrss" ] && maxrss=$rss
  if [ $((i % 10)) -eq 0 ]; then
    polls=$(grep -c "pollWebViewMessages got" $dir/tmp/kestrune_plugin_log.txt 2>/dev/null | tail -1)
    echo "t=${i}s rss=${rss}kB polls-with-records=${polls}"
  fi
done
# Web process memory too
webrss=$(ps -eo rss,args | grep -i "WebKitWebProcess" | grep -v grep | awk '{s+=$1} END {print s}')
echo "max rss of our process: ${maxrss} kB; WebKit processes now: ${webrss} kB"
t0=$(date +%s.%N)
kill -INT $pid
for i in $(seq 1 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
t1=$(date +%s.%N)
if kill -0 $pid 2>/dev/null; then echo "still running 60 s after SIGINT"; kill -9 $pid; else echo "quit $(echo "$t1 - $t0" | bc) s after SIGINT"; fi
grep -h "dropped\|refused" $dir/tmp/kestrune_plugin_log.txt 2>/dev/null | head -3
grep -h "pollWebViewMessages got" $dir/tmp/kestrune_plugin_log.txt 2>/dev/null | awk '{print $NF, $(NF-1)}' | sort | uniq -c | sort -rn | head -3
ls $dir/tmp
rm -rf $dir
