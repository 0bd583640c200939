// Heap allocations made by one module's own code, counted while a benchmark calls into it.
//
// This library defines malloc, calloc and realloc in front of the C library's, so it must be
// loaded before it (a program links it, and the dynamic linker finds its definitions first). An
// allocation is the module's own when the first caller outside the C and C++ runtimes lies in the
// module's code (a copy of a C++ library template in the module counts as the library): the
// plug-in's calloc counts, a string the host makes for it does not, and so does not an object
// that std::string or operator new allocates on the host's behalf.
//
// LiveHeapBytes reads the C library's own count of the heap in use, so it costs nothing between
// two readings: what a list holds is the difference between a reading before it and one after.
//
// Counting walks the stack on every allocation, so it runs in a pass of its own, never while a
// benchmark is timed. Under AddressSanitizer, which brings its own allocator, nothing is counted.
#ifndef KVT_BENCH_ALLOC_ALLOCATIONCOUNT_H
#define KVT_BENCH_ALLOC_ALLOCATIONCOUNT_H

#define KVT_BENCH_ALLOC_API __attribute__((visibility("default")))

namespace kvtbench {

// Whether allocations can be counted in this build.
KVT_BENCH_ALLOC_API bool CanCountAllocations();

// Starts counting the allocations of the module whose code holds the address (a function of it).
KVT_BENCH_ALLOC_API void StartCounting(const void* codeOfModule);
// Stops, and answers how many allocations the module made since StartCounting.
KVT_BENCH_ALLOC_API long StopCounting();

// The bytes the process's heap holds for what is allocated and not yet freed, over every thread's
// arena (the C library's count), or -1 where it cannot be read.
KVT_BENCH_ALLOC_API long long LiveHeapBytes();

}  // namespace kvtbench

#endif
