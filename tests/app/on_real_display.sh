#!/usr/bin/env bash
# Runs one window test on a virtual X display with a window manager, so that
# windows are mapped the way they are on a desktop (a moment after show()).
set -euo pipefail
command -v twm >/dev/null || { echo "twm is missing: run scripts/install-deps" >&2; exit 1; }
binary=$1
shift
inner='
  twm >/dev/null 2>&1 &
  sleep 0.5  # twm sets up before the first window is mapped
  QT_QPA_PLATFORM=xcb "$@"
'
exec xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$inner" run "$binary" "$@"
