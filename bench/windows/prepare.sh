# Sourced by scripts/bench before the build: the engine benchmark's tools (llama-quantize makes
# the model), then the Windows build of pelorin-enginespeed with everything it loads beside it, and
# a Wine prefix of its own for the run.
source "$pelorin_root/bench/engine/prepare.sh"
pelorin_install_windows_deps
(
  export PELORIN_WIN_BUILD_DIR=$pelorin_root/build-windows/bench
  pelorin_build_windows -DPELORIN_BUILD_TESTS=OFF -DPELORIN_BUILD_BENCH=ON >/dev/null
)
export PELORIN_WIN_ENGINESPEED=$pelorin_root/build-windows/bench/bin/pelorin-enginespeed.exe
export WINEPREFIX=$pelorin_root/build-windows/bench/wine-prefix WINEDEBUG=-all WINEARCH=win64
[ -d "$WINEPREFIX/drive_c" ] || wineboot -i >/dev/null 2>&1 || true
