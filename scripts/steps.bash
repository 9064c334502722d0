# Sourced by the scripts: runs their steps quietly. Each step prints one line
# with its time; what its commands print goes into a log file. A failing
# step prints its own output and the log's path, and ends the script with
# the step's exit code.
#
#   steps_log FILE         where the output of the following steps goes
#   step TEXT COMMAND...   runs COMMAND as the step TEXT
#
# and reads their options before any step:
#
#   usage                  prints the comment at the top of the script
#   refuse_argument ARG    says that ARG is an unknown option or an argument
#                          too many, and ends the script with exit code 2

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

usage() {
  sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"
}

refuse_argument() {
  local what="unexpected argument"
  case $1 in -*) what="unknown option" ;; esac
  printf '%s: %s %s (try --help)\n' "scripts/$(basename "$0")" "$what" "$1" >&2
  exit 2
}
