#!/usr/bin/env bash
# The installed tree works: `cmake --install` into a scratch root and the
# Debian package unpacked into another; in each, filemenu starts from its
# bin folder, finds the interpreter of Z: and lists a directory.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check_tree() {  # prefix folder, what it is
  local prefix=$1 what=$2
  mkdir -p "$work/home/docs"
  echo hello > "$work/home/docs/note.txt"
  (cd "$work/home/docs" &&
    env -u VOSKARI_KEYS HOME="$work/home" XDG_DATA_HOME="$work/data" \
      VOSKARI_KEYS='{F1}{Enter}{Enter}{Enter}' \
      VOSKARI_SCREEN_DUMP="$work/dump-$what" \
      "$prefix/bin/filemenu" >/dev/null 2>&1 || true)
  if grep -q "NOTE     TXT" "$work/dump-$what" &&
    [ -f "$prefix/share/man/man1/filemenu.1" ] &&
    [ -f "$prefix/share/man/man1/diskmenu.1" ]; then
    echo "install check ($what): filemenu listed C:\\DOCS through Z:\\COMMAND.COM"
  else
    echo "install check ($what) FAILED: no listing from the installed tree" >&2
    exit 1
  fi
}

cmake --install "$build" --prefix "$work/installed" >/dev/null
check_tree "$work/installed" install

if command -v dpkg-deb >/dev/null; then
  (cd "$build" && cpack -G DEB -B "$work/package" >/dev/null 2>&1)
  dpkg-deb -x "$work"/package/*.deb "$work/unpacked"
  check_tree "$work/unpacked/usr" package
fi
