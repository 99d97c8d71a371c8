#!/bin/sh
# The git runs of one backup overview, from a plain shell: the version probe, then for every
# workspace folder given the repository test, the branch, the status and the last commit date.
git --version >/dev/null 2>&1
for folder in "$@"; do
  [ -d "$folder" ] || continue
  cd "$folder" || continue
  inside=$(GIT_OPTIONAL_LOCKS=0 LC_ALL=C git -c core.quotepath=false rev-parse --is-inside-work-tree 2>/dev/null)
  if [ "$inside" = "true" ]; then
    GIT_OPTIONAL_LOCKS=0 LC_ALL=C git -c core.quotepath=false rev-parse --abbrev-ref HEAD >/dev/null 2>&1
    GIT_OPTIONAL_LOCKS=0 LC_ALL=C git -c core.quotepath=false status --porcelain >/dev/null 2>&1
    GIT_OPTIONAL_LOCKS=0 LC_ALL=C git -c core.quotepath=false log -1 --pretty=%aI >/dev/null 2>&1
  fi
done
