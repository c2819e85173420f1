/*
 * Runs the start-up steps and reports whether the option file and the theme were read. When the
 * theme could not be read, MissingThemeMessage gives the text for the user.
 */
#include "window/app_startup.h"

#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/image.h>

#include "common/image_util.h"
#include "domain/app_config.h"
#include "domain/domain_face.h"
#include "domain/domain_option.h"
#include "domain/product_info.h"

void RegisterFileSystemAndImageHandlers() {
  static bool registered = false;
  if (registered) return;
  // Set before registering, so any later call returns at once.
  registered = true;
  wxFileSystem::AddHandler(new wxArchiveFSHandler);
  // A host that registered them already (a test, a plug-in) would get
  // duplicate-handler warnings.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxInitAllImageHandlers();
}

StartupReport PrepareStartup() {
  StartupReport report;
  RegisterFileSystemAndImageHandlers();
  InitMacAppConfig();
  // Any earlier instance is deleted, so calling this again replaces the options rather than
  // keeping two.
  delete kOption;
  kOption = new DomainOption(GetProductOptionFile());
  report.option_complete = kOption->Init();
  // Both the face file and the background picture must load for the theme to count.
  report.theme_loaded = DomainFace::LoadFace(GetProductFaceFile()) == 0 &&
                        ImageUtil::GetBitmapResource("image/base/bg.png", wxBITMAP_TYPE_PNG).IsOk();
  return report;
}

wxString MissingThemeMessage() {
  return "Gleanfield cannot start because its theme files are missing or damaged:\n" +
         GetProductFaceFile() + "\n" + ImageUtil::ThemeEntryLocation("image/base/bg.png") +
         "\n\nPlease reinstall Gleanfield.";
}
