#!/usr/bin/env bash
# Installs what is missing, makes a Release build, and builds the Debian package
# build-release/rowsifter_1.01_amd64.deb; then checks it (validators, lintian) and runs it from a
# temporary root (tests/package/package_test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DROWSIFTER_BUILD_TESTS=OFF -DROWSIFTER_BUILD_BENCH=OFF
cmake --build build-release -j2
tests/package/package_test.sh build-release
(cd build-release && cpack -G DEB >/dev/null)
echo "Wrote build-release/rowsifter_1.01_amd64.deb"
