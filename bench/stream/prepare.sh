# llama-bench (the reference) and llama-quantize (for the model), as for the engine benchmark.
source "$pelorin_root/bench/engine/prepare.sh"
