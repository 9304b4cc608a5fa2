#pragma once

#include <string>
#include <string_view>

// A new file beside a name in an open folder, which takes the name's place when it is
// committed: the name itself is renamed over (a link there is replaced, never followed), so a
// failed or cut write leaves the old file as it was and a crash never leaves a torn one.
// An existing file keeps its permissions; one whose permission bits mark it read-only is
// refused, even for a user whose rights would let the rename replace it, and so is one that
// this user may not write.
class ReplacementFile {
  public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    // A new file that was not committed is removed.
    ~ReplacementFile();

    // Creates the new file beside name in the folder open as folderFd, which must stay open
    // until the commit. Returns 0, or the errno of the step that failed.
    int open(int folderFd, const std::string& name);
    // The new file, for writing.
    int fd() const { return fd_; }
    // Flushes the new file to the disk and renames it over the name. Returns 0 or an errno.
    int commit();

  private:
    void discard();

    int folderFd_ = -1;
    std::string name_;
    std::string temporary_;
    int fd_ = -1;
};

// Replaces a file's whole content through a ReplacementFile. A link is followed: the file it
// names is replaced, the link stays. Returns 0, or the errno of the step that failed.
int replaceFileContent(const std::string& path, std::string_view content);

// The same replacement in two steps, for a caller that must know whether the file can be
// replaced before it asks the user anything more: begin() opens the folder and makes the new
// file, commit() writes the content and renames it over the name. A replacement that is not
// committed leaves nothing behind.
class FileReplacement {
  public:
    // Both return 0, or the errno of the step that failed.
    int begin(const std::string& path);
    int commit(std::string_view content);

  private:
    // The folder stays open until the new file is gone or committed: declared first, it
    // closes last.
    struct Folder {
        Folder() = default;
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;
        ~Folder();
        int fd = -1;
    };
    Folder folder_;
    ReplacementFile file_;
};
