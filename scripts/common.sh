# Shared by scripts/run and scripts/test: install what is missing, then configure and build.
# Sourced, not run.

TARVEX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TARVEX_PACKAGES=(cmake ninja-build g++ pkg-config googletest libgtest-dev libgmock-dev
                 libbenchmark-dev qt6-base-dev fonts-liberation)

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
