// The daemon exactly as shipped, serving a fake recovery service.
#include "bridge/bridge_server.h"
#include "fake_service.h"

int main() {
  static CardGleanfieldService service;
  service.ops = gf::test::FakeOperations();
  return RunHelperDaemon(&service);
}
