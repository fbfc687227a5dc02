#!/usr/bin/env bash
# What a newcomer waits for: the time from `make run` in a fresh clone of
# this checkout (its committed tree, or REVISION of it) to the form's first
# question on screen, with the build held to the given CPUs (taskset;
# default 0,1, two cores). The door runs in a tmux session of its own (a
# private server), which is ended after the figure is printed.
#   bench/first_screen.sh [CPU-LIST [REVISION]]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
cpus=${1:-0,1}
revision=${2:-HEAD}
limit=900  # seconds before giving up
work=$(mktemp -d)
server=first-screen-$$
trap 'tmux -L "$server" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

git clone -q "$src" "$work/clone"
git -C "$work/clone" checkout -q "$revision"
start=$(date +%s%N)
tmux -L "$server" new-session -d -x 80 -y 25 \
  "cd '$work/clone' && taskset -c '$cpus' make run; sleep 3600"
# The first question of the form (form/form.cpp), drawn on the door's screen.
until tmux -L "$server" capture-pane -p | grep -q "Handle:"; do
  if [ $((($(date +%s%N) - start) / 1000000000)) -ge $limit ]; then
    echo "first_screen: no form after $limit s; the screen:" >&2
    tmux -L "$server" capture-pane -p >&2
    exit 1
  fi
  sleep 0.1
done
ms=$((($(date +%s%N) - start) / 1000000))
printf 'make run on a fresh clone of %s, CPUs %s (%s cores): the form after %d.%01d s\n' \
  "$(git -C "$work/clone" rev-parse --short HEAD)" "$cpus" "$(taskset -c "$cpus" nproc)" $((ms / 1000)) $((ms % 1000 / 100))
