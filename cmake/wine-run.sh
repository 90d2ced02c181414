#!/bin/sh
# Runs a Windows program of the build under Wine, unattended.
# usage: wine-run.sh PREFIX PROGRAM [ARGS...]
prefix=$1
shift
export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=ja_JP.UTF-8
# Inside a test run started without a DISPLAY, the X server of the run's
# Wine session (wine-session.sh), while it lives.
if [ -z "$DISPLAY" ] && [ -f "$prefix/session-x" ]; then
  read -r session_display session_pid <"$prefix/session-x"
  if kill -0 "$session_pid" 2>/dev/null; then export DISPLAY="$session_display"; fi
fi
if [ -z "$DISPLAY" ]; then
  exec timeout -k 10 "${QZ_WINE_TIMEOUT:-300}" xvfb-run -a -s "-screen 0 1280x1024x24" wine "$@"
fi
exec timeout -k 10 "${QZ_WINE_TIMEOUT:-300}" wine "$@"
