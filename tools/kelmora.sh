#!/usr/bin/env bash
# Kelmora's two entry points on a Debian 12 machine:
#   tools/kelmora.sh run    install what is missing, build, install the VST3 into ~/.vst3 and the
#                           factory samples and impulse responses into the content folder, start the Standalone
#   tools/kelmora.sh test   install what is missing, build, run the whole test suite
#   tools/kelmora.sh install-content
#                           only the factory samples and impulse responses of an existing build
#   tools/kelmora.sh packages
#                           only install the Debian packages that are missing
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELMORA_BUILD_DIR:-$root/build}"
fuzz_build="${KELMORA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${KELMORA_JOBS:-$(nproc)}"

# The compiler cache (ccache, which CMake puts in front of the compilers): its
# entries are keyed on paths relative to the checkout, so a clone in another
# folder reuses them, and the framework's compile-date macros do not keep it
# from caching. Settings already in the environment win.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros}"

packages=(
    build-essential cmake ninja-build pkg-config ccache git
    juce-modules-source libfftw3-dev
    libflac-dev libvorbis-dev libogg-dev zlib1g-dev libpng-dev libjpeg-dev
    libasound2-dev libfreetype-dev libcurl4-openssl-dev libgtk-3-dev libwebkit2gtk-4.0-dev
    libx11-dev libxcb1-dev libxcb-xinput-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libgl-dev libxtst6
    fonts-dejavu-core
    googletest libgtest-dev libbenchmark-dev
    xvfb xauth python3 openssl pngquant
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

# The user's documents folder, found as the instrument finds it: the
# XDG_DOCUMENTS_DIR line of ~/.config/user-dirs.dirs when it names a folder,
# else ~/Documents.
documents_folder() {
    local dirs="$HOME/.config/user-dirs.dirs" line path
    if [ -f "$dirs" ]; then
        while IFS= read -r line; do
            line="${line#"${line%%[![:space:]]*}"}"
            case "$line" in
                XDG_DOCUMENTS_DIR*)
                    path="${line#*=}"
                    path="${path//\$HOME/$HOME}"
                    path="$(printf '%s' "$path" | sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' -e 's/^"\(.*\)"$/\1/')"
                    if [ -d "$path" ]; then
                        printf '%s\n' "$path"
                        return
                    fi
                    ;;
            esac
        done < "$dirs"
    fi
    printf '%s\n' "$HOME/Documents"
}

# Installs the factory samples and impulse responses into the content folder
# as an installer would: only files that are missing, never over a file that
# is there (the user may have replaced one). Each copy lands under a
# temporary name first, so an interrupted copy never leaves half a file; a
# copy that fails is reported, its partial file removed, and the install
# fails (status 1) after trying the remaining files.
install_factory_content() {
    local root
    root="$(documents_folder)/Pallowen Audio/Kelmora"
    local folder file target failed=0
    for folder in "Factory Samples" "Impulse Responses"; do
        if ! mkdir -p "$root/$folder"; then
            echo "Could not create $root/$folder" >&2
            failed=1
            continue
        fi
        for file in "$build/factory-content/$folder"/*; do
            [ -f "$file" ] || continue
            target="$root/$folder/$(basename "$file")"
            [ -e "$target" ] && continue
            if cp "$file" "$target.installing" && mv "$target.installing" "$target"; then
                echo "Installed $target"
            else
                rm -f "$target.installing"
                echo "Could not install $target" >&2
                failed=1
            fi
        done
    done
    return "$failed"
}

configure_and_build() {
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
    cmake --build "$build" -j "$jobs"
}

cache_statistics() {
    if command -v ccache > /dev/null; then
        ccache --show-stats 2> /dev/null | sed -n '1,8p' || true
    fi
}

case "${1:-}" in
    run)
        install_packages
        configure_and_build -DKELMORA_BUILD_TESTS=OFF -DKELMORA_BUILD_BENCH=OFF -DKELMORA_TEST_HOOKS=OFF
        mkdir -p "$HOME/.vst3"
        rm -rf "$HOME/.vst3/Kelmora.vst3"
        cp -r "$build/Kelmora_artefacts/Release/VST3/Kelmora.vst3" "$HOME/.vst3/"
        echo "Installed $HOME/.vst3/Kelmora.vst3"
        if ! install_factory_content; then
            echo "The factory content was not fully installed." >&2
            exit 1
        fi
        exec "$build/Kelmora_artefacts/Release/Standalone/Kelmora"
        ;;
    packages)
        install_packages
        ;;
    install-content)
        if ! install_factory_content; then
            echo "The factory content was not fully installed." >&2
            exit 1
        fi
        ;;
    test)
        install_packages
        # Explicit, so a build folder first configured by "run" gets its tests back.
        # The tests use hooks only this build has (src/core/TestHooks.h).
        configure_and_build -DKELMORA_BUILD_TESTS=ON -DKELMORA_BUILD_HOST_TESTS=ON -DKELMORA_BUILD_BENCH=ON \
            -DKELMORA_TEST_HOOKS=ON
        # The fuzz targets, in a build folder of their own (clang, libFuzzer, only
        # the modules they need): each replays its corpus and tries a fixed
        # number of new inputs from a fixed seed.
        cmake -S "$root" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKELMORA_BUILD_FUZZERS=ON \
            -DKELMORA_BUILD_TESTS=OFF -DKELMORA_BUILD_HOST_TESTS=OFF -DKELMORA_BUILD_BENCH=OFF
        cmake --build "$fuzz_build" -j "$jobs" --target KelmoraFuzzers
        cache_statistics
        (cd "$fuzz_build" && ctest --output-on-failure -j "$jobs")
        cd "$build"
        # Every test process that needs a display starts an X server of its own.
        exec ctest --output-on-failure -j "$jobs"
        ;;
    *)
        echo "usage: $0 run|test|install-content|packages" >&2
        exit 2
        ;;
esac
