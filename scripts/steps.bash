# Sourced by the scripts: runs their steps quietly. Each step prints one line
# with its time; what its commands print goes into a log file. A failing
# step prints its own output and the log's path, and ends the script with
# the step's exit code.
#
#   steps_log FILE         where the output of the following steps goes
#   step TEXT COMMAND...   runs COMMAND as the step TEXT

steps_log() {
  STEPS_LOG="$1"
  mkdir -p "$(dirname "$STEPS_LOG")"
  : >"$STEPS_LOG"
}

step() {
  local text="$1"
  shift
  local begin=$SECONDS from status=0
  from=$(($(wc -c <"$STEPS_LOG") + 1))
  printf '%s ...' "$text"
  printf '== %s: %s\n' "$text" "$*" >>"$STEPS_LOG"
  "$@" >>"$STEPS_LOG" 2>&1 </dev/null || status=$?
  if [ "$status" -ne 0 ]; then
    printf ' failed (exit code %d)\n' "$status"
    tail -c "+$from" "$STEPS_LOG" | tail -n 200
    printf 'full log: %s\n' "$STEPS_LOG"
    exit "$status"
  fi
  printf ' done (%d s)\n' $((SECONDS - begin))
}
