#!/usr/bin/env bash
# How CTest starts a test program of the Windows build: under Wine, in the
# prefix that tests/windows/wine_pass.sh made (WINEPREFIX), with the
# dependency set's DLL folders on Wine's search path.
#   wine_run.sh BUILD [--qt] PROGRAM.exe ARGS...
# --qt: a Qt Test program. Its output is written to a file, since Qt's
# standard output is lost under Wine when it is not a terminal, and shown
# afterwards; the files stay in BUILD/wine-results/.
set -uo pipefail
build=$1
shift
qt=0
[[ ${1:-} == --qt ]] && { qt=1; shift; }
[[ -n ${WINEPREFIX:-} && -d $WINEPREFIX ]] ||
  { echo "wine_run: WINEPREFIX names no Wine prefix; the Windows tests run from tests/windows/wine_pass.sh" >&2; exit 1; }
# shellcheck source=/dev/null
source "$build/wine-env"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
WINEPATH=
IFS=: read -ra folders <<< "$dll_folders"
for f in "${folders[@]}"; do WINEPATH+="${WINEPATH:+;}$(winpath "$f")"; done
QT_PLUGIN_PATH=$(winpath "$qt_plugins")
export WINEPATH
# Wine keeps the QT_ variables for the host's Qt; WINEQT_X reaches a Windows
# program as QT_X.
# Qt's own font folder is empty; the offscreen windows draw with the host's fonts.
[[ -z ${QT_QPA_FONTDIR:-} && -d /usr/share/fonts/truetype ]] && QT_QPA_FONTDIR=$(winpath /usr/share/fonts/truetype)
for v in QT_QPA_FONTDIR $(compgen -e | grep '^QT_'); do export "WINE$v=${!v:-}"; done
export STREVOLIST_FBCLIENT=${STREVOLIST_FBCLIENT:-$(winpath "$fbclient")}
program=$1
shift
if ((!qt)); then
  exec wine "$program" "$@"
fi
results=$build/wine-results
mkdir -p "$results"
out=$results/$(basename "$program" .exe).txt
rm -f "$out"
wine "$program" "$@" -o "$(winpath "$out"),txt" > /dev/null
status=$?
tr -d '\r' < "$out" 2> /dev/null || echo "wine_run: $program wrote no result file (status $status)"
exit $status
