#pragma once

#include <QKeySequence>
#include <functional>
#include <map>

class QAction;
class QMenu;

// The commands on the capture lists, reached from the main menu "列表(&L)" and from the
// lists' popup menu. One table gives each command its entry names in both menus, its caption
// and its shortcut, so a main-menu entry and its popup twin always run the same handler.
enum class ListCommand {
    CopyAddress,
    CopyPacket,
    Delete,
    AddNote,
    SaveList,
    ClearList,
    ViewPacket,
    DecodeAddress,
    NetTransport,
    FlashGet,
    Kestrum,
};

struct ListMenuEntry {
    ListCommand command;
    const char* menuName;   // nullptr: not in the main menu
    const char* popupName;  // nullptr: not in the popup menu
    const char* caption;
    QKeySequence shortcut;
};

enum class ListMenu { Main, Popup };

// Appends the menu's entries in their order, separators included, each connected to run.
// Gives the entries made, by command.
std::map<ListCommand, QAction*> addListEntries(QMenu* menu, ListMenu which,
                                               const std::function<void(ListCommand)>& run);

// Whether the command has an entry in the main menu too.
bool inMainMenu(ListCommand command);
