# Sourced by scripts/demo and scripts/windows: the demo calls only inside
# the calling window of 08:00-20:59, as the program reads its clock.
#
# demo_calling_zone NAME: keeps a TZ the caller gave when it is daytime
# there, says at once why not otherwise; without one, keeps the machine's
# zone when it is daytime here, or picks a whole-hour zone where it is and
# says so (written as Linux and Windows both read it, such as JST-9).
# Sets and exports TZ when it picks one.

# The demo list takes a few minutes; it must end before its end time 21:00.
demo_window_start=$((8 * 60))
demo_window_end=$((20 * 60 + 45))

demo_minute_in() {   # demo_minute_in [TZ]: the minute of the day there now
  local hm
  if (($#)); then hm=$(TZ=$1 date +%H:%M); else hm=$(date +%H:%M); fi
  echo $((10#${hm%:*} * 60 + 10#${hm#*:}))
}

demo_is_daytime() {
  local minute
  minute=$(demo_minute_in "$@")
  ((minute >= demo_window_start && minute <= demo_window_end))
}

demo_calling_zone() {
  local name=$1 here
  if [[ -n "${TZ:-}" ]]; then
    if ! demo_is_daytime "$TZ"; then
      echo "$name: it is $(TZ=$TZ date +%H:%M) in TZ=$TZ, outside the calling window of 08:00-20:59" \
           "(the demo list needs until 20:45 to end before its end time 21:00), so every Start would be refused." \
           "Run it without TZ to let it pick a zone where it is daytime, or give one (TZ=JST-9 is Japan)." >&2
      return 1
    fi
    return 0
  fi
  demo_is_daytime && return 0
  here=$(date +%H:%M)
  # Japan first, then every whole hour east and west of UTC.
  local zone offset
  for offset in -9 $(seq -14 12); do
    if ((offset < 0)); then zone="UTC$offset"; else zone="UTC+$offset"; fi
    ((offset == -9)) && zone=JST-9
    if demo_is_daytime "$zone"; then
      echo "$name: it is $here here, outside the calling window of 08:00-20:59; the demo runs in TZ=$zone," \
           "where it is $(TZ=$zone date +%H:%M)." >&2
      export TZ=$zone
      return 0
    fi
  done
  echo "$name: found no zone where it is daytime" >&2
  return 1
}
