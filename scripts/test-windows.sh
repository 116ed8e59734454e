#!/usr/bin/env bash
# Builds reelport.exe, reeldeck.exe, reelhost.exe and the Windows test programs with
# mingw-w64 (build-windows/) and tests them under Wine 8 with the real Windows services,
# against the Linux build (build/, made when missing) on the same fixtures:
#   - the .exe files: reelport.exe of the graphical subsystem, every program importing only
#     DLLs that come with Windows;
#   - tests/windows: the platform files (platform_win_test) and reelport.exe driven by a host
#     written against Windows alone (protocol_win_test), whose probe verdicts must equal
#     those of the Linux `reelport -i`;
#   - imports end to end: reelhost.exe writes the same info, frames (BMP, PNG sheets) and
#     sound (WAV) as the Linux reelhost, byte for byte, from 0 and after seeks.
#
#   scripts/test-windows.sh        everything; installs what is missing with apt-get
#
# FFmpeg (with zimg) for Windows comes from scripts/build-ffmpeg-windows.sh (cached; the first
# build is its longest step, see there). With FFmpeg cached and build/ made, a run took some 9
# minutes on 2 busy cores (the Windows build 4, tests/windows 1, imports 4). Wine runs in a
# fresh prefix, build-windows/wine, with its crash debugger off; each program runs under
# `timeout`, its output goes to build-windows/test-logs/ (never through a pipe, which Wine's
# background services can hold open), and the Wine server is ended at the end. Exit code 0
# when every check passed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux=$root/build
windows=$root/build-windows
logs=$windows/test-logs
started=$SECONDS

say() { echo "test-windows: $*"; }
elapsed() { echo "$(( (SECONDS - $1) / 60 ))m$(( (SECONDS - $1) % 60 ))s"; }

# --- What the build and Wine need ------------------------------------------------------------
scripts/install-deps.sh --windows
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

# --- Builds -------------------------------------------------------------------------------------
phase=$SECONDS
prefix=$(scripts/build-ffmpeg-windows.sh)
say "FFmpeg for Windows: $prefix ($(elapsed "$phase"))"

phase=$SECONDS
if [ ! -x "$linux/bin/reelhost" ] || [ ! -x "$linux/bin/reelport" ] || [ ! -x "$linux/bin/reeldeck" ]; then
  scripts/build.sh "$linux" -DREEL_WERROR=ON
fi
cmake --build "$linux" --target mark_keys >/dev/null
bash tests/fixtures/make_fixtures.sh "$linux/fixtures" "$linux/bin/mark_keys"
say "Linux build and fixtures ready ($(elapsed "$phase"))"

phase=$SECONDS
scripts/build.sh "$windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DREEL_FFMPEG_WINDOWS_PREFIX="$prefix" -DREEL_WERROR=ON
say "Windows build ($(elapsed "$phase"))"

failures=()
fail() { failures+=("$1"); say "FAILED: $1"; }

# --- The programs' form -------------------------------------------------------------------------
# DLLs that every Windows has; anything else (libstdc++-6.dll, zlib1.dll, ...) would have to
# travel with the programs.
system_dlls='^(kernel32|msvcrt|user32|advapi32|ole32|bcrypt|ws2_32|shell32|gdi32)\.dll$'
for exe in "$windows"/bin/*.exe; do
  headers=$(x86_64-w64-mingw32-objdump -p "$exe")
  for dll in $(awk '/DLL Name:/ {print tolower($3)}' <<<"$headers"); do
    [[ $dll =~ $system_dlls ]] || fail "$(basename "$exe") imports $dll"
  done
done
[[ $(x86_64-w64-mingw32-objdump -p "$windows/bin/reelport.exe") =~ Subsystem[[:space:]]+00000002 ]] \
  || fail "reelport.exe is not a program of the graphical subsystem"

# --- Wine ------------------------------------------------------------------------------------
export WINEPREFIX=$windows/wine WINEARCH=win64 WINEDEBUG=-all
# No crash debugger (a crash must end the program, not wait for a debugger), and no offer to
# install Mono or Gecko.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
rm -rf "$WINEPREFIX" "$logs"
mkdir -p "$WINEPREFIX" "$logs"
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
phase=$SECONDS
# One server for all the programs, kept until the end: a server that ends between two of them
# costs seconds each.
"$wineserver" -p
timeout 300 "$wine" wineboot -i >/dev/null 2>&1 || fail "wineboot -i"
say "Wine prefix ready ($(elapsed "$phase"))"

# A Linux path as Wine's drive Z: sees it, with backslashes.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# run NAME SECONDS PROGRAM ARGS...: the program under Wine, its output in $logs/NAME.out/.err.
run() {
  local name=$1 seconds=$2
  shift 2
  local code=0
  timeout "$seconds" "$wine" "$@" >"$logs/$name.out" 2>"$logs/$name.err" </dev/null || code=$?
  return $code
}

# --- tests/windows ----------------------------------------------------------------------------
fixtures=$linux/fixtures
phase=$SECONDS
# Copies of a fixture beside the build's own files: one whose name has blanks and a leading
# '-', one whose name is not ASCII but lies in the ANSI code page, and one whose name and
# folder lie outside it. The probe test starts reelport.exe with a UTF-16 command line and
# opens each copy through the block by its UTF-8 bytes; reelhost.exe, a program of narrow
# arguments, gets the first two from Wine in the ANSI code page. reelport.exe hands each
# worker its file and working directory in UTF-16, so every name arrives whole.
copies=("$windows/media/with blanks/-leading dash.mp4" "$windows/media/code pages/vidéo für ü.mp4"
        "$windows/media/кино 映画/клип 片.mp4")
for copy in "${copies[@]}"; do
  mkdir -p "$(dirname "$copy")"
  cp "$fixtures/h264_aac.mp4" "$copy"
done
# The Linux verdicts of `reelport -i`, as lines "<exit code> <the file as Windows names it>";
# the copies are named with '/', so that the probe splits their paths there.
verdicts=$logs/linux-verdicts.txt
: >"$verdicts"
for file in "$fixtures"/* "${copies[@]}"; do
  [ -f "$file" ] || continue
  code=0
  timeout 120 "$linux/bin/reelport" -i "$file" || code=$?
  if [ "$file" != "${file#"$windows"/media/}" ]; then echo "$code Z:$file"; else echo "$code $(winpath "$file")"; fi >>"$verdicts"
done

for test in platform_win_test protocol_win_test; do
  if run "$test" 900 "$windows/bin/$test.exe" --fixtures "$(winpath "$fixtures")" --verdicts "$(winpath "$verdicts")"; then
    say "$test: $(tail -1 "$logs/$test.out")"
  else
    fail "$test (see $logs/$test.out)"
    grep -E 'FAIL|failed' "$logs/$test.out" || tail -20 "$logs/$test.err"
  fi
done
say "tests/windows ($(elapsed "$phase"))"

# --- Imports end to end: reelhost.exe against the Linux reelhost ---------------------------------
phase=$SECONDS
compare=$windows/compare
rm -rf "$compare"
mkdir -p "$compare"
# Containers, codecs and cases from every corner of the fixtures: odd sizes, interlacing,
# long GOPs, uneven frame times, streams that start apart, 5.1, mono at 11025 Hz.
files=(h264_aac.mp4 mpeg4.avi mpeg2_interlaced.ts mjpeg.avi dv_normal.dv h263.mov h264_interlaced.ts
       vp8_347x199.webm h264_354x240.mp4 h264_longgop.mp4 vfr_uneven.mp4 late_audio_0.5.mkv
       late_video_0.5.ts rotate_90.mp4 audio_51.m4a audio_mono_11025.wav audio_cover.mp3 video_only.mp4
       colour_bt709_tv.mp4 colour_bt709_pc_355x200.mp4 colour_yuvj422p_321x240.avi colour_bt2020_10bit.mp4
       colour_10bit_pc_323x180.mp4 colour_changing.ts colour_pq.mp4 colour_pq_321x181.webm colour_hlg.mp4)
# zimg computes the HLG curve with the C library's expf, logf and powf, and mingw's round a few
# results one unit in the last place apart from glibc's: a tone-mapped HLG picture may differ by
# one level in a few bytes. These files' pictures are held to that; all else byte for byte.
within_one_level=(colour_hlg.mp4)

# same_within_one_level LINUX WINDOWS: the same files, the same bytes but where a pair of BMP
# pictures differs by at most one level per byte.
same_within_one_level() {
  python3 - "$1" "$2" <<'PY'
import filecmp, os, sys
linux, windows = sys.argv[1:]
worst = 0
for folder, _, names in os.walk(linux):
    for name in names:
        a = os.path.join(folder, name)
        b = os.path.join(windows, os.path.relpath(a, linux))
        if not os.path.exists(b): sys.exit("missing on Windows: " + b)
        if filecmp.cmp(a, b, shallow=False): continue
        x, y = open(a, "rb").read(), open(b, "rb").read()
        if not name.endswith(".bmp") or len(x) != len(y): sys.exit("differs: " + a)
        worst = max(worst, max(abs(p - q) for p, q in zip(x, y)))
if worst > 1: sys.exit("pictures differ by %d levels" % worst)
print("largest difference: %d level(s)" % worst)
PY
}

# imports SIDE SOURCE OUT INFO: what both sides import from SOURCE into the folder OUT, by
# what the Linux `reelhost info` (in INFO) found: frames from 0, after a seek and at steps
# that seek, sound from 0 and after a seek, and for two files a contact sheet (PNG). Each step
# is checked here: `set -e` does not hold inside a function called before `||`.
imports() {
  local side=$1 source=$2 out=$3 info=$4
  local tool=("$linux/bin/reelhost") o=$out sep=/
  if [ "$side" = windows ]; then tool=("$wine" "$windows/bin/reelhost.exe") o=$(winpath "$out") sep='\'; fi
  local duration start every
  duration=$(awk '/^duration:/ {print $2}' "$info")
  start=$(awk -v d="$duration" 'BEGIN {printf "%.3f", d * 0.4}')
  every=$(awk -v d="$duration" 'BEGIN {printf "%.3f", d / 5}')
  mkdir -p "$out" || return 1
  # Less the file's name, which differs, and the carriage returns of Windows's text output.
  "${tool[@]}" info "$source" >"$out/info.txt" || return 1
  sed -i -e 1d -e 's/\r$//' "$out/info.txt"
  if grep -q '^stream .*: video' "$info"; then
    "${tool[@]}" frames "$source" --out "$o${sep}from0" --count 4 --format bmp || return 1
    "${tool[@]}" frames "$source" --out "$o${sep}seek" --start "$start" --count 3 --format bmp || return 1
    "${tool[@]}" frames "$source" --out "$o${sep}every" --every "$every" --count 4 --format bmp || return 1
  fi
  if grep -q '^stream .*: audio' "$info"; then
    "${tool[@]}" audio "$source" --out "$o${sep}from0.wav" --duration 1 || return 1
    "${tool[@]}" audio "$source" --out "$o${sep}seek.wav" --start "$start" --duration 0.5 || return 1
  fi
  case $(basename "$info" .info) in
    h264_aac.mp4 | mpeg2_interlaced.ts)
      "${tool[@]}" sheet "$source" --out "$o${sep}sheet.png" --columns 3 --rows 2 || return 1 ;;
  esac
}

compared=0
for file in "${files[@]}"; do
  info=$compare/$file.info
  "$linux/bin/reelhost" info "$fixtures/$file" >"$info" 2>"$logs/linux-$file.err" \
    || { fail "Linux reelhost info $file"; continue; }
  imports linux "$fixtures/$file" "$compare/linux/$file" "$info" >"$logs/linux-$file.out" 2>>"$logs/linux-$file.err" \
    || { fail "Linux reelhost on $file (see $logs/linux-$file.err)"; continue; }
  imports windows "$(winpath "$fixtures/$file")" "$compare/windows/$file" "$info" \
    >"$logs/windows-$file.out" 2>"$logs/windows-$file.err" </dev/null \
    || { fail "reelhost.exe on $file (see $logs/windows-$file.err)"; continue; }
  if [[ " ${within_one_level[*]} " == *" $file "* ]]; then
    same_within_one_level "$compare/linux/$file" "$compare/windows/$file" >"$logs/diff-$file.txt" 2>&1 \
      || { fail "reelhost.exe and reelhost differ by more than one level on $file (see $logs/diff-$file.txt)"; continue; }
  else
    diff -r "$compare/linux/$file" "$compare/windows/$file" >"$logs/diff-$file.txt" 2>&1 \
      || { fail "reelhost.exe and reelhost differ on $file (see $logs/diff-$file.txt)"; continue; }
  fi
  compared=$((compared + 1))
done
# The copies that a narrow command line can name, named with '/': quoting, the probe's split
# and the names' code pages hold.
for i in 0 1; do
  copy=${copies[$i]}
  if imports windows "Z:$copy" "$compare/windows-copy$i" "$compare/h264_aac.mp4.info" \
      >"$logs/windows-copy$i.out" 2>"$logs/windows-copy$i.err" </dev/null; then
    diff -r "$compare/linux/h264_aac.mp4" "$compare/windows-copy$i" >"$logs/diff-copy$i.txt" 2>&1 \
      || fail "reelhost.exe on '$copy' differs (see $logs/diff-copy$i.txt)"
  else
    fail "reelhost.exe on '$copy' (see $logs/windows-copy$i.err)"
  fi
done
say "imports end to end: ${compared} of ${#files[@]} files the same on both sides ($(elapsed "$phase"))"

say "total $(elapsed "$started")"
if [ ${#failures[@]} -gt 0 ]; then
  say "${#failures[@]} failure(s):"
  printf '  %s\n' "${failures[@]}"
  exit 1
fi
say "all passed"
