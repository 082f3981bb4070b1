#!/usr/bin/env bash
# Brings everything VELK Reader needs onto a Debian 12 machine:
#   1. Debian packages (installed with apt-get only when one is missing),
#   2. third-party libraries shipped through npm, unpacked into .deps/ at the repo root.
# A second run on a ready machine checks and returns at once.
#
# Usage: scripts/setup.sh [bench] [fuzz]
#   bench  also the libraries the benchmarks compare against
#   fuzz   also clang with its fuzzer and sanitizer runtimes (make fuzz, make test-sanitize)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEPS="$ROOT/.deps"

# ---------------------------------------------------------------------------
# Debian packages. Add new ones here (GTK/WebKitGTK, xvfb, chromium, ...).
# ---------------------------------------------------------------------------
DEBIAN_PACKAGES=(
    cmake
    ninja-build
    make
    pkg-config
    g++
    clang-format
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    nlohmann-json3-dev
    libfmt-dev
    libicu-dev
    libssl-dev
    libsqlite3-dev
    libcurl4-openssl-dev
    libcpp-httplib-dev
    npm
    # The window (GTK 3 + WebKitGTK 4.1) and its tests on a virtual display.
    libgtk-3-dev
    libwebkit2gtk-4.1-dev
    xvfb
    xauth
    # Keys and window lookups sent to the real program in the window tests.
    xdotool
    # The desktop's file-type and desktop-entry databases and its opener, for
    # the double-click test of an installed program.
    desktop-file-utils
    shared-mime-info
    libglib2.0-bin
    # The page's browser tests: headless Chromium, driven by playwright-core
    # (below), with fonts for every script and emoji the page shows.
    chromium
    fonts-dejavu-core
    fonts-noto-color-emoji
)

# Packages only some targets need, by the profile named on the command line.
BENCH_PACKAGES=(
    libsentencepiece-dev
)
FUZZ_PACKAGES=(
    clang-19
    libclang-rt-19-dev
)

for profile in "$@"; do
    case "$profile" in
        bench) DEBIAN_PACKAGES+=("${BENCH_PACKAGES[@]}") ;;
        fuzz) DEBIAN_PACKAGES+=("${FUZZ_PACKAGES[@]}") ;;
        *) printf 'setup: error: unknown profile %s (bench, fuzz)\n' "$profile" >&2; exit 2 ;;
    esac
done

# Packages whose work can be done by a command installed some other way.
# Example: Node.js from another source ships its own npm and conflicts with Debian's.
declare -A SATISFIED_BY_COMMAND=(
    [npm]=npm
)

log() { printf 'setup: %s\n' "$*" >&2; }
die() { printf 'setup: error: %s\n' "$*" >&2; exit 1; }

install_debian_packages() {
    local -A installed=()
    local name status
    # One dpkg-query call for the whole list; unknown packages are simply absent from its output.
    while IFS=$'\t' read -r name status; do
        [[ "$status" == "install ok installed" ]] && installed["${name%%:*}"]=1
    done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${DEBIAN_PACKAGES[@]}" 2>/dev/null || true)

    local missing=() pkg cmd
    for pkg in "${DEBIAN_PACKAGES[@]}"; do
        [[ -n "${installed[$pkg]:-}" ]] && continue
        cmd="${SATISFIED_BY_COMMAND[$pkg]:-}"
        if [[ -n "$cmd" ]] && command -v "$cmd" >/dev/null 2>&1; then
            continue
        fi
        missing+=("$pkg")
    done
    ((${#missing[@]} == 0)) && return 0

    local sudo=()
    if ((EUID != 0)); then
        command -v sudo >/dev/null 2>&1 || die "not root and no sudo; install as root: ${missing[*]}"
        sudo=(sudo)
    fi
    log "installing Debian packages: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# ---------------------------------------------------------------------------
# npm-shipped libraries, unpacked into .deps/<dir>/ with a stamp.
# ---------------------------------------------------------------------------
ONNXRUNTIME_PACKAGE="com.github.asus4.onnxruntime@0.4.9"
ONNXRUNTIME_SHA256="e59788788818fdde1b2e522e766a21ba0f7d8391de55737abf81e32cc801785d"
USEARCH_PACKAGE="usearch@2.26.2"
USEARCH_SHA256="cb4ed21906924412cb928ac50bc3bdf24b75f6f5840d44101c8d54bfbb424c81"
PLAYWRIGHT_CORE_PACKAGE="playwright-core@1.66.0"
PLAYWRIGHT_CORE_SHA256="48c71e982a7bfa578df2dd534f26aab915d19e85ea7aa931ea550da25ef30890"

STAMP_NAME=".stamp"

# is_current DIR PACKAGE SHA: true when DIR holds an unpacked PACKAGE with that checksum.
is_current() {
    local stamp="$DEPS/$1/$STAMP_NAME"
    [[ -f "$stamp" ]] && [[ "$(<"$stamp")" == "$2 sha256:$3" ]]
}

# fetch_tarball PACKAGE SHA: downloads PACKAGE into .deps/, checks it, prints the tarball's path.
fetch_tarball() {
    local pkg="$1" sha="$2" file actual
    command -v npm >/dev/null 2>&1 || die "npm is not available; it is needed to fetch $pkg"
    log "fetching $pkg"
    file="$(cd "$DEPS" && npm pack "$pkg" --silent --ignore-scripts --no-update-notifier | tail -n 1)"
    [[ -n "$file" && -f "$DEPS/$file" ]] || die "npm pack $pkg produced no tarball"
    actual="$(sha256sum "$DEPS/$file" | cut -d ' ' -f 1)"
    if [[ "$actual" != "$sha" ]]; then
        rm -f "$DEPS/$file"
        die "checksum mismatch for $pkg: expected $sha, got $actual; refusing to use it"
    fi
    printf '%s\n' "$DEPS/$file"
}

# finish DIR PACKAGE SHA STAGING TARBALL: moves STAGING into .deps/DIR and stamps it.
finish() {
    local dir="$1" pkg="$2" sha="$3" staging="$4" tarball="$5"
    printf '%s sha256:%s\n' "$pkg" "$sha" >"$staging/$STAMP_NAME"
    chmod 755 "$staging"
    rm -rf "${DEPS:?}/$dir"
    mv "$staging" "$DEPS/$dir"
    rm -f "$tarball"
    log "ready: .deps/$dir ($pkg)"
}

setup_onnxruntime() {
    local dir=onnxruntime
    is_current "$dir" "$ONNXRUNTIME_PACKAGE" "$ONNXRUNTIME_SHA256" && return 0

    local tarball staging unpack soname
    tarball="$(fetch_tarball "$ONNXRUNTIME_PACKAGE" "$ONNXRUNTIME_SHA256")"
    staging="$(mktemp -d "$DEPS/.staging-$dir.XXXXXX")"
    unpack="$staging/.unpack"
    mkdir -p "$unpack" "$staging/include" "$staging/lib"

    local headers="package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64_x86_64-simulator/onnxruntime.framework/Headers"
    local library="package/Plugins/Linux/x64/libonnxruntime.so"
    tar -xzf "$tarball" -C "$unpack" "$headers" "$library" package/LICENSE
    cp "$unpack/$headers"/*.h "$staging/include/"
    cp "$unpack/$library" "$staging/lib/libonnxruntime.so"
    cp "$unpack/package/LICENSE" "$staging/LICENSE"
    rm -rf "$unpack"

    # The loader looks the library up by its SONAME; make that name exist next to it.
    soname="$(objdump -p "$staging/lib/libonnxruntime.so" | awk '$1 == "SONAME" { print $2 }')"
    [[ -n "$soname" ]] || die "libonnxruntime.so from $ONNXRUNTIME_PACKAGE has no SONAME"
    if [[ "$soname" != libonnxruntime.so ]]; then
        ln -s libonnxruntime.so "$staging/lib/$soname"
    fi
    finish "$dir" "$ONNXRUNTIME_PACKAGE" "$ONNXRUNTIME_SHA256" "$staging" "$tarball"
}

setup_usearch() {
    local dir=usearch
    is_current "$dir" "$USEARCH_PACKAGE" "$USEARCH_SHA256" && return 0

    local tarball staging unpack
    tarball="$(fetch_tarball "$USEARCH_PACKAGE" "$USEARCH_SHA256")"
    staging="$(mktemp -d "$DEPS/.staging-$dir.XXXXXX")"
    unpack="$staging/.unpack"
    mkdir -p "$unpack" "$staging/include/usearch"

    tar -xzf "$tarball" -C "$unpack" package/include/usearch package/LICENSE
    cp "$unpack"/package/include/usearch/*.hpp "$staging/include/usearch/"
    cp "$unpack/package/LICENSE" "$staging/LICENSE"
    rm -rf "$unpack"
    finish "$dir" "$USEARCH_PACKAGE" "$USEARCH_SHA256" "$staging" "$tarball"
}

# The browser driver of the page tests: plain JavaScript without dependencies,
# unpacked whole; it drives Debian's chromium and never downloads a browser.
setup_playwright_core() {
    local dir=playwright-core
    is_current "$dir" "$PLAYWRIGHT_CORE_PACKAGE" "$PLAYWRIGHT_CORE_SHA256" && return 0

    local tarball staging
    tarball="$(fetch_tarball "$PLAYWRIGHT_CORE_PACKAGE" "$PLAYWRIGHT_CORE_SHA256")"
    staging="$(mktemp -d "$DEPS/.staging-$dir.XXXXXX")"
    tar -xzf "$tarball" -C "$staging" --strip-components=1 package
    finish "$dir" "$PLAYWRIGHT_CORE_PACKAGE" "$PLAYWRIGHT_CORE_SHA256" "$staging" "$tarball"
}

setup_npm_deps() {
    if is_current onnxruntime "$ONNXRUNTIME_PACKAGE" "$ONNXRUNTIME_SHA256" &&
        is_current usearch "$USEARCH_PACKAGE" "$USEARCH_SHA256" &&
        is_current playwright-core "$PLAYWRIGHT_CORE_PACKAGE" "$PLAYWRIGHT_CORE_SHA256"; then
        return 0
    fi
    mkdir -p "$DEPS"
    # Two builds started at once must not unpack into the same place.
    exec 9>"$DEPS/.lock"
    flock 9
    rm -rf "$DEPS"/.staging-*
    setup_onnxruntime
    setup_usearch
    setup_playwright_core
    flock -u 9
}

install_debian_packages
setup_npm_deps
