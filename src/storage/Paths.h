// Where the program's files live: the settings folder and the files in it.
#pragma once

#include <string>

namespace tovrelin {

// The per-user directory that stands for the drive root: $XDG_CONFIG_HOME/tovrelin, or
// ~/.config/tovrelin when that variable is unset or empty.
std::string DriveRoot();

// Creates the drive root (and its parents) when missing; false when it cannot be created.
bool EnsureDriveRoot();

// Files in the drive root.
std::string SettingsFilePath(); // vorn.ini
std::string GoodSoundPath();    // SoundGood.wav
std::string BadSoundPath();     // SoundBad.wav

// True when a regular file (not a directory) exists at path.
bool IsFile(const std::string& path);

} // namespace tovrelin
