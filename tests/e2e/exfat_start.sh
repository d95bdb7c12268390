#!/usr/bin/env bash
# The portable program on a real exFAT volume, as on a USB stick: no hard
# links, no modes. The first start makes the database beside the program and
# the favourites in the current folder; a second start opens that database.
# The file-placing unit tests run on the volume too. Exits 77 (skipped) where
# the machine cannot mount one: it needs root, /dev/fuse, a loop device,
# exfatprogs and exfat-fuse.
set -euo pipefail
program=$1
unit_tests=$2

skip() { echo "skipped: $*"; exit 77; }
[[ $(id -u) == 0 ]] || skip "mounting an exFAT image needs root"
[[ -c /dev/fuse ]] || skip "no /dev/fuse"
for tool in mkfs.exfat mount.exfat-fuse losetup; do
  command -v "$tool" >/dev/null || skip "no $tool (packages exfatprogs, exfat-fuse)"
done

work=$(mktemp -d)
mnt=$work/mnt
loop=""
mounted=0
# The last files closed reach the volume's daemon a moment later: until then
# the volume is busy. What the test found stands whatever the cleanup meets.
cleanup() {
  local i
  if ((mounted)); then
    for ((i = 0; i < 50; i++)); do
      { umount "$mnt" 2>/dev/null || fusermount -u "$mnt" 2>/dev/null; } && { mounted=0; break; }
      sleep 0.1
    done
    ((mounted == 0)) || fusermount -uz "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true
  fi
  if [[ -n $loop ]]; then losetup -d "$loop" 2>/dev/null || true; fi
  rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT

truncate -s 64M "$work/exfat.img"
mkfs.exfat "$work/exfat.img" >/dev/null
# exfat-fuse wants a block device, not an image file.
loop=$(losetup -f --show "$work/exfat.img" 2>/dev/null) || skip "no free loop device"
mkdir "$mnt"
mount.exfat-fuse "$loop" "$mnt" >"$work/mount.log" 2>&1 || skip "cannot mount exFAT: $(head -1 "$work/mount.log")"
mounted=1

mkdir -p "$mnt/prog" "$mnt/cwd" "$mnt/unit" "$work/home" "$work/run"
chmod 700 "$work/run"
cp "$program" "$mnt/prog/"

# An environment of its own, so that nothing of the machine's is touched.
own_env=(env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8
  FIREBIRD_LOCK="$work/run/firebird" ${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS})
start() {
  (cd "$mnt/cwd" && "${own_env[@]}" STREVOLIST_QUIT_AFTER_START=1 QT_QPA_PLATFORM=offscreen \
    QT_LOGGING_RULES="strevolist.warning=true" timeout 120 "$mnt/prog/strevolist" 2>>"$work/stderr.log")
}

failed=0
fail() { echo "FAIL: $*"; failed=1; }
end_if_failed() { if ((failed)); then cat "$work/stderr.log"; exit 1; fi; }

first=$(start) || fail "first start ended with $?"
[[ -f $mnt/prog/strevogamelistn.fdb ]] || fail "no database beside the program"
[[ ! -e $mnt/prog/strevogamelistn.fdb.tmp ]] || fail "the database's .tmp is left"
[[ "$first" == *"> 0 게임 이름을 읽어왔습니다."* ]] || fail "first start: $first"
fav_size=$(stat -c %s "$mnt/cwd/strevogamefav.db" 2>/dev/null || echo none)
[[ "$fav_size" == 86 ]] || fail "favourites file size $fav_size"
end_if_failed

# One title put in between shows that the second start opens the same database.
printf "insert into STREVOGDB (NAME, DESC) values ('Chess', 'chess');\ncommit;\n" |
  "${own_env[@]}" isql-fb -q -user SYSDBA -password plumbtart "$mnt/prog/strevogamelistn.fdb"
second=$(start) || fail "second start ended with $?"
[[ "$second" == *"> 1 게임 이름을 읽어왔습니다."* ]] || fail "second start: $second"
[[ "$second" != *"> 즐겨찾기"* ]] || fail "second start set the favourites aside: $second"
! grep -q "favourites" "$work/stderr.log" || fail "favourites not saved: $(grep favourites "$work/stderr.log")"
leftovers=$(find "$mnt/prog" "$mnt/cwd" -name '*.tmp*')
[[ -z $leftovers ]] || fail "temporary files left: $leftovers"

TMPDIR="$mnt/unit" "$unit_tests" --gtest_filter='PlaceFile.*' >"$work/unit.log" 2>&1 ||
  { cat "$work/unit.log"; fail "placing files on exFAT"; }

end_if_failed
echo "exFAT: the program starts twice from the volume, its database and favourites made in place"
