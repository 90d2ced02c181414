#!/bin/sh
# Starts or ends the Wine session of a test run.
# usage: wine-session.sh start|stop PREFIX
#
# start keeps one wineserver, with Wine's own services, alive across the run.
# They are started here with their output going nowhere: started by the first
# test instead, they would inherit that test's output pipe, and ctest would
# wait for them long after the test has ended.
#
# Wine's desktop belongs to those services, and every window of every later
# program of the session is created through it: started without an X server,
# no program of the run could open a window. So without a DISPLAY the session
# gets an X server of its own, which wine-run.sh then gives to every test.
export WINEPREFIX="$2" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
session_x="$WINEPREFIX/session-x"  # "DISPLAY PID" of the session's X server
case "$1" in
  start)
    if [ -z "${DISPLAY:-}" ]; then
      rm -f "$session_x"
      number="$WINEPREFIX/session-x.number"
      Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" </dev/null >/dev/null 2>&1 &
      pid=$!
      i=0
      while [ ! -s "$number" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
      [ -s "$number" ] || exit 1
      export DISPLAY=":$(cat "$number")"
      echo "$DISPLAY $pid" >"$session_x"
      rm -f "$number"
    fi
    wineserver -p </dev/null >/dev/null 2>&1
    timeout 120 wine cmd /c exit </dev/null >/dev/null 2>&1
    exit 0
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1
    if [ -f "$session_x" ]; then
      read -r _ pid <"$session_x" && kill "$pid" 2>/dev/null
      rm -f "$session_x"
    fi
    exit 0
    ;;
esac
exit 2
