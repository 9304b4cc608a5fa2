#pragma once

#include <optional>
#include <string>

// The user registry of a Wine prefix ("user.reg"), read only: where download managers that
// were installed under Wine keep their entries. Keys are paths below HKEY_CURRENT_USER,
// "\"-separated, matched without regard to ASCII case; texts are GBK.
class WineRegistry {
  public:
    explicit WineRegistry(std::string userRegPath) : path_(std::move(userRegPath)) {}

    // The default Wine prefix's user registry: ~/.wine/user.reg.
    static std::string defaultPath();

    const std::string& path() const { return path_; }
    bool keyExists(const std::string& key) const;
    // The key's default value as text; nothing when the key or its value is absent.
    std::optional<std::string> defaultValue(const std::string& key) const;

  private:
    struct Found {
        bool exists = false;
        std::optional<std::string> value;
    };
    Found find(const std::string& key) const;

    std::string path_;
};
