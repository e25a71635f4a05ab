#!/usr/bin/env bash
# Sets up and builds the project, then starts Ordalo32 with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"
exec "$root/build/mainwin/Ordalo32" "$@"
