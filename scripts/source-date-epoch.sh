#!/usr/bin/env bash
# Prints the time of the tree's last commit in seconds since the epoch: from git, or from
# manifest/source-stamp as `git archive` fills it in; nothing when neither knows.
cd "$(dirname "$0")/.."
if epoch="$(git log -1 --format=%ct 2>/dev/null)" && [ -n "$epoch" ]; then
  echo "$epoch"
elif read -r epoch _ <manifest/source-stamp 2>/dev/null && [[ "$epoch" =~ ^[0-9]+$ ]]; then
  echo "$epoch"
fi
