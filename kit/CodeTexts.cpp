/*
 * Turns numeric result and action codes into words for the user. Each public function looks its
 * code up in a constant table and passes the entry's text id and English default to the caller's
 * translate function, whose answer it returns.
 */
#include "kit/CodeTexts.h"

namespace kit {

namespace {

// One table row: the code looked up, the id to translate and the default wording, so code 4 of
// kDbResults asks for text 1058.
struct CodeText {
    int code, id;
    const char* english;
};

constexpr CodeText kDbResults[] = {
    {1, 1107, "Version mismatch. Update data base file first."},
    {3, 1108, "Data base ID mismatch, synchronization impossible."},
    {4, 1058, "Invalid password!"},
    {-1, 1109, "This is not a valid Moxel Finance data base file."},
    {-2, 1052, "Can't open file"},
    {-3, 1111, "Update failed."},
    {-4, 1112, "Can't create backup file. Update failed."},
    {-5, 1113, "Data base version too old. Update impossible."},
    {-6, 1114, "Unknown data base version. Update software to latest version to open this file."},
    // The program's own codes for a damaged body and a failed write.
    {-7, 1103, "The file is damaged and cannot be read."},
    {-8, 1104, "The file could not be written."},
    {-9, 19040, "You are not allowed to import into this data base."},
};

constexpr CodeText kActions[] = {
    {1, 40, "import"},         {2, 37, "add"}, {3, 38, "edit"}, {4, 39, "delete"},
    {5, 41, "reconciliation"},
};

// Gives the first entry with the code, or null where there is none, as for 2 in kDbResults. The
// tables are constant, so the pointer stays valid.
template <size_t N>
const CodeText* find(const CodeText (&table)[N], int code) {
    for (const CodeText& entry : table)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

}  // namespace

QString dbErrorText(int code, const TranslateText& translate) {
    if (const CodeText* entry = find(kDbResults, code))
        return translate(entry->id, QString::fromUtf8(entry->english));
    return QStringLiteral("Error code: ") + QString::number(code);
}

// translate is called just for a known code, and has to hold a function then: calling an empty
// std::function throws.
QString actionName(int code, const TranslateText& translate) {
    if (const CodeText* entry = find(kActions, code))
        return translate(entry->id, QString::fromUtf8(entry->english));
    return {};
}

}  // namespace kit
