// A folder that only the current user can enter, for files the program and
// its helper write and read back (preview copies).
#pragma once

#include <string>

// `parent`/`name` when it exists or can be made as a real folder (not a
// link) owned by this user, with mode 0700 set; else "".
std::string EnsurePrivateDir(const std::string& parent, const std::string& name);

// A fresh folder `parent`/`prefix`XXXXXX made by mkdtemp (mode 0700); "" on
// failure.
std::string MakeFreshPrivateDir(const std::string& parent, const std::string& prefix);
