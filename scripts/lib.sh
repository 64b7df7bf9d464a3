# Shared by the scripts: installs what is missing, builds, and says what
# it is doing. Sourced, not run. Progress goes to standard error, so that
# it never mixes into what the terminal writes on standard output.

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# One progress line.
say() { printf '%s\n' "$*" >&2; }

# The path as seen from the repository's top folder.
rel() {
    local path=${1#"$repo_root"}
    path=${path#/}
    printf '%s' "${path:-.}"
}

# The end of a stage's log, after a failure.
show_tail() {
    local log=$1 lines=${2:-50}
    say "--- last $lines lines of $(rel "$log") ---"
    tail -n "$lines" "$log" >&2
    say "---"
}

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
        command -v sudo >/dev/null || { say "missing packages (${missing[*]}) and no root to install them"; return 1; }
        sudo=(sudo)
    fi
    say "installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >&2
}

build_packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libssl-dev)
test_packages=(direwolf iproute2 tmux coreutils util-linux mount clang libclang-rt-14-dev)

# configure_and_build BUILD_DIR "[TARGET...]" [CMAKE_OPTIONS...]
configure_and_build() {
    local build_dir=$1
    local -a targets=()
    read -r -a targets <<<"$2"
    shift 2
    local log="$build_dir/build.log"
    mkdir -p "$build_dir"
    say "building $(rel "$build_dir")/ (log: $(rel "$log"))"
    if ! cmake -S "$repo_root" -B "$build_dir" -G Ninja -DKORVEL_WERROR="${KORVEL_WERROR:-OFF}" "$@" >"$log" 2>&1 ||
        ! cmake --build "$build_dir" ${targets[@]:+--target "${targets[@]}"} >>"$log" 2>&1; then
        show_tail "$log"
        say "build failed (log: $(rel "$log"))"
        return 1
    fi
}
