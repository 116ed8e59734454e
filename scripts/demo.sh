#!/usr/bin/env bash
# The main job on a sample of our own: installs what is missing, builds, makes a short clip
# with moving pictures and sound, and imports it through reelport with reelhost: its
# information, five frames as PNG files and a contact sheet. Outputs go to build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
echo "Building into build/ ..."
scripts/build.sh build >/dev/null
bin=$(pwd)/build/bin
out=$(pwd)/build/demo
sample=$out/sample.mp4
mkdir -p "$out"
rm -rf "$out/frames" "$out/sheet.png"

echo "Making the sample clip $sample (6 s, 640x360 H.264 at 25 fps, AAC stereo) ..."
ffmpeg -nostdin -v error -y \
  -f lavfi -i testsrc2=size=640x360:rate=25:duration=6 \
  -f lavfi -i "aevalsrc=0.4*sin(2*PI*(220+110*t)*t)|0.4*sin(2*PI*(330+165*t)*t):sample_rate=48000:duration=6" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k "$sample"

run() {
  echo
  echo "\$ reelhost $*"
  "$bin/reelhost" "$@"
}
run info "$sample"
run frames "$sample" --start 2 --count 5 --out "$out/frames"
run sheet "$sample" --columns 4 --rows 3 --out "$out/sheet.png"

cat <<DONE

Done. reelport imported the sample through shared memory, with reeldeck decoding it:
  sample clip:    $sample
  five frames:    $out/frames/   (PNG, named by their time stamps, from 2 s on)
  contact sheet:  $out/sheet.png   (12 frames spread over the clip, each with its time)
Try it on your own files: $bin/reelhost --help
DONE
