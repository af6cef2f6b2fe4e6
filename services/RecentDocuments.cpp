/*
 * Keeps the list under numbered keys without gaps, because List stops at the first empty one. Add
 * updates both the list, which holds the path as given, and the last opened entry, which
 * GetLastOpened turns back into a full path.
 */
#include "RecentDocuments.h"

#include "AppSettings.h"

namespace RecentDocuments {

namespace {

constexpr int kMostDocuments = 10;
const QString kInDataFolder = QStringLiteral("../");

QString keyOf(int position) {
    return QString::number(position);
}

}  // namespace

QStringList List(const kit::IniFile& ini) {
    QStringList paths;
    for (int i = 0; i < kMostDocuments; ++i) {
        const QString path = ini.readString(AppSettings::Keys::kLastDocuments, keyOf(i), QString());
        if (path.isEmpty())
            break;
        paths << path;
    }
    return paths;
}

void Write(kit::IniFile& ini, const QString& path) {
    // Read before key 0 is overwritten, since the old first entry has to move to key 1.
    const QStringList old = List(ini);
    ini.writeString(AppSettings::Keys::kLastDocuments, keyOf(0), path);
    int next = 1;
    for (const QString& entry : old) {
        if (entry == path)
            continue;
        // With ten old entries and a new path, nine move to keys 1 to 9 and the oldest is dropped.
        if (next == kMostDocuments)
            break;
        ini.writeString(AppSettings::Keys::kLastDocuments, keyOf(next++), entry);
    }
}

void Add(kit::IniFile& ini, const QString& path) {
    Write(ini, path);
    const QString data = AppSettings::GetDataFolder();
    // Here "../" is a marker for the data folder, not a step up: with "/d/" as that folder, "/d/a"
    // is stored as "../a".
    const QString stored = path.startsWith(data) ? kInDataFolder + path.mid(data.size()) : path;
    AppSettings::WriteMainString(ini, AppSettings::Keys::kLastOpened, stored);
}

void Clear(kit::IniFile& ini) {
    for (int i = 0; i < kMostDocuments; ++i) {
        ini.writeString(AppSettings::Keys::kLastDocuments, keyOf(i), QString());
    }
}

QString GetLastOpened(const kit::IniFile& ini) {
    const QString stored =
        AppSettings::ReadMainString(ini, AppSettings::Keys::kLastOpened, QString());
    if (!stored.startsWith(kInDataFolder))
        return stored;
    return AppSettings::GetDataFolder() + stored.mid(kInDataFolder.size());
}

}  // namespace RecentDocuments
