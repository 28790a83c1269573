# protopkg.sh - sourced after expect.sh by the scripts that call C functions
# of their own through a stored prototype package.
# proto_package PACKAGE DECLARATIONS FUNCTIONS > file: a PROC PROTO step that
# declares the structures and functions and gives each function (one per
# line of FUNCTIONS, C source on one line) its body in an EXTERNC block.
# store_proto_package PACKAGE DECLARATIONS FUNCTIONS: that step written to
# $dir/pkg.qk and run as a job with library l at $lib, checked to save it.
proto_package() {
  local pkg=$1 decls=$2 funcs=$3 line name
  echo "proc proto package=$pkg;"
  echo "$decls" | sed 's/^/  /'
  echo "$funcs" | sed 's/ {.*/;/; s/^/  /'
  echo "$funcs" | while read -r line; do
    name=$(echo "$line" | sed 's/^[a-z]* \([a-z]*\)(.*/\1/')
    printf '  externc %s;\n  %s\n  externcend;\n' "$name" "$line"
  done
  echo "run;"
}

store_proto_package() {
  proto_package "$@" >"$dir/pkg.qk"
  expect 0 "NOTE: Prototypes saved to ${1^^}. [673/33]
NOTE: Step 1 (PROTO) ended with return code 0." job --library l="$lib" "$dir/pkg.qk"
}
