#!/usr/bin/env bash
# Builds the Debian package with CPack from this build and checks it: its control fields, its
# file list, lintian (errors and warnings fail), apt's verdict that it installs here, and that
# every library its programs and its library need comes from a package its Depends name.
# Then it unpacks the package into an empty root (dpkg -x) and uses it from there alone:
# reelhost info and --version, the C example built against the root's header and library
# and run with LD_LIBRARY_PATH, the Python module, and the workers the root's reelport runs
# (confined when CONFINED is 1). The package stays in PACKAGE-DIR.
#
# usage: deb_test.sh BUILD-DIR SOURCE-DIR PACKAGE-DIR VERSION FIXTURE C-COMPILER PYTHON CONFINED
set -euo pipefail
build=$1 source=$2 packages=$3 version=$4 fixture=$5 cc=$6 python=$7 confined=$8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
unset REELPORT_LIBRARY REELPORT_SERVER PYTHONPATH LD_LIBRARY_PATH REEL_CONFINE
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

rm -rf "$packages"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$packages" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
rm -rf "$packages/_CPack_Packages"
deb=$packages/reelport_${version}_$arch.deb
[ -f "$deb" ] || fail "no $deb"
dpkg-deb --info "$deb"

# --- control fields ---
[ "$(dpkg-deb -f "$deb" Package)" = reelport ] || fail "Package"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "Architecture"
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/ //g')
[ -n "$depends" ] || fail "no Depends"

# --- file list: everything under /usr, and what a user needs is there ---
dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/files"
if grep -v '^/usr/' "$work/files"; then fail "files outside /usr"; fi
for file in /usr/bin/reelport /usr/bin/reeldeck /usr/bin/reelhost \
  "/usr/lib/$multiarch/libreelport.so.$version" "/usr/lib/$multiarch/libreelport.a" \
  "/usr/lib/$multiarch/pkgconfig/reelport.pc" "/usr/lib/$multiarch/cmake/reelport/reelportConfig.cmake" \
  /usr/include/reelport/reelport.h /usr/include/reelport/host/host_session.h \
  /usr/lib/python3/dist-packages/reelport/__init__.py /usr/share/man/man1/reelhost.1.gz \
  /usr/share/doc/reelport/copyright /usr/share/doc/reelport/changelog.gz /usr/share/doc/reelport/security.md \
  /usr/share/lintian/overrides/reelport; do
  grep -qx -- "$file" "$work/files" || fail "$file is not in the package"
done

# --- Debian's checks ---
lintian --no-cfg --fail-on error,warning --display-level ">=warning" "$deb" 2>&1 | grep -v 'root privileges' || true
lintian --no-cfg --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian finds errors or warnings"
apt-get install --simulate "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get cannot install it"; }
grep -q '^Inst reelport ' "$work/apt.log" || { cat "$work/apt.log"; fail "apt-get would not install reelport"; }

# --- an empty root holding the package alone ---
root=$work/root
dpkg -x "$deb" "$root"
export LD_LIBRARY_PATH=$root/usr/lib/$multiarch
# Every library an ELF file of the package names (NEEDED) is found, in the package or in a
# package that Depends names.
owner() {
  local path=$1 found
  for candidate in "$path" "$(readlink -f "$path")" "/usr${path#/usr}" "${path#/usr}"; do
    found=$(dpkg -S "$candidate" 2>/dev/null | head -1 | cut -d: -f1) && [ -n "$found" ] && { echo "$found"; return; }
  done
}
checked=0
while IFS= read -r elf; do
  resolved=$(ldd "$elf")
  if grep 'not found' <<<"$resolved"; then fail "$elf: a library is not found"; fi
  for needed in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(awk -v name="$needed" '$1 == name && $2 == "=>" { print $3 }' <<<"$resolved")
    [ -n "$path" ] || path=$(awk -v name="$needed" 'index($1, "/") && $1 ~ ("/" name "$") { print $1 }' <<<"$resolved")
    [ -n "$path" ] || fail "$elf needs $needed, which ldd does not place"
    case $path in "$root"/*) continue ;; esac
    package=$(owner "$path")
    [ -n "$package" ] || fail "$elf needs $path, which no package owns"
    grep -qx "$package" <<<"$depends" || fail "$elf needs $path from $package, which Depends does not name"
    checked=$((checked + 1))
  done
done < <(find "$root" -type f \( -perm -u+x -o -name '*.so*' \) -exec sh -c 'head -c4 "$1" | grep -q ELF' _ {} \; -print)
[ "$checked" -gt 0 ] || fail "no library was checked"
for ffmpeg in libavformat libavcodec libavutil libswscale libswresample; do
  grep -q "^${ffmpeg}[0-9]" <<<"$depends" || fail "Depends lacks $ffmpeg"
done
# The confined worker's filter comes from libseccomp.
if [ "$confined" = 1 ]; then grep -qx libseccomp2 <<<"$depends" || fail "Depends lacks libseccomp2"; fi

said=$("$root/usr/bin/reelhost" --version)
[ "$said" = "reelhost $version" ] || fail "reelhost --version says '$said'"
diff <("$root/usr/bin/reelhost" info "$fixture") <("$build/bin/reelhost" info "$fixture") || fail "reelhost info"

"$cc" -std=c99 "$source/docs/example_c_api.c" -I"$root/usr/include" -L"$root/usr/lib/$multiarch" -lreelport \
  -o "$work/example_c"
"$work/example_c" "$fixture" >"$work/c.txt" || fail "the C example with the root's library"
PYTHONPATH=$root/usr/lib/python3/dist-packages "$python" "$source/docs/example_python.py" "$fixture" \
  >"$work/python.txt" || fail "the Python example with the root's module"
diff -u "$work/c.txt" "$work/python.txt" || fail "the Python example's report differs from the C example's"
# The module loaded the root's library, which started the root's reelport.
PYTHONPATH=$root/usr/lib/python3/dist-packages "$python" -c '
import os, sys, reelport
root = sys.argv[1]
assert reelport._lib._name.startswith(root + "/"), reelport._lib._name
with reelport.open(sys.argv[2]) as media:
    server = os.readlink("/proc/%d/exe" % media.server_pid)
    assert server == root + "/usr/bin/reelport", server
' "$root" "$fixture" || fail "the module did not use the root's library and reelport"
PYTHONPATH=$root/usr/lib/python3/dist-packages "$python" "$source/tests/ship/installed_workers.py" "$root/usr/bin" \
  "$fixture" "$confined" || fail "the root's reelport's workers"
echo "deb test: passed"
