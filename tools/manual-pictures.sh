#!/usr/bin/env bash
# Remakes the user manual's pictures of the window (tools/content/manual/pictures/*.png)
# from the real editor: builds the content tools, opens the editor off-screen on a
# virtual display (Xvfb) in a fresh home, so at the size and scaling a new
# installation opens it, with the factory content and factory presets, plays them,
# takes the pictures and stores them as palette PNG files. Run it again whenever
# the window changes, then rebuild: the build inlines the pictures into the manual.
#
#   tools/manual-pictures.sh
#
# Uses the build folder of tools/kelmora.sh (KELMORA_BUILD_DIR, default build/),
# configured with the tests, which the content tools are built with.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELMORA_BUILD_DIR:-$root/build}"
jobs="${KELMORA_JOBS:-4}"
pictures="$root/tools/content/manual/pictures"
# Each picture is kept under this size; the manual embeds them all.
limit=153600

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros}"

# xvfb-run and pngquant come with the project's package list.
"$root/tools/kelmora.sh" packages

if [ ! -f "$build/build.ninja" ] || ! grep -q "KELMORA_BUILD_TESTS:BOOL=ON" "$build/CMakeCache.txt" 2> /dev/null; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELMORA_BUILD_TESTS=ON
fi
cmake --build "$build" -j "$jobs" --target KelmoraContentTools KelmoraFactoryContentFiles

shots="$(mktemp -d)"
trap 'rm -rf "$shots"' EXIT

# The editor's own window on a display of its own, as a user would see it.
xvfb-run -a -s "-screen 0 1920x1080x24" \
    "$build/KelmoraContentTools" pictures "$build/factory-content" "$root/src/resources/FactoryPresets" "$shots"

mkdir -p "$pictures"
failed=0
for shot in "$shots"/*.png; do
    name="$(basename "$shot")"
    pngquant --quality=40-70 --nofs --speed 1 --strip --force --output "$pictures/$name" "$shot"
    size="$(stat -c %s "$pictures/$name")"
    echo "$name: $size bytes"
    if [ "$size" -gt "$limit" ]; then
        echo "$name is larger than $limit bytes" >&2
        failed=1
    fi
done
exit "$failed"
