#!/usr/bin/env bash
# Builds the Debian package with scripts/package into the given folder and
# checks its control fields and contents.
#   package_contents.sh <source folder> <package build folder>
set -euo pipefail
root=$(realpath "$1")
out=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

deb=$("$root/scripts/package" "$out" | tail -n 1)
[[ -f $deb ]] || fail "no package"
[[ $(dpkg-deb -f "$deb" Package) == strevolist ]] || fail "package name"
[[ $(dpkg-deb -f "$deb" Architecture) == "$(dpkg --print-architecture)" ]] || fail "architecture"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for p in libfbclient2 firebird3.0-server-core ca-certificates libqt6core6 libqt6gui6 libqt6widgets6 libcurl4 libc6; do
  grep -qE "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p"
done

contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/strevolist ./usr/share/applications/org.strevolist.StrevoList.desktop \
  ./usr/share/icons/hicolor/scalable/apps/org.strevolist.StrevoList.svg \
  ./usr/share/metainfo/org.strevolist.StrevoList.metainfo.xml; do
  grep -q " $f\$" <<<"$contents" || fail "package lacks $f"
done
grep -qE '^-rwxr-xr-x root/root .* \./usr/bin/strevolist$' <<<"$contents" || fail "program mode or owner"

# The packaged program was built for /usr: that is where it counts as installed.
x=$(mktemp -d)
trap 'rm -rf "$x"' EXIT
dpkg-deb -x "$deb" "$x"
grep -qaF /usr/bin "$x/usr/bin/strevolist" || fail "not built for /usr"
env -u DISPLAY -u QT_QPA_PLATFORM "$x/usr/bin/strevolist" --version | grep -qE '^StrevoList [0-9]' || fail "--version"
echo "package: ok ($deb)"
