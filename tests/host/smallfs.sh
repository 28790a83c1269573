# smallfs.sh - sourced by the tests of full disks and read-only folders.
# The script runs again in a mount namespace of its own when it can make
# one (as root, or as a user through a user namespace), where it may mount
# small file systems; fs_kind then says "mount".  Without one it says
# "fsize": a full disk is then the process's file-size limit, and a folder
# that cannot be written is a folder without write permission (which root
# ignores: such cases are skipped with a message).
if [ -z "${QK_TEST_NAMESPACE:-}" ]; then
  export QK_TEST_NAMESPACE=1
  for how in -m -rm; do
    if unshare $how sh -c 'd=$(mktemp -d) && mount -t tmpfs -o size=64k tmpfs "$d" && umount "$d"; r=$?; rmdir "$d"; exit $r' \
      2>/dev/null; then
      exec unshare $how "$0" "$@"
    fi
  done
  export QK_TEST_NAMESPACE=none
fi
if [ "$QK_TEST_NAMESPACE" = none ]; then fs_kind=fsize; else fs_kind=mount; fi

# small_fs DIR KB: DIR becomes an empty file system of KB kilobytes.
small_fs() {
  mkdir -p "$1" && mount -t tmpfs -o "size=$2k" tmpfs "$1"
}

# read_only DIR: DIR (a small_fs) can no longer be written.
read_only() {
  mount -o remount,ro "$1"
}
