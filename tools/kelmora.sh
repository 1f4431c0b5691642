#!/usr/bin/env bash
# Kelmora's two entry points on a Debian 12 machine:
#   tools/kelmora.sh run    install what is missing, build, install the VST3 into ~/.vst3, start the Standalone
#   tools/kelmora.sh test   install what is missing, build, run the whole test suite
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELMORA_BUILD_DIR:-$root/build}"
fuzz_build="${KELMORA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${KELMORA_JOBS:-$(nproc)}"

packages=(
    build-essential cmake ninja-build pkg-config ccache git
    juce-modules-source libfftw3-dev
    libflac-dev libvorbis-dev libogg-dev zlib1g-dev libpng-dev libjpeg-dev
    libasound2-dev libfreetype-dev libcurl4-openssl-dev libgtk-3-dev libwebkit2gtk-4.0-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libgl-dev
    fonts-dejavu-core
    googletest libgtest-dev libbenchmark-dev
    xvfb xauth python3 openssl
    clang libclang-rt-14-dev
)

install_packages() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

configure_and_build() {
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
    cmake --build "$build" -j "$jobs"
}

case "${1:-}" in
    run)
        install_packages
        configure_and_build -DKELMORA_BUILD_TESTS=OFF -DKELMORA_BUILD_BENCH=OFF -DKELMORA_UPDATE_TEST_OVERRIDES=OFF
        mkdir -p "$HOME/.vst3"
        rm -rf "$HOME/.vst3/Kelmora.vst3"
        cp -r "$build/Kelmora_artefacts/Release/VST3/Kelmora.vst3" "$HOME/.vst3/"
        echo "Installed $HOME/.vst3/Kelmora.vst3"
        exec "$build/Kelmora_artefacts/Release/Standalone/Kelmora"
        ;;
    test)
        install_packages
        # Explicit, so a build folder first configured by "run" gets its tests back.
        # The update tests point the check at a local server: only this build honours that.
        configure_and_build -DKELMORA_BUILD_TESTS=ON -DKELMORA_BUILD_HOST_TESTS=ON -DKELMORA_BUILD_BENCH=ON \
            -DKELMORA_UPDATE_TEST_OVERRIDES=ON
        cd "$build"
        # Editor tests draw into real windows: give them a display of their own.
        if [ -z "${DISPLAY:-}" ]; then
            exec xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$jobs"
        fi
        exec ctest --output-on-failure -j "$jobs"
        ;;
    *)
        echo "usage: $0 run|test" >&2
        exit 2
        ;;
esac
