// Where the program's files live: the settings folder and the files in it.
#pragma once

#include <string>

namespace tovrelin {

// The per-user settings folder: $XDG_CONFIG_HOME/tovrelin, or
// ~/.config/tovrelin when that variable is unset or empty.
std::string ConfigDir();

// Creates the settings folder (and its parents) when missing; false when it cannot be created.
bool EnsureConfigDir();

// Creates a folder and its missing parents, each with mode 0700; true when it is a folder now.
bool EnsureFolder(const std::string& path);

// Where the program keeps its state across runs (the history): $XDG_STATE_HOME/tovrelin, or
// ~/.local/state/tovrelin when that variable is unset or empty.
std::string StateFolder();

// Files in the settings folder.
std::string SettingsFilePath(); // vorn.ini
std::string GoodSoundPath();    // SoundGood.wav
std::string BadSoundPath();     // SoundBad.wav

// True when a regular file (not a directory) exists at path.
bool IsFile(const std::string& path);

} // namespace tovrelin
