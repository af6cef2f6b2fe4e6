#pragma once

// A new book from the default template, saved in the test's home and opened by its
// administrator: what the shared controls' tests edit.

#include <QDir>
#include <QFile>
#include <memory>

#include "services/Document.h"

// Empty when the book could not be made.
inline std::shared_ptr<TDocument> newBook(const QString& home) {
    const QString templatePath = QDir(home).filePath("template.txt");
    QFile templ(templatePath);
    if (!templ.open(QIODevice::WriteOnly) || templ.write("not a database") < 0)
        return nullptr;
    templ.close();
    auto doc = std::make_shared<TDocument>();
    const QString file = QDir(home).filePath("book.mfd");
    if (doc->New(templatePath) != moxel::DbResult::Ok || doc->SaveTo(file) != moxel::DbResult::Ok)
        return nullptr;
    doc->FileName = file;
    doc->setCurrentUser(moxel::FixedId::kAdministrator);
    return doc;
}
