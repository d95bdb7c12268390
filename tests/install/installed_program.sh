#!/usr/bin/env bash
# An installed copy keeps its database and favourites in the user's data
# folder (or in STREVOLIST_DATA_DIR), and a copy run from a folder of its own
# keeps them where it always did. The install goes to the prefix the build was
# made for, covered by an empty temporary file system inside a mount
# namespace of its own, so the machine is never changed. Exits 77 (skipped)
# where no such namespace can be made.
#   installed_program.sh <build folder> <install prefix> <built program>
set -euo pipefail
build=$(realpath "$1")
prefix=$2
program=$(realpath "$3")
id=org.strevolist.StrevoList

fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts a program offscreen, as a user with the given home, in the given
# folder; it prints its status lines and ends by itself.
start() {
  local cwd=$1 home=$2 exe=$3
  shift 3
  (cd "$cwd" && env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u STREVOLIST_DATA_DIR -u DISPLAY HOME="$home" \
    QT_QPA_PLATFORM=offscreen STREVOLIST_QUIT_AFTER_START=1 "$@" "$exe")
}
counted='게임 이름을 읽어왔습니다.'

if [[ ${4:-} == --inside ]]; then
  work=$5
  cd "$work"
  mount -t tmpfs tmpfs "$prefix"
  cmake --install "$build" >/dev/null
  exe=$prefix/bin/strevolist
  [[ -x $exe ]] || fail "no program in $prefix/bin"

  desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop entry"
  appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null || fail "metainfo"
  [[ -s $prefix/share/icons/hicolor/scalable/apps/$id.svg ]] || fail "no icon"

  mkdir home cwd
  mkdir -m 700 run
  data=$work/home/.local/share/StrevoList
  # The engine's lock folder is the user's own, not the machine's /tmp/firebird.
  out=$(start cwd "$work/home" "$exe" FIREBIRD_LOCK= XDG_RUNTIME_DIR="$work/run")
  [[ -d run/firebird ]] || fail "the engine's lock folder is not the user's own"
  grep -qxF "> 데이터 폴더: $data" <<<"$out" || fail "first start names no data folder: $out"
  grep -q "$counted" <<<"$out" || fail "first start: $out"
  [[ -f $data/strevogamelistn.fdb && -f $data/strevogamefav.db ]] || fail "nothing in $data"
  [[ -z $(ls -A cwd) && ! -e $prefix/bin/strevogamelistn.fdb ]] || fail "files outside the data folder"

  # Again, through the menu entry's command: the same files, no new line.
  command=$(sed -n 's/^Exec=//p' "$prefix/share/applications/$id.desktop")
  out=$(PATH=$prefix/bin:$PATH start cwd "$work/home" "$command")
  grep -q "데이터 폴더" <<<"$out" && fail "second start names the data folder again"
  grep -q "$counted" <<<"$out" || fail "second start: $out"

  mkdir home2 chosen
  out=$(start cwd "$work/home2" "$exe" STREVOLIST_DATA_DIR="$work/chosen")
  grep -qxF "> 데이터 폴더: $work/chosen" <<<"$out" || fail "chosen folder not named: $out"
  [[ -f chosen/strevogamelistn.fdb && -f chosen/strevogamefav.db ]] || fail "nothing in the chosen folder"
  [[ -z $(ls -A home2) ]] || fail "the chosen folder did not win"
  echo "installed: ok"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Portable: a copy in a folder of its own, run from another folder.
mkdir "$work/portable" "$work/pcwd" "$work/phome"
cp "$program" "$work/portable/"
out=$(start "$work/pcwd" "$work/phome" "$work/portable/strevolist")
grep -q "데이터 폴더" <<<"$out" && fail "a portable copy named a data folder"
[[ -f $work/portable/strevogamelistn.fdb && -f $work/pcwd/strevogamefav.db ]] || fail "portable files misplaced"
[[ -z $(ls -A "$work/phome") ]] || fail "a portable copy wrote into its home"

# Asked for its version or help, it answers without any display.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version | grep -qE '^StrevoList [0-9]' ||
  fail "--version"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help | grep -q STREVOLIST_DATA_DIR || fail "--help"
echo "portable: ok"

[[ -d $prefix && $prefix != / && $prefix != /usr ]] || { echo "skipped: cannot cover the prefix $prefix"; exit 77; }
unshare --mount true 2>/dev/null || { echo "skipped: no mount namespace can be made here"; exit 77; }
# unshare makes the new namespace's mounts private, so the cover ends with it.
unshare --mount "$0" "$1" "$2" "$3" --inside "$work"
