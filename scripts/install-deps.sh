#!/usr/bin/env bash
# Installs what building and testing quorbin needs: system packages through apt (only the
# missing ones) and the Python build and test tools through pip. Safe to run again.
set -euo pipefail

apt_packages=(g++ make pkg-config libre2-dev rapidjson-dev libgtest-dev)
missing=()
for pkg in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  echo "Installing system packages: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

python3 -m pip install -q --root-user-action=ignore --disable-pip-version-check \
  "scikit-build-core>=0.9" "cmake>=3.21" ninja "pytest>=7" "hypothesis>=6" mypy lxml \
  "dask[bag]" distributed  # the quorbin.dask tests, which run on a local cluster
