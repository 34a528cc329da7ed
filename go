#!/usr/bin/env bash
# One entry point for users and CI:
#   ./go filemenu | ./go diskmenu   build what is needed and start the program
#   ./go test                       build everything and run every test
#   ./go bench                      build and run the benchmarks
set -euo pipefail
cd "$(dirname "$0")"

# Whether clang can build a libFuzzer target here.
fuzzer_links() {
  command -v clang++ >/dev/null || return 1
  local probe
  probe=$(mktemp -d)
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/p.cpp"
  local rc=0
  clang++ -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1 || rc=1
  rm -rf "$probe"
  return $rc
}

need_packages() {
  local missing=()
  command -v cmake >/dev/null || missing+=(cmake)
  command -v g++ >/dev/null || missing+=(g++)
  command -v make >/dev/null || missing+=(make)
  command -v pkg-config >/dev/null || missing+=(pkg-config)
  # The terminal descriptions, read through ncurses' low-level part.
  [ -f /usr/include/term.h ] || missing+=(libncurses-dev)
  if [ "${1:-}" = bench ]; then
    command -v strace >/dev/null || missing+=(strace)
  fi
  if [ "${1:-}" = test ] || [ "${1:-}" = bench ]; then
    # The FAT tests and benchmarks judge images with the host's FAT tools.
    command -v mkfs.fat >/dev/null || [ -x /usr/sbin/mkfs.fat ] ||
      missing+=(dosfstools)
    command -v mcopy >/dev/null || missing+=(mtools)
    command -v sfdisk >/dev/null || [ -x /usr/sbin/sfdisk ] ||
      [ -x /sbin/sfdisk ] || missing+=(fdisk)
  fi
  if [ "${1:-}" = test ]; then
    # VHD images and block devices as other tools make them (partitioned
    # disks come from sfdisk, above).
    command -v qemu-img >/dev/null || missing+=(qemu-utils)
    command -v mkfs.ext2 >/dev/null || [ -x /usr/sbin/mkfs.ext2 ] ||
      missing+=(e2fsprogs)
    [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
    [ -f /usr/include/gmock/gmock.h ] || missing+=(libgmock-dev)
    command -v tmux >/dev/null || missing+=(tmux)
    # The package check; cpack's Debian generator reads the binaries'
    # types with file.
    command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
    command -v file >/dev/null || missing+=(file)
    command -v lintian >/dev/null || missing+=(lintian)
    # The man page check.
    command -v groff >/dev/null || missing+=(groff-base)
    # The fuzz targets need clang with libFuzzer.
    command -v clang++ >/dev/null || missing+=(clang)
    fuzzer_links || missing+=(libclang-rt-dev)
  fi
  [ ${#missing[@]} -eq 0 ] && return 0
  # sudo keeps no environment of ours: the setting goes on its command line.
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null && { sudo -n true 2>/dev/null || [ -t 0 ]; }; then
      as_root=(sudo)
    else
      as_root=(none)
    fi
  fi
  if ! command -v apt-get >/dev/null || [ "${as_root[*]}" = none ]; then
    echo "Missing packages. Run this once as root, then try again:" >&2
    if command -v sudo >/dev/null; then
      echo "  sudo apt-get install -y ${missing[*]}" >&2
    else
      echo "  su -c 'apt-get install -y ${missing[*]}'" >&2
    fi
    exit 1
  fi
  install_packages "${missing[@]}"
}

# One line per step; the package tools' full output goes to a log that is
# named when a step fails and removed when all went well.
install_packages() {
  local log
  log=$(mktemp "${TMPDIR:-/tmp}/voskari-packages-XXXXXX.log")
  local apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q)
  echo "Updating the package lists ..." >&2
  "${apt[@]}" update >>"$log" 2>&1 ||
    echo "  (the update failed; going on with the lists there are)" >&2
  echo "Installing $* ..." >&2
  if ! "${apt[@]}" install "$@" >>"$log" 2>&1; then
    echo "Installing the packages failed; the full log is in $log" >&2
    exit 1
  fi
  rm -f "$log"
}

jobs=$(nproc 2>/dev/null || echo 2)

build() {  # build dir, cmake options...
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

case "${1:-filemenu}" in
  filemenu | diskmenu)
    need_packages
    build build -DVOSKARI_TESTS=OFF >/dev/null
    exec "build/bin/$1"
    ;;
  test)
    need_packages test
    build build-test -DVOSKARI_SANITIZE=ON
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ctest --test-dir build-test --output-on-failure -j "$jobs"
    tests/install/check.sh build-test
    # The parsers' fuzz targets, a bounded run each, when clang is there.
    if [ -x tests/fuzz/run.sh ] && fuzzer_links; then
      CC=clang CXX=clang++ build build-fuzz -DVOSKARI_FUZZ=ON -DVOSKARI_TESTS=OFF
      tests/fuzz/run.sh build-fuzz
    fi
    ;;
  fuzz)
    # Exploratory fuzzing with fresh seeds; the test command's runs stay
    # fixed. Its findings are kept in fuzz-findings/.
    need_packages test
    fuzzer_links || { echo "the fuzz targets need clang with libFuzzer" >&2; exit 1; }
    CC=clang CXX=clang++ build build-fuzz -DVOSKARI_FUZZ=ON -DVOSKARI_TESTS=OFF
    shift
    tests/fuzz/run.sh --explore build-fuzz "$@"
    ;;
  bench)
    need_packages bench
    build build-bench -DVOSKARI_TESTS=OFF -DVOSKARI_BENCH=ON -DCMAKE_BUILD_TYPE=Release
    cmake --build build-bench --target run_benchmarks
    ;;
  *)
    echo "usage: ./go [filemenu|diskmenu|test|fuzz [TARGET...]|bench]" >&2
    exit 2
    ;;
esac
