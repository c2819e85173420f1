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
// Writes the report into `folder` as report.xml, or report-2.xml, ... when
// that name is taken, never replacing a report of an earlier run; it appears
// only once whole. Returns its path, or "" with the reason.
std::string WriteDfxmlReport(const std::string& folder, const ScanReportData& data,
                             std::string* error);
// "report.xml", "report-2.xml", ...
std::string ReportName(int attempt);

std::string XmlEscape(const std::string& text);
std::string Iso8601Now();

}  // namespace gf::cli
