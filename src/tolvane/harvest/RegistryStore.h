#pragma once

#include "WineRegistry.h"

#include <QString>

#include <optional>
#include <string>

// The registry keys the hand-off reads and writes (paths below HKEY_CURRENT_USER, each with a
// default value), kept in a small GBK profile file of the user's: one section per key, its
// default value under "@". A key that is not there is looked up, read only, in the default
// Wine prefix's user registry, so that managers installed under Wine are found.
class RegistryStore {
  public:
    RegistryStore(std::string storePath, std::string wineUserReg);

    // $XDG_CONFIG_HOME/tolvane/registry.ini, else ~/.config/tolvane/registry.ini.
    static std::string defaultStorePath();

    // The folder of the Wine prefix whose user registry is read.
    QString winePrefix() const;

    bool keyExists(const std::string& key) const;
    std::optional<std::string> defaultValue(const std::string& key) const;
    // Creates the key in the store with that default value; throws the profile file's
    // WriteError when it cannot be written.
    void createKey(const std::string& key, const std::string& value);

  private:
    std::optional<std::string> storedValue(const std::string& key) const;

    std::string storePath_;
    WineRegistry wine_;
};
