// No vector kernels: a processor this program has none for, or a build that
// tests the scalar path alone (TALETAB_SCALAR_DECODER).
#include "decoder_kernels.h"

namespace taletab {

DecoderPath bestDecoderPath() { return DecoderPath::kScalar; }

std::vector<DecoderPath> availableDecoderPaths() { return {DecoderPath::kScalar}; }

const DecoderKernels* decoderKernels(DecoderPath) { return nullptr; }

}  // namespace taletab
