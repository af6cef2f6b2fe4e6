#pragma once

// Keyboard mnemonics ("&File") for menus whose texts come from language files, which mostly carry
// none: each text gets a letter of its own among its siblings, so Alt+letter and the letter in an
// open menu reach every item.

#include <QStringList>

class QMenu;
class QMenuBar;

namespace kit {

// The texts with a mnemonic each. A text that has one keeps it ("&&" is a plain ampersand); the
// others, in order, take the first letter or digit that no sibling uses yet, preferring the
// first letter of a word. A text with no free letter stays as it is.
QStringList withMnemonics(const QStringList& texts);

// Gives the items of the menu bar and of its menus, or of one menu, their mnemonics, hidden ones
// too; submenus are left alone (their items may be file names). Run again after texts change.
void addMnemonics(QMenuBar& bar);
void addMnemonics(QMenu& menu);

}  // namespace kit
