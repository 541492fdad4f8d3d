#!/bin/sh
# Installs the Debian packages the build and tests need; does nothing when all are present.
set -e
PKGS="make cmake ninja-build g++ clang libclang-rt-14-dev clang-format ccache pkg-config git \
 libgtest-dev libgmock-dev googletest libbenchmark-dev \
 libboost-dev zlib1g-dev libtinyxml-dev libsqlite3-dev \
 libluajit-5.1-dev libsdl2-dev libogg-dev libvorbis-dev \
 libpng-dev libjpeg62-turbo-dev libopenjp2-7-dev libfreetype-dev fonts-dejavu-core \
 libprotobuf-dev protobuf-compiler libcurl4-openssl-dev ca-certificates openssl python3 \
 libgl-dev lld libgl1-mesa-dri libegl1 libegl-mesa0 libx11-dev xvfb x11-utils"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "Installing:$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
