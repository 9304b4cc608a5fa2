#pragma once

#include "common/FileReplace.h"

#include <functional>
#include <string>
#include <vector>

class Dialogs;

// "保存列表": asks for a file and how to save, then writes one address per line (GBK, each
// line ended by CR LF). A file rewritten or created is written aside and renamed over the old
// one, so a failed save never leaves half a list in its place; a failure is shown with the
// system's error text and "保存完毕" is not. A file that cannot be created or opened is
// reported as soon as it is chosen, before the question which rows to save.
class ListSaver {
  public:
    static const char* const kDialogTitle;
    static const char* const kDialogFilter;
    static const char* const kDialogFileName;

    // addresses(all) gives the lines to write: every row of the active list, or only its
    // selected rows.
    using Addresses = std::function<std::vector<std::string>(bool all)>;

    static void N17Click(Dialogs& dialogs, const Addresses& addresses);

    enum class Mode { Rewrite, Append };

    // The file a save writes: opened for appending, or its replacement begun. path is GBK
    // text. Both throw std::runtime_error with the text the user is shown.
    class Target {
      public:
        Target(const std::string& path, Mode mode);
        Target(const Target&) = delete;
        Target& operator=(const Target&) = delete;
        ~Target();

        void write(const std::vector<std::string>& lines);

      private:
        std::string path_;
        Mode mode_;
        FileReplacement replacement_;
        int appendFd_ = -1;
    };
};
