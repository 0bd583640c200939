// A function of a loaded library that the library keeps to itself: found by its name in the
// library file's symbol table (a file built without stripping keeps one), at the address the
// library was loaded at.
#ifndef KVT_BENCH_SYMBOLS_H
#define KVT_BENCH_SYMBOLS_H

#include <string>

namespace kvtbench {

// The function of that name in the loaded library whose file is `file`, or null when the library
// is not loaded, its file has no symbol table or the table has no such function.
void* FunctionInLibrary(const std::string& file, const std::string& name);

}  // namespace kvtbench

#endif
