#!/usr/bin/env bash
# qk_client_kit.sh QK CLIENT_KIT MODULE_DIR - libquelix.so as a client loads
# it (dlopen, RTLD_LOCAL): every name of the kernel client kit and of the
# random-number streams in client/exported_names.txt is a dynamic symbol
# of it and found by dlsym, a few of them called answer as their contract
# says (client/client_kit.cpp), and a stream a client prepares through
# zmrsrnd draws through GetOneVariateNORMAL the values RAND draws from the
# same method and seed.
set -uo pipefail
qk=$1 client=$2 dir=$3
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0

defined=$(nm -D --defined-only "$dir/libquelix.so" | awk '{print $NF}')
while read -r name; do
  grep -qxF "$name" <<<"$defined" || { echo "FAIL: libquelix.so does not export $name"; fails=$((fails + 1)); }
done <"$here/client/exported_names.txt"
readelf -d "$dir/libquelix.so" | grep -q SYMBOLIC || { echo "FAIL: libquelix.so does not bind its own symbols"; fails=$((fails + 1)); }

if ! "$client" "$dir" "$here/client/exported_names.txt" >"$tmp/draws"; then
  echo "FAIL: the client's calls:"
  grep -v '^[-0-9]' "$tmp/draws"
  fails=$((fails + 1))
fi
mapfile -t draws < <(grep '^[-0-9]' "$tmp/draws")
if [ "${#draws[@]}" != 5 ]; then
  echo "FAIL: the client drew ${#draws[@]} values, expected 5"
  exit 1
fi
{
  echo "call streaminit('MT64', 123);"
  for i in 0 1 2 3 4; do
    echo "x = rand('NORMAL'); if x ne ${draws[$i]} then put 'draw $((i + 1)) differs: ' x= best32.;"
  done
  echo "put 'compared';"
} >"$tmp/rand.qk"
out=$("$qk" run "$tmp/rand.qk" 2>&1)
[ "$out" = "compared" ] || { echo "FAIL: RAND's draws differ from the client's:"; echo "$out"; fails=$((fails + 1)); }
exit $((fails > 0))
