# Shared by scripts/run and scripts/test: installs what is missing and
# builds. Sourced, not run.

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Installs the Debian packages of the list that are not installed yet.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "missing packages (${missing[*]}) and no root to install them" >&2; return 1; }
        sudo=(sudo)
    fi
    echo "installing: ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >&2
}

build_packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libssl-dev)
test_packages=(direwolf iproute2 tmux coreutils clang libclang-rt-14-dev)

# configure_and_build BUILD_DIR "[TARGET...]" [CMAKE_OPTIONS...]
configure_and_build() {
    local build_dir=$1
    local -a targets=()
    read -r -a targets <<<"$2"
    shift 2
    local log="$build_dir/build.log"
    mkdir -p "$build_dir"
    if ! cmake -S "$repo_root" -B "$build_dir" -G Ninja -DKORVEL_WERROR="${KORVEL_WERROR:-OFF}" "$@" >"$log" 2>&1 ||
        ! cmake --build "$build_dir" ${targets[@]:+--target "${targets[@]}"} >>"$log" 2>&1; then
        cat "$log" >&2
        echo "build failed (log: $log)" >&2
        return 1
    fi
}
