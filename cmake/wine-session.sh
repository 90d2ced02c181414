#!/bin/sh
# Starts or ends the Wine session of a test run.
# usage: wine-session.sh start|stop PREFIX
#
# start keeps one wineserver, with Wine's own services, alive across the run.
# They are started here with their output going nowhere: started by the first
# test instead, they would inherit that test's output pipe, and ctest would
# wait for them long after the test has ended.
export WINEPREFIX="$2" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case "$1" in
  start)
    wineserver -p </dev/null >/dev/null 2>&1
    timeout 120 wine cmd /c exit </dev/null >/dev/null 2>&1
    exit 0
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1
    exit 0
    ;;
esac
exit 2
