// The capture lists: category views, the selected row, the list commands and the packet
// information window that follows the selection.
#include "MainWindow.h"

#include "LocalAddressFacing.h"
#include "PacketInfoWindow.h"
#include "common/GbkCodec.h"
#include "tolvane/app/CaptureListModel.h"
#include "tolvane/app/CaptureListView.h"
#include "tolvane/harvest/CaptureCore.h"
#include "tolvane/harvest/FileTypeCatalogue.h"
#include "tolvane/harvest/ListClipboard.h"
#include "tolvane/harvest/ListSaver.h"

#include <QComboBox>
#include <QCursor>
#include <QItemSelectionModel>
#include <QMenu>
#include <QStackedWidget>
#include <QToolTip>
#include <algorithm>

void MainWindow::N6Click(QAction* item) {
    for (QAction* view : N5->actions()) {
        view->setChecked(false);
    }
    item->setChecked(true);
    core_.harvest.setCategoryView(item == N6 ? std::string() : gbk::encode(item->text()));
    flck(item->text());
}

void MainWindow::flck(const QString& caption) {
    if (caption == QStringLiteral("全部")) {
        notebook->setCurrentIndex(0);
        return;
    }
    notebook->setCurrentIndex(1);
    lv2Model->setCaption(1, QString(75, QLatin1Char(' ')) + QStringLiteral("地    址  [") +
                                caption + QStringLiteral("]"));
    core_.store.rebuildCategory(Catalogue::viewFilter(gbk::encode(caption)));
    lv2Model->flush();
}

CaptureList MainWindow::activeList() const {
    return N6->isChecked() ? CaptureList::All : CaptureList::Category;
}

CaptureListView* MainWindow::listView(CaptureList list) const {
    return list == CaptureList::All ? LV1 : lv2;
}

CaptureListModel* MainWindow::listModel(CaptureList list) const {
    return list == CaptureList::All ? LV1Model : lv2Model;
}

std::vector<RowId> MainWindow::selectedIds(CaptureList list) const {
    // Read from the selection's ranges, so that a selection of a million rows costs as
    // little as one of a single row where only its top is needed.
    const CaptureListModel* model = listModel(list);
    std::vector<RowId> ids;
    for (const QItemSelectionRange& range : listView(list)->selectionModel()->selection()) {
        model->idsAt(range.top(), range.bottom(), ids);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::optional<SelectedEntry> MainWindow::LVSLT() const {
    const CaptureList list = activeList();
    const CaptureListModel* model = listModel(list);
    int top = -1;
    for (const QItemSelectionRange& range : listView(list)->selectionModel()->selection()) {
        top = top < 0 ? range.top() : std::min(top, range.top());
    }
    return listCommands_.LVSLT(list, top < 0 ? std::nullopt : std::optional(model->idAt(top)));
}

void MainWindow::runListCommand(ListCommand command) {
    switch (command) {
        case ListCommand::CopyAddress:
            return N20Click();
        case ListCommand::CopyPacket:
            return N21Click();
        case ListCommand::Delete:
            return N23Click();
        case ListCommand::AddNote:
            return N4Click();
        case ListCommand::SaveList:
            return N17Click();
        case ListCommand::ClearList:
            return N9Click();
        case ListCommand::ViewPacket:
            return N27Click();
        case ListCommand::DecodeAddress:
            return N40Click();
        case ListCommand::NetTransport:
            return N8Click();
        case ListCommand::FlashGet:
            return N43Click();
        case ListCommand::Kestrum:
            return N3Click();
    }
}

void MainWindow::N23Click() {
    if (std::optional<SelectedEntry> entry = LVSLT()) {
        listCommands_.deleteRow(*entry);
        listModel(entry->list)->flush();
    }
}

void MainWindow::N20Click() {
    if (std::optional<SelectedEntry> entry = LVSLT()) {
        listclipboard::putText(entry->address);
    }
}

void MainWindow::N21Click() {
    std::optional<SelectedEntry> entry = LVSLT();
    if (entry && entry->data) {
        listclipboard::putPacket(*entry->data->PacketText);
    }
}

void MainWindow::N4Click() {
    std::optional<SelectedEntry> entry = LVSLT();
    if (!entry || entry->list != CaptureList::All) {
        return;
    }
    // Cancelling gives the dialog's initial text, which is empty: the note is cleared.
    const QString note = dialogs_
                             .inputText(QStringLiteral("编辑备注"),
                                        QStringLiteral("一般只有需要保存的列表才编辑！"), {})
                             .value_or(QString());
    listCommands_.setNote(entry->id, gbk::encode(note));
    LV1Model->flush();
}

void MainWindow::N17Click() {
    const CaptureList list = activeList();
    ListSaver::N17Click(dialogs_, [this, list](bool all) {
        if (all) {
            return listCommands_.addresses(list, nullptr);
        }
        const std::vector<RowId> selected = selectedIds(list);
        return listCommands_.addresses(list, &selected);
    });
}

void MainWindow::N9Click() {
    listCommands_.clearBoth();
    LV1Model->flush();
    lv2Model->flush();
}

void MainWindow::N40Click() {
    if (std::optional<SelectedEntry> entry = LVSLT()) {
        listCommands_.decodeAddress(*entry);
        listModel(entry->list)->flush();
    }
}

void MainWindow::showPacket(const SelectedEntry& entry) {
    packetWindow_->RowAddress = entry.address;
    packetWindow_->RowEndpoint = entry.data ? entry.data->Endpoint : std::string();
    packetWindow_->RowPacket =
        entry.data && entry.data->PacketText ? *entry.data->PacketText : std::string();
    std::vector<std::string> local;
    for (int i = 0; i < cbb2->count(); ++i) {
        local.push_back(gbk::encode(cbb2->itemText(i)));
    }
    packetWindow_->LocalAddress =
        localAddressFacing(packetWindow_->RowEndpoint, local, gbk::encode(cbb2->currentText()),
                           addressesOf(selectedAdapter()));
    packetWindow_->ShowDatas();
}

void MainWindow::N27Click() {
    std::optional<SelectedEntry> entry = LVSLT();
    if (!entry) {
        N27->setChecked(packetWindow_ != nullptr);
        return;
    }
    if (packetWindow_ == nullptr) {
        packetWindow_ = new PacketInfoWindow(this);
        // Tied to the menu entry: when the main window goes, the entry may be gone before the
        // packet window, and nothing is left to uncheck.
        connect(packetWindow_, &QObject::destroyed, N27,
                [entry = N27] { entry->setChecked(false); });
    }
    packetWindow_->show();
    N27->setChecked(true);
    showPacket(*entry);
}

PacketInfoWindow* MainWindow::packetWindow() const {
    return packetWindow_;
}

void MainWindow::lv1MouseUp(CaptureListView* list) {
    std::optional<SelectedEntry> entry = LVSLT();
    if (!entry) {
        return;
    }
    const QString endpoint = gbk::decode(entry->data ? entry->data->Endpoint : std::string());
    QToolTip::showText(QCursor::pos(), QStringLiteral("IP:  ") + endpoint, list);
    listclipboard::putText(entry->address);
    if (N27->isChecked() && packetWindow_ != nullptr) {
        showPacket(*entry);
    }
}
