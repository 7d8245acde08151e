// A function marked VT_VECTOR_CLONES is compiled twice, for the baseline x86-64 instructions and
// for AVX2, and the loader picks the second where the processor has it. Only for code whose
// results are the same bits either way: element-wise arithmetic and sums in their written order
// (floating-point contraction is off, and neither version fuses a multiply with an add), so that
// a result never depends on the machine that computed it. Defining VT_NO_VECTOR_CLONES builds
// the baseline version alone (to compare the two); so do the sanitizer builds, whose runtimes
// are not ready when the loader picks a version.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__) && \
    !defined(VT_NO_VECTOR_CLONES) && !defined(__SANITIZE_ADDRESS__) &&                       \
    !defined(__SANITIZE_THREAD__)
#define VT_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VT_VECTOR_CLONES
#endif
