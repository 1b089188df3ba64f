#!/usr/bin/env bash
# Makes sure the Debian packages that Frundak builds and runs with are installed. As root it installs
# what is missing with apt-get; otherwise it prints the apt-get line to run and stops. With `ci` it also
# makes sure of the tools CI checks with: clang, libFuzzer, clang-format, clang-tidy and lintian (the
# package's check). The web tests need chromium (driven headless by puppeteer-core from npm),
# python3-websockets and python3-pyte; the sysop-passwd test reads its QR code off the screen with zbarimg.
# The page hook's recipes (packaging/examples) post with curl, and their tests run them.
# The package's test needs file (cpack's library dependencies) and man-db (systemd-analyze verify reads
# the units' man pages).
set -euo pipefail

packages=(cmake make g++ pkg-config binutils curl
          libgtest-dev libgmock-dev libbenchmark-dev
          libvterm-dev libinih-dev libtelnet-dev libsqlite3-dev libssh-dev
          lrzsz dpkg-dev systemd file man-db
          libwslay-dev libssl-dev libsodium-dev libqrencode-dev libcurl4-openssl-dev
          chromium python3-websockets python3-pyte util-linux
          openssh-client python3-paramiko zbar-tools python3-cryptography)
# The caller's web page is built with npm (xterm.js from web/package-lock.json); a node and npm that
# came from elsewhere than Debian (and would conflict with its packages) are taken as they are.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
if [[ "${1:-}" == "ci" ]]; then
  packages+=(clang libclang-rt-dev clang-format clang-tidy lintian)
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "Frundak needs these Debian packages; install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
