#!/usr/bin/env bash
# Runs HttpsExchange.givenRootsReplaceTheSystemStore with a test authority as
# the system store: inside a mount namespace of its own, /etc/ssl/certs is
# covered by a temporary folder holding that authority (as the bundle and as
# a hashed file), so the machine's trust store is never touched. Exits 77
# (skipped) where no such namespace can be made.
set -euo pipefail
tests=$(realpath "$1")
test_name=HttpsExchange.givenRootsReplaceTheSystemStore
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/certs"
cd "$work"

ec=(-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes)
openssl req -x509 "${ec[@]}" -days 2 -subj "/CN=StrevoList System Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
  -keyout ca.key -out certs/system-test-ca.pem 2>/dev/null
openssl req "${ec[@]}" -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
  -keyout server.key -out server.csr 2>/dev/null
openssl x509 -req -in server.csr -CA certs/system-test-ca.pem -CAkey ca.key -days 2 \
  -copy_extensions copy -out server.pem 2>/dev/null
openssl rehash certs
cp certs/system-test-ca.pem certs/ca-certificates.crt

[[ -d /etc/ssl/certs ]] || { echo "skipped: no /etc/ssl/certs to cover"; exit 77; }
namespace=(unshare --mount)
if ! "${namespace[@]}" true 2>/dev/null; then
  namespace=(unshare --user --map-root-user --mount)
  "${namespace[@]}" true 2>/dev/null || { echo "skipped: no mount namespace can be made here"; exit 77; }
fi

# unshare makes the new namespace's mounts private, so the bind mount ends with it.
"${namespace[@]}" bash -c 'mount --bind "$1/certs" /etc/ssl/certs &&
  STREVOLIST_TEST_SYSTEM_ROOTS="$1" "$2" --gtest_filter="$3"' _ "$work" "$tests" "$test_name" | tee output.txt
grep -q "^\[       OK \] $test_name" output.txt
