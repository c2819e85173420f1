// The update check: which version of this product the maker's web server
// offers, and how it compares with the one running.
//
// The update description is an XML document. Only the direct children of
// its root are read; in each, the attributes form a chain, and the first
// attribute whose value is exactly the product's display name selects the
// value of the attribute after it as the offered version. The last child
// that matches wins; attribute and element names never matter.
#pragma once

#include <string>

#include <wx/event.h>
#include <wx/string.h>

class wxInputStream;
class wxXmlDocument;

// Queued to the application's top window when a check has finished: a
// wxCommandEvent with id 0 whose string is the offered version, or "" when
// the description could not be fetched or read.
wxDECLARE_EVENT(wxEVT_CHECK_FOR_UPDATE, wxCommandEvent);

// The offered version for the product `name` in `document` ("" for none).
wxString GetVersionNo(wxXmlDocument* document, wxString name);
// Reads the stream as a UTF-8 XML document and returns the version offered
// for this product's display name; "" when the stream is bad, the text is
// not well-formed or has no root, or nothing matches.
wxString CreateXmlFromInputStream(wxInputStream* stream);

// Negative when `current` is older than `offered`, zero when they are the
// same version, positive when `current` is newer. Versions are dot-separated
// decimal numbers compared from the left, a missing component counting as 0
// ("3.2" == "3.2.0"). A text that is not such a version ("", "abc",
// "3.2.x") sorts before every version, so it is never taken as newer.
int CompareVersion(const wxString& current, const wxString& offered);

// Whether the check fetches this address at all: an http or https URL with
// a host. Anything else ends the check silently, as an unusable option file
// does.
bool IsUpdateAddress(const wxString& address);

// Fetches `address` into `body` (blocking; certificates are verified,
// redirects followed between http and https, an error status is a
// failure, a description larger than 1 MiB is refused). A fetch on a
// TaskThread gives up when the program ends.
bool FetchUpdateDescription(const wxString& address, std::string* body);

// What the worker thread of a check is given; DoGetVersionNoForUpdate
// deletes it.
struct UpdateRequest {
  wxString address;
};

// The worker thread's run callback: fetches and reads the description of
// the UpdateRequest `request`, then has wxEVT_CHECK_FOR_UPDATE queued to
// the application's top window from the user-interface thread.
void DoGetVersionNoForUpdate(void* request);
