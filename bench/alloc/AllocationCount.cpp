#include "bench/alloc/AllocationCount.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define KVT_BENCH_COUNTS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVT_BENCH_COUNTS 0
#endif
#endif
#ifndef KVT_BENCH_COUNTS
#define KVT_BENCH_COUNTS 1
#endif

namespace {

struct Range {
  uintptr_t begin = 0;
  uintptr_t end = 0;
  bool Holds(uintptr_t address) const { return address >= begin && address < end; }
};

// The runtimes an allocation passes through on its way from the code that asked for it: the C
// and C++ libraries, the unwinder, and this library.
constexpr const char* kRuntimes[] = {"/libc.so", "/libstdc++.so",        "/libgcc_s.so",
                                     "/libm.so", "/libkvtbenchalloc.so", "/ld-linux"};
constexpr int kMaxRuntimeRanges = 32;

Range gModule;
Range gRuntimes[kMaxRuntimeRanges];
int gRuntimeCount = 0;
std::atomic<bool> gArmed{false};
std::atomic<long> gCount{0};

bool IsRuntime(const char* name) {
  for (const char* runtime : kRuntimes)
    if (std::strstr(name, runtime) != nullptr) return true;
  return false;
}

struct Search {
  uintptr_t code;
};

// Notes the code segments of the module holding the address and of every runtime.
int NoteModule(dl_phdr_info* info, size_t, void* data) {
  const uintptr_t code = static_cast<Search*>(data)->code;
  const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    Range range{info->dlpi_addr + segment.p_vaddr,
                info->dlpi_addr + segment.p_vaddr + segment.p_memsz};
    if (range.Holds(code)) gModule = range;
    if (IsRuntime(name) && gRuntimeCount < kMaxRuntimeRanges) gRuntimes[gRuntimeCount++] = range;
  }
  return 0;
}

#if KVT_BENCH_COUNTS

// Per thread: an allocation made while this thread walks its stack is not looked at, and one made
// meanwhile on another thread (the platform watches its stores on one of its own) still is.
__attribute__((tls_model("initial-exec"))) thread_local bool gInside = false;

bool InRuntime(uintptr_t address) {
  for (int i = 0; i < gRuntimeCount; ++i)
    if (gRuntimes[i].Holds(address)) return true;
  return false;
}

// A function of the C++ library that the module holds a copy of: a template instantiated in it,
// which the dynamic linker may bind other modules' calls to. Its caller decides whose the
// allocation is.
bool IsStandardLibrary(uintptr_t address) {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_sname == nullptr)
    return false;
  const char* name = info.dli_sname;
  if (std::strncmp(name, "_ZSt", 4) == 0) return true;
  if (std::strncmp(name, "_ZN", 3) != 0) return false;
  name += 3;
  if (*name == 'K') ++name;
  return name[0] == 'S' && std::strchr("tabsiod", name[1]) != nullptr;
}

// Called after every allocation: counts it when the first caller outside the runtimes is the
// module's code. An allocation made while the stack is walked is not looked at.
void Note() {
  if (!gArmed.load(std::memory_order_relaxed)) return;
  if (gInside) return;
  gInside = true;
  void* frames[48];
  const int depth = backtrace(frames, 48);
  for (int i = 0; i < depth; ++i) {
    const auto address = reinterpret_cast<uintptr_t>(frames[i]);
    if (InRuntime(address)) continue;
    if (gModule.Holds(address)) {
      if (IsStandardLibrary(address)) continue;
      gCount.fetch_add(1, std::memory_order_relaxed);
    }
    break;
  }
  gInside = false;
}

#endif

}  // namespace

#if KVT_BENCH_COUNTS

extern "C" {

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);

KVT_BENCH_ALLOC_API void* malloc(size_t size) {
  void* memory = __libc_malloc(size);
  Note();
  return memory;
}

KVT_BENCH_ALLOC_API void* calloc(size_t count, size_t size) {
  void* memory = __libc_calloc(count, size);
  Note();
  return memory;
}

KVT_BENCH_ALLOC_API void* realloc(void* memory, size_t size) {
  void* moved = __libc_realloc(memory, size);
  Note();
  return moved;
}

}  // extern "C"

#endif

namespace kvtbench {

bool CanCountAllocations() {
  return KVT_BENCH_COUNTS != 0;
}

void StartCounting(const void* codeOfModule) {
  // The first walk of the stack loads the unwinder, which allocates: done before counting starts.
  void* frames[4];
  backtrace(frames, 4);
  gModule = Range{};
  gRuntimeCount = 0;
  Search search{reinterpret_cast<uintptr_t>(codeOfModule)};
  dl_iterate_phdr(&NoteModule, &search);
  gCount.store(0);
  gArmed.store(true);
}

long StopCounting() {
  gArmed.store(false);
  return gCount.load();
}

long long LiveHeapBytes() {
#if KVT_BENCH_COUNTS
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<long long>(heap.uordblks) + static_cast<long long>(heap.hblkhd);
#else
  return -1;  // the sanitizer's allocator keeps its own count
#endif
}

}  // namespace kvtbench
