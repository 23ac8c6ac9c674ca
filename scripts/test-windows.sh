#!/usr/bin/env bash
# Installs what the Windows build needs, builds the 32-bit release karven.exe, its release
# zip and its installer (build-win32), checks the zip and the version resource, builds the
# 64-bit test build and its installer (build-win64), and runs the Wine tests on a virtual X
# server, the installers' too.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
# pyvisa drives karven.exe's remote control from the Linux side.
bash scripts/install-deps.sh cmake make g++-mingw-w64-i686 g++-mingw-w64-x86-64 \
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 wine wine64 xvfb xdotool imagemagick \
  x11-utils unzip file node-llhttp dpkg-dev bzip2 xz-utils libxml2-utils msitools wixl \
  "${KARVEN_REMOTE_PACKAGES[@]}" \
  "${KARVEN_BROWSER_PACKAGES[@]}"

cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=Release -DKARVEN_TESTS=OFF -DKARVEN_WERROR=ON >/dev/null
cmake --build build-win32 -j2
cmake --build build-win32 --target msi
bash tests/wine/release_zip_test.sh build-win32
cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=Release -DKARVEN_TESTS=ON -DKARVEN_WERROR=ON >/dev/null
cmake --build build-win64 -j2
cmake --build build-win64 --target msi
bash tests/wine/msi_test.sh build-win32 build-win64

bash tests/wine/wine_tests.sh build-win32/app/win32/karven.exe build-win64
