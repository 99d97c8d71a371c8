#!/bin/sh
# The git runs of one large command, from a plain shell, with the runner's fixed options and
# environment: the yardstick of scale_bench.
#
#   scale_bench.sh pending FOLDER
#   scale_bench.sh pair FOLDER FILE          (against the work tree)
#   scale_bench.sh binary FOLDER FILE        (the runs before the binary test)
#   scale_bench.sh image FOLDER FILE FROM TO (the two sizes, the two reads, each encoded in base64)
#   scale_bench.sh diff FOLDER FILE          (git's own diff of the file against the work tree)
#   scale_bench.sh restore FOLDER POINT      (with pending work, no ignored file at risk, no hidden edit;
#                                             every run must succeed)
run() { GIT_OPTIONAL_LOCKS=0 LC_ALL=C git -c core.quotepath=false "$@"; }
kind=$1
cd "$2" || exit 1
case $kind in
  pending)
    run status --porcelain >/dev/null 2>&1
    ;;
  pair)
    run rev-parse --is-inside-work-tree >/dev/null 2>&1
    run show "HEAD:$3" >/dev/null 2>&1
    run --literal-pathspecs diff --no-color -U0 HEAD -- "$3" >/dev/null 2>&1
    run rev-parse --short HEAD >/dev/null 2>&1
    ;;
  binary)
    run rev-parse --is-inside-work-tree >/dev/null 2>&1
    run show "HEAD:$3" >/dev/null 2>&1
    ;;
  image)
    run cat-file -s "$4:$3" >/dev/null 2>&1
    run cat-file -s "$5:$3" >/dev/null 2>&1
    run show "$4:$3" 2>/dev/null | base64 -w0 >/dev/null
    run show "$5:$3" 2>/dev/null | base64 -w0 >/dev/null
    run rev-parse --short "$4" >/dev/null 2>&1
    run rev-parse --short "$5" >/dev/null 2>&1
    ;;
  diff)
    run diff --no-color HEAD -- "$3" >/dev/null 2>&1
    ;;
  restore)
    # Every run must succeed, as the command's own: a run that fails stops the yardstick.
    tmp=$(mktemp -d)
    where=$(run rev-parse --show-toplevel --absolute-git-dir 2>/dev/null) || exit 1
    git_dir=$(printf '%s\n' "$where" | sed -n 2p)
    run cat-file -t "$3" >/dev/null 2>&1 || exit 1
    point=$(run rev-parse --verify "$3^{commit}" 2>/dev/null) || exit 1
    short=$(run rev-parse --short "$point" 2>/dev/null) || exit 1
    # Git's lock on the index, held to the end; the new index beside the old one (its time kept),
    # which every run reads and writes, and the old one kept under a second name.
    (set -C; : > "$git_dir/index.lock") 2>/dev/null || exit 1
    cp -p "$git_dir/index" "$git_dir/pellmar-new-index" && ln "$git_dir/index" "$git_dir/pellmar-index-before" || exit 1
    export GIT_INDEX_FILE="$git_dir/pellmar-new-index"
    run add -A >/dev/null 2>&1 || exit 1
    run status --porcelain -z >/dev/null 2>&1 || exit 1
    head=$(run rev-parse HEAD 2>/dev/null) || exit 1
    # The point's files; the index, whose entries git trusts without looking (lower-case tags)
    # are looked at here, files hashed and links read in one run each; those the point changes
    # or lacks (replaced), and of them those it has; the filter attribute of the point's files;
    # the ignored files.
    run ls-tree -r -z --full-tree "$point" 2>/dev/null | tr '\0' '\n' > "$tmp/point" || exit 1
    run ls-files -v -s -z 2>/dev/null | tr '\0' '\n' > "$tmp/index" || exit 1
    awk -F '\t' -v tmp="$tmp" 'NR == FNR { split($1, f, " "); at_point[$2] = f[3]; next }
      { split($1, f, " ") }
      f[1] !~ /^[a-z]$/ { next }
      f[2] == "120000" { print f[3] > (tmp "/links"); if ($2 in at_point) print f[3] > (tmp "/point-links") }
      f[2] != "120000" { print $2 > (tmp "/files"); if ($2 in at_point) print $2 > (tmp "/point-files") }
      !($2 in at_point) || at_point[$2] != f[3] { print $2 > (tmp "/replaced"); if ($2 in at_point) print $2 > (tmp "/still") }' \
      "$tmp/point" "$tmp/index"
    if [ -s "$tmp/files" ]; then run hash-object --stdin-paths < "$tmp/files" >/dev/null 2>&1 || exit 1; fi
    if [ -s "$tmp/links" ]; then run cat-file --batch < "$tmp/links" >/dev/null 2>&1 || exit 1; fi
    cut -f2 "$tmp/point" | tr '\n' '\0' | run check-attr --stdin -z filter >/dev/null 2>&1 || exit 1
    run ls-files -z --others --ignored --exclude-standard >/dev/null 2>&1 || exit 1
    tree=$(run write-tree 2>/dev/null) || exit 1
    saved=$(run commit-tree "$tree" -p "$head" -m "还原前自动保存（即将回滚到 $short）" 2>/dev/null) || exit 1
    run update-ref -m "还原前自动保存（即将回滚到 $short）" HEAD "$saved" "$head" >/dev/null 2>&1 || exit 1
    run rev-parse --short "$saved" >/dev/null 2>&1 || exit 1
    run update-ref "refs/backup/before-restore/$saved" "$saved" >/dev/null 2>&1 || exit 1
    run ls-tree -r -z --full-tree "$saved" >/dev/null 2>&1 || exit 1
    # The trusted entries that the write replaces take the index's bytes and stat data.
    if [ -s "$tmp/replaced" ]; then
      tr '\n' '\0' < "$tmp/replaced" | run checkout-index -f -u --ignore-skip-worktree-bits -z --stdin >/dev/null 2>&1 || exit 1
    fi
    run read-tree --reset -i "$point" >/dev/null 2>&1 || exit 1
    # The last look: the files the write changes and the trusted ones, compared with the save.
    { run diff-files -z --name-only 2>/dev/null | tr '\0' '\n'; cat "$tmp/point-files" 2>/dev/null; } | sort -u > "$tmp/look"
    if [ -s "$tmp/look" ]; then run hash-object --stdin-paths < "$tmp/look" >/dev/null 2>&1 || exit 1; fi
    if [ -s "$tmp/point-links" ]; then run cat-file --batch < "$tmp/point-links" >/dev/null 2>&1 || exit 1; fi
    run read-tree -u --reset "$point" >/dev/null 2>&1 || exit 1
    # The marks of the replaced entries that the point has, set again in the new index, which
    # then takes the old one's place; the branch moves last.
    if [ -s "$tmp/still" ]; then
      tr '\n' '\0' < "$tmp/still" | run update-index --assume-unchanged -z --stdin >/dev/null 2>&1 || exit 1
    fi
    mv "$git_dir/pellmar-new-index" "$git_dir/index" || exit 1
    unset GIT_INDEX_FILE
    run update-ref -m "还原到 $short" HEAD "$point" "$saved" >/dev/null 2>&1 || exit 1
    rm -f "$git_dir/pellmar-index-before" "$git_dir/index.lock"
    rm -rf "$tmp"
    ;;
esac
