#!/usr/bin/env bash
# Runs applylocal in a scratch directory under the build tree.
set -euo pipefail
build=${1:-build}
dir="$build/local"
mkdir -p "$dir"
cd "$dir"
exec "../applylocal"
