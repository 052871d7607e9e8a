// Kept apart from the provider itself so that code using the provider
// directly does not need the provider registry.
#include "VeskLogProvider.h"

void RegisterVeskLogProvider() {
  rtl::RegisterProvider(rtl::kVeskLogProviderName, &ConnectVeskLogProvider);
}
