/*
 * Returns the product's fixed texts and switches from constants, and builds file paths from the
 * install folder or the per-user support folder.
 */
#include "domain/product_info.h"

#include <cstdlib>

#include "common/app_util.h"
#include "domain/app_config.h"

namespace {
// The name is kept with "+" for blanks, the form the product's web addresses
// and update descriptions use.
const char kProductAliasPlus[] = "Tarnwick+Gleanfield+for+Linux";
const char kProductVersion[] = "3.2.19";
const char kSupportFixedDisk[] = "1";
const char kBundleId[] = "com.tarnwick.Gleanfield";
const char kProductMaker[] = "Tarnwick";
}  // namespace

wxString GetProductAlias() {
  wxString name(kProductAliasPlus);
  // Every "+" becomes a blank, so "A+B+C" reads "A B C".
  name.Replace("+", " ");
  return name;
}

wxString GetWholeProductAlias() { return GetProductAlias(); }

wxString GetProductVersion() { return kProductVersion; }

// Parsed with atoi, so "1" gives true and "0" or non-numeric text gives false.
bool IsSupportFixedDisk() { return std::atoi(kSupportFixedDisk) != 0; }

wxString GetProductBundleId() { return kBundleId; }

wxString GetProductMaker() { return kProductMaker; }

// The install folder is joined with "/" here, so it must not end in a slash for the path to stay
// single-slashed.
wxString GetProductOptionFile() { return AppUtil::getInstallDirectory() + "/option.cfg"; }

wxString GetProductFaceFile() { return AppUtil::getInstallDirectory() + "/Themes/face.xml"; }

wxString GetProductWorkingDir() { return kAppSupportDir; }

wxString GetLanguageFilePath() { return kAppSupportDir + "/language.txt"; }
