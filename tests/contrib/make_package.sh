#!/bin/sh
# make_package.sh SOURCE OUT: `make` and `make package` of the checkout
# SOURCE, both into OUT/build, then `cmake --install` of the plain build
# into OUT/prefix: what a user gets from an install and from the package.
set -eu
source=$1
out=$2
rm -rf "$out/prefix"
# The make running the tests may have left its flags (and its job server)
# in the environment; this build is a user's, with none of them.
unset MAKEFLAGS MFLAGS MAKELEVEL
make -C "$source" build package BUILD="$out/build" JOBS=2
cmake --install "$out/build" --prefix "$out/prefix"
