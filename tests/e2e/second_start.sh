#!/usr/bin/env bash
# Starts the built program twice for the same database, on a virtual display
# with a window manager: the second start, through a link to the program's
# folder, brings the minimised window back to the front and ends at once with
# status 0, touching no file. A program killed outright leaves a lock that
# does not hold back the next start, and one that does not answer is named
# in a box. A start the rule cannot see (another
# user's runtime folder, so another engine) is told the file is in use, not
# that it may be damaged.
set -euo pipefail
command -v openbox >/dev/null || { echo "openbox is missing: run scripts/install-deps" >&2; exit 1; }
program=$1
work=$(mktemp -d)
trap 'pkill -9 -f "$work/" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/prog" "$work/cwd" "$work/home" "$work/run" "$work/other-run"
chmod 700 "$work/run" "$work/other-run"
cp "$program" "$work/prog/"
ln -s "$work/prog" "$work/link"

cat > "$work/inner.sh" <<INNER
set -euo pipefail
# A window manager that minimises and tells the active window, ready before the first window.
openbox >/dev/null 2>&1 &
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb
unset XDG_CONFIG_HOME  # the settings file of the test's own home
cd "$work/cwd"
fail() { echo "FAIL: \$*"; for f in "$work"/*.log; do echo "--- \$f"; cat "\$f"; done; exit 1; }
title="Strevo 게임 이름 리스트"
# Polls a condition ten times a second, at most 20 s.
until_true() { for _ in \$(seq 200); do eval "\$1" && return 0; sleep 0.1; done; return 1; }
shown() { xdotool search --onlyvisible --name "\$title" 2>/dev/null | grep -qx "\$1"; }
files() { find "$work/prog" "$work/cwd" "$work/home" -printf '%p %s %T@\n' | sort; }
until_true 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' || fail "window manager did not start"

"$work/prog/strevolist" > "$work/first.log" 2>&1 &
first=\$!
wid=\$(timeout 60 xdotool search --sync --onlyvisible --name "\$title" | head -1)
xdotool windowminimize --sync "\$wid"
before=\$(files)

# The same database through a link: the running window comes back, nothing else happens.
rc=0
timeout 20 "$work/link/strevolist" > "$work/second.log" 2>&1 || rc=\$?
[[ \$rc == 0 ]] || fail "second start ended with \$rc"
[[ ! -s "$work/second.log" ]] || fail "second start said something"
[[ "\$(files)" == "\$before" ]] || fail "second start touched files"
until_true 'shown \$wid && [[ \$(xdotool getactivewindow 2>/dev/null) == \$wid ]]' || fail "first window not back in front"
kill -0 \$first || fail "first program ended"

# Killed outright: its lock is left behind, and the next start goes ahead all the same.
kill -9 \$first
wait \$first 2>/dev/null || true
ls "$work/run"/strevolist-*.lock >/dev/null || fail "no lock left by the killed program"
"$work/prog/strevolist" > "$work/third.log" 2>&1 &
third=\$!
timeout 30 xdotool search --sync --onlyvisible --name "\$title" >/dev/null || fail "start after a kill did not show its window"

# A running program that does not answer (stopped here) is not left without a word.
kill -STOP \$third
rc=0
timeout 40 "$work/prog/strevolist" > "$work/stopped.log" 2>&1 &
fourth=\$!
timeout 30 xdotool search --sync --onlyvisible --name "^StrevoList\$" >/dev/null || fail "no box for a program that does not answer"
# The box may be mapped again while it settles: Return goes to whichever is there now, until the start ends.
until_true 'for box in \$(xdotool search --onlyvisible --name "^StrevoList\$" 2>/dev/null); do xdotool windowactivate --sync "\$box" key Return 2>/dev/null; done; ! kill -0 \$fourth 2>/dev/null' ||
  fail "the start beside a program that does not answer did not end"
wait \$fourth || rc=\$?
kill -CONT \$third
[[ \$rc == 1 ]] || fail "a start beside a program that does not answer ended with \$rc"
grep -qx "StrevoList: 이미 실행 중인 StrevoList가 응답하지 않습니다. 잠시 뒤 다시 시작하거나, 그 프로그램을 끝낸 뒤 다시 시작하세요." "$work/stopped.log" ||
  fail "wrong words for a program that does not answer"

# Another runtime folder cannot see the running program: the engine's lock says no.
XDG_RUNTIME_DIR="$work/other-run" "$work/prog/strevolist" > "$work/other.log" 2>&1 &
other=\$!
until_true 'grep -q "^StrevoList: " "$work/other.log"' || fail "no error from a start beside another engine"
kill -9 \$other
wait \$other 2>/dev/null || true
grep -q "^StrevoList: 데이터베이스 파일을 다른 프로그램이 쓰고 있습니다. 그 프로그램을 닫은 뒤 다시 시작하세요.\$" "$work/other.log" ||
  fail "wrong error for a database in use"
! grep -q "손상" "$work/other.log" || fail "a database in use called damaged"

kill -TERM \$third
wait \$third || fail "third start did not end in order"
INNER
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/inner.sh"
echo "second start: the running window came to the front; a stale lock and another engine handled"
