#include "ListMenuTable.h"

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

using enum ListCommand;

const std::array<ListMenuEntry, 11>& table() {
    static const std::array<ListMenuEntry, 11> entries = {{
        {CopyAddress, "N20", "N37", "复制地址", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {CopyPacket, "N21", "N38", "复制数据包", QKeySequence(Qt::CTRL | Qt::Key_A)},
        {Delete, "N23", nullptr, "删除", QKeySequence(Qt::Key_Delete)},
        {AddNote, "N4", nullptr, "增加备注", QKeySequence(Qt::Key_Insert)},
        {SaveList, "N17", nullptr, "保存列表", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {ClearList, "N9", "N50", "清空列表", QKeySequence(Qt::CTRL | Qt::Key_Delete)},
        {ViewPacket, nullptr, "N27", "查看数据包", QKeySequence(Qt::CTRL | Qt::Key_K)},
        {DecodeAddress, nullptr, "N40", "地址汉化", QKeySequence(Qt::CTRL | Qt::Key_D)},
        {NetTransport, "N24", "N42", "用影音传送带下载", QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {FlashGet, "N25", "N43", "用网际快车下载", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {Kestrum, "N49", "N3", "用Kestrum下载", QKeySequence(Qt::CTRL | Qt::Key_E)},
    }};
    return entries;
}

const ListMenuEntry& entryOf(ListCommand command) {
    return *std::find_if(table().begin(), table().end(),
                         [command](const ListMenuEntry& e) { return e.command == command; });
}

// The order of each menu; nullopt is a separator.
const std::vector<std::optional<ListCommand>>& layout(ListMenu which) {
    static const std::vector<std::optional<ListCommand>> main = {
        CopyAddress, CopyPacket,   Delete,       AddNote,  std::nullopt, SaveList,
        ClearList,   std::nullopt, NetTransport, FlashGet, Kestrum};
    static const std::vector<std::optional<ListCommand>> popup = {
        CopyAddress,  CopyPacket, ViewPacket, DecodeAddress, std::nullopt,
        NetTransport, FlashGet,   Kestrum,    std::nullopt,  ClearList};
    return which == ListMenu::Main ? main : popup;
}

}  // namespace

std::map<ListCommand, QAction*> addListEntries(QMenu* menu, ListMenu which,
                                               const std::function<void(ListCommand)>& run) {
    std::map<ListCommand, QAction*> made;
    for (const std::optional<ListCommand>& command : layout(which)) {
        if (!command) {
            menu->addSeparator();
            continue;
        }
        const ListMenuEntry& entry = entryOf(*command);
        QAction* action = menu->addAction(QString::fromUtf8(entry.caption));
        action->setObjectName(
            QString::fromLatin1(which == ListMenu::Main ? entry.menuName : entry.popupName));
        action->setShortcut(entry.shortcut);
        QObject::connect(action, &QAction::triggered, menu, [run, command] { run(*command); });
        made[*command] = action;
    }
    return made;
}

bool inMainMenu(ListCommand command) {
    return entryOf(command).menuName != nullptr;
}
