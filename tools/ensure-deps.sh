#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages Tessel builds, tests and runs with, but only those missing,
# so that a second run costs a dpkg query and nothing else.
set -euo pipefail

packages=(
    cmake g++ make pkg-config dpkg-dev
    qt6-base-dev qt6-serialport-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins
    libmodbus-dev libzip-dev libssl-dev openssl qtkeychain-qt6-dev
    libmosquitto-dev mosquitto mosquitto-clients
    fonts-open-sans librsvg2-bin
    mbpoll ser2net
    libsystemd-dev systemd lintian
    xvfb xauth openbox imagemagick xdotool
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
    echo "Missing packages: ${missing[*]}. Install them with your package manager." >&2
    exit 1
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        sudo="sudo"
    else
        echo "Missing packages: ${missing[*]}. Run as root or install sudo." >&2
        exit 1
    fi
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
