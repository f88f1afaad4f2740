# Installs the Debian packages that building, running and testing need, when any is missing.
# Sourced by run.sh and test.sh.

ROWSIFTER_PACKAGES=(
    cmake g++ make qt6-base-dev qt6-base-dev-tools libqt6test6 libsqlite3-dev sqlite3 libicu-dev
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth fonts-arphic-uming imagemagick time
    dpkg-dev desktop-file-utils appstream lintian
)

ensure_packages() {
    local missing=()
    local package
    for package in "${ROWSIFTER_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}
