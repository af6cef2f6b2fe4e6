/*
 * Answers text lookups from maps read out of language files and records what was asked. Init sets
 * the folders and loads the base map; SetLanguage then loads the program and user maps. Lookup
 * searches them in an order that depends on whether the current language is the base one, and
 * fills the records that GetContextIds and GetBaseText read. SaveFile changes the user map first,
 * then writes the file. Load and write errors go to reportError.
 */
#include "Localization.h"

#include "Log.h"
#include "kit/MessageBox.h"

namespace {

std::function<void(const QString&)>& errorReporter() {
    static std::function<void(const QString&)> reporter;
    return reporter;
}

void reportError(const QString& reason) {
    Utils::Log(reason);
    if (errorReporter())
        errorReporter()(reason);
}

QString asFolder(const QString& folder) {
    // An empty folder stays empty: a lone "/" would turn a relative file name into one at the
    // root.
    return folder.isEmpty() || folder.endsWith(u'/') ? folder : folder + u'/';
}

// A language name becomes a file name: it must stay inside its folder.
bool isConfinedName(const QString& name) {
    return !name.contains(u'/') && !name.contains(QChar(0));
}

QString textOf(const Localization::TextMap& texts, uint32_t id) {
    const auto it = texts.find(id);
    return it == texts.end() ? QString() : it->second;
}

const QString kFileSuffix = QStringLiteral(".txt");

}  // namespace

Localization& Localization::Instance() {
    static const std::unique_ptr<Localization> store = std::make_unique<Localization>();
    return *store;
}

QString Localization::Translate(const QString& context, uint32_t id, const QString& defaultText) {
    return Instance().Lookup(context, id, defaultText);
}

QString Localization::TranslateId(uint32_t id, const QString& defaultText) {
    return Instance().Lookup(QString(), id, defaultText);
}

void Localization::SetErrorReporter(std::function<void(const QString&)> reporter) {
    errorReporter() = std::move(reporter);
}

// Must come before SetLanguage, which builds its paths from these folders. The program and user
// maps stay as they are until SetLanguage runs again.
void Localization::Init(const QString& programFolder, const QString& userFolder,
                        const QString& baseName) {
    programFolder_ = asFolder(programFolder);
    userFolder_ = asFolder(userFolder);
    baseName_ = baseName;
    baseTexts_ =
        isConfinedName(baseName) ? ParseFile(programFolder_ + baseName + kFileSuffix) : TextMap();
}

void Localization::SetLanguage(const QString& language) {
    // Set before the maps are loaded, since userFile() builds its path from it.
    language_ = language;
    const bool confined = isConfinedName(language);
    programTexts_ = confined ? ParseFile(programFolder_ + language + kFileSuffix) : TextMap();
    userTexts_ = confined ? ParseFile(userFile()) : TextMap();
}

Localization::TextMap Localization::ParseFile(const QString& path) {
    QString error;
    TextMap texts = LanguageFile::read(path, &error);
    if (!error.isEmpty())
        reportError(error);
    return texts;
}

QString Localization::Lookup(const QString& context, uint32_t id, const QString& defaultText) {
    contexts_[context].insert(id);
    if (defaultText.isEmpty())
        withoutDefault_.insert(id);
    else
        defaults_.emplace(id, defaultText);
    // In the base language a window's own default is its English text: the base file gives the
    // English of the texts asked for without one (one text per id, shared by the windows that
    // give different defaults for it). A translation, where there is one, comes first.
    const bool baseLanguage = !baseName_.isEmpty() && language_ == baseName_;
    // A pointer tells an absent id from one whose text is empty; the latter counts as found and
    // ends the search.
    const auto find = [id](const TextMap& texts) -> const QString* {
        const auto it = texts.find(id);
        return it == texts.end() ? nullptr : &it->second;
    };
    if (const QString* user = find(userTexts_))
        return *user;
    // Skipped in the base language, or the shared text would hide the window's own default. With 7
    // = "Open" in the base file, asking for 7 with "Open file" gives "Open file" there, and "Open"
    // in a language that has no text for 7.
    if (!baseLanguage) {
        if (const QString* shipped = find(programTexts_))
            return *shipped;
    }
    if (baseLanguage && !defaultText.isEmpty())
        return defaultText;
    if (const QString* base = find(baseTexts_))
        return *base;
    return defaultText;
}

std::set<uint32_t> Localization::GetContextIds(const QString& context) const {
    if (context.isEmpty()) {
        std::set<uint32_t> missing;
        for (const auto& entry : baseTexts_) {
            if (!programTexts_.count(entry.first))
                missing.insert(entry.first);
        }
        return missing;
    }
    const auto it = contexts_.find(context);
    return it == contexts_.end() ? std::set<uint32_t>() : it->second;
}

QString Localization::GetBaseText(uint32_t id) const {
    return baseTexts_.count(id) ? textOf(baseTexts_, id) : textOf(defaults_, id);
}
QString Localization::GetProgramText(uint32_t id) const {
    return textOf(programTexts_, id);
}
QString Localization::GetUserText(uint32_t id) const {
    return textOf(userTexts_, id);
}

QString Localization::userFile() const {
    return userFolder_ + language_ + kFileSuffix;
}

void Localization::SaveFile(const TextMap& edits) {
    if (edits.empty())
        return;
    for (const auto& [id, text] : edits) {
        const auto shipped = programTexts_.find(id);
        // A user entry equal to the shipped text would go on hiding that text after the shipped
        // file changes, so none is kept.
        if (text.isEmpty() || (shipped != programTexts_.end() && shipped->second == text)) {
            userTexts_.erase(id);
        } else {
            userTexts_[id] = text;
        }
    }
    // The edits already answer lookups here. If the name is refused or the write fails, they last
    // only until SetLanguage reloads the map.
    if (!isConfinedName(language_)) {
        reportError(QStringLiteral("Not a language name: ") + language_);
        return;
    }
    QString error;
    if (!LanguageFile::write(userFile(), userTexts_, &error))
        reportError(error);
}
