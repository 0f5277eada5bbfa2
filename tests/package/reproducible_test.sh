#!/bin/bash
# The two builds of one commit (build_debs.sh: other directory, later, other
# umask, locale and time zone) are bit for bit the same; diffoscope explains
# any difference.
# usage: reproducible_test.sh DEBS_DIR
set -euo pipefail
debs=$1
status=0
for deb in "$debs"/a/*.deb; do
  name=${deb##*/}
  a=$(sha256sum <"$deb" | cut -d' ' -f1)
  b=$(sha256sum <"$debs/b/$name" | cut -d' ' -f1)
  if [ "$a" = "$b" ]; then
    echo "reproducible: $name, 2 builds, identical: sha256 $a"
  else
    echo "NOT reproducible: $name: sha256 $a and $b"
    diffoscope --text - "$deb" "$debs/b/$name" | head -80 || true
    status=1
  fi
done
exit "$status"
