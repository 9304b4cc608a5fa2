#include "ProfileFile.h"

#include "FileReplace.h"
#include "GbkCodec.h"
#include "IntegerText.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && gbk::asciiLower(a) == gbk::asciiLower(b);
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// One line of the file, its terminator kept apart so untouched lines are written back as
// they were.
struct Line {
    std::string text;
    std::string ending;
};

std::vector<Line> splitLines(const std::string& content) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t lf = content.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back({content.substr(start), ""});
            break;
        }
        size_t end = (lf > start && content[lf - 1] == '\r') ? lf - 1 : lf;
        lines.push_back({content.substr(start, end - start), content.substr(end, lf + 1 - end)});
        start = lf + 1;
    }
    return lines;
}

// The name inside "[...]" when the line opens a section.
std::optional<std::string_view> sectionName(std::string_view line) {
    line = trim(line);
    if (line.size() < 2 || line.front() != '[') {
        return std::nullopt;
    }
    size_t close = line.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return trim(line.substr(1, close - 1));
}

struct KeyValue {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyValue> keyValue(std::string_view line) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || sectionName(line)) {
        return std::nullopt;
    }
    return KeyValue{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
}

std::optional<std::string> findValue(const std::string& content, const std::string& section,
                                     const std::string& key) {
    bool inSection = false;
    for (const Line& line : splitLines(content)) {
        if (auto name = sectionName(line.text)) {
            inSection = sameName(*name, section);
        } else if (inSection) {
            if (auto kv = keyValue(line.text); kv && sameName(kv->key, key)) {
                return std::string(kv->value);
            }
        }
    }
    return std::nullopt;
}

std::string joinLines(const std::vector<Line>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        out += lines[i].text;
        // A last line without terminator gets one when something now follows it.
        out += (lines[i].ending.empty() && i + 1 < lines.size()) ? "\r\n" : lines[i].ending;
    }
    return out;
}

// The content with key set to value: the key's line replaced where it stands, or a line
// added after the section's last non-blank line, or a new section at the end.
std::string setKey(const std::string& content, const std::string& section, const std::string& key,
                   const std::string& value) {
    std::vector<Line> lines = splitLines(content);
    const std::string newLine = key + "=" + value;

    bool inSection = false;
    std::optional<size_t> lastLineOfSection;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto name = sectionName(lines[i].text)) {
            inSection = sameName(*name, section);
            if (inSection) {
                lastLineOfSection = i;
            }
        } else if (inSection) {
            if (auto kv = keyValue(lines[i].text); kv && sameName(kv->key, key)) {
                lines[i].text = newLine;
                return joinLines(lines);
            }
            if (!trim(lines[i].text).empty()) {
                lastLineOfSection = i;
            }
        }
    }
    if (lastLineOfSection) {
        auto at = lines.begin() + static_cast<std::ptrdiff_t>(*lastLineOfSection) + 1;
        lines.insert(at, {newLine, "\r\n"});
    } else {
        lines.push_back({"[" + section + "]", "\r\n"});
        lines.push_back({newLine, "\r\n"});
    }
    return joinLines(lines);
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Holds an exclusive advisory lock on the file's folder while a write runs. The folder, not
// the file, is locked: the file itself is replaced by a rename, which would leave a lock on
// the old file's inode behind.
class FolderLock {
  public:
    explicit FolderLock(const std::string& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) {
            ::close(fd_);  // releases the lock
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_;
};

}  // namespace

ProfileFile::WriteError::WriteError(const std::string& path)
    : std::runtime_error("Unable to write to " + path) {}

ProfileFile::LineBreakError::LineBreakError(const std::string& path, const std::string& key)
    : std::invalid_argument("Unable to write to " + path + ": the text for \"" +
                            gbk::decode(key).toStdString() + "\" holds a line break") {}

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {}

std::string ProfileFile::readString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue) const {
    std::optional<std::string> value = findValue(readWholeFile(path_), section, key);
    if (!value) {
        return defaultValue;
    }
    if (value->size() > kMaxValueLength) {
        value->resize(kMaxValueLength);
    }
    return *value;
}

long long ProfileFile::readInteger(const std::string& section, const std::string& key,
                                   long long defaultValue) const {
    std::optional<std::string> value = findValue(readWholeFile(path_), section, key);
    if (!value) {
        return defaultValue;
    }
    return integertext::parseInteger(trim(*value)).value_or(defaultValue);
}

bool ProfileFile::readBool(const std::string& section, const std::string& key,
                           bool defaultValue) const {
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void ProfileFile::writeString(const std::string& section, const std::string& key,
                              const std::string& value) {
    for (const std::string* text : {&section, &key, &value}) {
        if (text->find_first_of("\r\n") != std::string::npos) {
            throw LineBreakError(path_, key);
        }
    }
    const std::string folder = folderOf(path_);
    FolderLock lock(folder);
    if (!lock.held()) {
        throw WriteError(path_);
    }

    if (replaceFileContent(path_, setKey(readWholeFile(path_), section, key, value)) != 0) {
        throw WriteError(path_);
    }
}

void ProfileFile::writeInteger(const std::string& section, const std::string& key,
                               long long value) {
    writeString(section, key, std::to_string(value));
}

void ProfileFile::writeBool(const std::string& section, const std::string& key, bool value) {
    writeString(section, key, value ? "1" : "0");
}
