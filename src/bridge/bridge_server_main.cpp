// GleanfieldHelper: the privileged daemon. The service manager (or the
// user-mode launcher) starts it with a listening socket; it serves exactly
// one client and ends when that client's process has gone.
#include "bridge/bridge_server.h"
#include "cgf/cgf_info.h"

int main() { return RunHelperDaemon(CreateCardGleanfieldService()); }
