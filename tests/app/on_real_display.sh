#!/usr/bin/env bash
# Runs one window test on a virtual X display with a window manager, so that
# windows are mapped the way they are on a desktop (a moment after show()).
set -euo pipefail
binary=$1
shift
inner='
  if command -v twm >/dev/null; then twm >/dev/null 2>&1 & sleep 0.5; fi
  QT_QPA_PLATFORM=xcb "$@"
'
exec xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$inner" run "$binary" "$@"
