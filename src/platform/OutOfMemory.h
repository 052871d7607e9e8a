// Running out of memory as an error that is reported like any other, never
// an abort: a reserve set aside at start, given back when an allocation
// fails, so that the error can still be raised and the report written.
#pragma once

namespace rtl {

// Sets aside the reserve (with malloc, which cannot raise) and installs the
// new-handler: the first allocation that fails gives the reserve back and
// raises std::bad_alloc at once, so that raising it, and what runs before the
// report, find the memory they need however little is left. The C++
// library's own reserve for raising errors is missing where the process
// starts with little memory, and a failed raise then ends the program.
// Called once, first of all, by the program's entry. Without a reserve (none
// could be had) the handler still raises.
void InstallOutOfMemoryHandler() noexcept;

// Whether an allocation has failed since the process started (for the last
// resort of the program's entry).
bool MemoryRanOut() noexcept;

// For allocations made outside operator new (realloc, the C libraries):
// gives the reserve back and raises std::bad_alloc.
[[noreturn]] void ThrowOutOfMemory();

}  // namespace rtl
