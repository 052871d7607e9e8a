#include "platform/OutOfMemory.h"

#include <cstdlib>
#include <new>

namespace rtl {

namespace {

// Enough for raising the error (a few hundred bytes), the clean-ups before
// the report and a second raise among them. Below malloc's threshold for a
// mapping of its own, so that it goes back to the heap the small allocations
// come from.
constexpr std::size_t kReserveSize = 64 * 1024;

void* reserve = nullptr;
bool ran_out = false;

}  // namespace

void InstallOutOfMemoryHandler() noexcept {
  if (reserve == nullptr) reserve = std::malloc(kReserveSize);
  std::set_new_handler(ThrowOutOfMemory);
}

bool MemoryRanOut() noexcept { return ran_out; }

void ThrowOutOfMemory() {
  ran_out = true;
  std::free(reserve);
  reserve = nullptr;
  throw std::bad_alloc();
}

}  // namespace rtl
