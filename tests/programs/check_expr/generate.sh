#!/usr/bin/env bash
# Writes one end-to-end case (NAME.qk and NAME.log) for every row of
# cases.tsv: NAME, a TAB, the source text, a TAB, the expected log.  In the
# source and the log "\n" stands for a line break; an expected log with an
# ERROR line makes the case expect exit status 1.  Run it after editing the
# table and commit what it writes.
set -euo pipefail
cd "$(dirname "$0")"
rm -f ./*.qk ./*.log
while IFS=$'\t' read -r name source expected; do
  case "$name" in ''|'#'*) continue ;; esac
  {
    echo '/* qk: check */'
    if [[ "$expected" == *"ERROR:"* ]]; then echo '/* exit: 1 */'; fi
    printf '%b\n' "$source"
  } >"$name.qk"
  if [ -n "$expected" ]; then printf '%b\n' "$expected" >"$name.log"; else : >"$name.log"; fi
done <cases.tsv
