#!/usr/bin/env bash
# Rewrites the tree models of the score-object tests with the engine
# installed here (libxgboost-dev).  The tests read the stored files; run
# this only to change them, then update the expected logs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../tests/programs/objects/models}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cc -O1 -o "$tmp/make_score_models" "$here/make_score_models.c" -lxgboost
"$tmp/make_score_models" "$out"
