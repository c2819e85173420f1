/*
 * Turns the command-line words into Options in two stages. First every word is scanned, with
 * options accepted in any order and bare words collected. Then the command is decided from the
 * bare words, and scan-only options are refused on other commands. The first problem found stops
 * parsing and comes back as text in result.error. kUsage holds the help text, including the
 * meaning of each exit status.
 */
#include "cli_options.h"

namespace gf::cli {

const char kUsage[] =
    "usage: gleanfield-cli devices\n"
    "       gleanfield-cli scan PATH [--kinds photo,media,document|all] [--out DIR]\n"
    "                           [--force] [--names block|date]\n"
    "\n"
    "PATH is a listed partition (its device or mount point) or a disk-image file.\n"
    "With --out, every found file is recovered into DIR/<type>/<name> (DIR is\n"
    "created if missing) and a DFXML report of the findings is written to\n"
    "DIR/report.xml (report-2.xml, ... when one is there). Nothing in DIR is\n"
    "ever replaced: a taken name gets \"NAME (2).EXT\". Ctrl-C stops a scan and\n"
    "keeps what was found.\n"
    "\n"
    "  --force            recover what fits when DIR has too little free space\n"
    "  --names date       name photos by the date taken (\"2024-05-01 13-45-10.jpg\")\n"
    "\n"
    "options for reaching the helper:\n"
    "  --user-mode        start a helper as this user even if one is installed\n"
    "  --helper PATH      the GleanfieldHelper executable for user mode\n"
    "  --helper-log PATH  where a user-mode helper writes its log\n"
    "  --socket PATH      talk to the helper listening on this socket\n"
    "\n"
    "exit status: 0 done, 1 other failure, 2 bad command line, 3 no helper\n"
    "reachable, 4 right refused, 5 unknown partition or unreadable image, or the\n"
    "scan failed (the disk could not be read, or the device went away), 6 output\n"
    "folder unusable, on the scanned device or too small, 7 some files not\n"
    "recovered.\n";

namespace {

// Consumes the next word and advances the caller's index, so the loop skips it. The value may
// itself start with a dash: "--out --force" takes "--force" as the folder.
bool TakeValue(const std::vector<std::string>& args, size_t* i, std::string* value,
               std::string* error) {
  if (*i + 1 >= args.size()) {
    *error = args[*i] + " needs a value";
    return false;
  }
  *value = args[++*i];
  return true;
}

}  // namespace

// "all" gives 0; otherwise every comma-separated word must be known, and the bits are OR-ed:
// "photo,document" gives 1 | 4 = 5. Because the loop runs while pos <= size, the empty word after
// a trailing comma is still checked. That word, an empty text, a doubled comma or "all" inside a
// list all fail. Repeated words are harmless.
std::optional<int> ParseKinds(const std::string& text) {
  if (text == "all") return 0;
  int kinds = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(',', pos);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(pos, end - pos);
    if (word == "photo" || word == "photos") {
      kinds |= 1;
    } else if (word == "media") {
      kinds |= 2;
    } else if (word == "document" || word == "documents") {
      kinds |= 4;
    } else {
      return std::nullopt;
    }
    pos = end + 1;
  }
  return kinds;
}

ParseResult ParseArguments(const std::vector<std::string>& args) {
  ParseResult result;
  Options options;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    // Help stops parsing at once: later words go unchecked, though an error earlier in the list
    // has already been returned.
    if (arg == "-h" || arg == "--help") {
      options.command = Command::kHelp;
      result.options = options;
      return result;
    } else if (arg == "--kinds") {
      if (!TakeValue(args, &i, &value, &result.error)) return result;
      std::optional<int> kinds = ParseKinds(value);
      if (!kinds) {
        result.error = "unknown kinds \"" + value + "\" (use photo, media, document or all)";
        return result;
      }
      options.kinds = *kinds;
    } else if (arg == "--out") {
      if (!TakeValue(args, &i, &options.out_dir, &result.error)) return result;
    } else if (arg == "--helper") {
      if (!TakeValue(args, &i, &options.helper_path, &result.error)) return result;
    } else if (arg == "--helper-log") {
      if (!TakeValue(args, &i, &options.helper_log, &result.error)) return result;
    } else if (arg == "--socket") {
      if (!TakeValue(args, &i, &options.socket_path, &result.error)) return result;
    } else if (arg == "--user-mode") {
      options.user_mode = true;
    } else if (arg == "--force") {
      options.force = true;
    } else if (arg == "--names") {
      if (!TakeValue(args, &i, &value, &result.error)) return result;
      if (value != "block" && value != "date") {
        result.error = "unknown naming \"" + value + "\" (use block or date)";
        return result;
      }
      options.date_names = value == "date";
    } else if (arg.size() > 1 && arg[0] == '-') {
      result.error = "unknown option " + arg;
      return result;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.empty()) {
    result.error = "no command given";
    return result;
  }
  // devices takes no other bare word, and scan takes exactly one PATH.
  if (positional[0] == "devices" && positional.size() == 1) {
    options.command = Command::kDevices;
  } else if (positional[0] == "scan" && positional.size() == 2) {
    options.command = Command::kScan;
    options.scan_path = positional[1];
  } else if (positional[0] == "scan") {
    result.error = "scan needs exactly one PATH";
    return result;
  } else {
    result.error = "unknown command \"" + positional[0] + "\"";
    return result;
  }
  // Only --out, --force and --names are refused outside scan; --kinds and the helper options are
  // accepted with devices.
  if (options.command != Command::kScan &&
      (!options.out_dir.empty() || options.force || options.date_names)) {
    result.error = "--out, --force and --names belong to scan";
    return result;
  }
  result.options = options;
  return result;
}

}  // namespace gf::cli
