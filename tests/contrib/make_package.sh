#!/bin/sh
# make_package.sh SOURCE OUT: `make` and `make package` of the checkout
# SOURCE, both into OUT/build, then `cmake --install` of the plain build
# into OUT/prefix: what a user gets from an install and from the package.
# The package build's output is kept in OUT/package.log (its tail is shown
# when it fails).
set -eu
source=$1
out=$2
rm -rf "$out/prefix"
mkdir -p "$out"
# The make running the tests may have left its flags (and its job server)
# in the environment; this build is a user's, with none of them, and with
# the package's tests run as a Debian build machine runs them.
unset MAKEFLAGS MFLAGS MAKELEVEL DEB_BUILD_OPTIONS DEB_BUILD_PROFILES
make -C "$source" build BUILD="$out/build" JOBS=2
if ! make -C "$source" package BUILD="$out/build" JOBS=2 > "$out/package.log" 2>&1; then
    tail -n 100 "$out/package.log"
    exit 1
fi
cmake --install "$out/build" --prefix "$out/prefix"
