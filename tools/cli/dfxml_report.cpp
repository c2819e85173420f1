/*
 * Builds a scan's DFXML report in memory as one string and then writes it to the output folder.
 * The string holds a fixed header with the command line and start time, then the source, then one
 * scan element with the completion flag and file count, then one fileobject per file in list
 * order. Every piece of text passes through XmlEscape.
 */
#include "dfxml_report.h"

#include <ctime>
#include <memory>

#include "common/new_file.h"

namespace gf::cli {
namespace {

const char kVersion[] = "3.2.19";

// A trailing slash is added before matching, so folder /out turns /out/a/b.jpg into a/b.jpg but
// leaves /outer/x whole; paths outside the folder stay absolute.
std::string RelativeTo(const std::string& folder, const std::string& path) {
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

// A recovered path takes precedence over a not-recovered reason, so at most one of the two is
// written. Each file gets a single byte run starting at its offset on the source with its full
// size.
void AppendFileObject(std::string* xml, const FoundFile& file, const std::string& folder) {
  *xml += "  <fileobject>\n";
  *xml += "    <filename>" + XmlEscape(file.name) + "</filename>\n";
  *xml += "    <filesize>" + std::to_string(file.size) + "</filesize>\n";
  *xml += "    <gf:type>" + XmlEscape(TypeOfFoundFile(file)) + "</gf:type>\n";
  for (const std::string& type : file.also_types)
    *xml += "    <gf:also_type>" + XmlEscape(type) + "</gf:also_type>\n";
  if (!file.recovered_path.empty()) {
    *xml += "    <gf:recovered_path>" + XmlEscape(RelativeTo(folder, file.recovered_path)) +
            "</gf:recovered_path>\n";
  } else if (!file.not_recovered.empty()) {
    *xml += "    <gf:not_recovered>" + XmlEscape(file.not_recovered) + "</gf:not_recovered>\n";
  }
  if (!file.sha256.empty())
    *xml += "    <hashdigest type=\"sha256\">" + XmlEscape(file.sha256) + "</hashdigest>\n";
  *xml += "    <byte_runs>\n";
  *xml += "      <byte_run file_offset=\"0\" img_offset=\"" + std::to_string(file.offset) +
          "\" len=\"" + std::to_string(file.size) + "\"/>\n";
  *xml += "    </byte_runs>\n";
  *xml += "  </fileobject>\n";
}

}  // namespace

// Replaces the five XML special characters with entities and other control bytes with '?', so
// "a<b" becomes "a&lt;b". Bytes of 0x80 and above are copied unchanged.
std::string XmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Control characters other than tab and newlines are not allowed in XML 1.0.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          out += '?';
        } else {
          out += c;
        }
    }
  }
  return out;
}

// UTC time to the second in the form YYYY-MM-DDTHH:MM:SSZ; 32 bytes leave room for the 20
// characters and the terminator.
std::string Iso8601Now() {
  time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string DfxmlReport(const ScanReportData& data) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<dfxml xmloutputversion=\"1.0\"\n"
      "       xmlns=\"http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML\"\n"
      "       xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
      "       xmlns:gf=\"urn:tarnwick:gleanfield\">\n"
      "  <metadata>\n"
      "    <dc:type>Carve Report</dc:type>\n"
      "  </metadata>\n"
      "  <creator version=\"1.0\">\n"
      "    <program>gleanfield-cli</program>\n";
  xml += std::string("    <version>") + kVersion + "</version>\n";
  xml += "    <execution_environment>\n";
  xml += "      <command_line>" + XmlEscape(data.command_line) + "</command_line>\n";
  xml += "      <start_time>" + XmlEscape(data.start_time) + "</start_time>\n";
  xml += "    </execution_environment>\n";
  xml += "  </creator>\n";
  xml += "  <source>\n";
  xml += "    <image_filename>" + XmlEscape(data.source) + "</image_filename>\n";
  xml += "  </source>\n";
  xml += std::string("  <gf:scan completed=\"") + (data.completed ? "1" : "0") + "\" files=\"" +
         std::to_string(data.files.size()) + "\"/>\n";
  for (const FoundFile& file : data.files) AppendFileObject(&xml, file, data.report_folder);
  xml += "</dfxml>\n";
  return xml;
}

// Attempt 1 and any lower value give report.xml; attempt 3 gives report-3.xml.
std::string ReportName(int attempt) {
  return attempt <= 1 ? "report.xml" : "report-" + std::to_string(attempt) + ".xml";
}

std::string WriteDfxmlReport(const std::string& folder, const ScanReportData& data,
                             std::string* error) {
  // The whole report is built before the file is created, so a failed write never starts from a
  // half-built string. ReportName is passed to Publish so the published name comes from the same
  // series.
  std::string xml = DfxmlReport(data);
  std::unique_ptr<gf::NewFile> file = gf::NewFile::Create(folder, ReportName(1), error);
  if (!file || !file->WriteAll(xml.data(), xml.size(), error)) return "";
  return file->Publish(ReportName, error);
}

}  // namespace gf::cli
