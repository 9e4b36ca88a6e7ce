#!/usr/bin/env bash
# The site's files as a browser fetches them compressed: each file gzipped (-9) and the sum.
#
#   bash bench/web-size.sh [build/web/site]
set -euo pipefail
site=${1:-build/web/site}
total=0
gzipped=0
echo "| file | bytes | gzipped |"
echo "| --- | --- | --- |"
for file in "$site"/*; do
  [ -f "$file" ] || continue
  size=$(stat -L -c %s "$file")
  packed=$(gzip -9 -c "$file" | wc -c)
  total=$((total + size))
  gzipped=$((gzipped + packed))
  echo "| $(basename "$file") | $size | $packed |"
done
echo "| all | $total | $gzipped ($(( (gzipped + 512) / 1024 )) KiB) |"
