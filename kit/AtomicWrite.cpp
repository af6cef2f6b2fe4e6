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

}  // namespace kit
