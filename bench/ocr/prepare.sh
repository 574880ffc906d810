# Sourced by scripts/bench before the build.
# The screen set is photographed from real windows on a virtual display: xterm and Tk's wish draw
# some of them, in the DejaVu faces with the CJK ones as fallback.
install_apt_packages xterm tk fonts-dejavu-core
# The reference, @gutenye/ocr-node with its
# onnxruntime-node and sharp, installed from the pinned lock file under reference/ into a cache
# folder keyed by the lock file, once.
# Install scripts are skipped: onnxruntime-node's would fetch CUDA libraries from outside the
# registry, and the CPU runtime it needs ships inside its tarball; sharp's only checks for the
# prebuilt @img/sharp-* packages that the lock file already brings.
pelorin_ocr_reference_version=1.4.8-$(cat "$pelorin_root/bench/ocr/reference/package.json" \
  "$pelorin_root/bench/ocr/reference/package-lock.json" | sha256sum | cut -c1-10)
pelorin_ocr_reference_dir="$pelorin_cache/bench-ocr-node-$pelorin_ocr_reference_version"
if [ ! -f "$pelorin_ocr_reference_dir/.done" ]; then
  say "installing @gutenye/ocr-node into $pelorin_ocr_reference_dir"
  rm -rf "$pelorin_ocr_reference_dir" && mkdir -p "$pelorin_ocr_reference_dir"
  cp "$pelorin_root/bench/ocr/reference/package.json" "$pelorin_root/bench/ocr/reference/package-lock.json" \
    "$pelorin_ocr_reference_dir/"
  (cd "$pelorin_ocr_reference_dir" && npm ci --ignore-scripts --no-audit --no-fund >&2)
  touch "$pelorin_ocr_reference_dir/.done"
fi
PELORIN_CMAKE_ARGS+=("-DPELORIN_OCR_REFERENCE_DIR=$pelorin_ocr_reference_dir")
