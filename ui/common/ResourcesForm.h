#pragma once

// The holder of the program's shared images: made once at start, never shown, alive until the
// program ends. Every window takes its button and menu images from here by name.
//
// The named icons are single-colour SVG pictures drawn in the current appearance's colours
// (SvgIconEngine); the table data/icons/icons.txt gives their names, order and files. A name
// with "_Disabled" appended gives the disabled form of the same picture.

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include "kit/ImageList.h"

class TFormResources : public QObject {
  public:
    // The image lists' design sizes.
    static constexpr int kIconSize = 36;
    static constexpr int kEditLinkSize = 18;

    // Hands the entry pictures and the in-place editors' images to the drawing helpers.
    explicit TFormResources(QObject* owner = nullptr);
    ~TFormResources() override;
    TFormResources(const TFormResources&) = delete;
    TFormResources& operator=(const TFormResources&) = delete;

    // REQUIRES: a TFormResources exists (the entry point makes it before any window).
    static TFormResources& Instance();
    static bool Exists();

    // An icon of IconsImageCollection by name, or its disabled form for name + "_Disabled"; a
    // null icon for a name the collection lacks.
    static QIcon Image(const QString& name);
    // The names of IconsImageCollection in collection order.
    QStringList IconNames() const { return names_; }

    kit::ImageList IconsImageCollection{kIconSize};
    // The numbered entry pictures (an entry's icon value), 0 to kLastPicture; a number with no
    // picture holds a null icon.
    kit::ImageList CategoriesImageCollection{kEditLinkSize};
    static constexpr int kLastPicture = 1600;
    // The picture numbers of each theme group of data/icons/pictures.txt, in its order.
    std::map<QString, std::vector<int>> PictureGroups;
    // The in-place editors' buttons: 0 "calculator", 1 "calculator_Disabled", 2 "drop-down",
    // 3 "drop-down_Disabled", 4 "chevron-right".
    kit::ImageList EditLinkImages{kEditLinkSize};

  private:
    QIcon icon(const QString& name) const;
    void loadPictures();

    QStringList names_;
    QHash<QString, QByteArray> pictures_;
};
