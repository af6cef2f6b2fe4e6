/*
 * Gives unmarked menu texts access letters that no sibling uses, in two passes: letters already
 * marked are reserved first, then the other texts pick in order from what is left. The menu
 * functions gather the actions' texts, pass them through withMnemonics and write back those that
 * changed. The menu bar and each of its menus form separate lists, so a letter may recur between
 * them.
 */
#include "kit/Mnemonics.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

namespace kit {

namespace {

// The position of the character after the mnemonic's "&", or -1.
qsizetype mnemonicAt(const QString& text) {
    // Stopping one short of the end leaves a lone trailing "&" unmarked; "A && &B" skips the pair
    // and gives 6.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] != u'&')
            return i + 1;
        ++i;  // "&&": a plain ampersand
    }
    return -1;
}

bool usable(QChar c) {
    return c.isLetterOrNumber();
}

// Where a new mnemonic goes: the first free word start, else the first free character.
qsizetype chooseAt(const QString& text, const QSet<QChar>& used) {
    auto free = [&](qsizetype i) { return usable(text[i]) && !used.contains(text[i].toLower()); };
    // With "s" used, "Save As" passes over its first word and gives 5, for "Save &As".
    for (qsizetype i = 0; i < text.size(); ++i)
        if (free(i) && (i == 0 || !text[i - 1].isLetterOrNumber()))
            return i;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (free(i))
            return i;
    return -1;
}

void apply(const QList<QAction*>& items) {
    QList<QAction*> marked;
    QStringList texts;
    // Hidden items too: one shown later (an update notice) has its letter already.
    for (QAction* item : items) {
        if (item->isSeparator() || item->text().isEmpty())
            continue;
        marked << item;
        texts << item->text();
    }
    const QStringList withLetters = withMnemonics(texts);
    // Skipped items entered neither list, so index i means the same item in both.
    for (qsizetype i = 0; i < marked.size(); ++i)
        if (marked[i]->text() != withLetters[i])
            marked[i]->setText(withLetters[i]);
}

}  // namespace

QStringList withMnemonics(const QStringList& texts) {
    QSet<QChar> used;
    // Reserved before any letter is handed out: a later "&File" keeps F from an earlier "Find",
    // which becomes "F&ind".
    for (const QString& text : texts)
        if (const qsizetype at = mnemonicAt(text); at >= 0)
            used.insert(text[at].toLower());
    QStringList result;
    for (const QString& text : texts) {
        if (mnemonicAt(text) >= 0) {
            result << text;
            continue;
        }
        const qsizetype at = chooseAt(text, used);
        if (at < 0) {
            result << text;
            continue;
        }
        used.insert(text[at].toLower());
        result << text.left(at) + u'&' + text.mid(at);
    }
    return result;
}

void addMnemonics(QMenuBar& bar) {
    apply(bar.actions());
    for (QAction* item : bar.actions())
        if (QMenu* menu = item->menu())
            addMnemonics(*menu);
}

void addMnemonics(QMenu& menu) {
    apply(menu.actions());
}

}  // namespace kit
