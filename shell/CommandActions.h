#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <span>
#include <string_view>

#include "panel/DialogBuilder.h"
#include "res/Menus.h"

class QAction;
class QMenu;
class QObject;

namespace orvane {

// A string table entry as text.
QString LoadQString(int id);

// A count in words from a count's entry: "1 event", "2 events", "0 events".
QString CountText(int id, qulonglong count);

// Every action carries its command id as its data, as a menu item, an
// accelerator and a toolbar button of the resources do.
int CommandId(const QAction* action);

// An action for a command item of a menu template: text, id, status-bar
// prompt and tooltip from the string table, shortcuts from the accelerators.
QAction* MakeCommandAction(const res::MenuItem& item, QObject* parent);

// The keys that the accelerator table gives to command.
QList<QKeySequence> ShortcutsFor(int command);

// Builds the items of a menu template into menu: separators and submenus as
// they stand, and for each command item the action that actionFor gives for
// it and the (sub)menu that receives it.
using ActionFor = std::function<QAction*(const res::MenuItem& item, QMenu* into)>;
void FillMenu(QMenu* menu, std::span<const res::MenuItem> items, const ActionFor& actionFor);

}  // namespace orvane
