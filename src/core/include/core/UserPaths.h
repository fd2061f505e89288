// The user's own folders, as the XDG base directory rules name them, and the
// making of private folders below them.
#pragma once

#include <string>

// $HOME when it is an absolute path, else the home folder of the user's
// account; empty when neither is known.
std::string HomeFolder();

// $XDG_CONFIG_HOME when it is an absolute path, else HomeFolder()/.config;
// empty when there is no home folder.
std::string ConfigHome();

// Creates every missing folder of strFolder (an absolute path) with mode
// 0700; false when one cannot be made or is not a folder, and strReason says
// why.
bool MakePrivateFolders(const std::string& strFolder, std::string& strReason);
