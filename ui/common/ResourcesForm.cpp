/*
 * Loads the SVG pictures named in two resource tables into image lists and lends those lists to
 * the drawing helpers. The constructor reads the named icons first, then the numbered pictures,
 * then picks the editor buttons from the named ones. Only then does it publish itself as the
 * shared instance, which the static accessors rely on. The destructor withdraws the lent pointers.
 */
#include "ui/common/ResourcesForm.h"

#include <QFile>

#include "kit/Drawing.h"
#include "ui/common/SvgIconEngine.h"

namespace {

const QString kDisabledSuffix = QStringLiteral("_Disabled");
const QString kIconFolder = QStringLiteral(":/icons/");

TFormResources* instance = nullptr;

// A file that can't be opened and an empty one both give an empty array, which callers treat as no
// picture.
QByteArray readResource(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TFormResources::TFormResources(QObject* owner) : QObject(owner) {
    setObjectName(QStringLiteral("FormResources"));
    const QString table =
        QString::fromUtf8(readResource(kIconFolder + QStringLiteral("icons.txt")));
    for (const QString& line : table.split(u'\n')) {
        const QStringList fields = line.simplified().split(u' ');
        // A line needs exactly two fields, name and file; blank lines and those starting with "#"
        // drop out here.
        if (fields.size() != 2 || fields[0].startsWith(u'#'))
            continue;
        const QByteArray picture =
            readResource(kIconFolder + QStringLiteral("tabler/") + fields[1]);
        if (picture.isEmpty())
            qWarning("icon %s: no picture %s", qUtf8Printable(fields[0]),
                     qUtf8Printable(fields[1]));
        names_ << fields[0];
        // Must come before the icon() call below, which looks the name up in this table.
        pictures_.insert(fields[0], picture);
        IconsImageCollection.add(fields[0], icon(fields[0]));
    }
    loadPictures();
    // The order fixes each image's index in the list, and the names resolve only once the table
    // above is loaded.
    for (const char* name :
         {"calculator", "calculator_Disabled", "drop-down", "drop-down_Disabled", "chevron-right"})
        EditLinkImages.add(QLatin1String(name), icon(QLatin1String(name)));
    instance = this;
    Utils::SetCategoryImages(&CategoriesImageCollection);
    Utils::SetEditLinkImages(&EditLinkImages);
    Utils::SetNamedImages(&IconsImageCollection);
}

void TFormResources::loadPictures() {
    // One slot for each number from 0 to kLastPicture, null until a line fills it.
    std::vector<QIcon> pictures(kLastPicture + 1);
    const QString table =
        QString::fromUtf8(readResource(kIconFolder + QStringLiteral("pictures.txt")));
    for (const QString& line : table.split(u'\n')) {
        const QStringList fields = line.simplified().split(u' ');
        bool number = false;
        const int index = fields.size() == 3 ? fields[1].toInt(&number) : 0;
        // Here `number` stays false unless the line has three fields and the middle one is an
        // integer. Slot 0 is never filled, since indexes start at 1.
        if (fields[0].startsWith(u'#') || !number || index < 1 || index > kLastPicture)
            continue;
        const QByteArray picture =
            readResource(kIconFolder + QStringLiteral("tabler/") + fields[2]);
        if (picture.isEmpty())
            continue;
        pictures[index] = QIcon(new SvgIconEngine(picture, false));
        PictureGroups[fields[0]].push_back(index);
    }
    // Empty slots are added too, so that a picture's position in the list equals its number;
    // skipping them would shift all later ones.
    for (int i = 0; i <= kLastPicture; ++i) CategoriesImageCollection.add(QString(), pictures[i]);
}

TFormResources::~TFormResources() {
    // The helpers hold pointers to this object's members, so they are cleared before those are
    // destroyed, but only if no later object has taken over.
    if (instance == this) {
        Utils::SetCategoryImages(nullptr);
        Utils::SetEditLinkImages(nullptr);
        Utils::SetNamedImages(nullptr);
        instance = nullptr;
    }
}

TFormResources& TFormResources::Instance() {
    Q_ASSERT(instance);
    return *instance;
}

bool TFormResources::Exists() {
    return instance != nullptr;
}

QIcon TFormResources::Image(const QString& name) {
    return Instance().icon(name);
}

QIcon TFormResources::icon(const QString& name) const {
    const bool disabled = name.endsWith(kDisabledSuffix);
    // "drop-down_Disabled" loses its nine-character suffix and is looked up as "drop-down"; the
    // engine gets the disabled flag instead of a second picture.
    const QString base = disabled ? name.chopped(kDisabledSuffix.size()) : name;
    const auto it = pictures_.constFind(base);
    if (it == pictures_.cend() || it->isEmpty())
        return {};
    return QIcon(new SvgIconEngine(*it, disabled));
}
