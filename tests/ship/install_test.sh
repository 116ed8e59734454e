#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as a host author would: the layout,
# every program's --version and the library's soname, the man pages; then the examples of
# the host author's guide built against the install, the C one with pkg-config (shared and
# static) and the C++ one with find_package, and the Python one run on the installed module.
# All four must print the same report of the fixture, and it must be the fixture's. Then the
# module pip installs from the source tree into a virtual environment, offline, which must
# find the installed library and reelport. Last, the installed reelport's workers: its
# launcher and, when CONFINED is 1, their confinement.
#
# usage: install_test.sh BUILD-DIR SOURCE-DIR VERSION SOVERSION LIBDIR PYTHON-DIR FIXTURE C-COMPILER PYTHON CONFINED
set -euo pipefail
build=$1 source=$2 version=$3 soversion=$4 libdir=$5 pythondir=$6 fixture=$7 cc=$8 python=$9 confined=${10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
# Nothing of the build tree may help the install.
unset REELPORT_LIBRARY REELPORT_SERVER PYTHONPATH LD_LIBRARY_PATH REEL_CONFINE

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

for file in bin/reelport bin/reeldeck bin/reelhost \
  "$libdir/libreelport.so.$version" "$libdir/libreelport.so.$soversion" "$libdir/libreelport.so" \
  "$libdir/libreelport.a" "$libdir/pkgconfig/reelport.pc" "$libdir/cmake/reelport/reelportConfig.cmake" \
  "$libdir/cmake/reelport/reelportConfigVersion.cmake" include/reelport/reelport.h include/reelport/version.h \
  include/reelport/host/host_session.h include/reelport/protocol/records.h include/reelport/platform/process.h \
  share/man/man1/reelport.1.gz share/man/man1/reeldeck.1.gz share/man/man1/reelhost.1.gz \
  "$pythondir/reelport/__init__.py" "$pythondir/reelport/_location.py" share/doc/reelport/host-interface.md \
  share/doc/reelport/security.md; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done

for program in reelport reeldeck reelhost; do
  said=$("$prefix/bin/$program" --version)
  [ "$said" = "$program $version" ] || fail "$program --version says '$said'"
done
soname=$(readelf -d "$prefix/$libdir/libreelport.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libreelport.so.$soversion" ] || fail "soname '$soname'"
# The installed header and library agree on the version.
grep -q "REELPORT_VERSION_STRING \"$version\"" "$prefix/include/reelport/version.h" || fail "version.h"

# The man page made from reelhost --help names every command, and says where --version is.
page=$(MANWIDTH=100 man -l "$prefix/share/man/man1/reelhost.1.gz" 2>/dev/null)
for word in probe info frames audio sheet --server --timeout --version "reelhost $version"; do
  grep -q -- "$word" <<<"$page" || fail "man reelhost lacks '$word'"
done

# --- the examples against the install ---
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion reelport)" = "$version" ] || fail "pkg-config --modversion"
read -ra cflags <<<"$(pkg-config --cflags reelport)"
read -ra libs <<<"$(pkg-config --libs reelport)"
read -ra static_libs <<<"$(pkg-config --static --libs reelport | sed 's/-lreelport\b//')"
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror "$source/docs/example_c_api.c" "${cflags[@]}" "${libs[@]}" \
  -Wl,-rpath,"$(pkg-config --variable=libdir reelport)" -o "$work/example_c"
"$cc" -std=c99 "$source/docs/example_c_api.c" "${cflags[@]}" "$prefix/$libdir/libreelport.a" "${static_libs[@]}" \
  -o "$work/example_c_static"
if readelf -d "$work/example_c_static" | grep -q libreelport; then fail "the static example needs libreelport.so"; fi

if ! cmake -S "$source/docs/example_cmake" -B "$work/cpp" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >"$work/cpp.log" 2>&1 ||
  ! cmake --build "$work/cpp" >>"$work/cpp.log" 2>&1; then
  cat "$work/cpp.log"
  fail "the C++ example does not build"
fi

# The shared library finds reelport in the install's bin/; the static one is told.
"$work/example_c" "$fixture" >"$work/c.txt" || fail "example_c_api"
REELPORT_SERVER=$prefix/bin/reelport "$work/example_c_static" "$fixture" >"$work/c_static.txt" || fail "static"
"$work/cpp/example_cpp" "$fixture" >"$work/cpp.txt" || fail "example_cpp"
PYTHONPATH=$prefix/$pythondir "$python" "$source/docs/example_python.py" "$fixture" >"$work/python.txt" ||
  fail "example_python.py"

cat "$work/c.txt"
for other in c_static cpp python; do
  diff -u "$work/c.txt" "$work/$other.txt" || fail "$other.txt differs from the C example's report"
done
# h264_aac.mp4: 4 s of 320x240 at 25 frames/s with 48000 Hz stereo.
grep -qx "duration: 4.000 s" "$work/c.txt" || fail "duration"
grep -qx "video: 320x240, 25.000 frames/s" "$work/c.txt" || fail "video format"
grep -qx "audio: 48000 Hz, 2 channels" "$work/c.txt" || fail "audio format"
[ "$(grep -c '^frame .*: 307200 bytes' "$work/c.txt")" = 4 ] || fail "four frames of 307200 bytes"
grep -q "^frame 2.000 s: " "$work/c.txt" || fail "the frame after the seek"
grep -qx "sound 0.000 s to 0.200 s: 9600 sample frames, sum [0-9]*" "$work/c.txt" || fail "sound from the start"
grep -qx "sound 2.000 s to 2.100 s: 4800 sample frames, sum [0-9]*" "$work/c.txt" || fail "sound after the seek"

# --- pip install of the module from the source tree, offline, against the install ---
# Into a virtual environment that sees Debian's packages (setuptools, wheel, numpy), from a
# copy of python/: pip builds in the folder it is given.
cp -r "$source/python" "$work/python-source"
rm -rf "$work/python-source/build" "$work/python-source/"*.egg-info
"$python" -m venv --without-pip --system-site-packages "$work/venv"
venv_python=$work/venv/bin/python
"$venv_python" -m pip install --no-index --no-build-isolation "$work/python-source" >"$work/pip.log" 2>&1 ||
  { cat "$work/pip.log"; fail "pip install of the module"; }
[ "$("$venv_python" -m pip show reelport | sed -n 's/^Version: //p')" = "$version" ] ||
  fail "the module's version in python/pyproject.toml is not the project's ($version)"
# The loader finds the installed library; the library finds the installed reelport beside it.
(cd "$work" && LD_LIBRARY_PATH=$prefix/$libdir "$venv_python" "$source/docs/example_python.py" "$fixture") \
  >"$work/pip.txt" || fail "example_python.py with the module pip installed"
diff -u "$work/c.txt" "$work/pip.txt" || fail "the pip-installed module's report differs from the C example's"
(cd "$work" && LD_LIBRARY_PATH=$prefix/$libdir "$venv_python" - "$work/venv" "$prefix" "$fixture") <<'PYTHON' ||
import os, sys
import reelport, reelport.dask
venv, prefix, fixture = sys.argv[1:]
assert reelport.__file__.startswith(venv + "/"), reelport.__file__
with open("/proc/self/maps") as maps:
    loaded = {line.split()[-1] for line in maps if "libreelport" in line}
assert loaded and all(path.startswith(prefix + "/") for path in loaded), loaded
with reelport.open(fixture) as media:
    server = os.readlink("/proc/%d/exe" % media.server_pid)
    assert server == prefix + "/bin/reelport", server
PYTHON
  fail "the pip-installed module, its library and its reelport"

# The installed reelhost uses the installed reelport beside it and reports as the build's.
diff <("$prefix/bin/reelhost" info "$fixture") <("$build/bin/reelhost" info "$fixture") || fail "reelhost info"
PYTHONPATH=$prefix/$pythondir "$python" "$source/tests/ship/installed_workers.py" "$prefix/bin" "$fixture" "$confined" ||
  fail "the installed reelport's workers"
echo "install test: passed"
