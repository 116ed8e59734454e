#!/usr/bin/env bash
# Measures reelport, driven through the host library, against two yardsticks on the same files,
# side by side in one run, and prints the figures and their ratios:
#   ffmpeg   the command-line tools, each run whole
#   FFMS2    the in-process library that indexes a file and then reaches frames by number
# Measures:
#   decode   frames delivered to the host per second, from the start of reelport to the last
#            frame; `ffmpeg -i F -f rawvideo -pix_fmt bgra -` into a pipe; FFMS2's BGRA frames
#            in order from its index. The yardsticks scale a picture larger than 1920 x 1080
#            down as reelport does (bicubic).
#   convert  the ffmpeg tool decoding and converting to BGRA with nothing written
#            (`-f null`): the work no import can avoid
#   seek     a seek plus its first frame in an open session; `ffmpeg -ss T -i F -frames:v 1`
#            (BGRA); FFMS2 reading its index and making a source (cold), then the frame
#   index    FFMS2's index pass, which it needs once per file before any frame
#   open     OpenSource to the first video frame, in a session already started
#   probe    `reelport -i F` vs. `ffprobe F`
#   memory   the peak resident size of each process
#   seekav   a seek and the reads of picture and sound after it, against the picture alone
#   random   one frame at each of 20 shuffled times from Python, vs. PyAV and OpenCV
#   scrub    an editor's requests in one session, each a seek, a new reader and its frame: far
#            jumps, then from each 6 forward steps of 1, 4 jumps of 5 and 6 back steps of 1;
#            vs. FFMS2 reaching the same frames by number from one warm source. The median of
#            each kind and the time of the whole pattern
#   batch    50 shuffled times of the 1080p clip: one batch (FileClient::readVideoAt) vs. a seek
#            and a read per time in the order given (what frame_at does), each in a session of
#            its own with readers of both streams; vs. FFMS2's warm source asked for the same
#            frames in ascending order
#   colours  the 1080p clip tagged BT.709 against it untagged; an HDR (PQ) clip tone-mapped
#            against the ffmpeg tool running the same chain
#   files    a set of files the bench makes, ten frames from each, in files per second: the
#            plain per-file loop (reelport.open and frame_at), one Session with frames_at, and
#            reelport.dask on a local cluster of one and of two worker processes
# Usage: bench/run.sh [BUILD-DIR]     (default: build; builds what it needs there)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --bench
build=${1:-$root/build}
[ -d "$build" ] || "$root/scripts/build.sh" "$build"
build=$(cd "$build" && pwd)
bin=$build/bin
cmake "$build" >/dev/null  # finds FFMS2 when it was installed after the first configure
cmake --build "$build" --target reelport reeldeck reelbench ffmsbench mark_keys reelport_shared -j"$(nproc)" >/dev/null

fixtures=$build/fixtures
bash "$root/tests/fixtures/make_fixtures.sh" "$fixtures" "$bin/mark_keys"
media=$build/bench-media
mkdir -p "$media"
clip=$media/clip_1080p.mp4
if [ ! -f "$clip" ]; then
  echo "Making $clip (10 s of 1920x1080 H.264 and AAC) ..."
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=10 \
    -f lavfi -i "aevalsrc=0.4*sin(2*PI*(220+110*t)*t)|0.4*sin(2*PI*(330+165*t)*t):sample_rate=48000:duration=10" \
    -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p -c:a aac -b:a 128k "$clip.part.mp4"
  mv "$clip.part.mp4" "$clip"
fi
clip4k=$media/clip_4k_hevc10.mp4
if [ ! -f "$clip4k" ]; then
  echo "Making $clip4k (4 s of 3840x2160 HEVC, 10 bits) ..."
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=3840x2160:rate=25:duration=4 \
    -c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -x265-params log-level=error "$clip4k.part.mp4"
  mv "$clip4k.part.mp4" "$clip4k"
fi
files=("$clip" "$clip4k" "$fixtures/h264_1088.mp4" "$fixtures/mpeg2_interlaced.ts" "$fixtures/h264_aac.mp4"
       "$fixtures/h264_longgop.mp4")
probe_runs=5
open_runs=5

now_ns() { date +%s%N; }
# key=value from a line of reelbench.
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
build_type() {
  local type
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")
  echo "${type:-RelWithDebInfo}"
}
row() { printf '%-22s %-16s %14s %14s %7s %14s %7s\n' "$@"; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "reelport $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt") ($(build_type) build), $(ffmpeg -version | head -1 | cut -d' ' -f1-3), $(nproc) cores"
echo "ratio = reelport / the yardstick beside it: above 1 is faster for fps, slower for times, larger for memory"
echo
row file measure reelport ffmpeg ratio FFMS2 ratio
row ---- ------- -------- ------ ----- ----- -----
for file in "${files[@]}"; do
  name=$(basename "$file")
  echo "$name"
  # The first video stream (MPEG-TS lists it once per program, too).
  IFS=, read -r width height duration < <(ffprobe -v error -select_streams v:0 \
    -show_entries stream=width,height,duration -of csv=p=0 "$file" | head -1)

  # FFMS2 needs its index before anything else.
  ffms_index=$tmp/$name.ffindex
  ffms=$("$bin/ffmsbench" index "$file" "$ffms_index" || true)
  row "" "index ms" "" "" "" "$(field index_ms "$ffms")" ""

  # Decode throughput; the yardsticks scale as reelport does (1920 x 1080 at most).
  read -r width height < <(awk -v w="$width" -v h="$height" 'BEGIN {
    if (w > 1920) { h = int(1920 * h / w); w = 1920 }
    if (h > 1080) { w = int(1080 * w / h); h = 1080 }
    print w, h }')
  scale=(-vf "scale=$width:$height:flags=bicubic")
  ours=$("$bin/reelbench" decode "$file")
  start=$(now_ns)
  bytes=$(/usr/bin/time -f %M -o "$tmp/decode.kb" \
            ffmpeg -nostdin -v error -i "$file" "${scale[@]}" -f rawvideo -pix_fmt bgra - | wc -c)
  seconds=$(awk -v s="$start" -v e="$(now_ns)" 'BEGIN { print (e - s) / 1e9 }')
  frames=$(awk -v b="$bytes" -v w="$width" -v h="$height" 'BEGIN { print b / (w * h * 4) }')
  ff_fps=$(awk -v f="$frames" -v s="$seconds" 'BEGIN { printf "%.1f", f / s }')
  start=$(now_ns)
  ffmpeg -nostdin -v error -i "$file" "${scale[@]}" -pix_fmt bgra -f null -
  convert_fps=$(awk -v f="$frames" -v s="$start" -v e="$(now_ns)" 'BEGIN { printf "%.1f", f / ((e - s) / 1e9) }')
  ffms=$("$bin/ffmsbench" decode "$file" "$ffms_index" "$width" "$height" || true)
  row "" "decode fps" "$(field fps "$ours")" "$ff_fps" "$(ratio "$(field fps "$ours")" "$ff_fps")" \
      "$(field fps "$ffms")" "$(ratio "$(field fps "$ours")" "$(field fps "$ffms")")"
  row "" "  vs convert alone" "" "$convert_fps" "$(ratio "$(field fps "$ours")" "$convert_fps")" "" ""
  ff_kb=$(tail -1 "$tmp/decode.kb")
  our_kb=$(( $(field host_kb "$ours") + $(field reelport_kb "$ours") + $(field reeldeck_kb "$ours") ))
  row "" "decode peak MB" "$(mb "$our_kb")" "$(mb "$ff_kb")" "$(ratio "$our_kb" "$ff_kb")" "" ""
  row "" "  host/port/deck" "$(field host_kb "$ours")/$(field reelport_kb "$ours")/$(field reeldeck_kb "$ours") kB" "" "" "" ""

  # Seek latency at five places spread over the file.
  times=$(awk -v d="$duration" 'BEGIN { printf "%.3f %.3f %.3f %.3f %.3f", d*0.9, d*0.3, d*0.7, d*0.1, d*0.5 }')
  # shellcheck disable=SC2086
  ours=$("$bin/reelbench" seek "$file" $times || true)
  total=0
  for t in $times; do
    start=$(now_ns)
    ffmpeg -nostdin -v error -ss "$t" -i "$file" -frames:v 1 -f rawvideo -pix_fmt bgra - >/dev/null
    total=$(( total + $(now_ns) - start ))
  done
  ff_ms=$(awk -v t="$total" 'BEGIN { printf "%.1f", t / 5 / 1e6 }')
  # shellcheck disable=SC2086
  ffms=$("$bin/ffmsbench" seek "$file" "$ffms_index" "$width" "$height" $times || true)
  failed=$(field failed "$ours")
  if [ "${failed:-5}" -gt 0 ]; then
    row "" "seek+frame ms" "$(field mean_ms "$ours") (${failed:-5} of 5 failed)" "$ff_ms" "-" "$(field mean_ms "$ffms")" "-"
  else
    row "" "seek+frame ms" "$(field mean_ms "$ours")" "$ff_ms" "$(ratio "$(field mean_ms "$ours")" "$ff_ms")" \
        "$(field mean_ms "$ffms")" "$(ratio "$(field mean_ms "$ours")" "$(field mean_ms "$ffms")")"
  fi

  # Opening: the probe in a running session, and on to the first frame.
  ours=$("$bin/reelbench" open "$file" "$open_runs" || true)
  row "" "open+frame ms" "$(field first_frame_ms "$ours")" "" "" "" ""

  # Probe time: the mean of a few runs, in the session and as `reelport -i`, which starts its
  # worker cold; peak memory of the last (reelport -i counts the larger of reelport and its
  # reeldeck).
  start=$(now_ns)
  for _ in $(seq "$probe_runs"); do
    /usr/bin/time -f %M -o "$tmp/probe.kb" "$bin/reelport" -i "$file" || true
  done
  our_ms=$(awk -v s="$start" -v e="$(now_ns)" -v n="$probe_runs" 'BEGIN { printf "%.1f", (e - s) / n / 1e6 }')
  start=$(now_ns)
  for _ in $(seq "$probe_runs"); do
    /usr/bin/time -f %M -o "$tmp/ffprobe.kb" ffprobe -v error "$file"
  done
  ff_ms=$(awk -v s="$start" -v e="$(now_ns)" -v n="$probe_runs" 'BEGIN { printf "%.1f", (e - s) / n / 1e6 }')
  row "" "probe ms" "$(field probe_ms "$ours")" "$ff_ms" "$(ratio "$(field probe_ms "$ours")" "$ff_ms")" "" ""
  row "" "probe ms (-i)" "$our_ms" "$ff_ms" "$(ratio "$our_ms" "$ff_ms")" "" ""
  # GNU time puts "Command exited with non-zero status 1" before the figure.
  our_kb=$(tail -1 "$tmp/probe.kb")
  ff_kb=$(tail -1 "$tmp/ffprobe.kb")
  row "" "probe peak MB" "$(mb "$our_kb")" "$(mb "$ff_kb")" "$(ratio "$our_kb" "$ff_kb")" "" ""
done

# --- Colours --------------------------------------------------------------------------------
# The 1080p clip's pictures tagged BT.709 (the same coded pictures, tags written into the
# stream) beside the clip untagged: converting by the tags should cost nothing (the goal:
# within 5 %). And an HDR clip (PQ) tone-mapped, against the ffmpeg tool running the same chain
# and scale into a pipe. Decode fps and processor seconds, the best of three runs of each, taken
# in turn.
clip709=$media/clip_1080p_bt709.mp4
if [ ! -f "$clip709" ]; then
  ffmpeg -nostdin -v error -y -i "$clip" -c copy \
    -bsf:v h264_metadata=colour_primaries=1:transfer_characteristics=1:matrix_coefficients=1:video_full_range_flag=0 \
    "$clip709.part.mp4"
  mv "$clip709.part.mp4" "$clip709"
fi
clip_pq=$media/clip_1080p_pq.mp4
if [ ! -f "$clip_pq" ]; then
  echo "Making $clip_pq (4 s of 1920x1080 HEVC, 10 bits, BT.2020 with the PQ transfer) ..."
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=4 -c:v libx265 -preset ultrafast \
    -pix_fmt yuv420p10le -x265-params log-level=error -colorspace bt2020nc -color_primaries bt2020 \
    -color_trc smpte2084 -color_range tv "$clip_pq.part.mp4"
  mv "$clip_pq.part.mp4" "$clip_pq"
fi
tone_map=zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a > b) ? a : b }'; }
# Frames per second of `ffmpeg -i FILE -vf FILTERS` into a pipe, at 1920 x 1080.
ffmpeg_fps() {
  local start bytes
  start=$(now_ns)
  bytes=$(ffmpeg -nostdin -v error -i "$1" -vf "$2" -f rawvideo -pix_fmt bgra - | wc -c)
  awk -v b="$bytes" -v s="$start" -v e="$(now_ns)" 'BEGIN { printf "%.1f", b / (1920 * 1080 * 4) / ((e - s) / 1e9) }'
}
# reelbench's decode of a file: "fps=... cpu=..." with the processor seconds (user and system)
# of all its processes, which a loaded machine disturbs less than the time on the clock.
decode_with_cpu() {
  local ours
  ours=$(/usr/bin/time -f %U+%S -o "$tmp/colour.cpu" "$bin/reelbench" decode "$1")
  echo "fps=$(field fps "$ours") cpu=$(tail -1 "$tmp/colour.cpu" | awk -F+ '{ print $1 + $2 }')"
}
least() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == 0 || b < a) ? b : a }'; }
untagged_fps=0 tagged_fps=0 untagged_cpu=0 tagged_cpu=0 pq_fps=0 pq_ffmpeg_fps=0
for _ in 1 2 3; do
  untagged=$(decode_with_cpu "$clip")
  tagged=$(decode_with_cpu "$clip709")
  untagged_fps=$(best "$untagged_fps" "$(field fps "$untagged")")
  tagged_fps=$(best "$tagged_fps" "$(field fps "$tagged")")
  untagged_cpu=$(least "$untagged_cpu" "$(field cpu "$untagged")")
  tagged_cpu=$(least "$tagged_cpu" "$(field cpu "$tagged")")
  pq_fps=$(best "$pq_fps" "$(field fps "$("$bin/reelbench" decode "$clip_pq")")")
  pq_ffmpeg_fps=$(best "$pq_ffmpeg_fps" "$(ffmpeg_fps "$clip_pq" "$tone_map,scale=1920:1080:flags=bicubic")")
done
echo
echo "Colours: the best of three runs; yardsticks: the same clip untagged, the ffmpeg tool running the same chain"
row file measure reelport yardstick ratio "" ""
row ---- ------- -------- --------- ----- "" ""
echo "$(basename "$clip709")"
row "" "decode fps" "$tagged_fps" "$untagged_fps" "$(ratio "$tagged_fps" "$untagged_fps")" "" ""
row "" "  cpu seconds" "$tagged_cpu" "$untagged_cpu" "$(ratio "$tagged_cpu" "$untagged_cpu")" "" ""
echo "$(basename "$clip_pq")"
row "" "decode fps" "$pq_fps" "$pq_ffmpeg_fps" "$(ratio "$pq_fps" "$pq_ffmpeg_fps")" "" ""

# --- A seek with sound ------------------------------------------------------------------------
# What a host that imports picture and sound does after each seek: a seek to 15 places spread
# at random over the file (the same places for each order), then two reads, each order in a
# session of its own: the picture alone (two frames), video then audio then video, and audio
# then two video frames. The goal: the reads of both cost little more than the picture alone.
echo
echo "A seek and its reads, picture alone vs. picture and sound: mean ms, and the ratio to the picture alone"
row file measure reelport "" ratio "" ""
row ---- ------- -------- "" ----- "" ""
for file in "$clip" "$fixtures/h264_aac.mp4"; do
  name=$(basename "$file")
  echo "$name"
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
  times=$(awk -v d="$duration" 'BEGIN { srand(7); for (i = 0; i < 15; i++) printf "%.3f ", rand() * d * 0.95 }')
  # shellcheck disable=SC2086
  ours=$("$bin/reelbench" seekav "$file" $times || true)
  row "" "seek, v, v" "$(field video_ms "$ours")" "" "" "" ""
  row "" "seek, v, a, v" "$(field video_audio_ms "$ours")" "" "$(field video_audio_ratio "$ours")" "" ""
  row "" "seek, a, v, v" "$(field audio_video_ms "$ours")" "" "$(field audio_video_ratio "$ours")" "" ""
done

# --- Random access from Python ---------------------------------------------------------------
# One frame at each of 20 shuffled times, in that order, from Python: reelport's frame_at
# against PyAV (a seek, then decoding on) and OpenCV (VideoCapture at the frame number), each
# reader in a process of its own; peak memory of all its processes, as proportional shares (PSS:
# a page that reelport and its worker share, such as the frame ring or the libraries of a worker
# forked from the warm launcher, counts once) and as each process's RSS summed (which counts it
# in each). On a 1080p clip with one key frame in its 10 s, and on the 1080p clip with two-second
# groups.
clip_gop10=$media/clip_1080p_gop10.mp4
if [ ! -f "$clip_gop10" ]; then
  echo "Making $clip_gop10 (10 s of 1920x1080 H.264, one key frame) ..."
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=10 \
    -c:v libx264 -preset veryfast -g 250 -keyint_min 250 -sc_threshold 0 -pix_fmt yuv420p "$clip_gop10.part.mp4"
  mv "$clip_gop10.part.mp4" "$clip_gop10"
fi
echo
echo "Random access from Python, 20 shuffled times: ms per frame (mean) and peak MB of all processes"
row file measure reelport PyAV ratio OpenCV ratio
row ---- ------- -------- ---- ----- ------ -----
library=$(find "$build/lib" -name 'libreelport.so' | head -1)
for file in "$clip_gop10" "$clip"; do
  name=$(basename "$file")
  echo "$name"
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
  times=$(awk -v d="$duration" 'BEGIN { srand(11); for (i = 0; i < 20; i++) printf "%.3f ", rand() * d * 0.95 }')
  # shellcheck disable=SC2086
  lines=$(PYTHONPATH="$root/python" REELPORT_LIBRARY="$library" REELPORT_SERVER="$bin/reelport" \
          /usr/bin/python3 "$root/bench/random_access.py" "$file" $times || true)
  ours=$(grep 'reader=reelport' <<<"$lines" || true)
  pyav=$(grep 'reader=pyav' <<<"$lines" || true)
  opencv=$(grep 'reader=opencv' <<<"$lines" || true)
  row "" "ms per frame" "$(field ms_per_frame "$ours")" "$(field ms_per_frame "$pyav")" \
      "$(ratio "$(field ms_per_frame "$ours")" "$(field ms_per_frame "$pyav")")" "$(field ms_per_frame "$opencv")" \
      "$(ratio "$(field ms_per_frame "$ours")" "$(field ms_per_frame "$opencv")")"
  for memory in peak_mb peak_rss_mb; do
    label="peak MB (PSS)"
    [ "$memory" = peak_rss_mb ] && label="  RSS summed"
    row "" "$label" "$(field "$memory" "$ours")" "$(field "$memory" "$pyav")" \
        "$(ratio "$(field "$memory" "$ours")" "$(field "$memory" "$pyav")")" "$(field "$memory" "$opencv")" \
        "$(ratio "$(field "$memory" "$ours")" "$(field "$memory" "$opencv")")"
  done
done

# --- Scrubbing, as an editor does it -----------------------------------------------------------
# The requests "kind:frame" for a file of FRAMES frames: five far jumps, each followed by 6
# steps forward, 4 jumps of 5 frames forward and 6 steps back (onto frames that the jumps
# passed over).
scrub_pattern() {
  awk -v n="$1" 'BEGIN {
    split("0.55 0.2 0.7 0.35 0.1", at, " ")
    for (c = 1; c <= 5; c++) {
      f = int(n * at[c]); printf "far:%d ", f
      for (k = 1; k <= 6; k++) printf "step:%d ", f + k
      for (k = 1; k <= 4; k++) printf "jump:%d ", f + 6 + 5 * k
      for (k = 1; k <= 6; k++) printf "back:%d ", f + 26 - k
    }
  }'
}

echo
echo "Scrubbing: median ms of each kind of request, and the whole pattern (ms)"
row file measure reelport "" "" FFMS2 ratio
row ---- ------- -------- "" "" ----- -----
for file in "$clip" "$fixtures/h264_longgop.mp4" "$fixtures/h264_aac.mp4"; do
  name=$(basename "$file")
  echo "$name"
  IFS=, read -r width height frames < <(ffprobe -v error -select_streams v:0 -count_packets \
    -show_entries stream=width,height,nb_read_packets -of csv=p=0 "$file" | head -1)
  ffms_index=$tmp/$name.ffindex
  [ -f "$ffms_index" ] || "$bin/ffmsbench" index "$file" "$ffms_index" >/dev/null
  # shellcheck disable=SC2046
  ours=$("$bin/reelbench" scrub "$file" $(scrub_pattern "$frames") || true)
  # shellcheck disable=SC2046
  ffms=$("$bin/ffmsbench" scrub "$file" "$ffms_index" "$width" "$height" $(scrub_pattern "$frames") || true)
  for kind in step jump back far total; do
    row "" "$kind" "$(field "${kind}_ms" "$ours")" "" "" "$(field "${kind}_ms" "$ffms")" \
        "$(ratio "$(field "${kind}_ms" "$ours")" "$(field "${kind}_ms" "$ffms")")"
  done
  row "" "peak MB host/port/deck" \
      "$(mb "$(field host_kb "$ours")")/$(mb "$(field reelport_kb "$ours")")/$(mb "$(field reeldeck_kb "$ours")")" "" "" "" ""
done

# --- Many frames of one file: a batch -----------------------------------------------------------
echo
echo "Batch: 50 shuffled times of $(basename "$clip") (ms for all 50)"
row file measure reelport "" "" FFMS2 ratio
row ---- ------- -------- "" "" ----- -----
batch_times=$(awk 'BEGIN { srand(29); for (i = 0; i < 50; i++) printf "%.3f ", rand() * 9.96 }')
batch_frames=$(awk -v t="$batch_times" 'BEGIN { n = split(t, a, " "); for (i = 1; i <= n; i++) printf "%d ", int(a[i] * 25 + 0.5) }')
# shellcheck disable=SC2086
ours=$("$bin/reelbench" batch "$clip" $batch_times || true)
# shellcheck disable=SC2086
ffms=$("$bin/ffmsbench" frames "$clip" "$tmp/clip_1080p.mp4.ffindex" 1920 1080 $batch_frames || true)
echo "$(basename "$clip")"
row "" "frame_at in order" "$(field one_by_one_ms "$ours")" "" "" "" ""
row "" "batch" "$(field batch_ms "$ours")" "" "" "$(field sorted_ms "$ffms")" \
    "$(ratio "$(field batch_ms "$ours")" "$(field sorted_ms "$ffms")")"
row "" "frame_at / batch" "$(ratio "$(field one_by_one_ms "$ours")" "$(field batch_ms "$ours")")" "" "" "" ""
row "" "frames alike" "$(field alike "$ours")" "" "" "" ""

# --- Many files: the plain loop and Dask ---------------------------------------------------------
file_count=12
set_dir=$media/file_set
if [ ! -f "$set_dir/file_$file_count.mp4" ]; then
  echo "Making $file_count files (4 s of 1280x720 H.264 and AAC each) ..."
  mkdir -p "$set_dir"
  for n in $(seq "$file_count"); do
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=4,hue=h=$((n * 20))" \
      -f lavfi -i "sine=frequency=$((200 + 20 * n)):sample_rate=48000:duration=4" \
      -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p -c:a aac -b:a 96k "$set_dir/part.mp4"
    mv "$set_dir/part.mp4" "$set_dir/file_$n.mp4"
  done
fi
library=$(ls "$build"/lib/*/libreelport.so 2>/dev/null | head -1)
echo
echo "Many files: $file_count files of 4 s, 1280x720, ten frames from each (files per second)"
set_files=()
for n in $(seq "$file_count"); do set_files+=("$set_dir/file_$n.mp4"); done
ours=$(PYTHONPATH=$root/python REELPORT_LIBRARY=$library /usr/bin/python3 "$root/bench/files_bench.py" \
         "${set_files[@]}" 2>"$tmp/files_bench.log" || true)
[ -n "$ours" ] || tail -5 "$tmp/files_bench.log"
row "" "per-file loop" "$(field loop_fps "$ours")" "" "" "" ""
row "" "one Session, batch" "$(field loop_batch_fps "$ours")" "" "" "" ""
row "" "Dask, 1 worker" "$(field dask1_fps "$ours")" "" "" "" ""
row "" "Dask, 2 workers" "$(field dask2_fps "$ours")" "" "" "" ""
row "" "  2 workers / 1" "$(ratio "$(field dask2_fps "$ours")" "$(field dask1_fps "$ours")")" "" "" "" ""
