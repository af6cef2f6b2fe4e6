#pragma once

// The translation store: every visible text is asked for by a numeric id with its English text
// as the default and, for a window, the window's context name. The answer comes from the user's
// own translation of the current language, else the shipped one, else the shipped English base,
// else the default. The store remembers which ids each context asked for, so that the translation
// editor can list a window's texts, and writes the user's translations back.
//
// One store per process, used on the main thread only; it takes no lock.

#include <QLocale>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "LanguageFile.h"

class Localization {
  public:
    using TextMap = LanguageFile::TextMap;

    // An empty store: every lookup gives its default. The program uses Instance(); a test may
    // make a store of its own.
    Localization() = default;

    static Localization& Instance();
    // Lookup on the process's store; TranslateId under the empty context.
    static QString Translate(const QString& context, uint32_t id, const QString& defaultText);
    static QString TranslateId(uint32_t id, const QString& defaultText);

    // Folders with or without a trailing "/"; the base language's file is loaded at once.
    void Init(const QString& programFolder, const QString& userFolder, const QString& baseName);
    // Loads the shipped and the user's file of a language. A name that would lead out of the
    // folders (one holding "/") loads nothing.
    void SetLanguage(const QString& language);
    // The texts of one language file; changes no store. A file that cannot be read gives an empty
    // map and its reason goes to the error reporter.
    static TextMap ParseFile(const QString& path);

    QString Lookup(const QString& context, uint32_t id, const QString& defaultText);
    // The ids asked for under a context in this run, ascending. For the empty context: the base
    // texts that the current language's shipped file lacks.
    std::set<uint32_t> GetContextIds(const QString& context) const;
    // The ids asked for in this run without an English default, under any context: their English
    // text is the shipped base file's.
    const std::set<uint32_t>& IdsAskedWithoutDefault() const { return withoutDefault_; }
    QString GetBaseText(uint32_t id) const;
    QString GetProgramText(uint32_t id) const;
    QString GetUserText(uint32_t id) const;
    // Merges the translation editor's texts into the user's texts (an empty text, or one equal to
    // the shipped translation, removes the user's entry) and rewrites the user's file. Nothing
    // is written for no edits.
    void SaveFile(const TextMap& edits);

    // The English name of the user's interface language, as the language files are named;
    // "English" for a language without a name of its own.
    static QString GetSystemLanguage();
    // The name for a locale: its language, and for some languages its territory.
    static QString LanguageNameOf(const QLocale& locale);

    const QString& language() const { return language_; }

    // Receives the reason when a language file cannot be read or written, in place of the plain
    // message box that shows it otherwise (tests without windows). An empty one restores the box.
    static void SetErrorReporter(std::function<void(const QString&)> reporter);

  private:
    QString userFile() const;

    QString programFolder_;
    QString userFolder_;
    QString baseName_;
    QString language_;
    std::set<uint32_t> withoutDefault_;
    std::map<QString, std::set<uint32_t>> contexts_;
    TextMap baseTexts_;
    TextMap defaults_;  // the English default each id was first asked with
    TextMap programTexts_;
    TextMap userTexts_;
};
