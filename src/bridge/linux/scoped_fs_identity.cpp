#include "bridge/linux/scoped_fs_identity.h"

#include <sys/fsuid.h>

namespace gf::bridge {

namespace {

// setfsuid/setfsgid report the previous value, never an error; asking with
// an impossible id reads the current one back.
uid_t CurrentFsUid() { return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))); }
gid_t CurrentFsGid() { return static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))); }

}  // namespace

ScopedFsIdentity::ScopedFsIdentity(uid_t uid, gid_t gid)
    : previous_uid_(CurrentFsUid()), previous_gid_(CurrentFsGid()) {
  // The group first: changing it may need the privilege the uid switch drops.
  setfsgid(gid);
  setfsuid(uid);
  active_ = CurrentFsUid() == uid && CurrentFsGid() == gid;
}

ScopedFsIdentity::~ScopedFsIdentity() {
  setfsuid(previous_uid_);
  setfsgid(previous_gid_);
}

}  // namespace gf::bridge
