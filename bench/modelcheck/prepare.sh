# The benchmark model is made with llama-quantize, as for the engine benchmark.
source "$pelorin_root/bench/engine/prepare.sh"
