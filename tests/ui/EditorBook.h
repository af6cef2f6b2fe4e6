#pragma once

// A new book with no account and the administrator logged in, for the tests of the editors and
// pickers over a real book: the categories they add are named, and `id` finds them by name.

#include <QTest>
#include <map>
#include <memory>
#include <string>

#include "ShellFixture.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "kit/Worker.h"

class EditorBook : public ShellFixture {
  public:
    std::shared_ptr<TDocument> doc;
    std::map<std::string, int64_t> id;

    void initBook() {
        initHome();
        doc = std::make_shared<TDocument>();
        writeFile(path("template.txt"), "no database");
        QVERIFY(doc->New(path("template.txt")) == moxel::DbResult::Ok);
        doc->setCurrentUser(moxel::FixedId::kAdministrator);
        for (const auto& a : doc->accounts->list()) doc->accounts->remove(a->id());
    }

    void cleanupBook() {
        QVERIFY(kit::Worker::waitForIdle(10000));
        doc.reset();
        cleanupHome();
    }

    int64_t category(const std::string& name, int64_t parent,
                     const moxel::EntryAccessMap& access = {}) {
        moxel::Category c;
        c.categoryName = name;
        c.setParentId(parent);
        c.setAccess(access);
        return id[name] = doc->categories->add(c);
    }
};
