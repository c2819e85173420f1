// The report of a scan in DFXML, the XML form forensic tools read: one
// fileobject per found file with its name, type, size, place on the source
// and the path it was recovered to.
#pragma once

#include <string>
#include <vector>

#include "catalogue.h"

namespace gf::cli {

struct ScanReportData {
  std::string source;        // the scanned partition or image
  std::string command_line;
  std::string start_time;    // ISO 8601, UTC
  bool completed = false;    // false when stopped early
  std::vector<FoundFile> files;
  std::string report_folder;  // recovered paths are written relative to it
};

std::string DfxmlReport(const ScanReportData& data);
// Writes the report to `path`; false (with the reason) when it cannot.
bool WriteDfxmlReport(const std::string& path, const ScanReportData& data, std::string* error);

std::string XmlEscape(const std::string& text);
std::string Iso8601Now();

}  // namespace gf::cli
