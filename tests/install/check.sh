#!/usr/bin/env bash
# The installed tree works: `cmake --install` into a scratch root and the
# Debian package unpacked into another; in each, filemenu starts from its
# bin folder, finds the interpreter of Z: and lists a directory. The
# package has its Debian name and lintian finds no error in it.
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
    [ -f "$prefix/share/man/man1/filemenu.1.gz" ] &&
    [ -f "$prefix/share/man/man1/diskmenu.1.gz" ] &&
    [ -f "$prefix/share/doc/voskari/copyright" ]; then
    echo "install check ($what): filemenu listed C:\\DOCS through Z:\\COMMAND.COM"
  else
    echo "install check ($what) FAILED: no listing from the installed tree" >&2
    exit 1
  fi
}

# A build that names no type is a Release build.
source=$(cd "$(dirname "$0")/../.." && pwd)
cmake -S "$source" -B "$work/default" -DVOSKARI_TESTS=OFF >/dev/null
if grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$work/default/CMakeCache.txt"; then
  echo "install check (default build): Release"
else
  echo "install check FAILED: a build without a type is not Release" >&2
  exit 1
fi

cmake --install "$build" --prefix "$work/installed" >/dev/null
check_tree "$work/installed" install

if command -v dpkg-deb >/dev/null; then
  (cd "$build" && cpack -G DEB -B "$work/package" >/dev/null 2>&1)
  deb="$work/package/voskari_1.0_$(dpkg --print-architecture).deb"
  if [ ! -f "$deb" ]; then
    echo "install check FAILED: no $(basename "$deb"), only:" \
      "$(cd "$work/package" && ls ./*.deb 2>/dev/null)" >&2
    exit 1
  fi
  dpkg-deb -x "$deb" "$work/unpacked"
  check_tree "$work/unpacked/usr" package
  if command -v lintian >/dev/null; then
    # Errors fail the check; warnings and notes are shown.
    lintian --fail-on error "$deb" 2> >(grep -v "root privileges" >&2)
    echo "install check (package): lintian finds no error in $(basename "$deb")"
  fi
fi
