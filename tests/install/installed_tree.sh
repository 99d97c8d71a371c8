# Checks of an installed Pellmar under one prefix, shared by the install tests: sourced, not run.
# Each check prints what it found wrong and counts it in $failures.

# Runs the calling script again inside a private session of its own (keys that it stores reach
# no other test), then gives it a scratch folder $scratch, removed when it ends:
#   in_private_session SOURCE_DIR SCRATCH_NAME "$0" "$@"
in_private_session() {
  local checkout=$1 name=$2
  shift 2
  if [ -z "${PELLMAR_INSTALL_SESSION:-}" ]; then
    export PELLMAR_INSTALL_SESSION=1
    exec env -u PELLMAR_PRIVATE_SESSION "$checkout/tests/tools/private-session.sh" "$@"
  fi
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  HOME=$scratch/home
  mkdir -p "$HOME"
  export HOME
}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Checks the installed files under the prefix $1 against the sources in $2.
check_installed_tree() {
  local prefix=$1 checkout=$2
  [ -x "$prefix/bin/Pellmar" ] || fail "no executable $prefix/bin/Pellmar"

  local entry=$prefix/share/applications/pellmar.desktop
  if [ ! -f "$entry" ]; then
    fail "no desktop entry $entry"
  else
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
    local key
    for key in "Name=鹿灯 Pellmar" "Exec=Pellmar" "Icon=pellmar" "Type=Application"; do
      grep -qxF "$key" "$entry" || fail "$entry lacks the line $key"
    done
    grep -qE '^Categories=(.*;)?Development;' "$entry" || fail "$entry is not in the Development category"
  fi

  local pair folder size icon
  for pair in 32x32:32x32 128x128:128x128 128x128@2:256x256 256x256:256x256; do
    folder=${pair%%:*} size=${pair#*:}
    icon=$prefix/share/icons/hicolor/$folder/apps/pellmar.png
    if [ ! -f "$icon" ]; then
      fail "no theme icon $icon"
    else
      [ "$(identify -format '%wx%h' "$icon")" = "$size" ] || fail "$icon is not $size"
    fi
  done

  # Whatever scripts/ holds is installed into the data folder, unchanged.
  local file
  if [ -d "$checkout/scripts" ]; then
    while IFS= read -r -d '' file; do
      cmp -s "$file" "$prefix/share/pellmar/scripts/${file#"$checkout/scripts/"}" ||
        fail "script ${file#"$checkout/"} is not installed unchanged"
    done < <(find "$checkout/scripts" -type f -print0)
  fi
  # So are the node packages that the scripts import (package.json "dependencies").
  local name
  while IFS= read -r name; do
    [ -f "$prefix/share/pellmar/node_modules/$name/package.json" ] || fail "node package $name is not installed"
  done < <(node -e 'for (const n of Object.keys(require(process.argv[1]).dependencies || {})) console.log(n)' \
             "$checkout/package.json")
  # The login script finds its sign-in module from the installed scripts folder.
  if [ -f "$checkout/scripts/pi-ai-codex-login.mjs" ]; then
    (cd "$prefix/share/pellmar/scripts" &&
      node --input-type=module -e "const m = await import('@mariozechner/pi-ai/oauth');
        if (typeof m.loginOpenAICodex !== 'function') process.exit(1);") ||
      fail "the installed login script cannot load its sign-in module"
  fi
}

# Runs the key tools of the executable $1 against the session's credential store: a stored key
# is listed masked, and listed no more once deleted.
check_key_tools() {
  local exe=$1 out
  "$exe" --set-key MOONSHOT_API_KEY=sk-installed >/dev/null || fail "$exe --set-key failed"
  out=$("$exe" --list-keys) || fail "$exe --list-keys failed"
  [ "$out" = "MOONSHOT_API_KEY=***" ] || fail "$exe --list-keys printed: $out"
  "$exe" --del-key MOONSHOT_API_KEY >/dev/null || fail "$exe --del-key failed"
  out=$("$exe" --list-keys) || fail "$exe --list-keys failed after the deletion"
  [ "$out" = "（尚未配置任何密钥）" ] || fail "$exe --list-keys after the deletion printed: $out"
}

finish() {
  if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}
