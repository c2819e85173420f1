/*
 * Loads the option file as UTF-8 XML and copies seven settings, taken by position from the
 * children of the root's first child, into string fields. Setting five also yields the update
 * address by appending "-update.xml". Init runs CheckIntegrity itself, so setting the path and
 * then calling Init is the whole start-up order. GetSetting maps positions back to fields, and
 * StartCheckVersionNoForUpdate hands the derived address to a worker thread.
 */
#include "domain/domain_option.h"

#include <wx/filename.h>
#include <wx/log.h>

#include "common/task_thread.h"
#include "domain/update_check.h"

namespace {

// The text of the node's first text or CDATA child; "" when it has none.
wxString SettingText(const wxXmlNode* node) {
  // Children are visited in document order, so the first text or CDATA child wins and element or
  // comment children before it are passed over.
  for (const wxXmlNode* child = node->GetChildren(); child; child = child->GetNext()) {
    if (child->GetType() == wxXML_TEXT_NODE || child->GetType() == wxXML_CDATA_SECTION_NODE) {
      return child->GetContent();
    }
  }
  return wxString();
}

}  // namespace

void DomainOption::SetFilePath(const wxString& path) {
  if (&path == &m_filePath) return;
  m_filePath = path;
}

bool DomainOption::CheckIntegrity() {
  if (!wxFileName::FileExists(m_filePath)) return false;
  wxLogNull quiet;  // a broken file is reported by the result alone
  if (!m_document.Load(m_filePath, "UTF-8")) return false;
  return m_document.GetRoot() != nullptr;
}

bool DomainOption::Init() {
  if (!CheckIntegrity()) return false;
  // When the root has no child, node starts null and the loop returns false at position 1 with
  // nothing set.
  const wxXmlNode* container = m_document.GetRoot()->GetChildren();
  const wxXmlNode* node = container ? container->GetChildren() : nullptr;
  wxString* const targets[] = {&m_helpPage,     &m_setting2, &m_supportPage, &m_setting4,
                               &m_updatePrefix, &m_homePage, &m_setting7};
  for (wxString* target : targets) {
    if (!node) return false;
    *target = SettingText(node);
    // For example, a fifth setting "abc" makes the address "abc-update.xml"; if Init stops before
    // position 5, the address keeps its earlier value.
    if (target == &m_updatePrefix) m_updateAddress = m_updatePrefix + "-update.xml";
    node = node->GetNext();
  }
  return true;
}

wxString DomainOption::GetSetting(int position) const {
  switch (position) {
    case 1: return m_helpPage;
    case 2: return m_setting2;
    case 3: return m_supportPage;
    case 4: return m_setting4;
    case 5: return m_updatePrefix;
    case 6: return m_homePage;
    case 7: return m_setting7;
    default: return wxString();
  }
}

void DomainOption::StartCheckVersionNoForUpdate() {
  // Returning here happens before anything is allocated, so no request or thread is created.
  if (!IsUpdateAddress(m_updateAddress)) return;
  auto* request = new UpdateRequest{m_updateAddress};
  auto* thread = new TaskThread(request, DoGetVersionNoForUpdate, nullptr, nullptr);
  // A thread that could not start never ran and never took the request.
  if (!thread->Execute()) delete request;
}
