#pragma once

#include <stdexcept>
#include <string>

// An INI ("profile") file of the suite: GBK bytes, CR LF lines, sections and keys matched
// without regard to case. There is no in-memory copy: every read looks at the file as it is
// on disk now, and every write changes one key and reaches the disk before it returns.
//
// A write goes through a temporary file and a rename, under an advisory lock on the folder
// held for the whole read-modify-write, so that two programs writing the same file at once
// lose no key and a crash leaves either the old file or the new one, never a torn one.
class ProfileFile {
  public:
    // Raised when the file cannot be written; the text is the one the user is shown.
    class WriteError : public std::runtime_error {
      public:
        explicit WriteError(const std::string& path);
    };
    // Raised for a section, key or value that holds a line break: written out, it would
    // become lines of its own (a new key, a new section) and change what the file means.
    class LineBreakError : public std::invalid_argument {
      public:
        LineBreakError(const std::string& path, const std::string& key);
    };

    static constexpr size_t kMaxValueLength = 2047;

    explicit ProfileFile(std::string path);

    const std::string& path() const { return path_; }

    // Surrounding blanks dropped, cut at kMaxValueLength bytes; the default when absent.
    std::string readString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Decimal or 0x hexadecimal; anything else, or an absent key, gives the default.
    long long readInteger(const std::string& section, const std::string& key,
                          long long defaultValue) const;
    // Read as an integer: non-zero is true.
    bool readBool(const std::string& section, const std::string& key, bool defaultValue) const;

    // Each write refuses a section, key or value holding CR or LF, before touching the file.
    void writeString(const std::string& section, const std::string& key, const std::string& value);
    void writeInteger(const std::string& section, const std::string& key, long long value);
    void writeBool(const std::string& section, const std::string& key, bool value);

  private:
    std::string path_;
};
