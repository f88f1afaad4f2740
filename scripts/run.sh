#!/usr/bin/env bash
# Installs what is missing, builds, and starts Rowsifter.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2

if [ -x build/app/rowsifter ]; then
    exec build/app/rowsifter "$@"
fi
exec build/cli/rowsifter-cli --help
