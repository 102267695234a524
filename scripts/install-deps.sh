#!/usr/bin/env bash
# Installs the Debian packages that are missing (as root, or through sudo), then the front end's
# npm packages (the page's, and the lint's in web/lint) when node_modules is missing or older
# than its lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
while read -r line; do
  pkg="${line%%#*}"
  pkg="${pkg//[[:space:]]/}"
  [ -z "$pkg" ] && continue
  # node and npm may come from elsewhere on developer machines; only install them when absent.
  if [ "$pkg" = nodejs ] && command -v node >/dev/null; then continue; fi
  if [ "$pkg" = npm ] && command -v npm >/dev/null; then continue; fi
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done < scripts/packages.txt

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page's build tools need a newer node than some systems carry (Debian 12's own is 18): say
# which, and how to get it, before npm ci fails in a tool's own words or the build half-way.
if [ -f web/package-lock.json ]; then
  command -v node >/dev/null || { echo "set-up: node is missing (install the nodejs package)" >&2; exit 1; }
  locks=(web/package-lock.json)
  [ -f web/lint/package-lock.json ] && locks+=(web/lint/package-lock.json)
  node scripts/check-node.cjs "${locks[@]}" || exit 1
  if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
    (cd web && npm ci --no-audit --no-fund)
  fi
fi

# The import check and lint parse with a TypeScript that has the compiler API (the page's own
# compiler has none), so they keep their own folder and lock.
if [ -f web/lint/package-lock.json ]; then
  if [ ! -d web/lint/node_modules ] || [ web/lint/package-lock.json -nt web/lint/node_modules/.package-lock.json ]; then
    (cd web/lint && npm ci --no-audit --no-fund)
  fi
fi
