#!/bin/sh
# make_package.sh SOURCE OUT: `make package` of the checkout SOURCE, with
# its Release build in OUT/build, then `cmake --install` of that build into
# OUT/prefix: what a user gets from the package and from an install.
set -eu
source=$1
out=$2
rm -rf "$out/prefix" "$out/build"/*.deb
# The make running the tests may have left its flags (and its job server)
# in the environment; this build is a user's, with none of them.
unset MAKEFLAGS MFLAGS MAKELEVEL
make -C "$source" package BUILD="$out/build" JOBS=2
cmake --install "$out/build" --prefix "$out/prefix"
