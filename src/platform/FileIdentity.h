// Which file a name or an open descriptor stands for.
#pragma once

#include <sys/types.h>

namespace rtl {

// A file on its device: two names, or a name and an open descriptor, with
// equal identities are one file.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

}  // namespace rtl
