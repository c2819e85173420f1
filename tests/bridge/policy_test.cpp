// The polkit action shipped for the packaging names the right the helper
// checks, with administrator authentication kept for a while.
#include <expat.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "bridge/protocol.h"
#include "helper_session.h"

namespace gf::test {
namespace {

// Parser state handed to the expat callbacks through the user-data pointer: the id of the
// enclosing action, the name of the element now open, and the text of each allow_ element per
// action.
struct PolicyReader {
  std::string current_action;
  std::string element;
  std::map<std::string, std::map<std::string, std::string>> defaults;  // action -> key -> value
};

void OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  auto* reader = static_cast<PolicyReader*>(user);
  // Each start tag replaces the open element name, so text goes to the most recently opened
  // element.
  reader->element = name;
  if (reader->element != "action") return;
  // Expat passes attributes as name and value pairs ending with a null name, hence the step of 2.
  for (int i = 0; attributes[i]; i += 2) {
    if (std::string(attributes[i]) == "id") reader->current_action = attributes[i + 1];
  }
}

// Clearing on every end tag keeps whitespace between elements from being added to an allow_ value.
void OnEnd(void* user, const XML_Char*) { static_cast<PolicyReader*>(user)->element.clear(); }

void OnText(void* user, const XML_Char* text, int length) {
  auto* reader = static_cast<PolicyReader*>(user);
  if (reader->element.rfind("allow_", 0) != 0) return;
  // Expat may deliver one element's text in several calls, so the pieces are appended rather than
  // assigned.
  reader->defaults[reader->current_action][reader->element].append(text, static_cast<size_t>(length));
}

TEST(PolkitPolicy, DeclaresTheHelpersRightWithAdministratorAuthenticationKept) {
  std::string xml =
      ReadFile(std::string(GF_SOURCE_DIR) + "/packaging/com.tarnwick.GleanfieldHelper.policy");
  ASSERT_FALSE(xml.empty());
  PolicyReader reader;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  // The final flag 1 passes the whole document in one call.
  ASSERT_EQ(XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1), XML_STATUS_OK)
      << XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  const std::string action(gf::protocol::kReadRightAction);
  // The action named by the protocol constant must be declared and have at least one allow_ value.
  ASSERT_EQ(reader.defaults.count(action), 1u);
  for (const char* key : {"allow_any", "allow_inactive", "allow_active"}) {
    // Each of the three defaults must read exactly auth_admin_keep, with no surrounding
    // whitespace.
    EXPECT_EQ(reader.defaults[action][key], "auth_admin_keep") << key;
  }
}

}  // namespace
}  // namespace gf::test
