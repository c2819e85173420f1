/*
 * Entry point: creates the MainApp object and runs it as the application.
 */
#include "window/main_app.h"

wxIMPLEMENT_APP(MainApp);
