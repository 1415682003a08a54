// Loops built twice, for processors with AVX2 and for the rest, the processor choosing at run
// time. gcc's clones only: a clang build (the fuzz targets) takes the plain version.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define ARVN_AVX2_CLONES __attribute__((target_clones("avx2", "default"), optimize("-fvect-cost-model=dynamic")))
#else
#define ARVN_AVX2_CLONES
#endif
