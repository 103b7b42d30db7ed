#pragma once

// Every section and key of the settings file, as a sample file with each key's meaning
// and default: what -s shows where there is no settings dialog.

#include <string>

std::string SettingsKeysListing();
