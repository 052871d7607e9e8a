// The component runtime of one thread. Nothing needs initialising on this
// platform; the scope object keeps the place where a conversion takes the
// runtime and gives it back, so that the order of clean-ups stays visible.
#pragma once

namespace rtl {

class ComponentRuntimeScope {
 public:
  ComponentRuntimeScope() noexcept {}
  ~ComponentRuntimeScope() {}
  ComponentRuntimeScope(const ComponentRuntimeScope&) = delete;
  ComponentRuntimeScope& operator=(const ComponentRuntimeScope&) = delete;
};

}  // namespace rtl
