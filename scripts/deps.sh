#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, when any is missing.
# The one package list of the project lives here; run.sh and test.sh call this script.
set -euo pipefail

PACKAGES=(
    cmake ninja-build g++ pkg-config ccache
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-httpserver-dev qt6-websockets-dev libgl-dev
    libssl-dev libarchive-dev zlib1g-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
    libx11-dev libxcb1-dev libxcb-keysyms1-dev libxss-dev libxi-dev libxtst-dev libxfixes-dev libxrandr-dev
    libxcb-shm0-dev libxcb-xtest0-dev libxcb-xfixes0-dev libxcb-randr0-dev libx11-xcb-dev
    xvfb xauth xdotool fonts-wqy-microhei adwaita-icon-theme hicolor-icon-theme ffmpeg
    xdg-utils unzip zip python3 trayer dbus-daemon qt6-translations-l10n curl
    desktop-file-utils openbox icewm xfwm4 xfconf fluxbox metacity marco mate-settings-daemon-common i3-wm clang-format
    x11-xserver-utils git iproute2 util-linux clang clang-tools
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Another install may hold the package manager's locks for minutes (a new machine runs its daily upgrade soon after
# its first boot): each step waits for them up to this bound, then fails with apt's own sentence. The locks give no
# signal to wait on, so the step is tried again every few seconds.
LOCK_WAIT=${KTR_APT_LOCK_WAIT:-600}
LOCK_POLL=${KTR_APT_LOCK_POLL:-3}
deadline=$((SECONDS + LOCK_WAIT))
waited=""
log=$(mktemp)
trap 'rm -f "$log"' EXIT

apt_step() # <apt-get arguments...>: runs it, again while another process holds a lock it needs
{
    local held
    while :; do
        LC_ALL=C $SUDO apt-get "$@" >"$log" 2>&1 && return 0
        held=$(grep -m1 -o 'Could not get lock .*' "$log") || return 1
        [ "$SECONDS" -lt "$deadline" ] || return 1
        if [ -z "$waited" ]; then
            echo "Waiting up to $((LOCK_WAIT / 60)) minutes for another package install to finish: ${held#Could not get lock }" >&2
            waited=1
        fi
        sleep "$LOCK_POLL"
    done
}

if ! apt_step update -qq || ! apt_step install -y -qq --no-install-recommends "${missing[@]}"; then
    cat "$log" >&2
    exit 1
fi
