/*
 * Fetches the product's update description over HTTP with libcurl, reads the offered version from
 * it and compares version texts. DoGetVersionNoForUpdate runs on a worker thread and takes
 * ownership of the UpdateRequest. It passes the address to FetchUpdateDescription, which gathers
 * the body through CollectBody and stops early through StopWhenAsked. The body then goes to
 * CreateXmlFromInputStream and GetVersionNo, and the result, possibly empty, is handed to the
 * user-interface thread through CallAfter. libcurl's global set-up is done once for the whole
 * process, however many checks run.
 */
#include "domain/update_check.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include <wx/app.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/thread.h>
#include <wx/uri.h>
#include <wx/window.h>
#include <wx/xml/xml.h>

#include "domain/product_info.h"

wxDEFINE_EVENT(wxEVT_CHECK_FOR_UPDATE, wxCommandEvent);

namespace {

// The ceiling CollectBody enforces on the whole accumulated body, not on each chunk.
constexpr size_t kMaxDescriptionBytes = 1024 * 1024;
constexpr long kConnectSeconds = 30;
// A server that sends nothing for this long has gone away.
constexpr long kStallSeconds = 30;
constexpr long kMaxRedirects = 5;

// The components of a version, leading zeros removed so that any length of
// number compares by length first; false when the text is not a version.
bool SplitVersion(const wxString& text, std::vector<std::string>* parts) {
  // Surrounding whitespace is trimmed first, so " 3.2\n" reads as "3.2".
  const std::string version(text.Strip(wxString::both).utf8_str());
  if (version.empty()) return false;
  std::string part;
  // The loop runs one step past the end so the last component is closed by the same branch as one
  // ended by a dot.
  for (size_t i = 0; i <= version.size(); ++i) {
    if (i == version.size() || version[i] == '.') {
      if (part.empty()) return false;  // "", "3..2", ".3", "3."
      const size_t first = part.find_first_not_of('0');
      // "007" becomes "7" and "000" becomes "0", so equal numbers have equal texts and
      // CompareNumbers can compare by length first.
      parts->push_back(first == std::string::npos ? "0" : part.substr(first));
      part.clear();
    } else if (version[i] >= '0' && version[i] <= '9') {
      part += version[i];
    } else {
      return false;
    }
  }
  return true;
}

int CompareNumbers(const std::string& a, const std::string& b) {
  // A longer digit text is the larger number: "10" against "9" gives 1 without looking at the
  // digits.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// libcurl's write callback, which receives size * count bytes per call.
size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const size_t bytes = size * count;
  // Returning fewer bytes than offered makes libcurl fail the transfer with a write error, so an
  // oversized body reaches FetchUpdateDescription as a failed fetch.
  if (body->size() + bytes > kMaxDescriptionBytes) return 0;  // ends the transfer
  body->append(data, bytes);
  return bytes;
}

// Lets a fetch on a worker thread end when the program is closing and the
// framework asks its threads to stop.
int StopWhenAsked(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  wxThread* thread = wxThread::This();
  // wxThread::This is null on the main thread, so a fetch made there is never stopped this way; a
  // nonzero return aborts the transfer.
  return thread && thread->TestDestroy() ? 1 : 0;
}

void InitCurlOnce() {
  static std::once_flag once;
  // curl_global_init is not thread-safe, and call_once keeps two checks starting at once from
  // running it twice.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

}  // namespace

// Each match overwrites `offered`; the break only ends the attribute walk of the current child, so
// the outer loop moves on to the next child.
wxString GetVersionNo(wxXmlDocument* document, wxString name) {
  wxString offered;
  const wxXmlNode* root = document ? document->GetRoot() : nullptr;
  if (!root) return offered;
  for (const wxXmlNode* child = root->GetChildren(); child; child = child->GetNext()) {
    for (const wxXmlAttribute* attribute = child->GetAttributes(); attribute;
         attribute = attribute->GetNext()) {
      // The comparison is exact and case-sensitive, and a matching attribute that is last in its
      // chain is passed over because it has no value after it.
      if (attribute->GetValue() == name && attribute->GetNext()) {
        offered = attribute->GetNext()->GetValue();
        break;
      }
    }
  }
  return offered;
}

wxString CreateXmlFromInputStream(wxInputStream* stream) {
  if (!stream || !stream->IsOk()) return wxString();
  wxLogNull quiet;  // a broken document is the failure result, not a log line
  wxXmlDocument document;
  // A document that parses but has no root is treated like a parse failure.
  if (!document.Load(*stream, "UTF-8") || !document.GetRoot()) return wxString();
  return GetVersionNo(&document, GetWholeProductAlias());
}

int CompareVersion(const wxString& current, const wxString& offered) {
  std::vector<std::string> a;
  std::vector<std::string> b;
  const bool a_ok = SplitVersion(current, &a);
  const bool b_ok = SplitVersion(offered, &b);
  // When either text is not a version, the result depends only on which ones parse: an invalid
  // current with a valid offer gives 0 - 1 = -1, and two invalid texts give 0.
  if (!a_ok || !b_ok) return (a_ok ? 1 : 0) - (b_ok ? 1 : 0);
  const size_t count = std::max(a.size(), b.size());
  for (size_t i = 0; i < count; ++i) {
    // Missing components count as "0": "3.2" against "3.2.1" compares "0" with "1" at index 2 and
    // returns -1.
    const int order = CompareNumbers(i < a.size() ? a[i] : "0", i < b.size() ? b[i] : "0");
    if (order != 0) return order;
  }
  return 0;
}

bool IsUpdateAddress(const wxString& address) {
  const wxURI uri(address);
  const wxString scheme = uri.GetScheme().Lower();
  // A text with no scheme, such as a bare file name, fails the scheme test.
  return (scheme == "http" || scheme == "https") && uri.HasServer() && !uri.GetServer().empty();
}

bool FetchUpdateDescription(const wxString& address, std::string* body) {
  // Cleared first, so on every false return the caller finds an empty body.
  body->clear();
  if (!IsUpdateAddress(address)) return false;
  InitCurlOnce();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return false;
  const std::string url(address.utf8_str());
  const std::string agent = "Gleanfield/" + std::string(GetProductVersion().utf8_str());
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // The protocol lists apply after redirects too, so a redirect cannot move the fetch to another
  // scheme.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  // With this set, an HTTP status of 400 or above makes curl_easy_perform fail rather than collect
  // the error page.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for its timeouts, which a worker thread in a multi-threaded
  // program needs.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  // Together with LOW_SPEED_TIME, the transfer is aborted once it stays below 1 byte per second
  // for kStallSeconds.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, body);
  // Progress reporting is off by default, and StopWhenAsked is never called unless it is switched
  // on.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, StopWhenAsked);
  long status = 0;
  // Only a description counts: not an error page, nor a redirect left
  // unfollowed.
  if (curl_easy_perform(c) != CURLE_OK ||
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 200 ||
      status > 299) {
    body->clear();
    return false;
  }
  return true;
}

void DoGetVersionNoForUpdate(void* request) {
  // Ownership is taken at once, so the request is freed on every return below.
  std::unique_ptr<UpdateRequest> owned(static_cast<UpdateRequest*>(request));
  wxString offered;
  std::string body;
  // A failed fetch leaves `offered` empty, and the event is still sent with "".
  if (FetchUpdateDescription(owned->address, &body)) {
    wxMemoryInputStream stream(body.data(), body.size());
    offered = CreateXmlFromInputStream(&stream);
  }
  // Without an application object there is nowhere to post the result, so the check ends with no
  // event.
  if (!wxTheApp) return;
  // The top window is looked up on the user-interface thread, where it
  // cannot go away while the event is queued to it.
  wxTheApp->CallAfter([offered] {
    wxWindow* top = wxTheApp->GetTopWindow();
    if (!top) return;
    // wxQueueEvent takes ownership of the heap-allocated event and deletes it after handling.
    auto* event = new wxCommandEvent(wxEVT_CHECK_FOR_UPDATE, 0);
    event->SetString(offered);
    wxQueueEvent(top, event);
  });
}
