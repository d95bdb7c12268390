#!/usr/bin/env bash
# Runs the built program itself, copied into a temporary folder, on a virtual
# display against the local TLS server: first start with an older list file,
# a click on the fetch button and one SIGTERM; a second start whose download
# waits for a page that never comes, ended by one SIGHUP; then a look into
# the database and the favourites file they left.
set -euo pipefail
unset https_proxy HTTPS_PROXY all_proxy ALL_PROXY  # the tests' server is local
program=$1
tool=$2
work=$(mktemp -d)
server_pid=""
trap '[[ -n $server_pid ]] && kill $server_pid 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/prog" "$work/cwd" "$work/srv"
export XDG_CONFIG_HOME="$work/config"  # never the user's own settings file
cp "$program" "$work/prog/"

cat > "$work/srv/page-0.json" <<'JSON'
{"_total": 150, "top": [{"game": {"name": "Zelda"}}, {"game": {"name": "Chess"}}]}
JSON
cat > "$work/srv/page-100.json" <<'JSON'
{"_total": 150, "top": [{"game": {"name": "스타크래프트"}}]}
JSON
"$tool" write-list "$work/cwd/strevogamelist.db" "Chess" "체스" "Go" "바둑"

"$tool" serve "$work/srv" &
server_pid=$!
for _ in $(seq 100); do [[ -s "$work/srv/port" ]] && break; sleep 0.1; done
port=$(cat "$work/srv/port")

cat > "$work/inner.sh" <<INNER
set -euo pipefail
cd "$work/cwd"
export STREVOLIST_API_HOST=localhost STREVOLIST_API_PORT=$port STREVOLIST_CA_FILE="$work/srv/ca.pem"

# Waits for a line in the server's list of asked offsets, at most 60 s.
asked() { for _ in \$(seq 600); do grep -qx "\$1" "$work/srv/asked" 2>/dev/null && return 0; sleep 0.1; done; return 1; }
# Waits for the program to end, at most 20 s; its exit code.
ended() { for _ in \$(seq 200); do kill -0 \$1 2>/dev/null || { wait \$1; return; }; sleep 0.1; done; echo "still running" >&2; return 1; }
fetch() {
  wid=\$(timeout 60 xdotool search --sync --onlyvisible --name "Strevo 게임 이름 리스트" | head -1)
  # The fetch button: left 6, top 265, 227 x 25 in the client area.
  xdotool mousemove --window "\$wid" 119 277 click 1
}

# First start: the older list is imported, a whole download, then one SIGTERM.
"$work/prog/strevolist" > "$work/program.log" 2>&1 &
pid=\$!
fetch
asked 100
sleep 1  # the last page's one title
kill -TERM \$pid
ended \$pid

# The second page never comes: one SIGHUP ends the program while it waits.
touch "$work/srv/page-100.stall"
rm -f "$work/srv/asked"
"$work/prog/strevolist" >> "$work/program.log" 2>&1 &
pid=\$!
fetch
asked 100
kill -HUP \$pid
ended \$pid
INNER
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/inner.sh" || { cat "$work/program.log"; exit 1; }

# The start-up benchmark's switch: the status log printed, then the program ends.
quit_log=$(cd "$work/cwd" && STREVOLIST_QUIT_AFTER_START=1 QT_QPA_PLATFORM=offscreen timeout 60 "$work/prog/strevolist")

names=$(printf 'set list on;\nselect cast(list(NAME, %s) as varchar(2000)) as NAMES from (select NAME from STREVOGDB order by ID);\n' "'|'" |
  isql-fb -q -user SYSDBA -password plumbtart "$work/prog/strevogamelistn.fdb" | sed -n 's/^NAMES *//p')
echo "stored: $names"
fav_size=$(stat -c %s "$work/cwd/strevogamefav.db")
failed=0
[[ "$names" == "Chess|Go|Zelda|스타크래프트" ]] || { echo "FAIL: stored titles"; failed=1; }
[[ "$fav_size" == 86 ]] || { echo "FAIL: favourites file size $fav_size"; failed=1; }
[[ "$quit_log" == *"> 4 게임 이름을 읽어왔습니다."* ]] || { echo "FAIL: quit after start: $quit_log"; failed=1; }
[[ ! -e "$work/cwd/strevogamelistn.fdb" ]] || { echo "FAIL: database in the current folder"; failed=1; }
if ((failed)); then cat "$work/program.log"; exit 1; fi
echo "end-to-end: import, download and shutdown as expected"
