#!/usr/bin/env bash
# What `make install` leaves for the desktop: installs the build into a
# scratch prefix and checks that the installed program starts, that the
# desktop entry opens a file (%f) of the type that the installed MIME package
# gives to *.velm, that the refresh step succeeds without its tools, and,
# where the tools are there, that the refreshed databases send .velm files to
# the program and that the entry passes desktop-file-validate.
#
#   bash desktop_registration_test.sh BUILD_DIR SOURCE_DIR
set -u

build=${1:?usage: desktop_registration_test.sh BUILD_DIR SOURCE_DIR}
source=${2:?usage: desktop_registration_test.sh BUILD_DIR SOURCE_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
failed=0
passed=0

check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        echo "FAILED: $what" >&2
        failed=$((failed + 1))
    fi
}

if ! cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    echo "FAILED: cmake --install" >&2
    exit 1
fi
entry=$prefix/share/applications/velk-vuridiruv.desktop
package=$prefix/share/mime/packages/velk-vuridiruv.xml
check "the program is installed" test -x "$prefix/bin/velk-vuridiruv"
# It starts from there with what was installed beside it (an unknown option ends it with its
# usage, before it needs a display; a library it cannot find ends it with 127).
env -u LD_LIBRARY_PATH "$prefix/bin/velk-vuridiruv" --installed-check 2>"$scratch/usage.txt"
status=$?
check "the installed program starts and reads its command line (exit $status: $(head -c 200 "$scratch/usage.txt"))" \
    test "$status" = 2
check "the desktop entry is installed" test -f "$entry"
check "the MIME package is installed" test -f "$package"

# The entry hands the file over, and declares the type that the package defines for *.velm.
type=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$package" 2>/dev/null)
check "the entry's command takes the file (%f)" grep -qx 'Exec=velk-vuridiruv %f' "$entry"
check "the package names a type" test -n "$type"
check "the package gives the type to *.velm" grep -q '<glob pattern="\*\.velm"/>' "$package"
check "the entry declares the package's type ($type)" grep -qx "MimeType=$type;" "$entry"

# Without the tools the refresh says so and succeeds; it changes nothing.
empty_path=$scratch/no-tools
mkdir -p "$empty_path"
check "the refresh succeeds without its tools" \
    env PATH="$empty_path" "$BASH" "$source/scripts/refresh-desktop-databases.sh" "$prefix" 2>/dev/null
check "without its tools nothing is refreshed" test ! -e "$prefix/share/mime/globs2"

if command -v update-mime-database >/dev/null 2>&1 || command -v update-desktop-database >/dev/null 2>&1; then
    check "the refresh succeeds" bash "$source/scripts/refresh-desktop-databases.sh" "$prefix"
fi
if command -v update-mime-database >/dev/null 2>&1; then
    check "the MIME database gives *.velm the type" \
        grep -q "^[0-9]*:$type:\*\.velm$" "$prefix/share/mime/globs2"
else
    echo "update-mime-database not found: the MIME database is not checked"
fi
if command -v update-desktop-database >/dev/null 2>&1; then
    check "the desktop database opens the type with the program" \
        grep -q "^$type=.*velk-vuridiruv\.desktop" "$prefix/share/applications/mimeinfo.cache"
else
    echo "update-desktop-database not found: the desktop database is not checked"
fi
if command -v desktop-file-validate >/dev/null 2>&1; then
    check "the desktop entry is valid" desktop-file-validate "$entry"
else
    echo "desktop-file-validate not found: the desktop entry is not validated"
fi

echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
