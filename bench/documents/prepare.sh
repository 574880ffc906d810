# Sourced by scripts/bench before the build: the references are Debian tools that scripts/deps
# installs (poppler-utils for pdftotext, libarchive-tools for bsdtar); say so when one is missing.
for tool in pdftotext bsdtar sed; do
  command -v "$tool" >/dev/null 2>&1 || { say "bench/documents needs $tool (see scripts/deps)"; exit 1; }
done
