# Shared by scripts/test and scripts/demo (sourced, not run).

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

# Starts a virtual X server of our own on a free display and exports DISPLAY;
# Wine needs one to create windows. Stopped by stop_xvfb.
start_xvfb() {
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] && continue
    Xvfb ":${n}" -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X${n}" ] && { export DISPLAY=":${n}"; return 0; }
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
  done
  echo "could not start Xvfb" >&2
  return 1
}

stop_xvfb() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
}

# Ends the wineservers of a build tree's prefixes, so that the next run does
# not reuse one left in this run's network namespace.
stop_wine() {
  local build="$1" prefix pid
  for prefix in "$build"/wineprefix*; do
    [ -d "$prefix" ] || continue
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
    # A server started under another temporary folder (an earlier run's
    # namespace) is not reached by -k; find it by the prefix it serves.
    prefix="$(realpath "$prefix")"
    for pid in $(pgrep wineserver); do
      { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" &&
        kill -9 "$pid" 2>/dev/null || true
    done
  done
}

configure_and_build() {
  local preset="$1"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS"
}

# The fuzz targets: name, corpus folder in tests/fuzz, longest input, and the
# runs scripts/test gives each with a fixed seed. Each must stay within 20 s
# on 2 cores: on 2 cores of the 15-core build machine each took 7 to 9.5 s
# (2027-01), leaving room for a slower machine. A new target gets a line here.
FUZZ_TARGETS=(
  "answer corpus 1472 5000000"
  "mfp mfp_corpus 4096 600000"
  "tables tables_corpus 32768 10000"
  "port port_corpus 1100 2000000"
  "integer integer_corpus 64 8000000"
  "v3 v3_corpus 1473 900000"
  "v3call v3call_corpus 4096 100000"
)

# Sets FUZZ_CORPUS, FUZZ_MAX_LEN and FUZZ_RUNS for target $1; false when
# there is no such target.
fuzz_target() {
  local entry name
  for entry in "${FUZZ_TARGETS[@]}"; do
    read -r name FUZZ_CORPUS FUZZ_MAX_LEN FUZZ_RUNS <<<"$entry"
    [ "$name" = "$1" ] && return 0
  done
  return 1
}
