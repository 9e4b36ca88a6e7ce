#!/usr/bin/env bash
# Runs the built program as a newcomer meets it.
set -euo pipefail
program=$1
exec "$program"
