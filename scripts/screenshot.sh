#!/usr/bin/env bash
# Remakes docs/screenshot.png: starts the program under a virtual X server whose screen is the
# window's size (the window, centred, then fills it exactly) and takes a picture of the screen;
# then docs/settings.png, docs/confirm.png and docs/undo.png (app/ScreenshotsMain.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 >/dev/null
mkdir -p docs

runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR=$runtime xvfb-run -a -s "-screen 0 586x508x24" bash -c '
    build/app/rowsifter &
    program=$!
    sleep 3
    import -window root docs/screenshot.png
    kill $program
'
echo "Wrote docs/screenshot.png"

# The settings page and the confirmation, rendered offscreen with the program's style and fonts.
build/app/rowsifter-screenshots docs
echo "Wrote docs/settings.png, docs/confirm.png and docs/undo.png"
