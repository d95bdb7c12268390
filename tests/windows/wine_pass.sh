#!/usr/bin/env bash
# Runs the Windows build under Wine, on a virtual display with one new Wine
# prefix, and drives its window from outside as a user would:
#   wine_pass.sh BUILD_WINDOWS LINUX_BUILD
# BUILD_WINDOWS holds what scripts/windows/build made (the portable folder and
# the installer); LINUX_BUILD the Linux build, for the tests' TLS server
# (tests/e2e/fixture_tool) and the Linux program. It needs what
# "scripts/install-deps windows" installs. The screenshot and, on a failure,
# the program's logs are kept in BUILD_WINDOWS/wine-pass/.
#
# Wine runs in a Korean locale, so that the system code page is Korean
# Windows' own (949); in Wine's usual one (1252) no file name with Hangul can
# reach the database engine, which takes file names in that code page.
set -euo pipefail
unset https_proxy HTTPS_PROXY all_proxy ALL_PROXY  # the tests' server is local
winbuild=$(cd "$1" && pwd)
linuxbuild=$(cd "$2" && pwd)
title="Strevo 게임 이름 리스트"
setup=$(echo "$winbuild"/StrevoList-*-setup.exe)
[[ -f $setup ]] || { echo "wine pass: no single installer in $winbuild" >&2; exit 1; }
portable_src=${setup%-setup.exe}
art=$winbuild/wine-pass
rm -rf "$art" && mkdir -p "$art"
work=$(mktemp -d)
srv="$work/인증서"  # the server's pages and certificates; the CA file's path holds Hangul too
mkdir -p "$work/logs" "$srv"
pids=()

cleanup() {
  WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# To standard error, which a check's output taken in a variable leaves alone.
fail() {
  {
    echo "wine pass: FAIL: $*"
    cp "$work"/logs/* "$art/" 2>/dev/null || true
    for f in "$work"/logs/*; do [[ -s $f ]] && { echo "--- $(basename "$f")"; tail -n 20 "$f"; }; done
  } >&2
  exit 1
}

# Polls a condition ten times a second, at most 60 s.
until_true() {
  local i
  for ((i = 0; i < 600; i++)); do eval "$1" && return 0; sleep 0.1; done
  return 1
}

# --- the machinery: display, locale, prefix, server --------------------------

start_display() {
  exec 3> "$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp > "$work/logs/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  until_true '[[ -s $work/display ]]' || fail "no virtual display"
  export DISPLAY=:$(cat "$work/display")
}

korean_locale() {
  if locale -a | grep -qix 'ko_KR.utf8'; then return; fi
  mkdir -p "$work/locale"
  localedef -i ko_KR -f UTF-8 "$work/locale/ko_KR.UTF-8" > "$work/logs/localedef.log" 2>&1 ||
    [[ -f $work/locale/ko_KR.UTF-8/LC_CTYPE ]] || fail "cannot make the ko_KR.UTF-8 locale (package locales)"
  export LOCPATH=$work/locale
}

start_prefix() {
  export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineboot -i > "$work/logs/wineboot.log" 2>&1 || fail "wineboot"
}

# Wine and the Windows programs under it, in the Korean locale.
win() { LC_ALL=ko_KR.UTF-8 wine "$@"; }

winpath() { printf 'Z:%s' "${1//\//\\}"; }

# The top-games list, two pages, with viewers and channels. RSA keys: Wine's
# certificate check fails every ECDSA signature.
start_server() {
  cat > "$srv/page-0.json" <<'JSON'
{"_total": 150, "top": [{"viewers": 5000, "channels": 40, "game": {"name": "카카오톡"}},
 {"viewers": 3000, "channels": 25, "game": {"name": "The Legend of Zelda"}}]}
JSON
  cat > "$srv/page-100.json" <<'JSON'
{"_total": 150, "top": [{"viewers": 1000, "channels": 8, "game": {"name": "레드 데드 리뎀션"}}]}
JSON
  "$linuxbuild/tests/e2e/fixture_tool" serve "$srv" rsa > "$work/logs/server.log" 2>&1 &
  pids+=($!)
  until_true '[[ -s $srv/port ]]' || fail "the tests' server did not start"
  api=(STREVOLIST_API_HOST=localhost "STREVOLIST_API_PORT=$(cat "$srv/port")"
       "STREVOLIST_CA_FILE=$(winpath "$srv/ca.pem")")
}

# --- the program and its window -----------------------------------------------

# Starts StrevoList.exe of folder $1 in folder $2 with the variables after them; sets pid.
start_program() {
  local exe=$1 cwd=$2 log=$work/logs/start-$((++starts)).log
  shift 2
  (cd "$cwd" && exec env "$@" LC_ALL=ko_KR.UTF-8 wine "$exe/StrevoList.exe") > "$log" 2>&1 &
  pid=$!
}

# Starts it so that it prints its status log and ends; the output.
quit_after_start() {
  local exe=$1 cwd=$2
  shift 2
  (cd "$cwd" && env "$@" STREVOLIST_QUIT_AFTER_START=1 LC_ALL=ko_KR.UTF-8 timeout 60 wine "$exe/StrevoList.exe" |
    tr -d '\r') 2>> "$work/logs/quit-after-start.log"
}

# Waits for the main window and gives it the keyboard; sets wid.
find_window() {
  wid=$(timeout 60 xdotool search --sync --onlyvisible --name "^$title\$" | head -1) || true
  [[ -n $wid ]] || fail "no window: $1"
  timeout 10 xdotool windowfocus --sync "$wid" || fail "the window did not take the keyboard: $1"
}

# Closes the window as its close button does (WM_CLOSE) and waits for the end.
close_program() {
  win taskkill /IM StrevoList.exe > /dev/null
  until_true '! kill -0 $pid 2>/dev/null' || fail "the program did not end after WM_CLOSE"
  wait "$pid" || fail "the program ended with status $?"
}

# The clipboard's text once it is no longer the mark left there before.
clip_mark() { mark=mark-$RANDOM; printf %s "$mark" | xclip -selection clipboard; }
clip_read() {
  local i
  for ((i = 0; i < 100; i++)); do
    [[ $(xclip -o -selection clipboard 2>/dev/null) != "$mark" ]] && { xclip -o -selection clipboard; return; }
    sleep 0.1
  done
  fail "nothing came to the clipboard"
}

# The status log, copied out of its box.
status_log() {
  clip_mark
  xdotool mousemove --window "$wid" 280 450 click 1 key ctrl+a ctrl+c
  clip_read
}

# Waits for a line in the status log, at most half a minute.
wait_log() {
  local i
  local log
  for ((i = 0; i < 60; i++)); do
    log=$(status_log) || fail "the status log could not be copied"  # a dead clipboard ends the pass at once
    [[ $log == *"$1"* ]] && return 0
    sleep 0.5
  done
  fail "no \"$1\" in the status log: $(status_log)"
}

# Pastes $1 into the search box, as Hangul is typed in by no key of xdotool's,
# checks it by copying it back (Wine may not have seen the clipboard change yet), then Enter.
search() {
  local i
  for ((i = 0; i < 5; i++)); do
    printf %s "$1" | xclip -selection clipboard
    xdotool key ctrl+f ctrl+a ctrl+v
    clip_mark
    xdotool key ctrl+a ctrl+c
    local got
    got=$(clip_read) || fail "the search box could not be copied"
    [[ $got == "$1" ]] && { xdotool key Return; return; }
  done
  fail "the search box did not take \"$1\""
}

# The highlighted row's title, as the copy button (Alt+C) puts it on the clipboard.
current_title() {
  clip_mark
  xdotool key alt+c
  clip_read
}

fav_bytes() { echo $((82 + 611 * $1 + 4)); }  # the favourites file holding $1 rows

isql() { isql-fb -q -user SYSDBA -password plumbtart "$1" | sed -n "s/^$2 *//p"; }

# --- the checks -----------------------------------------------------------------

# A first start in a portable folder under a Hangul name makes the database beside the program.
first_start() {
  prog="$work/게임 목록/$(basename "$portable_src")"
  mkdir -p "$(dirname "$prog")"
  cp -r "$portable_src" "$prog"
  start_program "$prog" "$prog" "${api[@]}"
  find_window "first start"
  wait_log "> 0 게임 이름을 읽어왔습니다."
  [[ -f $prog/strevogamelistn.fdb && ! -e $prog/strevogamelistn.fdb.tmp ]] || fail "no database beside the program"
}

# A download from the tests' server adds the titles and their figures.
download() {
  xdotool mousemove --window "$wid" 119 277 click 1  # 게임 명칭 가져오기
  wait_log "> 시청자 기록: 게임 3개"
}

# A search and the initial-consonant searches find them; each case moves the highlighted row.
searches() {
  local cases=("ㄹㄷㄷ|레드 데드 리뎀션" "zelda|The Legend of Zelda" "ㅋㅋㅇㅌ|카카오톡") c
  for c in "${cases[@]}"; do
    search "${c%%|*}"
    local got
    got=$(current_title)
    [[ $got == "${c#*|}" ]] || fail "search \"${c%%|*}\" highlighted \"$got\", not \"${c#*|}\""
  done
}

# F4 charts the highlighted title's figures with Qt Charts; Escape closes it.
chart() {
  local chart_wid
  xdotool key F4
  chart_wid=$(timeout 30 xdotool search --sync --onlyvisible --name "^시청자 추이 - 카카오톡\$" | head -1) || true
  [[ -n $chart_wid ]] || fail "no chart window for 카카오톡"
  import -window root "$art/chart.png"
  xdotool windowfocus --sync "$chart_wid" key Escape
  until_true '! xdotool search --onlyvisible --name "^시청자 추이" > /dev/null' || fail "the chart did not close on Escape"
  timeout 10 xdotool windowfocus --sync "$wid" || fail "the main window did not take the keyboard back"
}

# The found row becomes a favourite: "즐찾 추가", the game list menu's sixth command.
favourite() {
  local windows
  windows=$(xdotool search --onlyvisible --classname 'strevolist.exe' | wc -l)
  xdotool mousemove --window "$wid" 100 120 click 3
  until_true '(($(xdotool search --onlyvisible --classname strevolist.exe | wc -l) > windows))' || fail "no menu"
  xdotool key Down Down Down Down Down Down Return
  fav=$prog/strevogamefav.db
  until_true '[[ $(stat -c %s "$fav" 2>/dev/null) == $(fav_bytes 1) ]]' || fail "favourites file of $(stat -c %s "$fav" 2>/dev/null) bytes"
}

# The window with Hangul drawn, kept to be looked at.
screenshot() { import -window root "$art/window.png"; }

# After a normal close: the favourites written once more, the titles and their figures in the database.
close_and_look() {
  local before
  before=$(stat -c %i "$fav")
  close_program
  [[ $(stat -c %i "$fav") != "$before" && $(stat -c %s "$fav") == $(fav_bytes 1) ]] ||
    fail "the favourites were not written at the end"
  local names figures
  names=$(printf 'set list on;\nselect cast(list(NAME, %s) as varchar(2000)) as NAMES from (select NAME from STREVOGDB order by ID);\n' "'|'" |
    isql "$prog/strevogamelistn.fdb" NAMES)
  [[ $names == "카카오톡|The Legend of Zelda|레드 데드 리뎀션" ]] || fail "stored titles: $names"
  figures=$(printf "set list on;\nselect cast(list(NAME || ':' || VIEWERS || '/' || CHANNELS, '|') as varchar(2000)) as FIGURES from (select NAME, VIEWERS, CHANNELS from STREVOLIST_VIEWER_RECORDS order by RANK);\n" |
    isql "$prog/strevogamelistn.fdb" FIGURES)
  [[ $figures == "카카오톡:5000/40|The Legend of Zelda:3000/25|레드 데드 리뎀션:1000/8" ]] || fail "stored figures: $figures"
}

# A second start opens the same database and loads the favourite: it shows, and is saved back unchanged.
second_start() {
  cp "$fav" "$work/fav.before"
  local out
  out=$(quit_after_start "$prog" "$prog") || fail "second start ended with status $?: $out"
  [[ $out == *"> 3 게임 이름을 읽어왔습니다."* ]] || fail "second start: $out"
  cmp -s "$fav" "$work/fav.before" || fail "the favourites changed at a second start"
  start_program "$prog" "$prog"
  find_window "second start"
  wait_log "> 3 게임 이름을 읽어왔습니다."
  xdotool mousemove --window "$wid" 100 330 click 1  # the favourites' first row
  local got
  got=$(current_title)
  [[ $got == "카카오톡" ]] || fail "the favourite shown is \"$got\""
}

# Killed outright, the program leaves its lock; the next start comes up all the same.
killed() {
  kill -9 "$pid"
  wait "$pid" 2>/dev/null || true
  ls "$WINEPREFIX"/drive_c/users/*/AppData/Local/StrevoList/strevolist-*.lock > /dev/null 2>&1 ||
    fail "no lock left by the killed program"
  until_true '! xdotool search --onlyvisible --name "^$title\$" > /dev/null' || fail "the killed window stayed"
  start_program "$prog" "$prog"
  find_window "start after a kill"
  wait_log "> 3 게임 이름을 읽어왔습니다."
  close_program
}

# A database made by the Linux program, in a folder with a Hangul name, opens on Windows.
linux_database() {
  local dir="$work/리눅스 목록"
  mkdir -p "$dir/prog" "$dir/cwd" "$dir/run"
  chmod 700 "$dir/run"
  cp "$linuxbuild/app/strevolist" "$dir/prog/"
  "$linuxbuild/tests/e2e/fixture_tool" write-list "$dir/cwd/strevogamelist.db" "Chess" "체스" "Go" "바둑" "스타크래프트" ""
  (cd "$dir/cwd" && XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/run STREVOLIST_QUIT_AFTER_START=1 \
    QT_QPA_PLATFORM=offscreen timeout 60 "$dir/prog/strevolist") > "$work/logs/linux.log" 2>&1 ||
    fail "the Linux program did not start"
  [[ -f $dir/prog/strevogamelistn.fdb ]] || fail "the Linux program made no database"
  local out
  out=$(quit_after_start "$prog" "$dir/cwd" "STREVOLIST_DATABASE=$(winpath "$dir/prog/strevogamelistn.fdb")") ||
    fail "the start on the Linux database ended with status $?: $out"
  [[ $out == *"> 3 게임 이름을 읽어왔습니다."* ]] || fail "Linux database on Windows: $out"
}

# On a Windows set to another language (code page 1252, no Hangul) the folder
# with a Hangul name works all the same: the program's own code page is UTF-8.
# A FIREBIRD variable left by another program's Firebird does not lead the engine astray.
other_code_page() {
  local out
  out=$(cd "$prog" && FIREBIRD='C:\Program Files\Firebird\Firebird_2_5' STREVOLIST_QUIT_AFTER_START=1 LC_ALL=C.UTF-8 \
    timeout 60 wine "$prog/StrevoList.exe" | tr -d '\r') ||
    fail "the start in code page 1252 ended with status $?: $out"
  [[ $out == *"> 3 게임 이름을 읽어왔습니다."* ]] || fail "code page 1252: $out"
}

# A silent install; the installed program keeps its data in %APPDATA%\StrevoList,
# and the uninstaller removes the program's files and leaves the data.
installer() {
  win "$setup" /S || fail "the installer ended with status $?"
  local key hive location all
  for hive in HKCU HKLM; do
    key="$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\StrevoList"
    location=$({ win reg query "$key" /v InstallLocation 2>/dev/null || true; } | tr -d '\r' |
      sed -n 's/^ *InstallLocation *REG_SZ *//p')
    [[ -n $location ]] && break
  done
  [[ -n $location ]] || fail "no uninstall key"
  local inst
  inst=$(winepath -u "$location")
  all=$(sed -n 's/^AllUsers=//p' "$inst/StrevoList.installed" | tr -d '\r')
  case $hive$all in
    HKLM1) [[ $location == 'C:\Program Files\StrevoList' ]] ;;
    HKCU0) [[ $location == *'\AppData\Local\Programs\StrevoList' ]] ;;
    *) false ;;
  esac || fail "installed into $location, $hive, AllUsers=$all"
  local data out
  data=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Roaming)/StrevoList
  mkdir -p "$work/elsewhere"
  out=$(quit_after_start "$inst" "$work/elsewhere") || fail "the installed program ended with status $?: $out"
  [[ $out == *"> 데이터 폴더: "*'\AppData\Roaming\StrevoList'* && $out == *"> 0 게임 이름을 읽어왔습니다."* ]] ||
    fail "installed start: $out"
  [[ -f $data/strevogamelistn.fdb && ! -e $inst/strevogamelistn.fdb ]] || fail "the installed program's database is not in %APPDATA%"
  local link
  link=$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/Strevo 게임 이름 리스트.lnk' | head -1)
  [[ -n $link ]] || fail "no Start-menu entry"
  win "$location\\uninstall.exe" /S || fail "the uninstaller ended with status $?"
  wineserver -w  # it runs again from %TEMP% and ends there
  [[ ! -e $inst ]] || fail "left in the program folder: $(ls -A "$inst")"
  [[ -f $data/strevogamelistn.fdb ]] || fail "the uninstaller removed the data"
  [[ ! -e $link ]] || fail "the uninstaller left the Start-menu entry"
}

# --- the test programs ----------------------------------------------------------

# Every test program of the Windows build, when it was built with them, by
# CTest through tests/windows/wine_run.sh; the shared-list cases use servers
# that the Linux keeper starts, as a crew's Windows PCs use a Linux server.
# Prints what ran and each case skipped on Windows with its reason.
test_programs() {
  [[ -f $winbuild/tests/CTestTestfile.cmake ]] || { echo "wine pass: the Windows build has no tests"; return; }
  local keeper=$linuxbuild/tests/support/fb_server_keeper
  [[ -x $keeper ]] || fail "no $keeper"
  "$keeper" "$work/keeper-port" > "$work/logs/keeper.log" 2>&1 &
  pids+=($!)
  until_true '[[ -s $work/keeper-port ]]' || fail "the Firebird server keeper did not start"
  # One Wine server for all the programs, kept to the end: a server started
  # by a test would keep that test's output open through Wine's services.
  timeout 120 wineserver -w || { echo "wine pass: Wine's server had not ended after 120 s; ended now" >&2; wineserver -k || true; }
  wineserver -p
  win cmd /c exit < /dev/null > /dev/null 2>&1  # its services start now, with no test's output
  # A program that crashes ends at once, instead of waiting in Wine's debugger
  # with the engine's locks held against the other tests.
  win reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f > /dev/null 2>&1 || true
  # One program at a time: two Wine processes on the embedded engine at once
  # (one lock folder) now and then stall together, on Wine only. A stall
  # fails its test after 300 s, so the pass always ends with what it found.
  local log=$work/logs/ctest.log status=0
  STREVOLIST_TEST_FB_KEEPER=$(cat "$work/keeper-port") LC_ALL=ko_KR.UTF-8 \
    ctest --test-dir "$winbuild" -j "${STREVOLIST_WINE_JOBS:-1}" --timeout 300 --output-on-failure > "$log" 2>&1 ||
    status=$?
  wineserver -k  # the program's steps below wait for Wine's end
  local last=$winbuild/Testing/Temporary/LastTest.log
  if ((status != 0)); then
    grep -v '^ *[0-9]*/[0-9]* Test *#[0-9]*: .* Passed' "$log" | tail -n 150 >&2
    fail "test programs: ctest ended with status $status (whole output: $art/ctest.log)"
  fi
  local total skipped qt
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log")
  skipped=$(grep -c '(Skipped)$' "$log" || true)
  qt=$(cat "$winbuild"/wine-results/*.txt | tr -d '\r' |
    awk '/^Totals:/ { p += $2; s += $6 } END { printf "%d Qt Test cases passed, %d skipped", p, s }')
  echo "wine pass: test programs: $total tests, $((total - skipped)) passed, $skipped skipped; inside them $qt. Left out on Windows:"
  # A test's name, then each reason its output gives.
  awk '/^[0-9]+\/[0-9]+ Test: / { name = $3; next }
       /^Command:/ { next }
       /skipped (on Windows|under Wine): / {
         what = name
         if ($1 == "SKIP" || $1 == "QINFO") {  # the function, with its row
           what = $0
           sub(/^[A-Z]+ *: /, "", what)
           sub(/ skipped (on Windows|under Wine): .*/, "", what)
         }
         where = /skipped under Wine: / ? " (under Wine)" : ""
         sub(/.*skipped (on Windows|under Wine): /, "")
         print "  " what where ": " $0
       }' "$last" | tr -d '\r' | sort -u
  cp "$log" "$art/ctest.log"
}

start=$SECONDS
starts=0
start_display
korean_locale
start_prefix
test_programs
start_server
first_start
download
searches
chart
favourite
screenshot
close_and_look
second_start
killed
linux_database
other_code_page
installer
echo "wine pass: portable start, download, searches, chart, favourite, second start, start after a kill, Linux database, another code page, installer: all as expected in $((SECONDS - start)) s (screenshot $art/window.png)"
