#!/usr/bin/env bash
# Makes sure the Debian packages that Frundak builds and runs with are installed. As root it installs
# what is missing with apt-get; otherwise it prints the apt-get line to run and stops. With `ci` it also
# makes sure of the tools CI checks with: clang, libFuzzer, clang-format and clang-tidy.
set -euo pipefail

packages=(cmake make g++ pkg-config binutils
          libgtest-dev libgmock-dev libbenchmark-dev
          libvterm-dev libinih-dev libtelnet-dev libsqlite3-dev libssh-dev
          openssh-client python3-paramiko
          lrzsz dpkg-dev systemd)
if [[ "${1:-}" == "ci" ]]; then
  packages+=(clang libclang-rt-dev clang-format clang-tidy)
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
