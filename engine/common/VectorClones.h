#pragma once

// Marks a hot vector loop to be compiled twice, for AVX2 with FMA and for the x86-64
// baseline; the loader picks the clone the processor can run. Sanitizer builds go without:
// the clones' resolvers run before the sanitizer runtime is ready.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__) \
    && ! defined(KESTRALUM_NO_VECTOR_CLONES)
    #define KESTRALUM_VECTOR_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
    #define KESTRALUM_VECTOR_CLONES
#endif
