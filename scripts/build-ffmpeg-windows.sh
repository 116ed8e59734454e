#!/usr/bin/env bash
# Cross-builds FFmpeg's static libraries for 64-bit Windows (mingw-w64, posix threads
# variant), from Debian's own source packages of the FFmpeg and zimg versions installed
# here, so that the Windows build of reeldeck decodes, converts and tone-maps with the same
# code as the Linux build.
#
#   scripts/build-ffmpeg-windows.sh            build if needed; print the prefix on stdout
#   prefix=$(scripts/build-ffmpeg-windows.sh)  the usual way to call it
#
# Run it as root or as a user who may use sudo (for apt-get). It installs what is missing
# (mingw-w64 compilers, nasm, dpkg-dev, make, pkg-config, autoconf, automake, libtool),
# writes a deb-src copy of this machine's Debian apt entries to
# /etc/apt/sources.list.d/reelport-src.sources, fetches the sources with `apt-get source`,
# and builds into one prefix:
#   - zimg (libzimg.a, C++), for the zscale filter;
#   - libavutil, libavcodec, libavformat, libswscale and libswresample with only the
#     demuxers, decoders, parsers and the file protocol that reeldeck needs for the formats
#     it imports, and libavfilter with only the filters of its HDR tone mapping, linked
#     with zimg (libavfilter.pc names -lzimg -lstdc++).
#
# The result is cached outside the clone, keyed by the FFmpeg version and by a hash of the
# configure flags, the zimg version and flags, and of this script:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/reelport/ffmpeg-windows/<version>-<hash>/
#     include/ lib/*.a lib/pkgconfig/*.pc  reelport-build.txt (flags, times)
#   ${XDG_CACHE_HOME:-$HOME/.cache}/reelport/ffmpeg-windows/current -> <version>-<hash>
# The first build should take some 18 minutes on 2 idle cores: the 15 that FFmpeg alone took,
# zimg's 2 (2m10s measured on nearly idle cores) and a few files of libavfilter. On 2 cores
# shared with two other builds it took 42 minutes (zimg 11, FFmpeg's configure 8, make 23).
# A second run finds it and only prints the prefix. The toolchain file
# cmake/mingw-w64-x86_64.cmake reads REEL_FFMPEG_WINDOWS_PREFIX (a CMake or environment
# variable) or else follows `current`. A failed or interrupted build leaves nothing in the
# cache but its log, last-failure.log (none when interrupted).
#
# Environment: REEL_FFMPEG_JOBS (parallel make jobs, default: the number of cores).
set -euo pipefail

script_path=$(readlink -f "$0")
jobs=${REEL_FFMPEG_JOBS:-$(nproc)}
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/reelport/ffmpeg-windows
sources_file=/etc/apt/sources.list.d/reelport-src.sources
cross=x86_64-w64-mingw32

note() { echo "build-ffmpeg-windows: $*" >&2; }
die() { echo "build-ffmpeg-windows: error: $*" >&2; exit 1; }

# apt-get needs root; a normal user goes through sudo, as scripts/install-deps.sh does.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || die "run this as root or install sudo: apt-get needs root"
  as_root=(sudo)
fi

# --- Which FFmpeg: the source version of the installed libraries --------------------------
# ${source:Version} names the source package's version even when the binary was rebuilt
# (a +bN suffix), and that is the version `apt-get source` asks for.
version=""
for package in libavcodec-dev ffmpeg; do
  version=$(dpkg-query -W -f='${source:Version}' "$package" 2>/dev/null || true)
  [ -n "$version" ] && break
done
[ -n "$version" ] || die "FFmpeg is not installed here (libavcodec-dev nor ffmpeg); run scripts/install-deps.sh first, the Windows build follows its version"
# The epoch ("7:") would put a colon into paths, and PKG_CONFIG_LIBDIR splits at colons.
version_in_path=${version#*:}
# zimg, for the zscale filter, at the version that the installed libavfilter uses: the same
# source gives the same pictures on both sides.
zimg_version=$(dpkg-query -W -f='${source:Version}' libzimg2 2>/dev/null || true)
[ -n "$zimg_version" ] || die "libzimg2 is not installed here; run scripts/install-deps.sh first, the Windows build follows its version"

# --- What to build ------------------------------------------------------------------------
# The formats reeldeck imports and the codecs found in them. For MP3 FFmpeg picks its float
# decoder, mp3float, before the fixed-point mp3 (for MP2 the fixed-point mp2 comes first):
# with mp3float in, a Windows build decodes MP3 with the decoder that a Linux build uses.
demuxers=(mov avi matroska mpegts mpegps mpegvideo dv wav mp3 ogg asf)
decoders=(
  h264 hevc mpeg1video mpeg2video mpeg4 msmpeg4v3 h263 mjpeg dvvideo vp8 vp9 theora
  wmv3 vc1 cinepak indeo3
  aac mp3 mp3float mp2 ac3 flac vorbis opus
  pcm_s8 pcm_u8 pcm_s16le pcm_s16be pcm_u16le pcm_u16be pcm_s24le pcm_s24be
  pcm_s32le pcm_s32be pcm_f32le pcm_f32be pcm_f64le pcm_f64be pcm_alaw pcm_mulaw
  pcm_dvd pcm_bluray
  adpcm_ima_wav adpcm_ima_qt
)
# Demuxers that carry elementary streams (MPEG-TS/PS, raw MPEG video, MP3, and some
# tracks in MOV/Matroska/ASF) ask for parsers to find frame boundaries and stream
# parameters; without one, avformat_find_stream_info guesses worse.
parsers=(h264 hevc mpeg4video mpegvideo h263 mjpeg vc1 vp8 vp9
         aac mpegaudio ac3 flac vorbis opus)
# avformat_find_stream_info runs extract_extradata on H.264, HEVC, MPEG-1/2/4 and VC-1 streams
# that come without extradata (MPEG-TS/PS, raw video), as FFmpeg on Linux does. No demuxer
# here needs another filter; the VP9 decoder's vp9_superframe_split comes with it.
bsfs=(extract_extradata)
# The worker's tone mapping of HDR pictures:
#   zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,
#   zscale=t=bt709:m=bt709:r=tv,format=yuv420p
# between a buffer source and a buffer sink, which libavfilter always has. scale is what
# libavfilter inserts between two filters that agree on no pixel format; without it such a
# graph would fail on Windows alone.
filters=(zscale tonemap format scale)

configure_flags=(
  --target-os=mingw32 --arch=x86_64 --cross-prefix="$cross-"
  --enable-static --disable-shared --disable-programs --disable-doc --disable-network
  --disable-autodetect --enable-w32threads --disable-everything
  # The posix variant of the compilers, so that C++ code linked with these libraries can
  # use std::thread; FFmpeg itself keeps Windows threads.
  --cc="$cross-gcc-posix" --cxx="$cross-g++-posix"
  --disable-avdevice
  # zimg, built below into the same prefix, is the only library looked for: the host's
  # pkg-config finds it there and nothing else (PKG_CONFIG_LIBDIR below); there is no
  # x86_64-w64-mingw32-pkg-config to warn about. --static, because zimg is C++: its
  # Libs.private (-lstdc++) must reach configure's link test and libavfilter.pc.
  --pkg-config=pkg-config --pkg-config-flags=--static
  --enable-libzimg
  --enable-protocol=file
)
for name in "${demuxers[@]}"; do configure_flags+=(--enable-demuxer="$name"); done
for name in "${decoders[@]}"; do configure_flags+=(--enable-decoder="$name"); done
for name in "${parsers[@]}"; do configure_flags+=(--enable-parser="$name"); done
for name in "${bsfs[@]}"; do configure_flags+=(--enable-bsf="$name"); done
for name in "${filters[@]}"; do configure_flags+=(--enable-filter="$name"); done

# zimg as Debian builds it (autoreconf, then configure with its SIMD paths, chosen at run time),
# static. GCC cannot align the Windows stack to more than 16 bytes, and zimg's AVX2 and
# AVX-512 code keeps vectors there: the assembler writes its aligned moves as unaligned ones,
# which changes no result.
zimg_flags=(
  --host="$cross" CC="$cross-gcc-posix" CXX="$cross-g++-posix"
  CXXFLAGS="-O2 -Wa,-muse-unaligned-vector-move"
  --enable-static --disable-shared
)

# --- The cache ----------------------------------------------------------------------------
# The key changes with anything that changes the libraries: the version, the flags, and this
# script (which also holds how the source is fetched and built).
hash=$( { printf '%s\n' "$version" "$zimg_version" "${configure_flags[@]}" "${zimg_flags[@]}"; cat "$script_path"; } \
  | sha256sum | cut -c1-12)
key=$version_in_path-$hash
prefix=$cache_root/$key

publish() {
  # `current` lets the toolchain file find the last prefix this machine built or used;
  # replaced by rename, so a reader never sees it half made.
  ln -sfn "$key" "$cache_root/.current.$$"
  mv -T "$cache_root/.current.$$" "$cache_root/current"
  echo "$prefix"
}

mkdir -p "$cache_root"
if [ -f "$prefix/reelport-build.txt" ]; then
  note "cached: FFmpeg $version for Windows in $prefix"
  publish
  exit 0
fi

# One build at a time per cache: a second run waits, then finds the first one's result.
exec 9>"$cache_root/.lock"
flock -n 9 || { note "another run is building into $cache_root; waiting for it"; flock 9; }
if [ -f "$prefix/reelport-build.txt" ]; then
  note "cached (built by a parallel run): $prefix"
  publish
  exit 0
fi
# Scratch folders of runs that were killed outright; no other run is building now.
rm -rf "$cache_root"/.build.*

# --- Tools ------------------------------------------------------------------------------
# Only the 64-bit parts of mingw-w64 (its metapackage adds the 32-bit compilers too).
packages=(mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
          gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
          nasm dpkg-dev make pkg-config
          autoconf automake libtool)  # zimg's source comes without its configure
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done

# --- Source entries -----------------------------------------------------------------------
# `apt-get source` needs deb-src entries, and most machines have none. We copy this
# machine's own Debian entries with Types: deb-src, so that whatever mirror or snapshot the
# machine uses also serves the source, and no archive host is named here. An entry counts
# as Debian's when apt says that its signed Release file has Origin: Debian.
debian_repos() {
  apt-get indextargets --format '$(TARGET_OF) $(ORIGIN) $(REPO_URI) $(RELEASE)' 2>/dev/null \
    | awk '$1 == "deb" && $2 == "Debian" { sub(/\/$/, "", $3); print $3, $4 }' | sort -u
}

# Prints a deb-src stanza for every Debian "deb" entry of the given files: deb822 stanzas
# are copied with their other fields (Signed-By must match the deb entry's, or apt refuses
# both), one-line entries are turned into stanzas with their options.
derive_src_stanzas() {
  local repos=$1; shift
  awk -v repos="$repos" '
    BEGIN {
      n = split(repos, lines, "\n")
      for (i = 1; i <= n; i++) if (lines[i] != "") debian[lines[i]] = 1
    }
    function norm(u) { sub(/\/$/, "", u); return u }
    function is_debian(uris, suites,   nu, ns, u, s, i, j) {
      nu = split(uris, u, /[ \t]+/); ns = split(suites, s, /[ \t]+/)
      for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++)
        if (u[i] != "" && s[j] != "" && ((norm(u[i]) " " s[j]) in debian)) return 1
      return 0
    }
    function has_word(list, w,   n, a, i) {
      n = split(list, a, /[ \t]+/)
      for (i = 1; i <= n; i++) if (a[i] == w) return 1
      return 0
    }
    # deb822: a stanza ends at a blank line; comments are dropped; continuation lines
    # (leading blank) belong to the field before them.
    function flush(   i, out, skipping) {
      if (count > 0 && has_word(fields["types"], "deb") && !has_word(fields["types"], "deb-src") \
          && (fields["enabled"] == "" || fields["enabled"] ~ /^[Yy]/) \
          && is_debian(fields["uris"], fields["suites"])) {
        out = ""; skipping = 0
        for (i = 1; i <= count; i++) {
          if (stanza[i] ~ /^[ \t]/) { if (!skipping) out = out stanza[i] "\n"; continue }
          skipping = (tolower(stanza[i]) ~ /^types:/)
          out = out (skipping ? "Types: deb-src" : stanza[i]) "\n"
        }
        printf "# from %s\n%s\n", FILENAME_OF_STANZA, out
      }
      count = 0; delete fields; last = ""
    }
    FNR == 1 { if (count > 0) flush(); oneline = (FILENAME !~ /\.sources$/) }
    oneline {
      line = $0; sub(/#.*/, "", line); sub(/[ \t]+$/, "", line)
      if (line !~ /^[ \t]*deb[ \t]/) next
      sub(/^[ \t]*deb[ \t]+/, "", line)
      opts = ""
      if (line ~ /^\[/) { opts = substr(line, 2, index(line, "]") - 2); line = substr(line, index(line, "]") + 1) }
      sub(/^[ \t]+/, "", line)
      nw = split(line, w, /[ \t]+/)
      if (nw < 2 || !is_debian(w[1], w[2])) next
      printf "# from %s\nTypes: deb-src\nURIs: %s\nSuites: %s\n", FILENAME, w[1], w[2]
      comps = ""
      for (i = 3; i <= nw; i++) comps = comps (comps == "" ? "" : " ") w[i]
      if (comps != "") printf "Components: %s\n", comps
      no = split(opts, o, /[ \t]+/)
      for (i = 1; i <= no; i++) {
        if (o[i] == "") continue
        eq = index(o[i], "="); name = substr(o[i], 1, eq - 1); value = substr(o[i], eq + 1)
        gsub(/,/, " ", value)
        if (name == "arch") name = "Architectures"
        else if (name == "lang") name = "Languages"
        else if (name == "target") name = "Targets"
        else if (name == "pdiffs") name = "PDiffs"
        else {   # signed-by -> Signed-By, check-valid-until -> Check-Valid-Until, ...
          np = split(name, part, "-"); name = ""
          for (j = 1; j <= np; j++) name = name (j > 1 ? "-" : "") toupper(substr(part[j], 1, 1)) substr(part[j], 2)
        }
        printf "%s: %s\n", name, value
      }
      printf "\n"
      next
    }
    /^#/ { next }
    /^[ \t]*$/ { flush(); next }
    {
      FILENAME_OF_STANZA = FILENAME
      stanza[++count] = $0
      if ($0 ~ /^[ \t]/) { if (last != "") fields[last] = fields[last] " " $0; next }
      last = tolower(substr($0, 1, index($0, ":") - 1))
      value = substr($0, index($0, ":") + 1); sub(/^[ \t]+/, "", value); sub(/[ \t]+$/, "", value)
      fields[last] = value
    }
    END { flush() }
  ' "$@"
}

apt_sources=()
[ -f /etc/apt/sources.list ] && apt_sources+=(/etc/apt/sources.list)
for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && [ "$f" != "$sources_file" ] && apt_sources+=("$f")
done
[ ${#apt_sources[@]} -gt 0 ] || die "no apt sources on this machine (/etc/apt/sources.list, /etc/apt/sources.list.d/)"

updated=no
apt_update() {
  note "apt-get update"
  "${as_root[@]}" apt-get update -qq >&2 || die "apt-get update failed (see above)"
  updated=yes
}

repos=$(debian_repos)
if [ -z "$repos" ]; then
  # apt learns a repository's origin from its Release file, which only an update fetches.
  apt_update
  repos=$(debian_repos)
fi
[ -n "$repos" ] || die "none of this machine's apt entries is Debian's archive (Origin: Debian); cannot derive deb-src entries"

wanted_sources=$(mktemp)
trap 'rm -f "$wanted_sources"' EXIT
{
  echo "# Written by reelport's scripts/build-ffmpeg-windows.sh: the source (deb-src) twins of"
  echo "# this machine's Debian entries, for 'apt-get source ffmpeg zimg'. Safe to delete."
  echo
  derive_src_stanzas "$repos" "${apt_sources[@]}"
} > "$wanted_sources"
grep -q '^Types: deb-src' "$wanted_sources" || die "found no Debian 'deb' entries to copy in ${apt_sources[*]}"
if ! cmp -s "$wanted_sources" "$sources_file"; then
  note "writing $sources_file"
  "${as_root[@]}" install -m 644 "$wanted_sources" "$sources_file"
  updated=no   # apt's lists do not know the new entries yet
fi

# source_known PACKAGE VERSION
source_known() {
  # grep reads to the end (no -q), so that apt-cache never dies of SIGPIPE under pipefail.
  apt-cache showsrc --only-source "$1" 2>/dev/null | grep -xF "Version: $2" >/dev/null
}
sources_known() { source_known ffmpeg "$version" && source_known zimg "$zimg_version"; }
if [ "$updated" = no ] && { [ ${#missing[@]} -gt 0 ] || ! sources_known; }; then
  apt_update
fi
if [ ${#missing[@]} -gt 0 ]; then
  note "installing: ${missing[*]}"
  # Through env: sudo would drop a variable set in front of it.
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2 \
    || die "apt-get install ${missing[*]} failed"
fi
source_known ffmpeg "$version" || die "Debian's source package ffmpeg $version is not in the archives of $sources_file (a newer FFmpeg may have replaced it: upgrade the installed FFmpeg with apt-get and run again)"
source_known zimg "$zimg_version" || die "Debian's source package zimg $zimg_version is not in the archives of $sources_file (upgrade the installed libzimg2 with apt-get and run again)"
for tool in "$cross-gcc-posix" "$cross-g++-posix" "$cross-ar" nasm dpkg-source autoreconf libtoolize; do
  command -v "$tool" >/dev/null || die "$tool is missing after installing ${packages[*]}"
done

# --- Build --------------------------------------------------------------------------------
# Everything happens in a scratch folder inside the cache (same file system), and the
# finished prefix is renamed into place, so an interrupted run leaves no half prefix behind.
work=$(mktemp -d "$cache_root/.build.XXXXXX")
trap 'rm -rf "$work" "$wanted_sources"' EXIT
log=$work/build.log
fail() {
  cp "$log" "$cache_root/last-failure.log" 2>/dev/null || true
  echo "build-ffmpeg-windows: error: $1; last lines of the log ($cache_root/last-failure.log):" >&2
  tail -n 30 "$log" >&2 || true
  exit 1
}

note "fetching Debian's source of ffmpeg $version and zimg $zimg_version"
# apt downloads as the unprivileged _apt user where it can; let it into the scratch folder.
chmod 755 "$work"
(cd "$work" && apt-get source -qq --only-source "ffmpeg=$version" "zimg=$zimg_version") >"$log" 2>&1 \
  || fail "apt-get source ffmpeg=$version zimg=$zimg_version failed"
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'ffmpeg-*' | head -n 1)
[ -n "$src" ] && [ -x "$src/configure" ] || fail "apt-get source left no ffmpeg-*/configure in $work"
zimg_src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'zimg-*' | head -n 1)
[ -n "$zimg_src" ] && [ -f "$zimg_src/configure.ac" ] || fail "apt-get source left no zimg-*/configure.ac in $work"

# Both install into the prefix as staged under $work/stage; the staged zimg.pc names the
# final prefix, and pkg-config's sysroot leads FFmpeg's configure to the staged copy.
stage=$work/stage
staged=$stage$prefix

note "building zimg (takes a few minutes; log: $log)"
start=$SECONDS
(cd "$zimg_src" && autoreconf --install --force && ./configure --prefix="$prefix" "${zimg_flags[@]}" \
   && make -j"$jobs" && make install DESTDIR="$stage") >>"$log" 2>&1 \
  || fail "building zimg failed"
zimg_seconds=$((SECONDS - start))
[ -f "$staged/lib/libzimg.a" ] && [ -f "$staged/lib/pkgconfig/zimg.pc" ] \
  || fail "zimg's make install left no libzimg.a or zimg.pc"

note "configuring FFmpeg (takes a minute or two)"
start=$SECONDS
# The host's pkg-config sees the staged zimg and nothing of the host's.
(cd "$src" && PKG_CONFIG_LIBDIR="$staged/lib/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$stage" \
   ./configure --prefix="$prefix" "${configure_flags[@]}") >>"$log" 2>&1 \
  || { cat "$src/ffbuild/config.log" >>"$log" 2>/dev/null; fail "configure failed"; }
configure_seconds=$((SECONDS - start))
# configure's summary of what it enabled, for the record below.
summary=$(sed -n '/^External libraries:/,$p' "$log")

note "compiling with make -j$jobs (takes several minutes)"
start=$SECONDS
make -C "$src" -j"$jobs" >>"$log" 2>&1 || fail "make failed"
make_seconds=$((SECONDS - start))
make -C "$src" install DESTDIR="$stage" >>"$log" 2>&1 || fail "make install failed"

for library in avutil avcodec avformat avfilter swscale swresample; do
  [ -f "$staged/lib/lib$library.a" ] && [ -f "$staged/lib/pkgconfig/lib$library.pc" ] \
    || fail "make install left no lib$library.a or lib$library.pc"
done
# libavfilter.pc carries zimg's libraries as configure saw them, staged; they go where the
# prefix will be.
sed -i "s|$stage$prefix|$prefix|g" "$staged"/lib/pkgconfig/*.pc
grep -q -- '-lzimg .*-lstdc++' "$staged/lib/pkgconfig/libavfilter.pc" \
  || fail "libavfilter.pc does not link zimg and libstdc++ (Libs: $(grep '^Libs:' "$staged/lib/pkgconfig/libavfilter.pc"))"
# The marker that makes the prefix count as whole; written last, before the rename.
{
  echo "FFmpeg $version and zimg $zimg_version (Debian source packages) for x86_64-w64-mingw32, static"
  echo "key: $key"
  echo "zimg: ${zimg_seconds} s; FFmpeg configure: ${configure_seconds} s, make -j$jobs: ${make_seconds} s"
  echo "zimg flags:"
  printf '  %s\n' "${zimg_flags[@]}"
  echo "FFmpeg configure flags:"
  printf '  %s\n' "${configure_flags[@]}"
  echo
  echo "$summary"
} > "$staged/reelport-build.txt"
# A prefix without its marker is the remains of a run killed while renaming; replace it.
rm -rf "$prefix"
mv -T "$staged" "$prefix" || fail "could not move the finished prefix to $prefix"

note "built in ${zimg_seconds} s (zimg) + ${configure_seconds} s (configure) + ${make_seconds} s (make): $prefix"
publish
