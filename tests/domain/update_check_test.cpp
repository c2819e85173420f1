// The update check's reading of update descriptions, its version order and
// its fetch from a real HTTP server on loopback.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <string>

#include <wx/mstream.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>

#include "domain/product_info.h"
#include "domain/update_check.h"
#include "../common/loopback_http_server.h"

namespace {

// Parses xml from memory through the same stream reader the update check uses, giving the offered
// version or an empty string.
wxString OfferedIn(const std::string& xml) {
  wxMemoryInputStream stream(xml.data(), xml.size());
  return CreateXmlFromInputStream(&stream);
}

TEST(UpdateDescriptionTest, AttributeChainsOfTheRootsChildrenNameTheVersion) {
  // The cases below are written against this exact alias; if it changed, the matching cases would
  // turn into non-matches, so this assertion fails first and says why.
  ASSERT_EQ(GetWholeProductAlias(), "Tarnwick Gleanfield for Linux");
  const struct {
    const char* xml;
    const char* offered;
  } cases[] = {
      {R"(<r><p a="Tarnwick Gleanfield for Linux" b="3.2.19"/></r>)", "3.2.19"},
      // Attribute and element names play no part; the value after the
      // name's attribute counts, whatever follows it.
      {R"(<x><y q="1" zz="Tarnwick Gleanfield for Linux" k="9.9.9" m="7"/></x>)", "9.9.9"},
      // The name as the last attribute offers nothing.
      {R"(<r><p v="3.2.30" a="Tarnwick Gleanfield for Linux"/></r>)", ""},
      // The last matching child wins; others are passed over.
      {R"(<r><p a="Tarnwick Gleanfield for Linux" b="3.2.20"/><!-- c -->text)"
       R"(<p a="Other" b="9.0"/><p a="Tarnwick Gleanfield for Linux" b="3.2.21"/></r>)",
       "3.2.21"},
      // Letter case matters, and so does every character of the name.
      {R"(<r><p a="tarnwick gleanfield for linux" b="3.3"/></r>)", ""},
      {R"(<r><p a="Tarnwick Gleanfield for Mac" b="3.3"/></r>)", ""},
      {R"(<r><p a="Tarnwick Gleanfield for Linux " b="3.3"/></r>)", ""},
      // Only the root's direct children are read.
      {R"(<r><g><p a="Tarnwick Gleanfield for Linux" b="3.3"/></g></r>)", ""},
      {R"(<r a="Tarnwick Gleanfield for Linux" b="3.3"/>)", ""},
      // The first matching attribute of a child decides.
      {R"(<r><p a="Tarnwick Gleanfield for Linux" b="Tarnwick Gleanfield for Linux" c="4"/></r>)",
       "Tarnwick Gleanfield for Linux"},
      // Not a document.
      {"", ""},
      {"<r><p a=\"Tarnwick Gleanfield for Linux\" b=\"3.3\"></r>", ""},
      {"Tarnwick Gleanfield for Linux 3.3", ""},
      {"\xff\xfe<r/>", ""},
  };
  // FromUTF8 builds the expected text explicitly, so the comparison does not depend on how the
  // locale converts narrow strings.
  for (const auto& c : cases) {
    EXPECT_EQ(OfferedIn(c.xml), wxString::FromUTF8(c.offered)) << c.xml;
  }
  // A null document pointer and a default-constructed document with no root both give an empty
  // version.
  EXPECT_EQ(GetVersionNo(nullptr, "x"), "");
  wxXmlDocument empty;
  EXPECT_EQ(GetVersionNo(&empty, "x"), "");
}

TEST(UpdateDescriptionTest, BadStreamGivesNothing) {
  EXPECT_EQ(CreateXmlFromInputStream(nullptr), "");
  // The first read already reaches the end, since 256 bytes exceed the text. The second read then
  // fails and leaves the stream not good. The reader must give nothing, even though the text
  // before it was a valid description.
  wxStringInputStream eaten("<r><p a=\"Tarnwick Gleanfield for Linux\" b=\"3.3\"/></r>");
  char all[256];
  eaten.Read(all, sizeof(all));
  eaten.Read(all, 1);  // past the end: the stream is no longer good
  EXPECT_EQ(CreateXmlFromInputStream(&eaten), "");
}

// Fields compare as numbers, not as text, so 3.2.9 < 3.2.19 and 3.02 == 3.2. A missing field
// counts as 0, so 3.2 == 3.2.0. Numbers beyond 64 bits still compare: 123456789012345678901
// exceeds 18446744073709551615. Anything that is not a version is older than any version, and two
// non-versions are equal.
TEST(CompareVersionTest, NumbersFromTheLeftMissingOnesCountAsZero) {
  const struct {
    const char* current;
    const char* offered;
    int sign;
  } cases[] = {
      {"3.2.19", "3.2.19", 0},  {"3.2.19", "3.2.20", -1}, {"3.2.19", "3.2.9", 1},
      {"3.2.19", "3.10", -1},   {"3.2.19", "4", -1},      {"3.2.19", "3.2.19.1", -1},
      {"3.2", "3.2.0", 0},      {"3.2.0.0", "3.2", 0},    {"3.02", "3.2", 0},
      {"3.2.19", "2.99.99", 1}, {"1.0", "10.0", -1},      {"3.2.19", "123456789012345678901", -1},
      {"99999999999999999999.1", "99999999999999999999.2", -1},
      // Not versions: never newer than a version.
      {"3.2.19", "", 1},        {"3.2.19", "abc", 1},     {"3.2.19", "3.2.x", 1},
      {"3.2.19", "3..2", 1},    {"3.2.19", "3.2.", 1},    {"3.2.19", "-4.0", 1},
      {"3.2.19", "4.0 beta", 1}, {"", "3.2.19", -1},      {"abc", "abc", 0},
  };
  for (const auto& c : cases) {
    const int result = CompareVersion(c.current, c.offered);
    // (result > 0) - (result < 0) folds any magnitude to -1, 0 or 1 (7 gives 1, -3 gives -1), so
    // only the sign of CompareVersion is held to the table.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.current << " vs " << c.offered;
  }
}

TEST(UpdateAddressTest, OnlyHttpAndHttpsWithAHostAreFetched) {
  const struct {
    const char* address;
    bool fetched;
  } cases[] = {
      {"https://www.tarnwick.com/gleanfield/updates/gleanfield-update.xml", true},
      {"http://127.0.0.1:8080/x-update.xml", true},
      {"HTTPS://example.org/u.xml", true},
      {"-update.xml", false},
      {"abc-update.xml", false},
      {"file:///etc/passwd", false},
      {"ftp://example.org/u.xml", false},
      {"http:///u.xml", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUpdateAddress(c.address), c.fetched) << c.address;
}

// Checks that the libcurl linked at run time has TLS and lists https among its protocols. Update
// addresses may be https, and the loopback fetches below use plain http only, so they would pass
// without it.
TEST(UpdateFetchTest, HttpsIsAvailable) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->features & CURL_VERSION_SSL) << "libcurl without TLS";
  bool https = false;
  for (const char* const* protocol = info->protocols; *protocol; ++protocol) {
    if (std::string(*protocol) == "https") https = true;
  }
  EXPECT_TRUE(https);
}

TEST(UpdateFetchTest, FetchesFromALoopbackServerAndFailsOnErrors) {
  // Listens on loopback; ok() false means no socket could be opened, and the test stops there.
  gf_test::LoopbackHttpServer server;
  ASSERT_TRUE(server.ok());
  const std::string document = R"(<products><p n="Tarnwick Gleanfield for Linux" v="3.2.25"/></products>)";
  server.Serve("/gleanfield-update.xml", 200, document);
  server.Serve("/moved", 302, "");
  server.Serve("/broken", 500, document);
  // A 200 answer whose body is 2 * 1024 * 1024 = 2097152 bytes; the fetch must refuse it as too
  // large rather than return it.
  server.Serve("/huge", 200, std::string(2 * 1024 * 1024, 'x'));

  std::string body;
  ASSERT_TRUE(FetchUpdateDescription(server.Url("/gleanfield-update.xml"), &body));
  EXPECT_EQ(body, document);
  wxMemoryInputStream stream(body.data(), body.size());
  // The fetched body goes through the same parser. Here the attributes are named n and v rather
  // than a and b, and the version 3.2.25 still follows the name.
  EXPECT_EQ(CreateXmlFromInputStream(&stream), "3.2.25");

  const struct {
    std::string address;
    const char* why;
  } failures[] = {
      {server.Url("/missing-update.xml"), "404"},
      {server.Url("/broken"), "500 with a body"},
      {server.Url("/moved"), "a redirect without a place"},
      {server.Url("/huge"), "larger than a description can be"},
      {"http://127.0.0.1:" + std::to_string(gf_test::LoopbackHttpServer::RefusingPort()) + "/u.xml",
       "connection refused"},
      {"file:///etc/hostname", "not a web address"},
  };
  for (const auto& f : failures) {
    // Refilled before every case, so the empty check proves that a failed fetch clears the output
    // rather than merely leaving it untouched.
    body = "left over";
    EXPECT_FALSE(FetchUpdateDescription(f.address, &body)) << f.why;
    EXPECT_TRUE(body.empty()) << f.why;
  }
}

}  // namespace
