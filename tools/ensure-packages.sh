# Sourced by ./test: installs the Debian packages the build needs when any is missing.
MOXEL_PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  libisal-dev libdeflate-dev ccache
  nlohmann-json3-dev libsodium-dev libcurl4-openssl-dev libcpp-httplib-dev libsqlite3-dev libssl-dev
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-svg-dev fonts-dejavu-core fonts-noto-color-emoji
  xvfb xauth x11-utils libxcb1-dev openbox xdotool poppler-utils)

moxel_missing_packages() {
    local p
    for p in "${MOXEL_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
    done
}

missing=$(moxel_missing_packages)
if [ -n "$missing" ]; then
    echo "Installing missing packages: $missing"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO apt-get update
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
