// Runs file-system work on the calling thread with another user's file-system
// identity (setfsuid/setfsgid), so that files are opened and created exactly
// as that user could: a privileged helper then reads only images the client
// may read and writes copies only where the client may write, owned by it.
//
// The switch is per thread and undone when the object goes away. Callers
// must check active(): when the switch did not take effect the work must not
// be done. Supplementary groups are left as they are.
#pragma once

#include <sys/types.h>

namespace gf::bridge {

class ScopedFsIdentity {
 public:
  ScopedFsIdentity(uid_t uid, gid_t gid);
  ~ScopedFsIdentity();
  ScopedFsIdentity(const ScopedFsIdentity&) = delete;
  ScopedFsIdentity& operator=(const ScopedFsIdentity&) = delete;

  bool active() const { return active_; }

 private:
  uid_t previous_uid_;
  gid_t previous_gid_;
  bool active_ = false;
};

}  // namespace gf::bridge
