# Shared by the scripts that run the game in a real window. The caller sets $name (the prefix of its
# messages), $log (the game's appstate.log), $out (a file holding the program's output) and $pid (the game).

# Prints the message, ends the game and shows what it said and logged.
fail() {
  echo "$name: $1" >&2
  kill -KILL $pid 2>/dev/null || true
  echo "--- program output" >&2
  cat "$out" >&2
  if [ -f "$log" ]; then
    echo "--- $log" >&2
    iconv -f CP932 -t UTF-8 "$log" >&2 || cat "$log" >&2
  fi
  exit 1
}

# Waits until the log has a line matching $1 or $2 seconds pass; false when the program ended first.
wait_for_log() {
  local pattern=$1 seconds=$2 waited=0
  while [ "$waited" -lt $((seconds * 10)) ]; do
    if [ -f "$log" ] && grep -aq "$pattern" "$log"; then
      return 0
    fi
    kill -0 $pid 2>/dev/null || return 1
    sleep 0.1
    waited=$((waited + 1))
  done
  return 1
}

# The single-instance lock lives in the runtime folder: one of the script's own keeps a player's game or a
# second run on this machine from turning this one away. The caller removes $runtime when it ends.
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR=$runtime
