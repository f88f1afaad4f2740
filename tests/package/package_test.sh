#!/usr/bin/env bash
# Makes the Debian package from a build folder, checks it with the validators and lintian, then
# installs it into a temporary root and runs the installed programs from there.
# Usage: tests/package/package_test.sh BUILD_DIR
set -euo pipefail

build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/rowsifter_*_amd64.deb)
[ "$(basename "$deb")" = "rowsifter_1.01_amd64.deb" ] || { echo "unexpected name $(basename "$deb")" >&2; exit 1; }

# Dependencies come from the binaries, plus the font.
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libsqlite3 'libicu[0-9]' libqt6widgets6 fonts-arphic-uming; do
    grep -q "$needed" <<<"$depends" || { echo "Depends lacks $needed: $depends" >&2; exit 1; }
done

root=$work/root
dpkg -x "$deb" "$root"
for file in usr/bin/rowsifter usr/bin/rowsifter-cli usr/share/applications/rowsifter.desktop \
            usr/share/metainfo/com.example.rowsifter.metainfo.xml \
            usr/share/icons/hicolor/scalable/apps/rowsifter.svg usr/share/icons/hicolor/48x48/apps/rowsifter.png \
            usr/share/icons/hicolor/256x256/apps/rowsifter.png usr/share/man/man1/rowsifter-cli.1.gz \
            usr/share/man/man1/rowsifter.1.gz usr/share/doc/rowsifter/copyright usr/share/doc/rowsifter/changelog.gz; do
    [ -e "$root/$file" ] || { echo "the package lacks /$file" >&2; exit 1; }
done

# Read whole first: grep -q leaves at its first match, and a later write of the help would end
# the tool with SIGPIPE, which pipefail takes for a failure.
help=$("$root/usr/bin/rowsifter-cli" --help) || { echo "installed rowsifter-cli --help failed" >&2; exit 1; }
grep -q "rowsifter-cli find DB TABLE FIELD" <<<"$help" || { echo "installed rowsifter-cli --help lacks find" >&2; exit 1; }
# Near duplicates: the Unicode library at work in the installed tool.
sqlite3 "$work/near.db" "CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t(f) VALUES ('北京市，朝阳区'), ('朝阳区　北京市');"
"$root/usr/bin/rowsifter-cli" find "$work/near.db" t f --match fingerprint | grep -q '^重复数据:2 ' || { echo "installed rowsifter-cli --match failed" >&2; exit 1; }
# The manual page says what --help says: every command's usage.
zcat "$root/usr/share/man/man1/rowsifter-cli.1.gz" | grep -q 'rowsifter\\-cli dedup DB TABLE FIELD' || { echo "the manual page lacks dedup" >&2; exit 1; }

# The window starts from the installed files: it takes its single-instance lock, and it is still
# running then, until it is stopped.
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen "$root/usr/bin/rowsifter" >/dev/null 2>&1 &
window=$!
trap 'kill "$window" 2>/dev/null || true; rm -rf "$work"' EXIT
for ((i = 0; i < 600; i++)); do
    if [ -e "$work/runtime/xxxxx.lock" ] || ! kill -0 "$window" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [ ! -e "$work/runtime/xxxxx.lock" ] || ! kill -0 "$window" 2>/dev/null; then
    echo "the installed window did not start" >&2
    exit 1
fi
kill "$window"
wait "$window" 2>/dev/null || true

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/usr/share/applications/rowsifter.desktop"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$root/usr/share/metainfo/com.example.rowsifter.metainfo.xml" >/dev/null
fi
if command -v lintian >/dev/null; then
    # Errors fail the test; warnings and notes are printed.
    lintian --fail-on error "$deb"
fi
echo "package $(basename "$deb") built, checked and run from a temporary root"
