# Shared by scripts/run and scripts/test: install what is missing, then configure and build.
# Sourced, not run.

TARVEX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TARVEX_PACKAGES=(cmake ninja-build g++ pkg-config googletest libgtest-dev libgmock-dev
                 libbenchmark-dev qt6-base-dev fonts-liberation nlohmann-json3-dev)

tarvex_install_missing() {
  local missing=() pkg
  for pkg in "${TARVEX_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq >/dev/null &&
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null
}

# tarvex_build DIR [cmake options...]
tarvex_build() {
  local dir=$1; shift
  cmake -S "$TARVEX_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null &&
    cmake --build "$dir"
}

# The libFuzzer targets as NAME:DICTIONARY:RUNS[:MAXLEN]: fuzz/NAME.cpp, fuzz/DICTIONARY.dict,
# the corpus fuzz/corpus/NAME/, the number of inputs the test command runs (about 30 seconds'
# worth on a quiet 2-core machine at most), and the longest input to try when libFuzzer's own
# choice is too costly. fuzz_capture's inputs are whole traces: at libFuzzer's 10 KB they ran
# about 300 a second, at 2 KB (still several messages, and its repeat still takes one past
# the capture's limit) about 2,500, for the same code covered but a handful of branches.
TARVEX_FUZZ_TARGETS=(unpack:message:250000 roundtrip:message:100000 capture:trace:30000:2048
                     frames:protocol:60000 hex:hex:1000000)
TARVEX_FUZZ_DIR="$TARVEX_ROOT/build/fuzz"
# A quarantine of 16 MiB still holds every block freed during one input, so a use after free is
# still caught; the default 256 MiB, and filling every new block, cost most of the time.
TARVEX_FUZZ_ASAN_OPTIONS=quarantine_size_mb=16:max_malloc_fill_size=0

# Builds the fuzz targets alone (clang, instrumented) into TARVEX_FUZZ_DIR.
tarvex_fuzz_build() {
  tarvex_install_missing clang libclang-rt-14-dev
  cmake -S "$TARVEX_ROOT" -B "$TARVEX_FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DTARVEX_FUZZ=ON -DTARVEX_BENCH=OFF >/dev/null &&
    cmake --build "$TARVEX_FUZZ_DIR" --target fuzz_all
}

# tarvex_fuzz_max_len NAME: the -max_len option NAME's entry asks for, or nothing.
tarvex_fuzz_max_len() {
  local entry name max_len
  for entry in "${TARVEX_FUZZ_TARGETS[@]}"; do
    IFS=: read -r name _ _ max_len <<<"$entry"
    if [ "$name" = "$1" ] && [ -n "$max_len" ]; then echo "-max_len=$max_len"; fi
  done
}

# tarvex_fuzz_run NAME DICT WORKDIR [libFuzzer options...]: one target from WORKDIR (where new
# inputs go) and its checked-in corpus, with the limits that make a finding; its output goes to
# WORKDIR.log. Prints the number of inputs run; fails on a finding. TARVEX_FUZZ_NICE, when
# set, is the niceness to run at.
tarvex_fuzz_run() {
  local name=$1 dict=$2 work=$3; shift 3
  mkdir -p "$work" "$TARVEX_FUZZ_DIR/findings"
  local status=0
  local -a max_len
  read -ra max_len <<<"$(tarvex_fuzz_max_len "$name")"
  ASAN_OPTIONS=$TARVEX_FUZZ_ASAN_OPTIONS UBSAN_OPTIONS=print_stacktrace=1 \
    nice -n "${TARVEX_FUZZ_NICE:-0}" "$TARVEX_FUZZ_DIR/bin/fuzz_$name" -timeout=5 -malloc_limit_mb=64 \
    -dict="$TARVEX_ROOT/fuzz/$dict.dict" -print_final_stats=1 "${max_len[@]}" \
    -artifact_prefix="$TARVEX_FUZZ_DIR/findings/$name-" "$@" \
    "$work" "$TARVEX_ROOT/fuzz/corpus/$name" >"$work.log" 2>&1 || status=$?
  sed -n 's/^stat::number_of_executed_units: *//p' "$work.log" | tail -n 1
  return $status
}
