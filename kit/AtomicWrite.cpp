/*
 * Passes Qt paths and bytes to the atomic writers of moxel::format and narrows the Status they
 * return to a bool or a NewFile. The bytes go as a view of the caller's array, without a copy.
 */
#include "kit/AtomicWrite.h"

#include <QFile>
#include <string_view>

#include "format/AtomicFile.h"

namespace kit {

bool writeFileAtomic(const QString& path, const QByteArray& data,
                     moxel::format::FileAccess access) {
    const QByteArray name = QFile::encodeName(path);
    return moxel::format::writeFileAtomically(
               std::filesystem::path(name.toStdString()),
               std::string_view(data.constData(), static_cast<size_t>(data.size())), access)
        .ok();
}

NewFile writeNewFileAtomic(const QString& path, const QByteArray& data) {
    const QByteArray name = QFile::encodeName(path);
    bool taken = false;
    const moxel::format::Status written = moxel::format::writeNewFileAtomically(
        std::filesystem::path(name.toStdString()),
        std::string_view(data.constData(), static_cast<size_t>(data.size())), taken);
    // A name already held comes with an ok status and taken set, so failure is ruled out first.
    if (!written.ok())
        return NewFile::kFailed;
    return taken ? NewFile::kTaken : NewFile::kPlaced;
}

}  // namespace kit
