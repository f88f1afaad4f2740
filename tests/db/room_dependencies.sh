#!/usr/bin/env bash
# The rooms of the data layer depend one way: a file may include its own room and the rooms
# listed after it here, never one listed before it.
set -euo pipefail
cd "$(dirname "$0")/../../db"
rooms=(dataset history catalogue engine match sql)
allowed=("dataset history catalogue engine sql" "history catalogue engine sql" "catalogue engine sql" "engine sql match" "match" "sql")
status=0
for i in "${!rooms[@]}"; do
    room=${rooms[$i]}
    while IFS= read -r line; do
        target=$(sed -E 's|.*#include "db/([a-z]+)/.*|\1|' <<<"${line#*:}")
        if [[ " ${allowed[$i]} " != *" $target "* ]]; then
            echo "db/$room/$line: $room may not include $target"
            status=1
        fi
    done < <(grep -rnE '#include "db/[a-z]+/' "$room" | sed "s|^$room/||")
done
exit $status
