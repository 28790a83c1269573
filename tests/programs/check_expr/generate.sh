#!/usr/bin/env bash
# Writes one end-to-end case (NAME.qk and NAME.log) for every row of
# cases.tsv: NAME, a TAB, the source text, a TAB, the expected log.  In the
# source and the log "\n" stands for a line break; an expected log with an
# ERROR line makes the case expect exit status 1.  A message's place counts
# the lines written ahead of the source: "/* qk: check */" and, for an
# ERROR, "/* exit: 1 */" (the source's first line is line 2, or 3).  Run it
# after editing the table and commit what it writes.  It writes only the
# files of the table's rows; a case of the folder that no row names is
# left as it is and listed (delete the files of a row taken out by hand).
set -euo pipefail
cd "$(dirname "$0")"
declare -A written
while IFS=$'\t' read -r name source expected; do
  case "$name" in ''|'#'*) continue ;; esac
  written[$name]=1
  {
    echo '/* qk: check */'
    if [[ "$expected" == *"ERROR:"* ]]; then echo '/* exit: 1 */'; fi
    printf '%b\n' "$source"
  } >"$name.qk"
  if [ -n "$expected" ]; then printf '%b\n' "$expected" >"$name.log"; else : >"$name.log"; fi
done <cases.tsv
for f in ./*.qk; do
  [ -e "$f" ] || continue
  name=$(basename "$f" .qk)
  [ -n "${written[$name]:-}" ] || echo "generate.sh: $name.qk is no row of cases.tsv: left as it is" >&2
done
