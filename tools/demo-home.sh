#!/usr/bin/env bash
# Prepares a demo home for the desktop application in DIR: a home folder of the agent server
# (DIR/kel-home) whose workspace list names three small sample workspace folders
# (DIR/workspaces/*). Folders that already exist keep their files, so a backup the user turned
# on in an earlier run is still there; the workspace list is written anew every time.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
mkdir -p "$1"
demo=$(cd "$1" && pwd)
kel_home="$demo/kel-home"
workspaces="$demo/workspaces"
mkdir -p "$kel_home/storages" "$workspaces"

# sample_file FOLDER NAME TEXT: writes the file only when it is missing.
sample_file() {
  mkdir -p "$(dirname "$1/$2")"
  [ -e "$1/$2" ] || printf '%s\n' "$3" >"$1/$2"
}

notes="$workspaces/notes"
sample_file "$notes" README.md "# Notes
Meeting notes and a to-do list, kept by the agent."
sample_file "$notes" todo.md "- [ ] write the quarterly summary
- [x] book the meeting room"
sample_file "$notes" 2025/january.md "## January
Planning for the new year."

site="$workspaces/website"
sample_file "$site" index.html "<!doctype html>
<title>Demo site</title>
<h1>Hello</h1>"
sample_file "$site" style.css "body { font-family: sans-serif; }"

report="$workspaces/报告"
sample_file "$report" 摘要.txt "季度报告的摘要。"
sample_file "$report" data.csv "month,sales
1,120
2,135"

# The agent server's workspace list; python writes the JSON so that any folder name is quoted
# correctly.
python3 - "$kel_home/storages/workspace.json" "$notes" "$site" "$report" <<'PY'
import json, sys
out, notes, site, report = sys.argv[1:]
workspaces = {
    "demo-notes": {"path": notes, "title": "Notes", "updatedAt": "2025-03-03T09:00:00.000Z"},
    "demo-website": {"path": site, "title": "Website", "updatedAt": "2025-03-02T09:00:00.000Z"},
    "demo-report": {"path": report, "title": "季度报告", "updatedAt": "2025-03-01T09:00:00.000Z"},
}
with open(out, "w", encoding="utf-8") as f:
    json.dump({"tables": {"workspaces": workspaces}}, f, ensure_ascii=False, indent=2)
PY
