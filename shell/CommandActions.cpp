/*
 * Turns the resource tables into Qt actions and menus. The command id ties it together:
 * MakeCommandAction looks up the prompt, tip and shortcuts by it and stores it in the action,
 * where CommandId reads it back.
 */
#include "shell/CommandActions.h"

#include <QAction>
#include <QMenu>
#include <QStringList>

#include "res/Strings.h"

namespace orvane {

QString LoadQString(int id) {
    return ResourceText(res::LoadString(id));
}

QString CountText(int id, qulonglong count) {
    const QStringList forms = LoadQString(id).split('\n');
    // The first line of the entry is the singular, the second the plural; an entry with one line
    // serves for both.
    return forms.value(count == 1 ? 0 : 1, forms.front()).arg(count);
}

int CommandId(const QAction* action) {
    return action->data().toInt();
}

QAction* MakeCommandAction(const res::MenuItem& item, QObject* parent) {
    auto* action = new QAction(ResourceText(item.text), parent);
    action->setData(item.nId);
    const std::string_view entry = res::LoadString(item.nId);
    action->setStatusTip(ResourceText(res::PromptOf(entry)));
    const std::string_view tip = res::TipOf(entry);
    // Without a tip of its own, the action keeps the tooltip Qt derives from its text.
    if (!tip.empty()) {
        action->setToolTip(ResourceText(tip));
    }
    action->setShortcuts(ShortcutsFor(item.nId));
    action->setEnabled(!item.bGrayed);
    return action;
}

// A command may have several accelerators; all are returned, in table order, and none gives an
// empty list.
QList<QKeySequence> ShortcutsFor(int command) {
    QList<QKeySequence> keys;
    for (const res::Accelerator& accelerator : res::MainAccelerators()) {
        if (accelerator.nCommand == command) {
            keys << QKeySequence(ResourceText(accelerator.keys), QKeySequence::PortableText);
        }
    }
    return keys;
}

void FillMenu(QMenu* menu, std::span<const res::MenuItem> items, const ActionFor& actionFor) {
    for (const res::MenuItem& item : items) {
        switch (item.kind) {
            case res::MenuItem::Kind::Separator:
                menu->addSeparator();
                break;
            case res::MenuItem::Kind::Popup:
                // Recursion passes the submenu on, so actionFor receives the menu that directly
                // holds the command.
                FillMenu(menu->addMenu(ResourceText(item.text)), item.items, actionFor);
                break;
            case res::MenuItem::Kind::Command:
                menu->addAction(actionFor(item, menu));
                break;
        }
    }
}

}  // namespace orvane
