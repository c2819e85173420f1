// Interim definitions until the client's lost-helper handling lands.
#include "domain/domain_gf.h"
#include "domain/app_config.h"

// Always false here: the connection is never reported as ended.
bool DomainGf::helper_gone() const { return false; }
DomainGf* DomainGf::Reconnect(wxString* failure) {
  ReleaseInstance();
  return TryGetInstance(failure);
}
// Partition path hash in hex, then the decimal offset, then the file's name.
wxString DomainGf::PreviewPath(const ZqDir* partition, const ZqFile* file) {
  return kAppTempDir + "/" + wxString::Format("%zx-%llu-", std::hash<std::string>()(WxToWireText(partition->path)), (unsigned long long)file->offset) + file->name;
}
