# Shell functions shared by scripts/ and bench/: source it, don't run it.
#   . "$here/scripts/lib.sh"

# A free UDP port on loopback, and the two above it (for SIPp's media), drawn
# from an even port at or above $1 (default 30000), so that scripts running
# at once seldom draw the same.
free_port() {
  local base=${1:-30000} port
  for _ in $(seq 1 50); do
    port=$(( (RANDOM % 2000) * 2 + base ))
    if ! ss -Huln "( sport = :$port or sport = :$((port + 1)) or sport = :$((port + 2)) )" | grep -q .; then
      echo "$port"
      return 0
    fi
  done
  echo "no free UDP port found from $base" >&2
  return 1
}

# Waits up to 5 s until something listens on UDP port $1.
listening() {
  for _ in $(seq 1 50); do
    ss -Huln "( sport = :$1 )" | grep -q . && return 0
    sleep 0.1
  done
  return 1
}

# Seconds since the epoch, with nanoseconds; the seconds since such a time, to 0.1.
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# The rows of result.csv in the working directory, its title row not counted.
rows() { [[ -f result.csv ]] && echo $(( $(grep -c $'\r$' result.csv) - 1 )) || echo 0; }

# The calling window (08:00-20:59) holds whatever the hour: the local time of
# what runs from here on is placed at about noon.
noon_time_zone() {
  local utc_minutes west sign=+
  utc_minutes=$(( 10#$(date -u +%H) * 60 + 10#$(date -u +%M) ))
  west=$(( utc_minutes - 720 ))
  (( west < 0 )) && { sign=-; west=$(( -west )); }
  TZ=$(printf 'BRV%s%02d:%02d' "$sign" $(( west / 60 )) $(( west % 60 )))
  export TZ
}

# ONNX Runtime, which the Whisper recogniser opens at run time, ships in the
# npm package onnxruntime-node: fetches its Linux and Windows libraries into
# $1 (linux-x64/libonnxruntime.so.1, win32-x64/onnxruntime.dll), the package
# checked by its sha256. Unpacked beside its place, then renamed: an
# interrupted fetch leaves no half library. False when it cannot be had.
ORT_VERSION=1.31.1
ORT_SHA256=d7a3de2b1bba92614abc74af909cc0ba4f4dd5347735418794edeb58cfef2d22
fetch_onnx_runtime() {
  local dir=$1 tmp bin=package/bin/napi-v6 status=0
  echo "Fetching ONNX Runtime (npm package onnxruntime-node@$ORT_VERSION) into $dir"
  mkdir -p "$(dirname "$dir")"
  tmp=$(mktemp -d "$(dirname "$dir")/.onnxruntime.XXXXXX")
  if (cd "$tmp" && npm pack --silent "onnxruntime-node@$ORT_VERSION" >/dev/null \
      && echo "$ORT_SHA256  onnxruntime-node-$ORT_VERSION.tgz" | sha256sum -c --quiet - \
      && tar xzf "onnxruntime-node-$ORT_VERSION.tgz" $bin/linux/x64/libonnxruntime.so.1 $bin/win32/x64/onnxruntime.dll \
      && mkdir -p out/linux-x64 out/win32-x64 \
      && mv $bin/linux/x64/libonnxruntime.so.1 out/linux-x64/ && mv $bin/win32/x64/onnxruntime.dll out/win32-x64/); then
    rm -rf "$dir"
    mv "$tmp/out" "$dir"
  else
    status=1
  fi
  rm -rf "$tmp"
  return $status
}
