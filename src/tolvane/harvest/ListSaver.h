#pragma once

#include <functional>
#include <string>
#include <vector>

class Dialogs;

// "保存列表": asks for a file and how to save, then writes one address per line (GBK, each
// line ended by CR LF). A file rewritten or created is written aside and renamed over the old
// one, so a failed save never leaves half a list in its place; a failure is shown with the
// system's error text and "保存完毕" is not.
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
    // path is GBK text. Throws std::runtime_error with the text the user is shown.
    static void write(const std::string& path, Mode mode, const std::vector<std::string>& lines);
};
