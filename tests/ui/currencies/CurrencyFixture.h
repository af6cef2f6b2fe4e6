#pragma once

// A new book in a home of its own, with three currencies of the test's own making, and the
// helpers the currency screens' tests share: the cloud answered by a fake exchange on the worker.

#include <QTest>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "../NewBook.h"
#include "accounts/Currencies.h"
#include "kit/MessageBox.h"
#include "kit/NotificationCenter.h"
#include "kit/TestMode.h"
#include "kit/Worker.h"
#include "rows/Node.h"
#include "services/CloudThreads.h"
#include "services/Document.h"
#include "services/TempHome.h"
#include "store/User.h"
#include "store/VersionHistory.h"
#include "ui/common/ResourcesForm.h"
#include "ui/currencies/CurrencyScreens.h"

struct CurrencyBook {
    std::unique_ptr<TempHome> home;
    std::shared_ptr<TDocument> doc;
    int64_t euro = 0, dollar = 0, yen = 0;

    void open() {
        kit::setTestMode(true);
        kit::NotificationCenter::instance().reset();
        home = std::make_unique<TempHome>();
        doc = newBook(qEnvironmentVariable("HOME"));
        QVERIFY(doc);
        // Only the test's own currencies are enabled.
        const auto all = doc->currencies->sortedList(moxel::Currencies::Shown::kAll, 0);
        for (const auto& row : all->children) {
            moxel::Currency c = doc->currencies->get(row->id);
            if (c.id() != 0 && c.options.favorite) {
                c.options.favorite = false;
                QVERIFY(doc->currencies->update(c));
            }
        }
        euro = add("Euro", "EUR", "€", 2);
        dollar = add("US Dollar", "USD", "$", 2);
        yen = add("Japanese Yen", "JPY", "¥", 0);
        QVERIFY(euro && dollar && yen);
        user()->defaultCurrency = euro;
        doc->storage->clearUndoRedo();
    }
    void close() {
        CurrencyScreens::QuotesTransport = nullptr;
        CurrencyScreens::CurrenciesTransport = nullptr;
        QVERIFY(kit::Worker::waitForIdle(5000));
        QCoreApplication::processEvents();
        doc.reset();
        home.reset();
        QVERIFY2(kit::takeUnansweredDialogs().isEmpty(), "a dialog was left unanswered");
    }
    int64_t add(const char* name, const char* code, const char* symbol, int decimals) {
        moxel::Currency c;
        c.displayName = name;
        c.code = code;
        c.symbol = symbol;
        c.options.decimals = static_cast<uint8_t>(decimals);
        return doc->currencies->add(c);
    }
    std::shared_ptr<moxel::User> user() const {
        return std::dynamic_pointer_cast<moxel::User>(doc->storage->currentUser());
    }
    size_t undoSteps() const { return doc->storage->versionHistory().undoList().size(); }
    // The change parts written so far.
    int parts() const { return static_cast<int>(doc->ListSyncParts().size()); }
};

// A fake exchange that holds its answer until released: a window can close meanwhile.
class Gate {
  public:
    void wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return open_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// The quotes answer of a service that knows EUR, USD and JPY.
inline nlohmann::json sampleQuotes() {
    return nlohmann::json::parse(
        R"({"EUR":{"USD":1.25,"JPY":160},"USD":{"EUR":0.8,"JPY":128},"JPY":{"EUR":0.00625}})");
}

// The quote download asked for by a currency screen answers the sample quotes once `gate` opens.
inline std::shared_ptr<Gate> answerQuotesWhenReleased() {
    auto gate = std::make_shared<Gate>();
    CurrencyScreens::QuotesTransport = [gate](MoxelCloud::TDownloadQuotesThread& t) {
        gate->wait();
        t.HttpStatus = 200;
        t.Quotes = sampleQuotes();
    };
    return gate;
}
