# Sourced by scripts/bench before the build: llama.cpp's own llama-bench (the reference) and
# llama-quantize (to make the Q4_K_M model), built from the same pinned source with the same
# options as the library Pelorin links, into a cache prefix of their own.
pelorin_llama_tools_options=("${PELORIN_LLAMA_OPTIONS[@]}" -DLLAMA_BUILD_COMMON=ON -DLLAMA_BUILD_TOOLS=ON)
pelorin_llama_tools_prefix="$pelorin_cache/llama.cpp-tools-$PELORIN_NODE_LLAMA_CPP_VERSION-$(options_key "${pelorin_llama_tools_options[@]}")"
if [ ! -f "$pelorin_llama_tools_prefix/.done" ]; then
  say "building llama-bench and llama-quantize into $pelorin_llama_tools_prefix; this takes a few minutes once"
  cmake -S "$(llama_source)" -B "$pelorin_llama_tools_prefix/build" -G Ninja "${pelorin_llama_tools_options[@]}" >&2
  cmake --build "$pelorin_llama_tools_prefix/build" --target llama-bench llama-quantize >&2
  touch "$pelorin_llama_tools_prefix/.done"
fi
PELORIN_CMAKE_ARGS+=("-DPELORIN_LLAMA_TOOLS_DIR=$pelorin_llama_tools_prefix/build/bin")
